#include "db/QXSavePointGuard.h"

#include "db/QXTransaction.h"

#include <QDebug>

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
    try {
        m_transaction->RollBackToSavePoint(m_name);
        return;
    } catch (const std::exception &e) {
        qWarning().noquote() << "Savepoint" << m_name << "could not be rolled back:" << e.what();
    }
    try {
        m_transaction->Rollback();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Transaction could not be rolled back:" << e.what();
    }
}

void QXSavePointGuard::rollBack()
{
    m_pending = false;
    if (m_transaction)
        m_transaction->RollBackToSavePoint(m_name);
}
