#pragma once

#include "errors/ErrorHandler.h"

#include <QStringList>

// An error service for tests: installs itself as ErrorHandler while it lives,
// records every call and answers the questions about the last error the way
// the suite's constraint names allow ("TRCONSTR_<n>", 500 for an index whose
// name holds ADRSTRASSE, -1 otherwise).
class RecordingErrorHandler : public IErrorHandler
{
public:
    RecordingErrorHandler();
    ~RecordingErrorHandler();

    void HandleError(const EQXDatabaseError &E) override;
    void HandleDataSetError(const EQXDatabaseError &E, QObject *dataSet) override;
    void HandleTransactionError(const EQXDatabaseError &E, TQXTransaction *transaction) override;
    void LogMessage(const QString &tableName, const QString &message) override;
    void GetErrorMessage(QString &text) override;
    int32_t GetConstraintNumber() override;
    int32_t GetSQLCode() override;

    // One line per call: the operation and the name of the component handed in.
    QStringList calls;
    int32_t sqlCode = 0;
    QString serverText;

private:
    void Record(const EQXDatabaseError &E);

    IErrorHandler *m_previous;
};
