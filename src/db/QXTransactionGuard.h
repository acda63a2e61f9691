#pragma once

#include <QPointer>

class TQXTransaction;

// A unit of work in a transaction that is rolled back unless committed.
//
//     QXTransactionGuard guard(transaction);   // starts it when not active
//     ... work ...
//     guard.commit();
//
// commit() raises when the server refuses (the guard then still rolls back
// when it goes). The destructor never throws; a failing rollback is logged.
class QXTransactionGuard
{
public:
    explicit QXTransactionGuard(TQXTransaction &transaction);
    ~QXTransactionGuard();
    QXTransactionGuard(const QXTransactionGuard &) = delete;
    QXTransactionGuard &operator=(const QXTransactionGuard &) = delete;

    void commit();
    // Keeps the transaction open after the commit.
    void commitRetaining();
    bool pending() const { return m_pending; }

private:
    QPointer<TQXTransaction> m_transaction;
    bool m_pending = true;
};
