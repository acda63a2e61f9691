/*
 * Turns the suite's configuration file into the globals its programs share, and works out the
 * price mask from the user's federal state. ReadSuiteConfiguration collects the settings in a
 * local record, fills gaps from the registered folders, and publishes SuiteConfig, UserRegistryKey
 * and the user name at its end. GetPriceMask goes through GetLand, which takes the state from the
 * registry below UserRegistryKey and caches it, so the configuration has to be read first for the
 * configured key to count.
 */
#include "connection/SuiteConfiguration.h"

#include "connection/UnitAppPaths.h"
#include "errors/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/SaveFile.h"

#include <QDebug>
#include <QHash>

#include <utility>

TSuiteConfiguration SuiteConfig;
QString UserRegistryKey = QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\");
TLoginValues CurrentLogin;

namespace {

// Negative means no state is known yet; a code from 0 up is taken as settled and not read again.
int cachedLand = -1;

LandPrompt &installedLandPrompt()
{
    static LandPrompt prompt;
    return prompt;
}

const QString landValue = QStringLiteral("Land");

// The default value of a key that the file lacks or holds as "*", written into
// the file so that the user sees it there. A file that cannot be written keeps
// its "*"; the value is used all the same.
void writeBack(const IniFile &file, const QString &key, const QString &value)
{
    try {
        file.writeString(QStringLiteral("Einstellungen"), key, value);
    } catch (const FileWriteError &error) {
        qWarning("%s", error.what());
    }
}

int landFromRegistry()
{
    // A missing value reads as -1, the mark for no state; a stored text that is no number makes
    // StrToInt raise instead.
    return StrToInt(RegistryHive::user().readString(UserRegistryKey, landValue, QStringLiteral("-1")));
}

} // namespace

int StrToInt(const QString &text)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 12 " gives 12; an empty text, "12a" or a number
    // beyond the range of int clears ok and raises.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw ETarVeloError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    return value;
}

int RoleKindOf(const QString &role)
{
    static const QStringList kinds{QStringLiteral("ROLLE_MEISTER"), QStringLiteral("ROLLE_LAPTOP"),
                                   QStringLiteral("ROLLE_GESELLE")};
    // indexOf gives -1 for an unknown role, so adding 1 yields 0; "rolle_laptop" is found at index
    // 1 and gives 2. The order of the list therefore fixes the kinds.
    return static_cast<int>(kinds.indexOf(role.toUpper())) + 1;
}

QString UserRegistryKeyFrom(const QString &value)
{
    static const QString prefix = QStringLiteral("Software\\Tarvelo\\");
    QString key = value == QStringLiteral("*") || value.trimmed().isEmpty()
                      ? QStringLiteral("Software\\Tarvelo\\Version\\2.0\\")
                      : value;
    // The prefix goes in front unless the value contains it in exactly this letter case.
    // "Filiale/Nord" becomes "Software\Tarvelo\Filiale/Nord", then gets its closing backslash and
    // ends as "Software\Tarvelo\Filiale\Nord\".
    if (!key.contains(prefix))
        key.prepend(prefix);
    if (!key.endsWith(u'\\'))
        key += u'\\';
    key.replace(u'/', u'\\');
    // A value that ended in "/" now ends in two backslashes; this reduces them to one.
    key.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return key;
}

TConfiguredLogin ReadSuiteConfiguration(const IniFile &file, TMenuLists &menus)
{
    // Raised before anything is published, so an unreadable file leaves the globals and `menus` as
    // they were.
    if (file.status() == IniFile::Status::Unreadable)
        throw ETarVeloError(file.readError());

    const QString settings = QStringLiteral("Einstellungen");
    const QString star = QStringLiteral("*");
    const auto read = [&](const QString &section, const char *key, const QString &defaultValue) {
        return file.readString(section, QLatin1String(key), defaultValue);
    };
    // A missing key reads as "*", so the star tests below cover an absent key as well as one
    // holding the star.
    const auto setting = [&](const char *key, const QString &defaultValue = QStringLiteral("*")) {
        return read(settings, key, defaultValue);
    };
    const auto folder = [&](const char *key, const QString &defaultValue = QStringLiteral("*")) {
        return withTrailingSlash(setting(key, defaultValue));
    };
    // Trimming has to come before the slash is added: "D " must give "D/", not "D /".
    const auto trimmedFolder = [&](const char *key) { return withTrailingSlash(setting(key).trimmed()); };
    const auto integer = [&](const QString &section, const char *key, int defaultValue) {
        return file.readInteger(section, QLatin1String(key), defaultValue);
    };
    // Negative stands for absent, so 0 is a real value: a missing key gives nullopt, an entry of 0
    // gives 0.
    const auto optionalNumber = [&](const char *key) -> std::optional<int> {
        const int value = integer(settings, key, -1);
        return value < 0 ? std::nullopt : std::optional<int>(value);
    };
    const QString dataFolder = GetAppPath(apData);
    const QString progFolder = GetAppPath(apProg);

    // Filled locally and moved into SuiteConfig at the end; an exception on the way leaves the
    // published configuration unchanged.
    TSuiteConfiguration c;
    c.Datenbank = setting("DATENBANK");
    c.BlobData = setting("BLOBDATA");
    c.Server = folder("SERVER");
    // Has to be set before the fallback for Temp and the two document templates, which build on
    // it.
    c.Programmverzeichnis = folder("PROGRAMMVERZEICHNIS", GetAppPath(apApplication));
    c.Dateien = folder("DATEIEN");
    c.Skript = folder("SKRIPT", GetAppPath(apScript));
    c.Bankdateien = folder("BANKDATEIEN");
    c.BankdateiKopie = folder("BANKDATEI_KOPIE", QString());
    c.Befunde = folder("BEFUNDE");
    c.Titel = setting("TITEL");
    if (c.Titel == star)
        c.Titel.clear();
    c.Reports = setting("REPORTS").trimmed();
    if (c.Reports == star || c.Reports.isEmpty())
        c.Reports = dataFolder + QStringLiteral("Reports/");
    c.Reports = withTrailingSlash(c.Reports);
    c.Sicherung = trimmedFolder("SICHERUNG");
    c.Serienbriefe = trimmedFolder("SERIENBRIEFE");
    if (c.Serienbriefe == QStringLiteral("*/")) {
        c.Serienbriefe = dataFolder + QStringLiteral("Serienbriefe/");
        writeBack(file, QStringLiteral("SERIENBRIEFE"), c.Serienbriefe);
    }
    c.Steuerdatei = setting("STEUERDATEI").trimmed();
    // This is a file and not a folder: no slash was added, so the plain star is compared.
    if (c.Steuerdatei == star) {
        c.Steuerdatei = dataFolder + QStringLiteral("Serienbriefe/Steuerdat.rtf");
        writeBack(file, QStringLiteral("STEUERDATEI"), c.Steuerdatei);
    }
    c.Vorlagen = folder("VORLAGEN", dataFolder + QStringLiteral("Vorlagen"));
    const QString tempAsRead = setting("TEMP", GetAppPath(apTemp));
    c.Temp = withTrailingSlash(tempAsRead);
    c.PdaPfad = folder("PDAPFAD", progFolder + QStringLiteral("DATA"));
    c.PdfPfad = folder("PDFPFAD", progFolder + QStringLiteral("PDF"));
    c.ExchangeDir = folder("EXCHANGEDIR", QString());
    c.IstServer = setting("ISTSERVER", QString()).toUpper() == QStringLiteral("JA");
    // The sense flips between key and field: NEIN, in any letter case, sets the flag, and a
    // missing key leaves it false.
    c.HintergrundtasksAus = setting("HINTERGRUNDTASKS", QString()).toUpper() == QStringLiteral("NEIN");
    const QString drivers = QStringLiteral("Treiber");
    c.ZivDatei = read(drivers, "ZIVDATEI", c.Temp + QStringLiteral("EMDat.txt")).trimmed();
    c.ZivExport = read(drivers, "ZIVEXPORT", c.Temp + QStringLiteral("EMDat.txt")).trimmed();
    const QString registryKey = UserRegistryKeyFrom(setting("REGISTRY"));
    c.Proxy = read(QStringLiteral("LiveUpdate"), "PROXY", QString());
    c.Port = integer(QStringLiteral("LiveUpdate"), "PORT", 0);
    c.Rechnungskreis = integer(settings, "RECHNUNGSKREIS", 0);
    c.FirmaKehrungen = optionalNumber("FIRMAKEHRUNGEN");
    c.FirmaExtraRechnung = optionalNumber("FIRMAEXTRARECHNUNG");
    c.ArchivServer = read(QStringLiteral("Substitution"), "ARCHIVSERVER", QString()).trimmed();
    c.ArchivPfad = read(QStringLiteral("Substitution"), "ARCHIVPFAD", QString()).trimmed();
    if (tempAsRead == star || tempAsRead.trimmed().isEmpty())
        c.Temp = c.Programmverzeichnis;

    // These three default to an empty text instead of "*", so a missing login entry cannot pass
    // for a user name or role.
    TConfiguredLogin login;
    login.Role = setting("ROLLE", QString());
    login.UserName = setting("USERNAME", QString());
    login.Password = setting("PASSWORT", QString());
    // Array index 0 to 2 belongs to the keys numbered 1 to 3: i = 0 reads TREIBER_MESSGERAET1.
    for (int i = 0; i < 3; ++i)
        c.TreiberMessgeraet[i] =
            file.readString(drivers, QStringLiteral("TREIBER_MESSGERAET%1").arg(i + 1), QString()).trimmed();
    for (int i = 0; i < 3; ++i)
        c.NameMessgeraet[i] =
            file.readString(drivers, QStringLiteral("NAME_MESSGERAET%1").arg(i + 1), QString()).trimmed();
    const QString templates = QStringLiteral("Vorlagen");
    c.DocVorlage =
        read(templates, "DOCVORLAGE", c.Programmverzeichnis + QStringLiteral("NewDoc.doc")).trimmed();
    c.OleVorlage =
        read(templates, "OLEVORLAGE", c.Programmverzeichnis + QStringLiteral("NewOLE.vsd")).trimmed();

    menus.Rechnung = file.readSection(QStringLiteral("MENU-Rechnung"));
    menus.Buchung = file.readSection(QStringLiteral("MENU-Buchung"));
    menus.FIBU = file.readSection(QStringLiteral("MENU-FIBU"));
    menus.Ausgabelisten = file.readSection(QStringLiteral("MENU-Ausgabelisten"));
    menus.Arbeitsplanung = file.readSection(QStringLiteral("MENU-Arbeitsplanung"));

    // Of the login, just the user name is published here; password and role reach the caller
    // through the return value.
    SuiteConfig = std::move(c);
    UserRegistryKey = registryKey;
    CurrentLogin.UserName = login.UserName;
    return login;
}

std::optional<int> PriceMaskOfLand(int code)
{
    // Vorarlberg (5) shares 123 with code 9, which no item of the dialog stores.
    static const QHash<int, int> masks{{0, 165}, {6, 10},  {1, 164}, {2, 132},  {3, 260}, {7, 17},
                                       {8, 72},  {4, 544}, {5, 123}, {10, 420}, {9, 123}};
    // Codes 0 to 10 have an entry, for example 4 gives 544; any other code, such as the -1 of a
    // state that is not set, gives nullopt.
    const auto it = masks.constFind(code);
    return it == masks.constEnd() ? std::nullopt : std::optional<int>(*it);
}

void ResetLandCache() { cachedLand = -1; }

LandPrompt setLandPrompt(LandPrompt prompt)
{
    return std::exchange(installedLandPrompt(), std::move(prompt));
}

void StoreLand(int code)
{
    const RegistryHive user = RegistryHive::user();
    if (!user.valueExists(UserRegistryKey, landValue))
        user.writeString(UserRegistryKey, QString(), QString());
    // Writes the registry alone; a state that GetLand has already cached stays in force until
    // ResetLandCache.
    user.writeString(UserRegistryKey, landValue, QString::number(code));
}

int GetLand()
{
    if (cachedLand >= 0)
        return cachedLand;
    cachedLand = landFromRegistry();
    // The prompt returns nothing, so the registry is read again afterwards. If the state is still
    // negative, that is returned, and the next call asks or tells again.
    if (cachedLand < 0) {
        if (const LandPrompt &prompt = installedLandPrompt())
            prompt();
        else
            showMessage(MsgKind::Error,
                        QStringLiteral("Das Bundesland ist nicht eingetragen. Bitte tragen Sie es unter "
                                       "\"%1\" als Wert \"Land\" ein oder starten Sie das Programm einmal "
                                       "mit Fenster.")
                            .arg(QString(UserRegistryKey).chopped(1)));
        cachedLand = landFromRegistry();
    }
    return cachedLand;
}

int GetPriceMask()
{
    // A state left unset ends here too: GetLand returns a negative code, which has no mask, and
    // the exception follows.
    if (const std::optional<int> mask = PriceMaskOfLand(GetLand()))
        return *mask;
    throw ETarVeloError(QStringLiteral("Keine Preismaske vorhanden"));
}
