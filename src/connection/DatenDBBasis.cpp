/*
 * Runs the start-up of a connection module as a chain of virtual steps and later takes the
 * connection down. AfterConstruction() calls ReadConfiguration(), Connect() and AfterConnect() in
 * this order, and StartFailed, which the steps share, stops the chain at the first failure. The
 * first and last step are empty here for derived modules to fill. The end comes through Shutdown()
 * or, failing that, through the destructor.
 */
#include "connection/DatenDBBasis.h"

#include "connection/UnitAppPaths.h"
#include "db/QXError.h"
#include "modulebase/DataErrorHandling.h"
#include "platform/MessageBox.h"

#include <ibase.h>

#include <exception>

TDMDBBasis::TDMDBBasis(QObject *owner)
    : TDMDBConnect(owner)
{
    setObjectName(QStringLiteral("DMDBBasis"));
    TALoadOptions = new TQXDataSet(this);
    TALoadOptions->setObjectName(QStringLiteral("TALoadOptions"));
    TALoadOptions->SetDatabase(DB);
    TALoadOptions->SetTransaction(Transaction);
    TALoadOptions->SetLoadToMem(false);
    TALoadOptions->SetDateTimeDisplayFormat(QStringLiteral("dddd, dd. MMMM yyyy"));
    TALoadOptions->SetSelectSQL(QStringLiteral("SELECT *\nFROM OPTIONS"));
    TALoadOptions->SetInsertSQL(
        QStringLiteral("insert into OPTIONS\n  (NAME, WERT)\nvalues\n  (:NAME, :WERT)"));
    TALoadOptions->SetUpdateSQL(
        QStringLiteral("update OPTIONS\nset\n  NAME = :NAME,\n  WERT = :WERT\nwhere\n  NAME = :OLD_NAME"));
    TALoadOptions->SetRefreshSQL(QStringLiteral("SELECT *\nFROM OPTIONS\nWHERE Name=:Name"));
}

TDMDBBasis::~TDMDBBasis()
{
    if (m_shutDown)
        return;
    try {
        // The derived parts are already destroyed at this point, so just this class's own steps
        // can run; DB and Transaction belong to the base class and still exist.
        TDMDBBasis::ShutdownSteps();
    } catch (...) {
        logDroppedError(this, "Closing the connection");
    }
}

// Create() calls this once the constructors are done, so the steps reach the overrides of the
// derived class; called from a constructor they would stop at this class.
void TDMDBBasis::AfterConstruction()
{
    if (!StartFailed)
        ReadConfiguration();
    if (!StartFailed)
        Connect();
    if (!StartFailed)
        AfterConnect();
    if (!StartFailed && DMErrorHandling)
        DMErrorHandling->SetTransaction(Transaction);
}

void TDMDBBasis::ReadConfiguration() {}

void TDMDBBasis::AfterConnect() {}

// An open connection is left as it is. Just database errors become a message and StartFailed;
// other exceptions pass on to Create(), which deletes the module.
void TDMDBBasis::Connect()
{
    try {
        if (!DB->Connected()) {
            if (DB->DBParamsIndexOfName(QStringLiteral("password")) < 0)
                Login();
            DB->SetConnected(true);
            StartFailed = false;
        }
    } catch (const EQXDatabaseError &e) {
        StartFailed = true;
        showMessage(MsgKind::Error, connectFailureMessage(e));
    }
}

// The order of the tests decides the text: a file held by another engine comes first, then
// failures that did not come from the server, a refused login, and an unreachable server. What is
// left counts as a database that cannot be opened.
QString TDMDBBasis::connectFailureMessage(const EQXDatabaseError &e) const
{
    const QString database = DB->DBName();
    const QString check = QStringLiteral("Kontrollieren Sie die Einstellungen der Konfigurationsdatei (%1).")
                              .arg(configurationFileName());
    // The embedded engine of another program on this machine holds the
    // file: no password can help there.
    if (e.gdsCodes().contains(isc_already_opened))
        return DatabaseInUseMessage.arg(database);
    // Passing both texts to one arg() call fills the places in a single pass, so a "%2" inside a
    // database name is not taken for a placeholder.
    if (!e.isServerError())
        return QStringLiteral("Die Verbindung zur Datenbank \"%1\" konnte nicht hergestellt werden:\r%2")
            .arg(database, QString::fromUtf8(e.what()));
    if (e.gdsCodes().contains(isc_login))
        return QStringLiteral("Username oder Paßwort falsch!\r\rKontrollieren Sie die Einstellungen der "
                              "Konfigurationsdatei (")
               + configurationFileName() + u')';
    if (e.category() == EQXDatabaseError::Category::Connection)
        return QStringLiteral("Der Datenbankserver von \"%1\" ist nicht erreichbar:\r%2\r%3")
            .arg(database, e.serverText().trimmed(), check);
    return QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden:\r%2\r%3")
        .arg(database, e.serverText().trimmed(), check);
}

const QString TDMDBBasis::DatabaseInUseMessage = QStringLiteral(
    "Die Datenbank \"%1\" ist bereits von einem anderen Programm auf diesem Rechner geöffnet.\r\r"
    "Beenden Sie das andere Programm oder verbinden Sie beide Programme über den Datenbankserver.");

// The flag is set before the steps run, so that the destructor does not repeat them when they
// throw.
void TDMDBBasis::Shutdown()
{
    m_shutDown = true;
    ShutdownSteps();
}

// Nothing is committed here: an override that wants to keep changes must commit them before it
// calls this.
void TDMDBBasis::ShutdownSteps()
{
    if (Transaction->Active())
        Transaction->Rollback();
    if (DB->Connected())
        DB->SetConnected(false);
}

// The fallback name keeps a failure to find the file from replacing the error message being built.
QString TDMDBBasis::configurationFileName()
{
    try {
        return GetIniFileName();
    } catch (const std::exception &) {
        return QStringLiteral("Tarvelo.ini");
    }
}
