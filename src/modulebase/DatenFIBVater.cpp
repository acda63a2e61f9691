/*
 * Gives a data module its database, its error reporting and up to two transactions, one for
 * reading and one for the work itself. FinishConstruction() has to run once the child objects
 * exist, as it wires whatever children() returns at that moment. The module starts and ends only
 * transactions it is the parent of; borrowed ones are left to their owner. close() is expected
 * before destruction, because the destructor rolls back what is still active.
 */
#include "modulebase/DatenFIBVater.h"

#include "errors/ErrorHandler.h"
#include "messaging/MessageModul.h"
#include "modulebase/DatenDBConnect.h"

#include <QDebug>

TDMFIBVater::TDMFIBVater(QObject *owner)
    : TSRCBasis(owner)
{
    SPGetID = new TQXQuery(this);
    SPGetID->setObjectName(QStringLiteral("SPGetID"));
    SPGetID->SetSQL(QStringLiteral("EXECUTE PROCEDURE Get_ID"));
}

TDMFIBVater::~TDMFIBVater()
{
    // The owner did not close the module: nothing is committed on its behalf.
    bool warned = false;
    for (TQXTransaction *transaction : {m_readTransaction.data(), m_transaction.data()}) {
        if (!Owns(transaction) || !transaction->Active())
            continue;
        if (!warned)
            qWarning().noquote() << componentPath(this) << "freed without close; its own work is rolled back";
        warned = true;
        // An exception must not leave the destructor, and a failed rollback must not keep the
        // second transaction from its turn.
        try {
            transaction->Rollback();
        } catch (...) {
            logDroppedError(transaction, "Rollback");
        }
    }
}

TDMDBConnect *TDMFIBVater::connection() const
{
    // A service handed in wins over the global, which is read at each call because it can change
    // during the run.
    return m_services.connection ? m_services.connection : ConnectionModule;
}

IErrorHandler *TDMFIBVater::errorHandler() const
{
    return m_services.errorHandler ? m_services.errorHandler : ErrorHandler;
}

TMM *TDMFIBVater::messages() const { return m_services.messages ? m_services.messages : MM; }

void TDMFIBVater::FinishConstruction(const ModuleServices &services)
{
    // The services come first because AttachDatabase() asks for the connection; the owned
    // transactions start last, when the database has been assigned.
    m_services = services;
    AttachDatabase();
    HookOpenErrors();
    AfterConstruction();
}

bool TDMFIBVater::Owns(const TQXTransaction *transaction) const
{
    return transaction && transaction->parent() == this;
}

void TDMFIBVater::AfterConstruction()
{
    if (Owns(m_readTransaction))
        m_readTransaction->SetActive(true);
    if (Owns(m_transaction))
        m_transaction->SetActive(true);
}

void TDMFIBVater::close()
{
    if (Owns(m_readTransaction) && m_readTransaction->Active())
        m_readTransaction->Commit();
    if (!Owns(m_transaction) || !m_transaction->Active())
        return;
    // Pending work is saved by whoever the user told to (and journaled
    // there); what is still pending now was never confirmed.
    if (m_transaction->UpdatesPending()) {
        qWarning().noquote() << componentPath(this) << "closed with unsaved work; it is rolled back";
        m_transaction->Rollback();
    } else {
        m_transaction->Commit();
    }
}

void TDMFIBVater::InitHook() {}

void TDMFIBVater::HookOpenErrors()
{
    for (QObject *child : children()) {
        if (auto *dataSet = qobject_cast<TQXDataSet *>(child)) {
            dataSet->OnOpenError = [this](TQXDataSet *failed, const EQXDatabaseError &error,
                                          TDataAction &action) { DataSetOpenError(failed, error, action); };
        }
    }
}

void TDMFIBVater::AttachDatabase()
{
    if (!connection())
        return;
    TQXDatabase *database = connection()->DB;
    for (QObject *child : children()) {
        if (auto *dataSet = qobject_cast<TQXDataSet *>(child))
            dataSet->SetDatabase(database);
        else if (auto *query = qobject_cast<TQXQuery *>(child))
            query->SetDatabase(database);
        else if (auto *transaction = qobject_cast<TQXTransaction *>(child))
            transaction->SetDefaultDatabase(database);
    }
}

void TDMFIBVater::DataSetOpenError(TQXDataSet *dataSet, const EQXDatabaseError &error, TDataAction &action)
{
    if (IErrorHandler *handler = errorHandler())
        handler->HandleDataSetError(error, dataSet);
    // Set whether or not a handler exists: missing rights give daAbort, other errors daFail.
    action = error.category() == EQXDatabaseError::Category::Rights ? daAbort : daFail;
}

void TDMFIBVater::SetTransaction(TQXTransaction *value)
{
    m_transaction = value;
    // If SetReadTransaction() ran first, while m_transaction was null, SPGetID can sit on the read
    // transaction, where MoveComponents() would skip it; this call brings it over.
    SPGetID->SetTransaction(value);
    if (value)
        value->RegisterModule(this);
    ApplyTransaction(value);
}

void TDMFIBVater::SetReadTransaction(TQXTransaction *value)
{
    m_readTransaction = value;
    ApplyReadTransaction(value);
}

// Moves the owned datasets and queries that are not on `other` to `value`,
// and nested business modules along.
void TDMFIBVater::MoveComponents(TQXTransaction *value, TQXTransaction *other, bool toRead)
{
    // Changing the work transaction leaves children on the read transaction where they are, and
    // the other way round. With other null, the datasets and queries all move. Nested modules get
    // the setter instead, so their own children follow by the same rule.
    for (QObject *child : children()) {
        if (auto *dataSet = qobject_cast<TQXDataSet *>(child)) {
            if (!(other && dataSet->Transaction() == other))
                dataSet->SetTransaction(value);
        } else if (auto *query = qobject_cast<TQXQuery *>(child)) {
            if (!(other && query->Transaction() == other))
                query->SetTransaction(value);
        } else if (auto *module = qobject_cast<TDMFIBVater *>(child)) {
            if (toRead)
                module->SetReadTransaction(value);
            else
                module->SetTransaction(value);
        }
    }
}

void TDMFIBVater::ApplyTransaction(TQXTransaction *value) { MoveComponents(value, m_readTransaction, false); }

void TDMFIBVater::ApplyReadTransaction(TQXTransaction *value) { MoveComponents(value, m_transaction, true); }

bool TDMFIBVater::HasPendingUpdates() const { return m_transaction && m_transaction->UpdatesPending(); }

void TDMFIBVater::SetUpdatesPending(bool value)
{
    TMM *bus = messages();
    if (!m_transaction || !bus)
        return;
    QVariant reply;
    // Clearing is announced each time and leaves the transaction as it is; marking is announced
    // only when MarkUpdatesPending() returns true.
    if (!value)
        bus->Broadcast(QXMsg::UpdatesPending, 0, reply, this);
    else if (m_transaction->MarkUpdatesPending())
        bus->Broadcast(QXMsg::UpdatesPending, 1, reply, this);
}
