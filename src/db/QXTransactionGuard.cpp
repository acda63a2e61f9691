/*
 * Ties a transaction's outcome to a scope: the destructor rolls back unless a commit succeeded or
 * the transaction has already ended or been destroyed.
 */
#include "db/QXTransactionGuard.h"

#include "db/QXTransaction.h"

QXTransactionGuard::QXTransactionGuard(TQXTransaction &transaction)
    : m_transaction(&transaction)
{
    transaction.ensureActive();
}

QXTransactionGuard::~QXTransactionGuard()
{
    if (!m_pending || !m_transaction || !m_transaction->Active())
        return;
    try {
        m_transaction->Rollback();
    } catch (...) {
        logDroppedError(m_transaction, "Rollback");
    }
}

void QXTransactionGuard::commit()
{
    m_transaction->Commit();
    // Skipped when Commit() raises, so the destructor still rolls back.
    m_pending = false;
}

void QXTransactionGuard::commitRetaining()
{
    m_transaction->CommitRetaining();
    m_pending = false;
}
