/*
 * Supplies the start-up steps for the suite's database. ReadConfiguration() turns the
 * configuration file, or a login where it lacks credentials, into connection parameters;
 * AfterConnect() tests the server and loads the options; AfterConstruction() then sets the globals
 * PriceMask and VatRate. The first two set StartFailed at their start and clear it only on
 * success, so leaving early or by an exception counts as a failure.
 */
#include "connection/DatenDBTarvelo.h"

#include "connection/DatenDBGetRole.h"
#include "connection/UnitAppPaths.h"
#include "db/QXSqlCodes.h"
#include "errors/ErrorHandler.h"
#include "errors/Exceptions.h"
#include "options/Options.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

#include <exception>
#include <memory>

// This and VatRate stay 0 until a start-up has succeeded, so they must not be relied on before
// that.
int PriceMask = 0;
double VatRate = 0.0;

TDMDBTarvelo::TDMDBTarvelo(QObject *owner)
    : TDMDBBasis(owner)
{
    setObjectName(QStringLiteral("DMDBTarvelo"));
    SPGetUstProz = new TQXQuery(this);
    SPGetUstProz->setObjectName(QStringLiteral("SPGetUstProz"));
    SPGetUstProz->SetDatabase(DB);
    SPGetUstProz->SetTransaction(Transaction);
    SPGetUstProz->SetOptions(TQXQuery::qoStartTransaction);
    SPGetUstProz->SetSQL(QStringLiteral("SELECT Ust_Proz  \nFROM KontoName WHERE ID=150"));
}

TDMDBTarvelo::~TDMDBTarvelo() = default;

bool TDMDBTarvelo::AlwaysAskLogin() { return false; }

void TDMDBTarvelo::ReadConfiguration()
{
    StartFailed = true;
    QString path;
    // Without a path from the start file, the file next to the application is tried.
    try {
        path = GetIniFilePath();
    } catch (const std::exception &) {
        path = GetAppPath(apApplication) + QStringLiteral("Tarvelo.ini");
    }
    try {
        const IniFile file(path);
        if (file.status() == IniFile::Status::Missing)
            throw ETarVeloError(QStringLiteral("Inifile not found"));
        const TConfiguredLogin login = ReadSuiteConfiguration(file, Menus);
        SetOptionsUserRegistryKey(UserRegistryKey);
        ConfiguredUserName = login.UserName;
        ConfiguredPassword = login.Password;
        ConfiguredRole = login.Role;
        // False can also mean credentials of a bad length; SetConnectionParams() has then shown
        // its own message, so none is added here.
        const bool ok = SetConnectionParams();
        StartFailed = !ok;
        if (!ok)
            return; // the login was cancelled: nothing to show
        StartFailed = false;
    } catch (const std::exception &) {
        showMessage(MsgKind::Error,
                    QStringLiteral("Fehler beim Lesen der Datei \"%1\"").arg(configurationFileName()));
    }
}

bool TDMDBTarvelo::SetConnectionParams()
{
    // Has to come before Login(), whose service connection copies the database name from this
    // module.
    DB->SetDBName(SuiteConfig.Datenbank);
    DB->DBParams().clear();
    // The login is skipped only when name and password are both configured and AlwaysAskLogin() is
    // false; a configured name with an empty password still leads to the dialog.
    const bool ok =
        !ConfiguredUserName.isEmpty() && !ConfiguredPassword.isEmpty() && !AlwaysAskLogin() ? true : Login();
    if (!ok)
        return false;
    if (const QString problem =
            credentialLengthProblem(ConfiguredUserName, ConfiguredPassword, ConfiguredRole);
        !problem.isEmpty()) {
        showMessage(MsgKind::Error, problem
                                        + QStringLiteral("\r\rKontrollieren Sie die Einstellungen der "
                                                         "Konfigurationsdatei (%1).")
                                              .arg(configurationFileName()));
        return false;
    }
    // The password entry is what Connect() looks for: finding it, it does not ask for the login a
    // second time. The list was cleared above, so a repeated call does not pile up entries.
    DB->DBParams() << QStringLiteral("user_name=") + ConfiguredUserName
                   << QStringLiteral("password=") + ConfiguredPassword
                   << QStringLiteral("sql_role_name=") + ConfiguredRole;
    CurrentLogin.RoleKind = RoleKindOf(ConfiguredRole);
    CurrentLogin.Role = ConfiguredRole;
    CurrentLogin.Password = ConfiguredPassword;
    return true;
}

// The dialog writes straight into the configured values, which SetConnectionParams() checks
// afterwards. The smart pointer frees the service module even when the dialog or Close() throws.
bool TDMDBTarvelo::Login()
{
    std::unique_ptr<TDMDBGetRole> getRole(TDMDBGetRole::Create(this));
    const bool ok = getRole->LoginDialog(ConfiguredUserName, ConfiguredPassword, ConfiguredRole);
    getRole->Close();
    return ok;
}

// The suite's statements name aliased tables by their table name; a server
// accepts that only with RelaxedAliasChecking. Asking once here gives one
// clear message instead of failing lists later.
bool TDMDBTarvelo::serverAcceptsSuiteStatements()
{
    TQXQuery probe;
    probe.SetDatabase(DB);
    probe.SetTransaction(Transaction);
    probe.SetOptions(TQXQuery::qoStartTransaction);
    // The table has the alias D, but the column is named through the table itself. RDB$DATABASE is
    // a system table of every Firebird database, so the probe needs none of the suite's own
    // tables.
    probe.SetSQL(QStringLiteral("SELECT RDB$DATABASE.RDB$RELATION_ID FROM RDB$DATABASE D"));
    try {
        probe.ExecQuery();
        probe.Close();
        return true;
    } catch (const EQXDatabaseError &e) {
        // Just these two codes mean that the server refuses the naming; other errors go on to
        // AfterConnect().
        if (e.isServerError()
            && (e.sqlCode() == SqlCode::UnknownObject || e.sqlCode() == SqlCode::UnknownColumn))
            return false;
        throw;
    }
}

void TDMDBTarvelo::AfterConnect()
{
    if (!DB->Connected())
        return;
    StartFailed = true;
    try {
        if (!serverAcceptsSuiteStatements()) {
            showMessage(MsgKind::Error,
                        QStringLiteral("Der Datenbankserver von \"%1\" lehnt die Abfragen von Tarvelo ab: "
                                       "sie sprechen Tabellen mit Alias über den Tabellennamen an.\r\r"
                                       "Setzen Sie in der firebird.conf des Servers\r"
                                       "    RelaxedAliasChecking = 1\r"
                                       "und starten Sie den Firebird-Dienst neu.")
                            .arg(DB->DBName()));
            return;
        }
        // Comes after the probe, so a server that refuses the suite's statements gets the specific
        // message instead of an error from loading.
        LoadOptions(TALoadOptions);
        StartFailed = false;
    } catch (const EQXDatabaseError &e) {
        if (e.isServerError())
            showMessage(MsgKind::Error, QStringLiteral("User hat keine Zugriffsberechtigung!"));
    }
}

void TDMDBTarvelo::AfterConstruction()
{
    TDMDBBasis::AfterConstruction();
    if (StartFailed)
        return;
    PriceMask = GetPriceMask();
    // Version "1.9.5" becomes 1009005, which is below 2000000, so the rate is 20.0 and KontoName
    // is not queried; "2.0.0" gives exactly 2000000 and goes on to the query.
    if (VersionNumber(GetOptionText(Option::DB_VERSION)) < 2000000) {
        VatRate = 20.0;
        return;
    }
    try {
        SPGetUstProz->ExecQuery();
        VatRate = SPGetUstProz->Fields(0).AsFloat();
        SPGetUstProz->Close();
    } catch (const EQXDatabaseError &e) {
        // The error is reported where a handler exists, and the start-up goes on with the fixed
        // rate rather than failing.
        if (ErrorHandler)
            ErrorHandler->HandleDataSetError(e, SPGetUstProz);
        VatRate = 20.0;
    }
}

// Gives each of the first three pieces three decimal digits, so versions compare as numbers: "2.1"
// goes through 2 and 2001 to 2001000. Missing pieces count as 0, a fourth is ignored, and an empty
// text gives 0. The order holds only while the second and third pieces stay below 1000: "1.1000"
// would equal "2".
int VersionNumber(const QString &text)
{
    const QStringList pieces = text.split(u'.', Qt::SkipEmptyParts);
    int result = 0;
    for (int i = 0; i < 3; ++i) {
        result *= 1000;
        if (i < pieces.size())
            result += StrToInt(pieces[i].trimmed());
    }
    return result;
}
