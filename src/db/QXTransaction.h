#pragma once

#include "db/QXDatabase.h"

#include <QObject>
#include <QPointer>
#include <functional>

// A dataset or query that works in a transaction and must hear when the
// transaction ends (a full commit or rollback closes open cursors).
class QXTransactionUser
{
public:
    // Before a full commit or rollback: a record being edited is posted or
    // dropped; an error stops the commit.
    virtual void transactionEnding(bool commit) = 0;
    // After the commit or rollback has happened.
    virtual void transactionEnded() = 0;

protected:
    ~QXTransactionUser() = default;
};

// One transaction on a database: write, nowait, rec_version, read_committed.
class TQXTransaction : public QObject, private QXDatabaseUser
{
    Q_OBJECT

public:
    enum TTransactionAction { TARollback, TACommit, TARollbackRetaining, TACommitRetaining };
    using TUpdatesPendingEvent = std::function<void(bool pending)>;

    explicit TQXTransaction(QObject *owner = nullptr);
    ~TQXTransaction() override;

    TQXDatabase *DefaultDatabase() const { return m_database; }
    void SetDefaultDatabase(TQXDatabase *db);
    TTransactionAction TimeoutAction() const { return m_timeoutAction; }
    void SetTimeoutAction(TTransactionAction a) { m_timeoutAction = a; }

    bool Active() const { return m_handle != 0; }
    void SetActive(bool value);
    void StartTransaction();
    void Commit();
    void CommitRetaining();
    void Rollback();
    void RollbackRetaining();
    // "savepoint <name>" / "rollback to savepoint <name>"; the name is the
    // program's own constant.
    void SetSavePoint(const QString &name);
    void RollBackToSavePoint(const QString &name);

    // Unsaved work reported by the business modules.
    bool UpdatesPending() const { return m_updatesPending; }
    // Sets the flag and fires OnUpdatesPending(true); true when the flag was clear before.
    bool MarkUpdatesPending();
    // Clears the flag and fires OnUpdatesPending(false): the pending work was
    // undone without ending the transaction.
    void ClearUpdatesPending();
    TUpdatesPendingEvent OnUpdatesPending;

    // The business modules working in this transaction (not owned; a freed
    // module leaves the list).
    void RegisterModule(QObject *module);
    const QList<QObject *> &Modules() const { return m_modules; }

    // For the layer's components.
    isc_tr_handle *handle() { return &m_handle; }
    void addUser(QXTransactionUser *user);
    void removeUser(QXTransactionUser *user);
    // Starts the transaction when it is not active.
    void ensureActive();

protected:
    // The end-of-transaction step: ends or commits as asked, then clears
    // UpdatesPending and fires OnUpdatesPending(false) when that succeeded.
    virtual void EndTransaction(TTransactionAction action);

private:
    void databaseDisconnecting() override;
    void executeImmediate(const QString &sql);
    void forEachUser(const std::function<void(QXTransactionUser *)> &call);

    QPointer<TQXDatabase> m_database;
    TTransactionAction m_timeoutAction = TACommit;
    isc_tr_handle m_handle = 0;
    bool m_updatesPending = false;
    QList<QObject *> m_modules;
    QList<QXTransactionUser *> m_users;
};
