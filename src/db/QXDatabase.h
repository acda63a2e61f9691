#pragma once

#include "db/QXError.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <ibase.h>

namespace qx {
struct FbClient;
}
class TQXQuery;
class TQXTransaction;

// Something that holds handles on a database's attachment (transactions,
// statements) and must let go of them before the database detaches.
class QXDatabaseUser
{
public:
    virtual void databaseDisconnecting() = 0;

protected:
    ~QXDatabaseUser() = default;
};

// One connection to a database. The client library is chosen anew at every
// connect: FirebirdDLL when the database name contains ".fdb" (any case),
// InterbaseDLL otherwise.
class TQXDatabase : public QObject
{
    Q_OBJECT

public:
    explicit TQXDatabase(QObject *owner = nullptr);
    ~TQXDatabase() override;

    QString InterbaseDLL() const { return m_interbaseDll; }
    void SetInterbaseDLL(const QString &v) { m_interbaseDll = v; }
    QString FirebirdDLL() const { return m_firebirdDll; }
    void SetFirebirdDLL(const QString &v) { m_firebirdDll = v; }
    QString LibraryName() const { return m_libraryName; }
    void SetLibraryName(const QString &v) { m_libraryName = v; }

    QString DBName() const { return m_dbName; }
    void SetDBName(const QString &v) { m_dbName = v; }
    // Lines "name=value"; user_name, password and sql_role_name go into the
    // parameter block of the attach.
    QStringList &DBParams() { return m_dbParams; }
    const QStringList &DBParams() const { return m_dbParams; }
    // Index of the line whose name is `name` (case-insensitive), -1 if none.
    int DBParamsIndexOfName(const QString &name) const;

    int SQLDialect() const { return m_dialect; }
    void SetSQLDialect(int v) { m_dialect = v; }
    TQXTransaction *DefaultTransaction() const { return m_defaultTransaction; }
    void SetDefaultTransaction(TQXTransaction *t) { m_defaultTransaction = t; }
    // Kept for the connection modules' settings; the layer has no idle
    // disconnect, no server-time query and no reconnect.
    int Timeout() const { return m_timeout; }
    void SetTimeout(int v) { m_timeout = v; }
    bool SynchronizeTime() const { return m_synchronizeTime; }
    void SetSynchronizeTime(bool v) { m_synchronizeTime = v; }
    int WaitForRestoreConnect() const { return m_waitForRestoreConnect; }
    void SetWaitForRestoreConnect(int v) { m_waitForRestoreConnect = v; }
    // The layer asks for nothing interactively; the flag is only kept.
    bool UseLoginPrompt() const { return m_useLoginPrompt; }
    void SetUseLoginPrompt(bool v) { m_useLoginPrompt = v; }

    bool Connected() const { return m_handle != 0; }
    // true: connect step, then attach (raises EQXDatabaseError);
    // false: end the transactions still active (rollback), free statements, detach.
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // The next value of a generator (`name` is the program's own constant).
    qint64 Gen_Id(const QString &generator, int step, TQXTransaction *transaction = nullptr);

    // For the layer's components.
    const qx::FbClient &api() const { return *m_api; }
    isc_db_handle *handle() { return &m_handle; }
    void addUser(QXDatabaseUser *user);
    void removeUser(QXDatabaseUser *user);
    void checkConnected(const QObject *component) const;

protected:
    // The connect step: picks LibraryName from DBName.
    virtual void DoConnect();

private:
    void detach();

    QString m_interbaseDll;
    QString m_firebirdDll;
    QString m_libraryName;
    QString m_dbName;
    QStringList m_dbParams;
    int m_dialect = 1;
    QPointer<TQXTransaction> m_defaultTransaction;
    int m_timeout = 0;
    bool m_synchronizeTime = false;
    int m_waitForRestoreConnect = 0;
    bool m_useLoginPrompt = false;
    const qx::FbClient *m_api = nullptr;
    isc_db_handle m_handle = 0;
    QList<QXDatabaseUser *> m_users;
    // Gen_Id's statements by their text.
    QHash<QString, TQXQuery *> m_generatorQueries;
};
