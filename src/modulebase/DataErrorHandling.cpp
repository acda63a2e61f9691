/*
 * Turns database errors into log lines and a remembered last error. The Handle methods converge on
 * HandleTransactionError(), which takes the constraint name from the server text, looks up the
 * table of a numbered constraint, picks a German message and appends the line. The getters answer
 * from the members set there, so they describe one error until the next overwrites it. Lines
 * gather in ErrorLog in memory until WriteLog() appends them to the file, which has to happen
 * before the object is freed.
 */
#include "modulebase/DataErrorHandling.h"

#include "db/QXError.h"
#include "db/QXSqlCodes.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QtGlobal>

TDMErrorHandling *DMErrorHandling = nullptr;

namespace {

const QString numberedPrefix = QStringLiteral("TRCONSTR");

// The moment as the workstation writes it: short date, then the long time
// (without a time zone).
QString timeFormat()
{
    // The time is formatted from a QTime, which carries no zone, so the zone part goes together
    // with the blanks before it: HH:mm:ss t becomes HH:mm:ss.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    return format.remove(zone).trimmed();
}

} // namespace

TDMErrorHandling::TDMErrorHandling(QObject *owner)
    : TDMFIBVater(owner)
{
    setObjectName(QStringLiteral("DMErrorHandling"));
    SPTableForConstraint = new TQXQuery(this);
    SPTableForConstraint->setObjectName(QStringLiteral("SPTableForConstraint"));
    SPTableForConstraint->SetOptions(TQXQuery::qoStartTransaction);
    // RC is the violated constraint, RI its index and RC1 the key that index refers to. The left
    // joins keep the row of a constraint that refers to no key, so its table is still found.
    SPTableForConstraint->SetSQL(
        QStringLiteral("SELECT RC.RDB$CONSTRAINT_NAME FOREIGN_CONST, \n"
                       "RC.rdb$relation_name FOREIGN_Table, \n"
                       "RC1.rdb$constraint_name PRIM_CONST, \n"
                       "RC1.rdb$relation_name PRIM_Table\n"
                       "FROM RDB$RELATION_CONSTRAINTS RC\n"
                       "LEFT JOIN RDB$INDICES RI ON RC.RDB$CONSTRAINT_NAME=RI.rdb$INDEX_NAME\n"
                       "LEFT JOIN RDB$RELATION_CONSTRAINTS RC1 ON "
                       "RI.rdb$foreign_key=RC1.rdb$constraint_name\n"
                       "WHERE RC.RDB$CONSTRAINT_NAME=:CONSTR"));
    ErrorLog = new TQXErrorLog(this);
    ErrorLog->setObjectName(QStringLiteral("ErrorLog"));
    ErrorLog->SetSorted(false);
    ErrorLog->SetDuplicates(dupIgnore);

    // The module constructed last takes over both globals, which is why the destructor compares
    // before clearing them.
    ErrorHandler = this;
    DMErrorHandling = this;
    m_sqlCode = 0;
    ErrorLog->Clear();
}

TDMErrorHandling::~TDMErrorHandling()
{
    // ErrorLog is a child object and is deleted only after this body, so it can still be read
    // here.
    if (ErrorLog->Count() > 0)
        qWarning("DMErrorHandling: %d lines of the error log were never written (WriteLog was not called)",
                 ErrorLog->Count());
    if (ErrorHandler == this)
        ErrorHandler = nullptr;
    if (DMErrorHandling == this)
        DMErrorHandling = nullptr;
}

QString TDMErrorHandling::Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    return locale.toString(now.date(), QLocale::ShortFormat) + u' '
           + locale.toString(now.time(), timeFormat());
}

void TDMErrorHandling::ApplyTransaction(TQXTransaction *value)
{
    TDMFIBVater::ApplyTransaction(value);
    // The base method skips queries that sit on the read transaction; the lookup query is moved in
    // any case.
    SPTableForConstraint->SetTransaction(value);
}

void TDMErrorHandling::HandleError(const EQXDatabaseError &E) { HandleTransactionError(E, Transaction()); }

void TDMErrorHandling::HandleDataSetError(const EQXDatabaseError &E, QObject *dataSet)
{
    m_moduleName = dataSet && dataSet->parent() ? dataSet->parent()->objectName() : QString();
    if (auto *query = qobject_cast<TQXQuery *>(dataSet))
        m_sqlText = query->SQL();
    else if (auto *set = qobject_cast<TQXDataSet *>(dataSet))
        m_sqlText = set->SelectSQL();
    else
        m_sqlText.clear();
    ErrorLog->Add(m_moduleName + QStringLiteral(": ") + m_sqlText);
    // The lookup runs on this module's own transaction, not on the one of the failing dataset.
    HandleTransactionError(E, Transaction());
}

void TDMErrorHandling::HandleTransactionError(const EQXDatabaseError &E, TQXTransaction *transaction)
{
    const QString &serverText = E.serverText();
    m_constraintName = ConstraintNameOf(serverText);
    // Cleared first, so that an error without a numbered constraint does not keep the table of the
    // one before.
    m_tableName.clear();
    if (serverText.contains(numberedPrefix))
        LookupConstraint(transaction);
    m_sqlCode = E.sqlCode();
    m_message = MessageForSQLCode(m_sqlCode, serverText);
    if (m_message.isEmpty())
        m_message = E.sqlMessage();
    // Four fields split by semicolons: time, message, constraint, table. LogMessage() keeps the
    // same layout and leaves the third one empty.
    ErrorLog->Add(Now() + u';' + m_message + u';' + m_constraintName + u';' + m_tableName);
}

void TDMErrorHandling::LookupConstraint(TQXTransaction *transaction)
{
    SPTableForConstraint->SetDatabase(transaction ? transaction->DefaultDatabase() : nullptr);
    SPTableForConstraint->SetTransaction(transaction);
    SPTableForConstraint->ParamByName(QStringLiteral("CONSTR")).SetAsString(m_constraintName);
    SPTableForConstraint->ExecQuery();
    // No row leaves the table name empty. The alias is unquoted in the statement, so the server
    // reports it in capitals.
    if (!SPTableForConstraint->Eof())
        m_tableName = SPTableForConstraint->FieldByName(QStringLiteral("FOREIGN_TABLE")).AsString();
    SPTableForConstraint->Close();
}

void TDMErrorHandling::LogMessage(const QString &tableName, const QString &message)
{
    m_tableName = tableName;
    m_message = message;
    ErrorLog->Add(Now() + u';' + message + QStringLiteral(";;") + tableName);
}

void TDMErrorHandling::GetErrorMessage(QString &text) { text = m_message; }

int32_t TDMErrorHandling::GetConstraintNumber() { return ConstraintNumberOf(m_constraintName); }

int32_t TDMErrorHandling::GetSQLCode() { return m_sqlCode; }

QString TDMErrorHandling::ConstraintNameOf(const QString &serverText)
{
    // A numbered constraint wins over a unique index named in the same text. With constraint
    // "TRCONSTR_21" on table, the loop stops at the closing quote and returns TRCONSTR_21.
    const qsizetype numbered = serverText.indexOf(numberedPrefix);
    if (numbered >= 0) {
        // The server quotes most names ("TRCONSTR_21") but not the one of a
        // check constraint (CHECK constraint TRCONSTR_156 on view or table).
        for (qsizetype end = numbered; end < serverText.size(); ++end) {
            const QChar c = serverText.at(end);
            if (c == u'"' || c == u' ' || c == u'\r' || c == u'\n')
                return serverText.mid(numbered, end - numbered);
        }
        return {};
    }
    if (serverText.contains(QLatin1String("unique index"))) {
        // Takes the first quoted part of the whole text: unique index "IDX_A" has its quotes at 13
        // and 19, so mid(14, 5) gives IDX_A.
        const qsizetype open = serverText.indexOf(u'"');
        const qsizetype close = open < 0 ? -1 : serverText.indexOf(u'"', open + 1);
        return close < 0 ? QString() : serverText.mid(open + 1, close - open - 1);
    }
    return {};
}

int32_t TDMErrorHandling::ConstraintNumberOf(const QString &constraintName)
{
    const qsizetype at = constraintName.indexOf(QLatin1String("TRCONSTR_"));
    if (at >= 0) {
        // Skips the nine characters of the prefix and reads at most ten more. TRCONSTR_156 gives
        // 156; no digit after the prefix, or a number beyond 32 bits such as 9999999999, fails in
        // toInt() and gives -1.
        const QString tail = constraintName.mid(at + 9, 10).trimmed();
        qsizetype digits = 0;
        while (digits < tail.size() && tail.at(digits) >= u'0' && tail.at(digits) <= u'9')
            ++digits;
        bool ok = false;
        const int32_t number = tail.left(digits).toInt(&ok);
        return ok ? number : -1;
    }
    if (constraintName.contains(QLatin1String("ADRSTRASSE")))
        return 500;
    return -1;
}

QString TDMErrorHandling::MessageForSQLCode(int32_t sqlCode, const QString &serverText)
{
    switch (sqlCode) {
    case SqlCode::Deadlock:
    case SqlCode::LockConflict:
        return QStringLiteral(
            "Der Datensatz ist gerade gesperrt, da er von einem anderen Anwender bearbeitet wird");
    case SqlCode::Internal:
        return QStringLiteral("Interner Datenbankfehler");
    case SqlCode::DatabaseException:
        // The only message here that includes the server text, as that carries the wording of the
        // raised exception.
        return QStringLiteral("Fehler durch Tarvelo-Exception\r\n") + serverText;
    case SqlCode::DuplicateKey:
        return QStringLiteral("Der Datensatz ist bereits angelegt");
    case SqlCode::Overflow:
        return QStringLiteral("Arithmetischer Überlauf oder zu langer String");
    case SqlCode::Validation:
        return QStringLiteral("Unerlaubter Wert");
    case SqlCode::NoPermission:
        return QStringLiteral("Der User hat keine Berechtigung diese Aktion auszuführen");
    case SqlCode::ForeignKey:
        return QStringLiteral("Key-Violation: Ein Referenzdatensatz ist nicht vorhanden");
    case SqlCode::StringTooLong:
        return QStringLiteral("Zu langer String");
    case SqlCode::Check:
        return QStringLiteral("Der Datensatz enthält einen unerlaubten Wert");
    case SqlCode::TokenUnknown:
        return QStringLiteral("Die UDF-Library ist veraltet");
    default:
        return {};
    }
}

QString TDMErrorHandling::LogFileName() const
{
    const QString name = QStringLiteral("Tarvelo.log");
    return m_logFolder.isEmpty() ? name : QDir(m_logFolder).filePath(name);
}

void TDMErrorHandling::WriteLog()
{
    if (ErrorLog->Count() == 0)
        return;
    const QString header = QString(69, u'=') + QStringLiteral("\r\nLogeintrag vom ")
                           + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat) + u':';
    try {
        ErrorLog->AppendToFile(LogFileName(), header);
    } catch (const std::exception &e) {
        qWarning("DMErrorHandling: the error log could not be written: %s", e.what());
    }
    // Emptied after a failed write as well, so the destructor does not report the same lines
    // again.
    ErrorLog->Clear();
}
