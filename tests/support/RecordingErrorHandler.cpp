/*
 * Stands in for the global ErrorHandler and keeps what it is told, so that a test can check the
 * calls afterwards. The three Handle methods add a line to `calls` and pass the error to Record(),
 * which overwrites the code and text of the one before; the Get methods answer from these two
 * values alone.
 */
#include "RecordingErrorHandler.h"

#include "db/QXError.h"

#include <QObject>
#include <QRegularExpression>

RecordingErrorHandler::RecordingErrorHandler()
    : m_previous(ErrorHandler)
{
    // Objects of this kind may be nested, but must end in reverse order, as each puts back the
    // handler it found.
    ErrorHandler = this;
}

RecordingErrorHandler::~RecordingErrorHandler() { ErrorHandler = m_previous; }

void RecordingErrorHandler::Record(const EQXDatabaseError &E)
{
    sqlCode = E.sqlCode();
    serverText = E.serverText();
}

void RecordingErrorHandler::HandleError(const EQXDatabaseError &E)
{
    calls << QStringLiteral("HandleError %1").arg(E.sqlCode());
    Record(E);
}

void RecordingErrorHandler::HandleDataSetError(const EQXDatabaseError &E, QObject *dataSet)
{
    calls << QStringLiteral("HandleDataSetError %1 %2")
                 .arg(E.sqlCode())
                 .arg(dataSet ? dataSet->objectName() : QString());
    Record(E);
}

void RecordingErrorHandler::HandleTransactionError(const EQXDatabaseError &E, TQXTransaction *)
{
    calls << QStringLiteral("HandleTransactionError %1").arg(E.sqlCode());
    Record(E);
}

void RecordingErrorHandler::LogMessage(const QString &tableName, const QString &message)
{
    // Leaves the last error's code and text as they are.
    calls << QStringLiteral("LogMessage %1 %2").arg(tableName, message);
}

void RecordingErrorHandler::GetErrorMessage(QString &text) { text = serverText; }

int32_t RecordingErrorHandler::GetConstraintNumber()
{
    static const QRegularExpression numbered(QStringLiteral("TRCONSTR_(\\d+)"));
    const QRegularExpressionMatch match = numbered.match(serverText);
    // A numbered name wins over the index test below: "TRCONSTR_42" anywhere in the text gives 42.
    if (match.hasMatch())
        return match.captured(1).toInt();
    if (serverText.contains(u"unique index") && serverText.contains(u"ADRSTRASSE"))
        return 500;
    return -1;
}

int32_t RecordingErrorHandler::GetSQLCode() { return sqlCode; }
