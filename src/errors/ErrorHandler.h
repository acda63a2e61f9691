#pragma once

#include <QString>

#include <cstdint>

class EQXDatabaseError;
class QObject;
class TQXTransaction;

// The database error service: every data module hands a database error to it
// before it reacts. A recording call (HandleError, HandleDataSetError,
// HandleTransactionError) sets the state that the three questions after it
// report.
class IErrorHandler
{
public:
    // Records the error, looking constraints up in the handler's own transaction.
    virtual void HandleError(const EQXDatabaseError &E) = 0;
    // Logs the failing dataset's or query's module and statement, then records
    // the error as HandleError does.
    virtual void HandleDataSetError(const EQXDatabaseError &E, QObject *dataSet) = 0;
    // Records the error, looking constraints up in `transaction`.
    virtual void HandleTransactionError(const EQXDatabaseError &E, TQXTransaction *transaction) = 0;
    virtual void LogMessage(const QString &tableName, const QString &message) = 0;
    // The German message chosen for the last recorded error.
    virtual void GetErrorMessage(QString &text) = 0;
    // The number of the constraint named by the last recorded error, -1 if none.
    virtual int32_t GetConstraintNumber() = 0;
    // The SQL code of the last recorded error.
    virtual int32_t GetSQLCode() = 0;

protected:
    ~IErrorHandler() = default;
};

// The current error service; not owned. Set and cleared by the
// error-handling module, empty while none exists.
extern IErrorHandler *ErrorHandler;
