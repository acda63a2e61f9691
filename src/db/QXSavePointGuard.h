#pragma once

#include <QPointer>
#include <QString>

class TQXTransaction;

// A savepoint that is rolled back unless the work after it was confirmed.
//
//     QXSavePointGuard savePoint(transaction, QStringLiteral("SPP"));
//     ... work ...
//     savePoint.release();              // keep the work
//
// The constructor sets the savepoint (and raises when it cannot). rollBack()
// undoes the work and raises when the server refuses; when that happens, the
// caller decides (for example a full rollback). A guard that goes away
// neither released nor rolled back rolls back to the savepoint; if even that
// fails it rolls back the whole transaction, so half of the work can never be
// committed later. The destructor never throws; it logs what failed.
class QXSavePointGuard
{
public:
    QXSavePointGuard(TQXTransaction &transaction, const QString &name);
    ~QXSavePointGuard();
    QXSavePointGuard(const QXSavePointGuard &) = delete;
    QXSavePointGuard &operator=(const QXSavePointGuard &) = delete;

    const QString &name() const { return m_name; }
    bool pending() const { return m_pending; }
    // The work after the savepoint stays; the guard does nothing more.
    void release() { m_pending = false; }
    // Back to the savepoint; raises EQXDatabaseError when the server refuses
    // (the guard is then done and leaves the transaction to the caller).
    void rollBack();

private:
    QPointer<TQXTransaction> m_transaction;
    QString m_name;
    bool m_pending = true;
};
