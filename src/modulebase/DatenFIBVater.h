#pragma once

#include "db/QXDataSet.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"
#include "modulebase/SourcesBasis.h"

#include <QPointer>

#include <utility>

class IErrorHandler;
class TDMDBConnect;
class TMM;

// What a business module works with: the connection whose database and main
// transaction it uses, the error service its datasets report to, and the
// message module it announces pending work on. An empty entry stands for the
// application's process-wide one (ConnectionModule, ErrorHandler, MM), looked
// up when it is needed. What is given must outlive the module.
struct ModuleServices
{
    TDMDBConnect *connection = nullptr;
    IErrorHandler *errorHandler = nullptr;
    TMM *messages = nullptr;
};

// Base of the business modules: ties the module's datasets and queries to the
// application's database, moves them onto the module's update and read
// transactions, routes dataset open errors to the error service and announces
// pending work on the message bus (message 8).
//
// A module is made with Create<T>(...), or createWith<T>(services, ...) to give
// it its services: the constructors build the components, then the database
// is attached, the open errors hooked and the module's own transactions
// started. The owner calls close() before it frees the module:
// that ends the transactions the module owns (its children); transactions
// lent by someone else are left alone. A module freed without close() rolls
// its own transactions back and logs that it did.
class TDMFIBVater : public TSRCBasis
{
    Q_OBJECT
public:
    template<class T, class... Args>
    static T *Create(Args &&...args)
    {
        return createWith<T>(ModuleServices(), std::forward<Args>(args)...);
    }
    template<class T, class... Args>
    static T *createWith(const ModuleServices &services, Args &&...args)
    {
        T *module = new T(std::forward<Args>(args)...);
        static_cast<TDMFIBVater *>(module)->FinishConstruction(services);
        return module;
    }

    ~TDMFIBVater() override;

    // Commits the module's own active read transaction, then its own active
    // update transaction, unless that holds pending work: work that nobody
    // saved was not confirmed and is rolled back. A refused commit raises
    // EQXDatabaseError to the owner; what was not committed is rolled back
    // when the module is freed.
    void close();

    // "EXECUTE PROCEDURE Get_ID"; always on the update transaction.
    TQXQuery *SPGetID;

    TQXTransaction *Transaction() const { return m_transaction; }
    void SetTransaction(TQXTransaction *value);
    TQXTransaction *ReadTransaction() const { return m_readTransaction; }
    void SetReadTransaction(TQXTransaction *value);

    // The update transaction's UpdatesPending; false without one.
    bool HasPendingUpdates() const;
    // true: marks the update transaction and announces message 8 with 1 when
    // nothing was pending before; false: announces message 8 with 0.
    void SetUpdatesPending(bool value);

    virtual void InitHook();
    virtual void HookOpenErrors();
    virtual void AttachDatabase();
    // Open errors of the module's datasets: recorded by the error service; a
    // missing right leaves the dataset closed silently.
    virtual void DataSetOpenError(TQXDataSet *dataSet, const EQXDatabaseError &error, TDataAction &action);
    virtual void ApplyTransaction(TQXTransaction *value);
    virtual void ApplyReadTransaction(TQXTransaction *value);

    // The module's services; the process-wide ones where none was given.
    TDMDBConnect *connection() const;
    IErrorHandler *errorHandler() const;
    TMM *messages() const;

protected:
    explicit TDMFIBVater(QObject *owner = nullptr);

    // Starts the owned read transaction, then the owned update transaction.
    virtual void AfterConstruction();

private:
    void FinishConstruction(const ModuleServices &services);
    bool Owns(const TQXTransaction *transaction) const;
    void MoveComponents(TQXTransaction *value, TQXTransaction *other, bool toRead);

    QPointer<TQXTransaction> m_transaction;
    QPointer<TQXTransaction> m_readTransaction;
    ModuleServices m_services;
};
