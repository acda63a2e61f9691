#pragma once

#include "db/QXQuery.h"
#include "modulebase/DatenDBConnect.h"

#include <QStringList>

// The connection behind the login dialog: a short-lived second attachment to
// the same database with the installation's service account, which lists the
// database users and looks up a user's role. The service account is kept in
// the user's configuration folder (serviceAccountFile()), section
// [ServiceAccount], keys User and Password; a file that others may read is
// refused. Without a usable account the module stays disconnected: the
// dialog then shows no users and roles come back empty.
class TDMDBGetRole : public TDMDBConnect
{
    Q_OBJECT
public:
    // Takes the database name of `owner` when it is a connection module and
    // connects with the service account.
    static TDMDBGetRole *Create(QObject *owner);
    ~TDMDBGetRole() override;

    // "SELECT ROLLE FROM DBUSER WHERE NAME=:NAME"
    TQXQuery *SPGetRole;
    // "SELECT NAME, Sachbearbeiter FROM DBUSER"
    TQXQuery *SPGetUsers;

    void PrepareConnection() override;

    // The user's role from DBUSER; empty on any error or when disconnected.
    QString GetRole(const QString &userName);
    // Asks for user and password (proposing `userName`); on OK sets the three
    // values and the current clerk number and returns true.
    bool LoginDialog(QString &userName, QString &password, QString &role);
    // The database users and their clerk numbers, in the order the server
    // returns them; only when connected.
    void FillUserList(QStringList &names, QStringList &clerks);

    // Ends the service connection (commit of the reading transaction,
    // disconnect); raises what the database raises.
    void Close();

    // $XDG_CONFIG_HOME/tarvelo/service-account.ini (~/.config when unset).
    static QString serviceAccountFile();

protected:
    explicit TDMDBGetRole(QObject *owner = nullptr);
};
