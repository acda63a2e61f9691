/*
 * Wires one database and its default transaction to each other and opens the connection on demand.
 * OpenConnection() calls the PrepareConnection() hook only when a connect is due, so a derived
 * module can set its parameters there. The credential check stands apart and touches no
 * connection.
 */
#include "modulebase/DatenDBConnect.h"

#include "platform/CodePage.h"

TDMDBConnect *ConnectionModule = nullptr;

TDMDBConnect::TDMDBConnect(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DMDBConnect"));
    DB = new TQXDatabase(this);
    DB->setObjectName(QStringLiteral("DB"));
    Transaction = new TQXTransaction(this);
    Transaction->setObjectName(QStringLiteral("Transaction"));
    DB->SetSQLDialect(1);
    DB->SetTimeout(0);
    DB->SetSynchronizeTime(false);
    DB->SetWaitForRestoreConnect(0);
    DB->SetDefaultTransaction(Transaction);
    Transaction->SetDefaultDatabase(DB);
    Transaction->SetTimeoutAction(TQXTransaction::TACommit);
    // Later modules leave the global alone; once the first is freed, the next one constructed
    // takes its place.
    if (!ConnectionModule)
        ConnectionModule = this;
}

TDMDBConnect::~TDMDBConnect()
{
    if (ConnectionModule == this)
        ConnectionModule = nullptr;
}

void TDMDBConnect::PrepareConnection() {}

bool TDMDBConnect::Login()
{
    DB->SetUseLoginPrompt(true);
    return true;
}

bool TDMDBConnect::OpenConnection()
{
    try {
        if (!DB->Connected()) {
            PrepareConnection();
            DB->SetConnected(true);
        }
        return DB->Connected();
    } catch (...) {
        // Also reached when PrepareConnection() throws.
        return false;
    }
}

QString credentialLengthProblem(const QString &user, const QString &password, const QString &role)
{
    const std::pair<QString, const QString *> values[] = {
        {QStringLiteral("Der Benutzername"), &user},
        {QStringLiteral("Das Passwort"), &password},
        {QStringLiteral("Die Rolle"), &role},
    };
    // Counts bytes after the conversion, so ü is one byte, not two as in UTF-8; 255 bytes pass,
    // 256 are reported.
    for (const auto &[what, value] : values)
        if (CodePage::toAnsi(*value).size() > 255)
            return QStringLiteral(
                       "%1 ist länger als 255 Zeichen und kann nicht zur Anmeldung verwendet werden.")
                .arg(what);
    return {};
}
