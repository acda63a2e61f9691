#include "db/QXTransactionGuard.h"

#include "db/QXTransaction.h"

#include <QDebug>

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
    } catch (const std::exception &e) {
        qWarning().noquote() << "Transaction could not be rolled back:" << e.what();
    }
}

void QXTransactionGuard::commit()
{
    m_transaction->Commit();
    m_pending = false;
}

void QXTransactionGuard::commitRetaining()
{
    m_transaction->CommitRetaining();
    m_pending = false;
}
