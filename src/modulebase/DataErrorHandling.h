#pragma once

#include "errors/ErrorHandler.h"
#include "errors/QXErrorLog.h"
#include "modulebase/DatenFIBVater.h"

#include <QString>

// The process-wide error service: records every database error a data module
// meets (module, statement, German message by SQL code, violated constraint
// and its table) in its ErrorLog and answers the questions about the last one.
// Made with TDMFIBVater::Create<TDMErrorHandling>(owner); it installs itself
// as ErrorHandler and removes itself when freed.
//
// The log is written to "Tarvelo.log" in LogFolder() only by WriteLog(),
// which the owner calls once at shutdown (after the modules that may still
// record errors are gone).
class TDMErrorHandling : public TDMFIBVater, public IErrorHandler
{
    Q_OBJECT
public:
    ~TDMErrorHandling() override;

    // "SELECT RC.RDB$CONSTRAINT_NAME FOREIGN_CONST, ..." with parameter CONSTR.
    TQXQuery *SPTableForConstraint;
    TQXErrorLog *ErrorLog;

    void HandleError(const EQXDatabaseError &E) override;
    void HandleDataSetError(const EQXDatabaseError &E, QObject *dataSet) override;
    void HandleTransactionError(const EQXDatabaseError &E, TQXTransaction *transaction) override;
    void LogMessage(const QString &tableName, const QString &message) override;
    void GetErrorMessage(QString &text) override;
    int32_t GetConstraintNumber() override;
    int32_t GetSQLCode() override;

    void ApplyTransaction(TQXTransaction *value) override;

    // The last recorded error.
    QString ConstraintName() const { return m_constraintName; }
    QString TableName() const { return m_tableName; }

    // The program-data folder of the log file; empty: the current directory.
    QString LogFolder() const { return m_logFolder; }
    void SetLogFolder(const QString &folder) { m_logFolder = folder; }
    QString LogFileName() const;

    // Appends the run's log (header, then the lines) to LogFileName() when it
    // holds a line, then empties it; a failing write is reported on the
    // program's warning output and does not stop the shutdown.
    void WriteLog();

    // The German message of an SQL code; empty for codes without one.
    static QString MessageForSQLCode(int32_t sqlCode, const QString &serverText);
    // The constraint name that a server text names: the suite's numbered
    // constraint, else the name of a violated unique index, else empty.
    static QString ConstraintNameOf(const QString &serverText);
    // The number of a constraint name: the digits after "TRCONSTR_", 500 for
    // an "ADRSTRASSE" index, else -1.
    static int32_t ConstraintNumberOf(const QString &constraintName);

protected:
    explicit TDMErrorHandling(QObject *owner = nullptr);
    friend class TDMFIBVater;

private:
    void LookupConstraint(TQXTransaction *transaction);
    static QString Now();

    QString m_message;
    QString m_constraintName;
    QString m_tableName;
    int32_t m_sqlCode = 0;
    QString m_moduleName;
    QString m_sqlText;
    QString m_logFolder;
};

// The application's error-handling module; empty while none exists.
extern TDMErrorHandling *DMErrorHandling;
