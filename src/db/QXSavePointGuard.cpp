/*
 * Sets a savepoint on construction and rolls back to it on destruction while m_pending is set and
 * the transaction is still active.
 */
#include "db/QXSavePointGuard.h"

#include "db/QXTransaction.h"

QXSavePointGuard::QXSavePointGuard(TQXTransaction &transaction, const QString &name)
    : m_transaction(&transaction)
    , m_name(name)
{
    transaction.SetSavePoint(name);
}

QXSavePointGuard::~QXSavePointGuard()
{
    if (!m_pending || !m_transaction || !m_transaction->Active())
        return;
    // An exception leaving a destructor would end the program, so failures are logged, and a
    // failed partial rollback is followed by a full one.
    try {
        m_transaction->RollBackToSavePoint(m_name);
        return;
    } catch (...) {
        logDroppedError(m_transaction, qPrintable(QStringLiteral("Rollback to savepoint ") + m_name));
    }
    try {
        m_transaction->Rollback();
    } catch (...) {
        logDroppedError(m_transaction, "Rollback");
    }
}

void QXSavePointGuard::rollBack()
{
    // Cleared first, so the destructor won't try again if the rollback throws to the caller.
    m_pending = false;
    if (m_transaction)
        m_transaction->RollBackToSavePoint(m_name);
}
