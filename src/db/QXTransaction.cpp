/*
 * Runs one transaction through the Firebird client library; m_handle alone says whether it is
 * active. StartTransaction() fills the handle, and the four public ways to end it all pass through
 * EndTransaction(). On a full end that method first lets the registered users post or drop their
 * edits, then calls the server, checks the status and tells the users it is over. The database has
 * to be set and connected before the start and cannot be exchanged while the transaction runs.
 * Savepoints are SQL statements executed inside the active transaction.
 */
#include "db/QXTransaction.h"

#include "db/QXClient.h"

TQXTransaction::TQXTransaction(QObject *owner)
    : QObject(owner)
{
}

TQXTransaction::~TQXTransaction()
{
    OnUpdatesPending = nullptr; // no one to tell any more
    if (Active()) {
        try {
            // In a destructor this virtual call reaches the version of this class, not an
            // override, because the derived part is already gone.
            EndTransaction(TARollback);
        } catch (...) {
            // nothing left to report to
            logDroppedError(this, "Rollback");
        }
    }
    // The QPointer is null when the database was destroyed first. Otherwise the database would
    // keep a pointer to a user that no longer exists.
    if (m_database)
        m_database->removeUser(this);
}

void TQXTransaction::SetDefaultDatabase(TQXDatabase *db)
{
    if (db == m_database)
        return;
    // The handle belongs to the old database, so the change is refused before either user list is
    // touched. A null `db` is allowed and just detaches the transaction.
    if (Active())
        throw EQXDatabaseError::library(
            this, QStringLiteral("Die Datenbank einer aktiven Transaktion kann nicht gewechselt werden"));
    if (m_database)
        m_database->removeUser(this);
    m_database = db;
    if (m_database)
        m_database->addUser(this);
}

// Switching off commits the work; to drop it, call Rollback() instead. Asking for the current
// state does nothing, whereas StartTransaction() and Commit() raise in that case.
void TQXTransaction::SetActive(bool value)
{
    if (value == Active())
        return;
    if (value)
        StartTransaction();
    else
        Commit();
}

void TQXTransaction::StartTransaction()
{
    if (Active())
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion ist bereits aktiv"));
    if (!m_database)
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion hat keine Datenbank"));
    m_database->checkConnected(this);
    // This is a byte array without a terminator, so sizeof gives exactly the length to pass, 5.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                               isc_tpb_read_committed};
    qx::Status st;
    m_database->api().start_transaction(&st, &m_handle, 1, m_database->handle(),
                                        static_cast<short>(sizeof tpb), tpb);
    st.check(m_database->api(), this, QStringLiteral("StartTransaction"));
}

void TQXTransaction::ensureActive()
{
    if (!Active())
        StartTransaction();
}

void TQXTransaction::Commit() { EndTransaction(TACommit); }
void TQXTransaction::CommitRetaining() { EndTransaction(TACommitRetaining); }
void TQXTransaction::Rollback() { EndTransaction(TARollback); }
void TQXTransaction::RollbackRetaining() { EndTransaction(TARollbackRetaining); }

void TQXTransaction::EndTransaction(TTransactionAction action)
{
    if (!Active())
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion ist nicht aktiv"));
    // Retaining ends keep the transaction and its cursors open, so the users are not called for
    // them. When a user raises in transactionEnding(), the server has not been asked yet and the
    // transaction stays active.
    const bool full = action == TACommit || action == TARollback;
    // Records still being edited are posted (commit) or dropped (rollback) first.
    if (full)
        forEachUser([action](QXTransactionUser *user) { user->transactionEnding(action == TACommit); });
    const qx::FbClient &api = m_database->api();
    qx::Status st;
    QString operation;
    switch (action) {
    case TACommit:
        api.commit_transaction(&st, &m_handle);
        operation = QStringLiteral("Commit");
        break;
    case TARollback:
        api.rollback_transaction(&st, &m_handle);
        operation = QStringLiteral("Rollback");
        break;
    case TACommitRetaining:
        api.commit_retaining(&st, &m_handle);
        operation = QStringLiteral("CommitRetaining");
        break;
    case TARollbackRetaining:
        api.rollback_retaining(&st, &m_handle);
        operation = QStringLiteral("RollbackRetaining");
        break;
    }
    // A refused commit or rollback leaves the transaction and its datasets as they were.
    st.check(api, this, operation);
    // Open cursors and datasets end with the transaction.
    if (full)
        forEachUser([](QXTransactionUser *user) { user->transactionEnded(); });
    // Retaining ends clear the flag too. It changes before the event fires, so a handler that asks
    // UpdatesPending() sees the new value.
    m_updatesPending = false;
    if (OnUpdatesPending)
        OnUpdatesPending(false);
}

void TQXTransaction::forEachUser(const std::function<void(QXTransactionUser *)> &call)
{
    // users leave the list while they are called
    const QList<QXTransactionUser *> users = m_users;
    // The loop runs over the copy but asks the live list before each call. With users A, B and C,
    // if the call to A removes B, B is skipped and C is still called; a user added meanwhile is
    // not called in this pass.
    for (QXTransactionUser *user : users) {
        if (m_users.contains(user))
            call(user);
    }
}

bool TQXTransaction::MarkUpdatesPending()
{
    // Read before the flag is set: of two calls in a row the first returns true and the second
    // false, while the event fires both times.
    const bool wasSet = m_updatesPending;
    m_updatesPending = true;
    if (OnUpdatesPending)
        OnUpdatesPending(true);
    return !wasSet;
}

void TQXTransaction::ClearUpdatesPending()
{
    m_updatesPending = false;
    if (OnUpdatesPending)
        OnUpdatesPending(false);
}

void TQXTransaction::RegisterModule(QObject *module)
{
    if (!module || m_modules.contains(module))
        return;
    m_modules.append(module);
    // The module is already being destroyed when this runs, so its pointer is only compared, not
    // used. With `this` as context the connection ends with the transaction.
    connect(module, &QObject::destroyed, this, [this](QObject *gone) { m_modules.removeAll(gone); });
}

void TQXTransaction::addUser(QXTransactionUser *user)
{
    if (!m_users.contains(user))
        m_users.append(user);
}

void TQXTransaction::removeUser(QXTransactionUser *user) { m_users.removeAll(user); }

void TQXTransaction::SetSavePoint(const QString &name)
{
    // An identifier cannot be passed as a statement parameter, so the name becomes part of the SQL
    // text and goes through checkedIdentifier() first.
    executeImmediate(QStringLiteral("SAVEPOINT ") + qx::checkedIdentifier(name, this));
}

void TQXTransaction::RollBackToSavePoint(const QString &name)
{
    executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT ") + qx::checkedIdentifier(name, this));
}

void TQXTransaction::executeImmediate(const QString &sql)
{
    if (!Active())
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion ist nicht aktiv"));
    const QByteArray bytes = qx::toDb(sql);
    qx::Status st;
    m_database->api().dsql_execute_immediate(&st, m_database->handle(), &m_handle,
                                             static_cast<unsigned short>(bytes.size()), bytes.constData(),
                                             static_cast<unsigned short>(m_database->SQLDialect()), nullptr);
    st.check(m_database->api(), this, QStringLiteral("ExecuteImmediate"), sql);
}

void TQXTransaction::databaseDisconnecting()
{
    // The program ends its transactions before it disconnects; one still
    // active is rolled back.
    if (!Active())
        return;
    // Both handlers below zero the handle, so Active() turns false and the destructor does not
    // attempt a second rollback.
    try {
        EndTransaction(TARollback);
    } catch (const EQXDatabaseError &) {
        // the attachment goes away with its transactions either way
        m_handle = 0;
    } catch (...) {
        // an event handler failed: the transaction still ends with the
        // attachment, and the database passes the error on
        m_handle = 0;
        throw;
    }
}
