/*
 * Keeps the suite's settings in one process-wide store indexed by number, with a fixed table that
 * decides how a value is converted and whether the user's registry may override it. While loading,
 * a row passes from LoadOptions to SetOptionByName, which finds the number, converts the value and
 * looks for a user value, and from there to SetOption, which stores and announces it.
 * OptionsLoaded separates two phases: until it is set, values go in without a question; afterwards
 * a changed gross/net option needs consent. Repeated calls of SaveNextUserOption carry the
 * per-user values back to the registry.
 */
#include "options/Options.h"

#include "db/QXDataSet.h"
#include "messaging/MessageModul.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QHash>
#include <QLocale>

#include <array>
#include <cmath>

bool OptionsLoaded = false;
bool OptionsModified = false;

namespace {

// What the table says of an option besides its number and key.
enum Trait : unsigned {
    TextValue = 0,     // taken as it comes
    IntegerValue = 1,  // converted to a whole number when loaded
    CurrencyValue = 2, // converted to an amount when loaded
    PerUser = 4,       // the user's registry value overrides the database's and is saved per user
    Unnamed = 8,       // no key by number, so the per-user save never visits it
};

struct OptionRow
{
    // Indexes the store's 256-element arrays directly, so it must lie between 1 and 255 and appear
    // in one row only; 0 is what GetOptionNumber returns for an unknown key.
    int number;
    // Must be written in upper case, umlauts included, because the loader upper-cases the name
    // before the exact lookup.
    const char16_t *key;
    unsigned traits = TextValue;
    const char16_t *whenEmpty = nullptr; // what an empty value from the database becomes
};

// Every option, one row each.
constexpr OptionRow optionTable[] = {
    {1, u"JAHR", IntegerValue | PerUser},
    {2, u"COL_PLAN", IntegerValue},
    {3, u"COL_SOLL", IntegerValue},
    {4, u"COL_GEMACHT", IntegerValue},
    {5, u"COL_OBJEKT", IntegerValue},
    {6, u"COL_VERWEIGERT", IntegerValue},
    {7, u"COL_GRATIS", IntegerValue},
    {8, u"COL_SONDER", IntegerValue},
    {9, u"COL_ABGERECHNET", IntegerValue},
    {10, u"PANELFELD1", PerUser},
    {11, u"PANELFELD2", PerUser},
    {12, u"PANELFELD3", PerUser},
    {13, u"REP_ROUTELISTE1", PerUser},
    {14, u"REP_ROUTELISTE2", PerUser},
    {15, u"REP_ROUTELISTE3", PerUser},
    {16, u"REP_FIBU7", PerUser},
    {17, u"REP_FIBU8", PerUser},
    {18, u"REP_FIBU9", PerUser},
    {19, u"REP_FIBU10", PerUser},
    {20, u"REP_MONATSKONTEN", PerUser},
    {21, u"REP_SPEZIALRECHNUNG", PerUser},
    {22, u"TARIFFILTER"},
    {23, u"RD_PAUSCHALE_DETAILLIERT"},
    {24, u"MESSUNG_IN_EVIDENZ", PerUser},
    {25, u"CALC_VERWOBJ"},
    {26, u"OBJEKTNR_FORTLAUFEND"},
    {27, u"REP_LISTE6", PerUser},
    {28, u"REP_LISTE7", PerUser},
    {29, u"REP_LISTE8", PerUser},
    {30, u"REP_LISTE9", PerUser},
    {31, u"REP_LISTE10", PerUser},
    {32, u"REP_RECHLISTE4", PerUser},
    {33, u"REP_RECHLISTE5", PerUser},
    {34, u"REP_MITARBEITERKALENDER"},
    {35, u"ANZ_LEISTZUSATZ"},
    {36, u"RD_DATUMTEXT"},
    {37, u"RECHSORT"},
    {38, u"RECHKREIS", PerUser},
    {39, u"RECHKREIS_BAR", PerUser},
    {40, u"MOBILE_USE_A"},
    {41, u"MOBILE_USE_B"},
    {42, u"RD_TXTNACHKONTROLLE"},
    {43, u"MOBILE_USE_O"},
    {44, u"MOBILE_USE_2"},
    {45, u"MOBILE_USE_V"},
    {46, u"MOBILE_USE_G"},
    {47, u"RD_FAELLIGKEITSTEXT"},
    {48, u"RD_FAELLIGKEITBANKEINZUG"},
    {49, u"MESSUNG_TOLERANZ", IntegerValue},
    {50, u"RD_TXTAUSBRENNEN"},
    {51, u"RD_EURO"},
    {52, u"BEFUNDNR_FORTLAUFEND"},
    {53, u"SALDO_VORPROGRAMM", PerUser},
    {54, u"LEISTBEZ_TARIF"},
    {56, u"RD_ABRZEITRAUM", IntegerValue},
    {57, u"QUICKLOAD", PerUser},
    {58, u"ROUTE_STARTZEIT"},
    {59, u"ROUTE_WEGZEIT"},
    {60, u"PAUSE_START"},
    {61, u"PAUSE_STOP"},
    {62, u"ROUTE_ENDEZEIT"},
    {63, u"COEINHEIT", IntegerValue},
    {64, u"MOBILE_KKZ_A"},
    {65, u"MOBILE_KKZ_B"},
    {66, u"MOBILE_OPTIONS"},
    {67, u"L_LFDANZ2", PerUser},
    {70, u"RD_M_GASEINHEIT", IntegerValue},
    {71, u"NEWDOC", TextValue, u"NewDoc.doc"},
    {72, u"OPT_DEF_MITARBEITER"},
    {73, u"OPT_DEF_FIRMA"},
    {75, u"DB_VERSION", Unnamed},
    {77, u"BRUTTO"},
    {78, u"VT_25"},
    {79, u"MITUHRZEIT"},
    {80, u"R_MINDESTGEB", CurrencyValue},
    {81, u"ERLEDIGTE_LEISTUNGEN"},
    {82, u"WAEHRUNG"},
    {83, u"L_DETAILS", PerUser},
    {84, u"L_LFDANZ", PerUser},
    {85, u"L_AKTIV", PerUser},
    {86, u"R_ABRMODUS", PerUser},
    {87, u"R_PAUSCHALE", PerUser},
    {88, u"R_VONMONAT", IntegerValue | PerUser},
    {89, u"R_BISMONAT", IntegerValue | PerUser},
    {90, u"R_DETAIL", PerUser},
    {91, u"ROUTE_ZEIT"},
    {92, u"R_ZAHLUNGSFRIST"},
    {93, u"BASIS_GESCHOSS"},
    {94, u"BASIS_KW"},
    {95, u"R_OBJGEBVOLL"},
    {96, u"R_BEARBEITUNGSGEB_LETZTES_MONAT"},
    {97, u"BRUTTO_RECH"},
    {98, u"NACHRICHTEN"},
    {99, u"DELETE_OK", PerUser},
    {100, u"CALC_VERWEIGERUNG"},
    {101, u"RD_NURBISMONAT"},
    {102, u"FRIST_NACHKONTROLLE"},
    {103, u"AUTOSAVE", PerUser},
    {104, u"JAHRESWECHSEL_BIS"},
    {105, u"ANZ_KORRESPONDENZ", PerUser},
    {107, u"ANZ_PARTEI", PerUser},
    {108, u"ANZ_RAUCHFANG", PerUser},
    {109, u"ANZ_FEUERSTAETTE", PerUser},
    {110, u"ANZ_MANGEL", PerUser},
    {111, u"ANZ_SKIZZEN", PerUser},
    {112, u"ANZ_LEISTUNG", PerUser},
    {113, u"ANZ_PREIS", PerUser},
    {114, u"ANZ_RECHNUNG", PerUser},
    {115, u"ANZ_BEFUND", PerUser},
    {116, u"ANZ_INFO", PerUser},
    {117, u"USEWORD", PerUser},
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
    {134, u"ANZ_ANGEBOT", PerUser},
    {135, u"TARIFCHANGE", PerUser},
    {136, u"R_VERWENDUNGSZWECK"},
    {137, u"TXT_ZESSION"},
    {138, u"R_POST"},
    {139, u"R_MAHNSALDO", CurrencyValue},
    {140, u"RECH_RUNDEN"},
    {141, u"EINZELZUSCHLAG_EINRECHNEN"},
    {142, u"ANZ_SONDERARBEITEN", PerUser},
    {143, u"REP_RECHLISTE1", PerUser},
    {144, u"REP_RECHLISTE2", PerUser},
    {145, u"REP_RECHLISTE3", PerUser},
    {146, u"REP_BUCHLISTE1", PerUser},
    {147, u"REP_BUCHLISTE2", PerUser},
    {148, u"REP_BUCHLISTE3", PerUser},
    {149, u"SUMME_RUNDEN"},
    {150, u"WATCHDIR", PerUser},
    {153, u"RD_BETRIEB_NR"},
    {154, u"RD_PARTEIDRUCKEN"},
    {155, u"JAHRESENDABRECHNUNG"},
    {156, u"REP_FIBU1", PerUser},
    {157, u"REP_FIBU2", PerUser},
    {158, u"REP_FIBU3", PerUser},
    {159, u"REP_FIBU4", PerUser},
    {160, u"REP_FIBU5", PerUser},
    {161, u"REP_FIBU6", PerUser},
    {162, u"RD_BANKEINZUGEXTRA"},
    {163, u"REP_MAHNLISTE", PerUser},
    {164, u"KD_SORTOBJEKT", PerUser},
    {165, u"KD_SORTRECHNUNG", PerUser},
    {166, u"BUCHEN_AUF_ERSTE_RECHNUNG"},
    {167, u"KD_SORTPARTEI", PerUser},
    {168, u"REP_LISTE4", PerUser},
    {169, u"REP_LISTE5", PerUser},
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
    {180, u"REP_MESSUNG", PerUser},
    {181, u"MAHNSPESEN_SOFORT"},
    {182, u"AUSBUCHEN_KORR"},
    {183, u"REP_BEMERKUNG", PerUser},
    {184, u"MAHNSPESEN_AUSBUCHEN"},
    {185, u"BUCHUNG_AUF_STORNO"},
    {195, u"REP_STATISTIK", PerUser},
    {196, u"RD_KBDATUM"},
    {197, u"REP_MAHNVORSCHLAG", PerUser},
    {198, u"REP_MAHNUNG", PerUser},
    {199, u"REP_TARIFLISTE", PerUser},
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
    {210, u"KD_SORT", PerUser},
    {211, u"BAUM_FANG"},
    {212, u"BAUM_FEUER"},
    {213, u"BAUM_EMISSION"},
    {214, u"BAUM_MANGEL"},
    {215, u"BAUM_LEISTUNG"},
    {216, u"UPD_VERSION", Unnamed},
    {217, u"UPD_FRIST", IntegerValue | Unnamed},
    {218, u"AUTOCALC_PREIS", PerUser},
    {219, u"TXT_NEBENGEBÄUDE"},
    {221, u"REP_KEHRBUCH", PerUser},
    {222, u"REP_KEHRTERMINE", PerUser},
    {223, u"REP_KEHRLISTE", PerUser},
    {224, u"REP_TAGESLISTE", PerUser},
    {225, u"REP_KESSELLISTE", PerUser},
    {226, u"REP_ADRESSLISTE", PerUser},
    {227, u"REP_PREISLISTE", PerUser},
    {228, u"REP_MAENGELLISTE", PerUser},
    {229, u"REP_MESSPROT", PerUser},
    {230, u"REP_RECHNUNG", PerUser},
    {231, u"REP_SAMMELRECHNUNG", PerUser},
    {232, u"REP_RECHPROT", PerUser},
    {233, u"REP_LISTE1", PerUser},
    {234, u"REP_LISTE2", PerUser},
    {235, u"REP_LISTE3", PerUser},
    {236, u"REP_BUCHUNGSJOURNAL", PerUser},
    {237, u"REP_MONATSJOURNAL", PerUser},
    {238, u"REP_TAGESSUMMENJOURNAL", PerUser},
    {239, u"REP_SALDENLISTE", PerUser},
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
    {254, u"REP_EMAILRECHNUNG", PerUser},
    {255, u"PRÜFBERICHT ALT"},
};

// As the suite writes amounts: no group separators, no trailing zeros.
QString currencyText(Currency value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The sign is taken off first and put back at the end. Dividing -5000 directly would give a
    // whole part of 0 and lose the minus of -0.5.
    const qint64 magnitude = value.scaled < 0 ? -value.scaled : value.scaled;
    QString text = locale.toString(magnitude / 10000);
    if (const qint64 fraction = magnitude % 10000) {
        // Padding to four digits keeps the leading zeros of the fraction: 500 stands for 0.05,
        // becomes "0500" and is then cut to "05". Without it the text would read 0.5.
        QString digits = QString::number(fraction).rightJustified(4, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return value.scaled < 0 ? locale.negativeSign() + text : text;
}

// The table unfolded for lookup in both directions, by number and by key, next to the current
// values. An array slot whose number has no row keeps a null row pointer and an empty name.
struct Store
{
    Store()
    {
        for (const OptionRow &row : optionTable) {
            const QString key = QString::fromUtf16(row.key);
            rows[row.number] = &row;
            // Unnamed options are entered here too, so the loader still finds DB_VERSION by its
            // key although GetOptionName(75) is empty.
            numbers.insert(key, row.number);
            if (!(row.traits & Unnamed))
                names[row.number] = key;
        }
        // Lets QVariant::toString() turn a Currency into text, which GetOptionText relies on. The
        // constructor runs once, so the converter is registered once.
        QMetaType::registerConverter<Currency, QString>(currencyText);
    }

    bool has(int number, Trait trait) const
    {
        // The range is checked before the array is touched, and the null check covers numbers
        // without a row, such as 55. TextValue is 0 and can therefore not be asked for here.
        return number >= 0 && number <= 255 && rows[number] && (rows[number]->traits & trait);
    }

    std::array<QVariant, 256> values;
    std::array<QString, 256> names;
    std::array<const OptionRow *, 256> rows{};
    QHash<QString, int> numbers;
    QString userRegistryKey = QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\");
};

Store &store()
{
    // Built on first use, so the store is ready even for a caller that runs during static
    // initialisation.
    static Store instance;
    return instance;
}

bool validNumber(int number) { return number >= 1 && number <= 255; }

// Plain concatenation: without the closing backslash of userRegistryKey the subkey name would run
// into the last part of the path. It is put together anew on each call, so a changed user key
// takes effect at the next read or write.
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
    // The C form is tried first, so "15.5" is read alike under every locale; "15,5" fails there
    // and is read by the user's locale if that uses a decimal comma.
    if (!ok)
        number = QLocale().toDouble(text, &ok);
    // Qt also accepts texts such as "inf" and "nan" as doubles; these are refused because they
    // cannot be rounded to a whole number.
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
    // These types fit into 32 bits and are taken directly, true as 1. Types not handled here or as
    // Currency go through their text below, where the range is checked.
    if (type == QMetaType::Int || type == QMetaType::Short || type == QMetaType::UShort
        || type == QMetaType::Bool)
        return value.toInt();
    // Rounds to the nearest whole number, halves away from zero: 15.5 is held as 155000 and gives
    // 16, -15.5 gives -16.
    if (type == qMetaTypeId<Currency>())
        return static_cast<int32_t>(std::llround(value.value<Currency>().scaled / 10000.0));
    const QString text = value.toString();
    // Only the truly empty text counts as 0; a text of blanks is trimmed later, fails to parse and
    // raises the error.
    if (type == QMetaType::QString && text.isEmpty())
        return 0;
    bool ok = false;
    const int32_t whole = QStringView(text).trimmed().toInt(&ok);
    if (ok)
        return whole;
    double number = 0;
    // Reached by fractions and by whole numbers too large for toInt: "12.5" passes and is rounded
    // to 13, "2147483648" raises the error. The bound keeps the cast below within range.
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
    // Numeric types skip the text form, so neither the locale nor the number of printed digits can
    // alter the amount.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int
        || value.typeId() == QMetaType::LongLong) {
        number = value.toDouble();
    } else if (!parseNumber(value.toString().trimmed(), number)) {
        conversionError(value, "Währungswert");
    }
    // The largest whole amount that still fits into 64 bits after the multiplication by 10000;
    // beyond it the rounding below would overflow.
    if (std::abs(number) > 922337203685477.0)
        conversionError(value, "Währungswert");
    // Digits after the fourth decimal are rounded away: 1.23456 becomes 12346, which stands for
    // 1.2346.
    return std::llround(number * 10000.0);
}

int GetOptionNumber(const QString &key) { return store().numbers.value(key, 0); }

QString GetOptionName(int number) { return validNumber(number) ? store().names[number] : QString(); }

QVariant OptionValues(int number) { return validNumber(number) ? store().values[number] : QVariant(); }

QString GetOptionText(int number)
{
    return validNumber(number) ? store().values[number].toString() : QString();
}

bool IsUserOption(int number) { return store().has(number, PerUser); }

void SetOptionByName(const QString &key, const QVariant &value)
{
    const int number = GetOptionNumber(key);
    if (number == 0)
        return;
    // Cannot be null, because the number came from the key index and the constructor fills that
    // index and the rows from the same table.
    const OptionRow &row = *store().rows[number];
    QVariant converted = value;
    // Conversion comes before the registry lookup, so an unusable database value raises the error
    // even if the user has a value of their own.
    if (row.traits & IntegerValue)
        converted = OptionAsInteger(value);
    else if (row.traits & CurrencyValue)
        converted = QVariant::fromValue(Currency{OptionAsCurrency(value)});
    else if (row.whenEmpty && isEmptyValue(value))
        converted = QString::fromUtf16(row.whenEmpty);
    if (row.traits & PerUser) {
        // The user's value replaces the converted one as plain text. JAHR can therefore hold the
        // text "2024" instead of an int, and code that needs a number should go through
        // OptionAsInteger.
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
    // Done before the comparison below, since the store holds "J" or "N" and a raw bool would have
    // to be compared with text.
    if (value.typeId() == QMetaType::Bool)
        newValue = value.toBool() ? QStringLiteral("J") : QStringLiteral("N");
    QVariant &current = store().values[number];
    // The order of the tests matters: during loading nothing is compared or asked, and later an
    // equal value is settled before the question could appear.
    if (!OptionsLoaded || (newValue != current && ConfirmOptionChange(number)))
        current = newValue;
    if (MM) {
        QVariant reply;
        // Sends what the store holds, not what was passed in. After a refused change listeners
        // receive the old value and can show it again.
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
        // Options outside the three cases are accepted without a dialog, so SetOption can call
        // this for any number.
        return true;
    }
    const QString question = QStringLiteral("Achtung - Wichtige Option wurde geändert !\r\n"
                                            "Sind Sie sicher, dass Sie die Option %1 umstellen wollen ?")
                                 .arg(name);
    // No and Cancel have the same effect: the stored value stays.
    return showMessage(MsgKind::Confirmation, question, MsgButtons::YesNoCancel) == MsgResult::Yes;
}

QString ReadUserOption(const QString &key)
{
    try {
        const RegistryHive hive = RegistryHive::user();
        const QString options = optionsKey();
        // This switch is read first and outranks any value of the user's own. The "*" is the
        // default that marks a missing entry, so a registry value that is itself "*" also counts
        // as missing.
        if (hive.readString(options, QStringLiteral("LoadFromDatabase"), QStringLiteral("*")) == u"1")
            return {};
        const QString value = hive.readString(options, key, QStringLiteral("*"));
        // An empty registry value is returned as it is, which SetOptionByName cannot tell from a
        // missing one; the database value then applies.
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
            // The first attempt writes straight away, and only after it has failed is the key
            // created, as a missing key is a failure that the second attempt can cure.
            if (attempt > 0)
                hive.createKey(optionsKey());
            hive.writeString(optionsKey(), key, value);
            return;
        } catch (const std::exception &) {
        }
    }
}

// The caller's number is the only loop state. Key and value are also filled for options that are
// not per user, but those are not written. At a number without a key, such as 55 or 75, value
// keeps what the previous step left in it.
void SaveNextUserOption(int &number, QString &key, QString &value)
{
    key = GetOptionName(number);
    if (!key.isEmpty()) {
        value = GetOptionText(number);
        if (IsUserOption(number))
            WriteUserOption(key, value);
    } else if (number >= 256) {
        // Ends the walk: 255 is raised to 256, the next call finds no name, sets -1, and the
        // increment below returns 0. Gaps below 256 are merely stepped over.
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
        // The prefix is tested on the name as stored, before it is upper-cased. The upper-casing
        // also covers umlauts, so "Prüfbericht Alt" finds its row in the table.
        if (!name.startsWith(QLatin1String("KKZ")))
            SetOptionByName(name.toUpper(), dataSet->FieldByName(QStringLiteral("WERT"))->Value());
        dataSet->Next();
    }
    dataSet->Close();
    // Set last, so SetOption asks nothing while rows come in, and an exception on the way leaves a
    // first load marked as not done. Before a reload ClearOptions must reset the flag, or
    // differing gross/net rows would each bring up the question.
    OptionsLoaded = true;
}

// Values are dropped without an announcement on the message bus, so listeners keep what they last
// received until the next load. The user's registry key and the lookup tables remain.
void ClearOptions()
{
    for (QVariant &value : store().values)
        value = QVariant();
    OptionsLoaded = false;
    OptionsModified = false;
}
