/*
 * Serves the login dialog over a second connection with its own account. PrepareConnection() reads
 * that account from a file and throws when it cannot be used; the lookups then return nothing
 * while disconnected. LoginDialog() joins the parts: it fills the user list, asks for the login,
 * and looks up the role and clerk number of the user who answered. The role lookup needs the
 * connection, so Close() may come only after the dialog.
 */
#include "connection/DatenDBGetRole.h"

#include "connection/LoginPrompt.h"
#include "connection/SuiteConfiguration.h"
#include "db/QXError.h"
#include "errors/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

// The owner's database name is read once, here, so the owner must have set it beforehand;
// TDMDBTarvelo::SetConnectionParams() does so before it calls Login().
TDMDBGetRole::TDMDBGetRole(QObject *owner)
    : TDMDBConnect(owner)
{
    setObjectName(QStringLiteral("DMDBGetRole"));
    SPGetRole = new TQXQuery(this);
    SPGetRole->setObjectName(QStringLiteral("SPGetRole"));
    SPGetUsers = new TQXQuery(this);
    SPGetUsers->setObjectName(QStringLiteral("SPGetUsers"));
    for (TQXQuery *query : {SPGetRole, SPGetUsers}) {
        query->SetDatabase(DB);
        query->SetTransaction(Transaction);
        query->SetOptions(TQXQuery::qoStartTransaction);
    }
    SPGetRole->SetSQL(QStringLiteral("SELECT ROLLE\nFROM DBUSER \nWHERE NAME=:NAME"));
    SPGetUsers->SetSQL(QStringLiteral("SELECT NAME, Sachbearbeiter\nFROM DBUSER \n"));
    if (auto *module = qobject_cast<TDMDBConnect *>(owner))
        DB->SetDBName(module->DB->DBName());
}

TDMDBGetRole *TDMDBGetRole::Create(QObject *owner)
{
    auto *module = new TDMDBGetRole(owner);
    module->OpenConnection();
    return module;
}

// After Close() there is nothing left to do. Otherwise errors are logged, since they must not
// leave a destructor.
TDMDBGetRole::~TDMDBGetRole()
{
    try {
        if (DB->Connected())
            DB->SetConnected(false); // a reading transaction still active is rolled back
    } catch (...) {
        logDroppedError(this, "Closing the service connection");
    }
}

// An empty variable counts as unset. With home folder /home/a the result is then
// /home/a/.config/tarvelo/service-account.ini.
QString TDMDBGetRole::serviceAccountFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarvelo/service-account.ini");
}

// Each refusal ends in an exception, so the connection parameters are set only after all checks
// have passed. A missing file throws without a message; the other cases show their reason first.
void TDMDBGetRole::PrepareConnection()
{
    const IniFile settings(serviceAccountFile());
    switch (settings.status()) {
    case IniFile::Status::Missing:
        throw ETarVeloError(QStringLiteral("no service account"));
    case IniFile::Status::Unreadable:
        showMessage(MsgKind::Error, settings.readError());
        throw ETarVeloError(settings.readError());
    case IniFile::Status::Readable:
        break;
    }
    const QFileDevice::Permissions othersMayRead = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // One of the two bits is enough to refuse the file: mode 640 lets the group read and is turned
    // down, 600 passes.
    if (QFileInfo(settings.fileName()).permissions() & othersMayRead) {
        const QString text =
            QStringLiteral(
                "Die Datei \"%1\" mit dem Dienstkonto für die Anmeldung ist auch für andere Benutzer "
                "lesbar und wird deshalb nicht verwendet.\nErlauben Sie das Lesen nur ihrem Besitzer "
                "(chmod 600).")
                .arg(settings.fileName());
        showMessage(MsgKind::Error, text);
        throw ETarVeloError(text);
    }
    const QString section = QStringLiteral("ServiceAccount");
    const QString user = settings.readString(section, QStringLiteral("User"), QString());
    const QString password = settings.readString(section, QStringLiteral("Password"), QString());
    if (const QString problem = credentialLengthProblem(user, password, QString()); !problem.isEmpty()) {
        const QString text = QStringLiteral("Dienstkonto in \"%1\": ").arg(settings.fileName()) + problem;
        showMessage(MsgKind::Error, text);
        throw ETarVeloError(text);
    }
    DB->DBParams() = QStringList{QStringLiteral("user_name=") + user, QStringLiteral("password=") + password};
}

void TDMDBGetRole::Close()
{
    if (Transaction->Active())
        Transaction->Commit();
    if (DB->Connected())
        DB->SetConnected(false);
}

// An unknown user, a failed query and a missing connection all give an empty role, so a caller
// cannot tell them apart.
QString TDMDBGetRole::GetRole(const QString &userName)
{
    if (!DB->Connected())
        return {};
    try {
        // A call that threw skipped its own Close() below, so the query is closed before it gets a
        // new parameter.
        SPGetRole->Close();
        SPGetRole->ParamByName(QStringLiteral("NAME")).SetAsString(userName);
        SPGetRole->ExecQuery();
        const QString role = SPGetRole->Eof() ? QString() : SPGetRole->Fields(0).AsString();
        SPGetRole->Close();
        return role;
    } catch (const std::exception &) {
        return {};
    }
}

// Appends to both lists in step, so entries with the same index belong to the same user provided
// the lists came in equally long. A database error in the second, names-only query passes to the
// caller.
void TDMDBGetRole::FillUserList(QStringList &names, QStringList &clerks)
{
    if (!DB->Connected())
        return;
    const qsizetype namesBefore = names.size();
    // The old lengths let the fallback undo a partial read: if the lists came in empty and reading
    // fails after three rows, both go back to length 0 and the second query starts again with the
    // first user.
    const qsizetype clerksBefore = clerks.size();
    try {
        for (SPGetUsers->ExecQuery(); !SPGetUsers->Eof(); SPGetUsers->Next()) {
            // Both fields are read before either list grows, so a failing read cannot leave a name
            // without its clerk number.
            const QString name = SPGetUsers->Fields(0).AsString();
            const QString clerk = SPGetUsers->Fields(1).AsString();
            names << name;
            clerks << clerk;
        }
        SPGetUsers->Close();
    } catch (const EQXDatabaseError &) {
        // A database without the clerk column, or a read that failed half-way:
        // the names alone, from the start, each with an empty clerk number.
        names.resize(namesBefore);
        clerks.resize(clerksBefore);
        SPGetUsers->Close();
        SPGetUsers->SetSQL(QStringLiteral("SELECT NAME FROM DBUSER"));
        for (SPGetUsers->ExecQuery(); !SPGetUsers->Eof(); SPGetUsers->Next()) {
            names << SPGetUsers->Fields(0).AsString();
            clerks << QString();
        }
        SPGetUsers->Close();
    }
}

// On cancel the three values and the clerk number stay as they were.
bool TDMDBGetRole::LoginDialog(QString &userName, QString &password, QString &role)
{
    LoginRequest request;
    request.databaseName = DB->DBName();
    request.user = userName;
    QStringList clerks;
    FillUserList(request.users, clerks);
    const std::optional<LoginAnswer> answer = askLogin(request);
    if (!answer)
        return false;
    userName = answer->user;
    password = answer->password;
    role = GetRole(userName);
    // as the user field finds its entry: the selected one when it is the
    // text exactly, else the first equal to it without regard to case
    qsizetype index = -1;
    if (answer->selected >= 0 && answer->selected < request.users.size()
        && request.users[answer->selected] == userName)
        index = answer->selected;
    // The selection matters when names differ only in case: with "CLERK" and "Clerk" in the list
    // and the second one selected, the test above gives index 1, while this search alone would
    // stop at 0.
    for (qsizetype i = 0; i < request.users.size() && index < 0; ++i)
        if (request.users[i].compare(userName, Qt::CaseInsensitive) == 0)
            index = i;
    // A name that is not in the list clears the clerk number, so one from an earlier login does
    // not stay behind.
    CurrentLogin.Clerk = index >= 0 ? clerks.value(index) : QString();
    return true;
}
