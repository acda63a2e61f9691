#include "options/Options.h"

#include "db/QXDataSet.h"
#include "messaging/MessageModul.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QHash>
#include <QLocale>

#include <array>
#include <bitset>
#include <cmath>
#include <initializer_list>

bool OptionsLoaded = false;
bool OptionsModified = false;

namespace {

struct KeyEntry
{
    int number;
    const char16_t *key;
};

// Every option's number and key.
constexpr KeyEntry optionKeys[] = {
    {1, u"JAHR"},
    {2, u"COL_PLAN"},
    {3, u"COL_SOLL"},
    {4, u"COL_GEMACHT"},
    {5, u"COL_OBJEKT"},
    {6, u"COL_VERWEIGERT"},
    {7, u"COL_GRATIS"},
    {8, u"COL_SONDER"},
    {9, u"COL_ABGERECHNET"},
    {10, u"PANELFELD1"},
    {11, u"PANELFELD2"},
    {12, u"PANELFELD3"},
    {13, u"REP_ROUTELISTE1"},
    {14, u"REP_ROUTELISTE2"},
    {15, u"REP_ROUTELISTE3"},
    {16, u"REP_FIBU7"},
    {17, u"REP_FIBU8"},
    {18, u"REP_FIBU9"},
    {19, u"REP_FIBU10"},
    {20, u"REP_MONATSKONTEN"},
    {21, u"REP_SPEZIALRECHNUNG"},
    {22, u"TARIFFILTER"},
    {23, u"RD_PAUSCHALE_DETAILLIERT"},
    {24, u"MESSUNG_IN_EVIDENZ"},
    {25, u"CALC_VERWOBJ"},
    {26, u"OBJEKTNR_FORTLAUFEND"},
    {27, u"REP_LISTE6"},
    {28, u"REP_LISTE7"},
    {29, u"REP_LISTE8"},
    {30, u"REP_LISTE9"},
    {31, u"REP_LISTE10"},
    {32, u"REP_RECHLISTE4"},
    {33, u"REP_RECHLISTE5"},
    {34, u"REP_MITARBEITERKALENDER"},
    {35, u"ANZ_LEISTZUSATZ"},
    {36, u"RD_DATUMTEXT"},
    {37, u"RECHSORT"},
    {38, u"RECHKREIS"},
    {39, u"RECHKREIS_BAR"},
    {40, u"MOBILE_USE_A"},
    {41, u"MOBILE_USE_B"},
    {42, u"RD_TXTNACHKONTROLLE"},
    {43, u"MOBILE_USE_O"},
    {44, u"MOBILE_USE_2"},
    {45, u"MOBILE_USE_V"},
    {46, u"MOBILE_USE_G"},
    {47, u"RD_FAELLIGKEITSTEXT"},
    {48, u"RD_FAELLIGKEITBANKEINZUG"},
    {49, u"MESSUNG_TOLERANZ"},
    {50, u"RD_TXTAUSBRENNEN"},
    {51, u"RD_EURO"},
    {52, u"BEFUNDNR_FORTLAUFEND"},
    {53, u"SALDO_VORPROGRAMM"},
    {54, u"LEISTBEZ_TARIF"},
    {56, u"RD_ABRZEITRAUM"},
    {57, u"QUICKLOAD"},
    {58, u"ROUTE_STARTZEIT"},
    {59, u"ROUTE_WEGZEIT"},
    {60, u"PAUSE_START"},
    {61, u"PAUSE_STOP"},
    {62, u"ROUTE_ENDEZEIT"},
    {63, u"COEINHEIT"},
    {64, u"MOBILE_KKZ_A"},
    {65, u"MOBILE_KKZ_B"},
    {66, u"MOBILE_OPTIONS"},
    {67, u"L_LFDANZ2"},
    {70, u"RD_M_GASEINHEIT"},
    {71, u"NEWDOC"},
    {72, u"OPT_DEF_MITARBEITER"},
    {73, u"OPT_DEF_FIRMA"},
    {75, u"DB_VERSION"},
    {77, u"BRUTTO"},
    {78, u"VT_25"},
    {79, u"MITUHRZEIT"},
    {80, u"R_MINDESTGEB"},
    {81, u"ERLEDIGTE_LEISTUNGEN"},
    {82, u"WAEHRUNG"},
    {83, u"L_DETAILS"},
    {84, u"L_LFDANZ"},
    {85, u"L_AKTIV"},
    {86, u"R_ABRMODUS"},
    {87, u"R_PAUSCHALE"},
    {88, u"R_VONMONAT"},
    {89, u"R_BISMONAT"},
    {90, u"R_DETAIL"},
    {91, u"ROUTE_ZEIT"},
    {92, u"R_ZAHLUNGSFRIST"},
    {93, u"BASIS_GESCHOSS"},
    {94, u"BASIS_KW"},
    {95, u"R_OBJGEBVOLL"},
    {96, u"R_BEARBEITUNGSGEB_LETZTES_MONAT"},
    {97, u"BRUTTO_RECH"},
    {98, u"NACHRICHTEN"},
    {99, u"DELETE_OK"},
    {100, u"CALC_VERWEIGERUNG"},
    {101, u"RD_NURBISMONAT"},
    {102, u"FRIST_NACHKONTROLLE"},
    {103, u"AUTOSAVE"},
    {104, u"JAHRESWECHSEL_BIS"},
    {105, u"ANZ_KORRESPONDENZ"},
    {107, u"ANZ_PARTEI"},
    {108, u"ANZ_RAUCHFANG"},
    {109, u"ANZ_FEUERSTAETTE"},
    {110, u"ANZ_MANGEL"},
    {111, u"ANZ_SKIZZEN"},
    {112, u"ANZ_LEISTUNG"},
    {113, u"ANZ_PREIS"},
    {114, u"ANZ_RECHNUNG"},
    {115, u"ANZ_BEFUND"},
    {116, u"ANZ_INFO"},
    {117, u"USEWORD"},
    {118, u"WINWORD_FELD_TRENNZEICHEN"},
    {119, u"WINWORD_SATZ_TRENNZEICHEN"},
    {120, u"BEZ_TXTZAHLUNG"},
    {121, u"BUCHTEXTRECH"},
    {122, u"BEZMINDESTGEB"},
    {123, u"BEZMINDESJAHRESGEB"},
    {124, u"BEZOBJEKTGEB"},
    {125, u"BEZPAUSCHALE"},
    {126, u"BEZJAHRESGRUNDGEB"},
    {127, u"BEZEINZELZUSCHLAG"},
    {128, u"R_RECHNUNGSBETRAG"},
    {129, u"R_VERRECHNET"},
    {130, u"MAHNUNG3"},
    {131, u"PLANKEHRUNG_TIROL"},
    {132, u"R_TXTHAUPTUEBERPRUEFUNG"},
    {133, u"R_TXTALLONGEKEHRGEB"},
    {134, u"ANZ_ANGEBOT"},
    {135, u"TARIFCHANGE"},
    {136, u"R_VERWENDUNGSZWECK"},
    {137, u"TXT_ZESSION"},
    {138, u"R_POST"},
    {139, u"R_MAHNSALDO"},
    {140, u"RECH_RUNDEN"},
    {141, u"EINZELZUSCHLAG_EINRECHNEN"},
    {142, u"ANZ_SONDERARBEITEN"},
    {143, u"REP_RECHLISTE1"},
    {144, u"REP_RECHLISTE2"},
    {145, u"REP_RECHLISTE3"},
    {146, u"REP_BUCHLISTE1"},
    {147, u"REP_BUCHLISTE2"},
    {148, u"REP_BUCHLISTE3"},
    {149, u"SUMME_RUNDEN"},
    {150, u"WATCHDIR"},
    {153, u"RD_BETRIEB_NR"},
    {154, u"RD_PARTEIDRUCKEN"},
    {155, u"JAHRESENDABRECHNUNG"},
    {156, u"REP_FIBU1"},
    {157, u"REP_FIBU2"},
    {158, u"REP_FIBU3"},
    {159, u"REP_FIBU4"},
    {160, u"REP_FIBU5"},
    {161, u"REP_FIBU6"},
    {162, u"RD_BANKEINZUGEXTRA"},
    {163, u"REP_MAHNLISTE"},
    {164, u"KD_SORTOBJEKT"},
    {165, u"KD_SORTRECHNUNG"},
    {166, u"BUCHEN_AUF_ERSTE_RECHNUNG"},
    {167, u"KD_SORTPARTEI"},
    {168, u"REP_LISTE4"},
    {169, u"REP_LISTE5"},
    {170, u"MOBILE_KKZ_T"},
    {171, u"MOBILE_KKZ_S"},
    {172, u"MOBILE_KKZ_O"},
    {173, u"MOBILE_KKZ_V"},
    {174, u"MOBILE_KKZ_G"},
    {175, u"MOBILE_KKZ_2"},
    {176, u"MOBILE_KKZ_D"},
    {177, u"MOBILE_KKZ_H"},
    {178, u"MOBILE_KKZ_H1"},
    {179, u"RD_30PROZENT"},
    {180, u"REP_MESSUNG"},
    {181, u"MAHNSPESEN_SOFORT"},
    {182, u"AUSBUCHEN_KORR"},
    {183, u"REP_BEMERKUNG"},
    {184, u"MAHNSPESEN_AUSBUCHEN"},
    {185, u"BUCHUNG_AUF_STORNO"},
    {195, u"REP_STATISTIK"},
    {196, u"RD_KBDATUM"},
    {197, u"REP_MAHNVORSCHLAG"},
    {198, u"REP_MAHNUNG"},
    {199, u"REP_TARIFLISTE"},
    {200, u"RD_TEILR1"},
    {201, u"RD_TEILR2"},
    {202, u"RD_TEILR3"},
    {203, u"RD_TEILR4"},
    {204, u"RD_FUERZEIT"},
    {205, u"RD_MAHNUNG1"},
    {206, u"RD_MAHNUNG2"},
    {207, u"RD_MAHNUNG3"},
    {208, u"RD_MAHNUNG4"},
    {209, u"KEHRINFO"},
    {210, u"KD_SORT"},
    {211, u"BAUM_FANG"},
    {212, u"BAUM_FEUER"},
    {213, u"BAUM_EMISSION"},
    {214, u"BAUM_MANGEL"},
    {215, u"BAUM_LEISTUNG"},
    {216, u"UPD_VERSION"},
    {217, u"UPD_FRIST"},
    {218, u"AUTOCALC_PREIS"},
    {219, u"TXT_NEBENGEBÄUDE"},
    {221, u"REP_KEHRBUCH"},
    {222, u"REP_KEHRTERMINE"},
    {223, u"REP_KEHRLISTE"},
    {224, u"REP_TAGESLISTE"},
    {225, u"REP_KESSELLISTE"},
    {226, u"REP_ADRESSLISTE"},
    {227, u"REP_PREISLISTE"},
    {228, u"REP_MAENGELLISTE"},
    {229, u"REP_MESSPROT"},
    {230, u"REP_RECHNUNG"},
    {231, u"REP_SAMMELRECHNUNG"},
    {232, u"REP_RECHPROT"},
    {233, u"REP_LISTE1"},
    {234, u"REP_LISTE2"},
    {235, u"REP_LISTE3"},
    {236, u"REP_BUCHUNGSJOURNAL"},
    {237, u"REP_MONATSJOURNAL"},
    {238, u"REP_TAGESSUMMENJOURNAL"},
    {239, u"REP_SALDENLISTE"},
    {240, u"REP_FORMULARAUSWAHL"},
    {241, u"BRUTTO_DRUCK"},
    {242, u"EURO_ABRUNDEN"},
    {243, u"TXT_RUNDUNG"},
    {244, u"SKONTO_TAGE"},
    {245, u"ZOOM"},
    {246, u"MOBILE_KKZ_C"},
    {247, u"MOBILE_USE_C"},
    {248, u"MOBILE_GRENZ1"},
    {249, u"MOBILE_GRENZ2"},
    {250, u"MOBILE_ADR"},
    {251, u"MOBILE_LEIST"},
    {253, u"MOBILE_KKZ_X"},
    {254, u"REP_EMAILRECHNUNG"},
    {255, u"PRÜFBERICHT ALT"},
};

constexpr std::initializer_list<int> userOptions = {
    1,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  24,  27,  28,  29,  30,  31,  32,
    33,  38,  39,  53,  57,  67,  83,  84,  85,  86,  87,  88,  89,  90,  99,  103, 105, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 134, 135, 142, 143, 144, 145, 146, 147, 148, 150, 156, 157,
    158, 159, 160, 161, 163, 164, 165, 167, 168, 169, 180, 183, 195, 197, 198, 199, 210, 218, 221, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 254};
constexpr std::initializer_list<int> integerOptions = {1, 2,  3,  4,  5,  6,  7,  8,
                                                       9, 49, 56, 63, 70, 88, 89, 217};
constexpr std::initializer_list<int> currencyOptions = {80, 139};
// Keys the reverse mapping leaves out, so the per-user save never visits them.
constexpr std::initializer_list<int> unnamedOptions = {Option::DB_VERSION, 216, 217};

std::bitset<256> numberSet(std::initializer_list<int> numbers)
{
    std::bitset<256> set;
    for (int number : numbers)
        set.set(number);
    return set;
}

// As the suite writes amounts: no group separators, no trailing zeros.
QString currencyText(Currency value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const qint64 magnitude = value.scaled < 0 ? -value.scaled : value.scaled;
    QString text = locale.toString(magnitude / 10000);
    if (const qint64 fraction = magnitude % 10000) {
        QString digits = QString::number(fraction).rightJustified(4, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return value.scaled < 0 ? locale.negativeSign() + text : text;
}

struct Store
{
    Store()
        : user(numberSet(userOptions))
        , integer(numberSet(integerOptions))
        , currency(numberSet(currencyOptions))
    {
        const std::bitset<256> unnamed = numberSet(unnamedOptions);
        for (const KeyEntry &entry : optionKeys) {
            const QString key = QString::fromUtf16(entry.key);
            numbers.insert(key, entry.number);
            if (!unnamed.test(entry.number))
                names[entry.number] = key;
        }
        QMetaType::registerConverter<Currency, QString>(currencyText);
    }

    std::array<QVariant, 256> values;
    std::array<QString, 256> names;
    QHash<QString, int> numbers;
    const std::bitset<256> user;
    const std::bitset<256> integer;
    const std::bitset<256> currency;
    QString userRegistryKey = QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\");
};

Store &store()
{
    static Store instance;
    return instance;
}

bool validNumber(int number) { return number >= 1 && number <= 255; }

QString optionsKey() { return store().userRegistryKey + QStringLiteral("Options"); }

// Null and the empty text count as "no value".
bool isEmptyValue(const QVariant &value)
{
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

[[noreturn]] void conversionError(const QVariant &value, const char *type)
{
    throw EVariantError(
        QStringLiteral("'%1' ist kein gültiger %2").arg(value.toString(), QLatin1String(type)));
}

// A number text in the C or the user's locale.
bool parseNumber(const QString &text, double &number)
{
    bool ok = false;
    number = text.toDouble(&ok);
    if (!ok)
        number = QLocale().toDouble(text, &ok);
    return ok && std::isfinite(number);
}

} // namespace

QString OptionsUserRegistryKey() { return store().userRegistryKey; }

void SetOptionsUserRegistryKey(const QString &userRegistryKey) { store().userRegistryKey = userRegistryKey; }

int32_t OptionAsInteger(const QVariant &value)
{
    if (value.isNull())
        return 0;
    const int type = value.typeId();
    if (type == QMetaType::Int || type == QMetaType::Short || type == QMetaType::UShort
        || type == QMetaType::Bool)
        return value.toInt();
    if (type == qMetaTypeId<Currency>())
        return static_cast<int32_t>(std::llround(value.value<Currency>().scaled / 10000.0));
    const QString text = value.toString();
    if (type == QMetaType::QString && text.isEmpty())
        return 0;
    bool ok = false;
    const int32_t whole = QStringView(text).trimmed().toInt(&ok);
    if (ok)
        return whole;
    double number = 0;
    if (!parseNumber(text.trimmed(), number) || std::abs(number) > 2147483647.0)
        conversionError(value, "Integerwert");
    return static_cast<int32_t>(std::llround(number));
}

qint64 OptionAsCurrency(const QVariant &value)
{
    if (isEmptyValue(value))
        return 0;
    if (value.typeId() == qMetaTypeId<Currency>())
        return value.value<Currency>().scaled;
    double number = 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int
        || value.typeId() == QMetaType::LongLong) {
        number = value.toDouble();
    } else if (!parseNumber(value.toString().trimmed(), number)) {
        conversionError(value, "Währungswert");
    }
    if (std::abs(number) > 922337203685477.0)
        conversionError(value, "Währungswert");
    return std::llround(number * 10000.0);
}

int GetOptionNumber(const QString &key) { return store().numbers.value(key, 0); }

QString GetOptionName(int number) { return validNumber(number) ? store().names[number] : QString(); }

QVariant OptionValues(int number) { return validNumber(number) ? store().values[number] : QVariant(); }

QString GetOptionText(int number)
{
    return validNumber(number) ? store().values[number].toString() : QString();
}

bool IsUserOption(int number) { return number >= 0 && number <= 255 && store().user.test(number); }

void SetOptionByName(const QString &key, const QVariant &value)
{
    const int number = GetOptionNumber(key);
    if (number == 0)
        return;
    QVariant converted = value;
    if (store().integer.test(number))
        converted = OptionAsInteger(value);
    else if (store().currency.test(number))
        converted = QVariant::fromValue(Currency{OptionAsCurrency(value)});
    else if (number == Option::NEWDOC && isEmptyValue(value))
        converted = QStringLiteral("NewDoc.doc");
    if (store().user.test(number)) {
        const QString userValue = ReadUserOption(key);
        if (!userValue.isEmpty())
            converted = userValue;
    }
    SetOption(number, converted);
}

void SetOption(int number, const QVariant &value)
{
    if (!validNumber(number))
        return;
    QVariant newValue = value;
    if (value.typeId() == QMetaType::Bool)
        newValue = value.toBool() ? QStringLiteral("J") : QStringLiteral("N");
    QVariant &current = store().values[number];
    if (!OptionsLoaded || (newValue != current && ConfirmOptionChange(number)))
        current = newValue;
    if (MM) {
        QVariant reply;
        MM->Broadcast(QXMsg::OptionChanged, QVariantList{number, current}, reply);
    }
}

bool ConfirmOptionChange(int number)
{
    QString name;
    switch (number) {
    case Option::BRUTTO:
        name = QStringLiteral("Tarife brutto/netto");
        break;
    case Option::BRUTTO_RECH:
        name = QStringLiteral("Einzelpreise brutto/netto");
        break;
    case Option::BRUTTO_DRUCK:
        name = QStringLiteral("Rechnungsdruck brutto/netto");
        break;
    default:
        return true;
    }
    const QString question = QStringLiteral("Achtung - Wichtige Option wurde geändert !\r\n"
                                            "Sind Sie sicher, dass Sie die Option %1 umstellen wollen ?")
                                 .arg(name);
    return showMessage(MsgKind::Confirmation, question, MsgButtons::YesNoCancel) == MsgResult::Yes;
}

QString ReadUserOption(const QString &key)
{
    try {
        const RegistryHive hive = RegistryHive::user();
        const QString options = optionsKey();
        if (hive.readString(options, QStringLiteral("LoadFromDatabase"), QStringLiteral("*")) == u"1")
            return {};
        const QString value = hive.readString(options, key, QStringLiteral("*"));
        if (value != u"*")
            return value;
        if (!hive.keyExists(options))
            hive.createKey(options);
    } catch (const std::exception &) {
        // The database value stays in force.
    }
    return {};
}

void WriteUserOption(const QString &key, const QString &value)
{
    if (key.isEmpty())
        return;
    const RegistryHive hive = RegistryHive::user();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt > 0)
                hive.createKey(optionsKey());
            hive.writeString(optionsKey(), key, value);
            return;
        } catch (const std::exception &) {
        }
    }
}

void SaveNextUserOption(int &number, QString &key, QString &value)
{
    key = GetOptionName(number);
    if (!key.isEmpty()) {
        value = GetOptionText(number);
        if (IsUserOption(number))
            WriteUserOption(key, value);
    } else if (number >= 256) {
        number = -1;
    }
    ++number;
}

void LoadOptions(TQXDataSet *dataSet)
{
    dataSet->Open();
    dataSet->First();
    while (!dataSet->Eof()) {
        const QString name = dataSet->FieldByName(QStringLiteral("NAME"))->AsString();
        if (!name.startsWith(QLatin1String("KKZ")))
            SetOptionByName(name.toUpper(), dataSet->FieldByName(QStringLiteral("WERT"))->Value());
        dataSet->Next();
    }
    dataSet->Close();
    OptionsLoaded = true;
}

void ClearOptions()
{
    for (QVariant &value : store().values)
        value = QVariant();
    OptionsLoaded = false;
    OptionsModified = false;
}
