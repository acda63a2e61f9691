#pragma once

#include "db/QXTransaction.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace qx { class Statement; }

// A named value: a parameter of a statement or a column of a query's
// current row. A null value is a null QVariant.
class TQXSQLVar
{
public:
    explicit TQXSQLVar(const QString &name = {}) : m_name(name) {}

    const QString &Name() const { return m_name; }
    const QVariant &Value() const { return m_value; }
    void SetValue(const QVariant &v) { m_value = v; }
    bool IsNull() const { return m_value.isNull(); }
    void Clear() { m_value = QVariant(); }

    QString AsString() const;
    int AsInteger() const { return m_value.toInt(); }
    qint64 AsInt64() const { return m_value.toLongLong(); }
    double AsFloat() const { return m_value.toDouble(); }
    QDateTime AsDateTime() const { return m_value.toDateTime(); }
    void SetAsString(const QString &v) { m_value = v; }
    void SetAsInteger(int v) { m_value = v; }
    void SetAsInt64(qint64 v) { m_value = v; }
    void SetAsFloat(double v) { m_value = v; }
    void SetAsDateTime(const QDateTime &v) { m_value = v; }

private:
    QString m_name;
    QVariant m_value;
};

// The variable of that name (case-insensitive), nullptr if none.
TQXSQLVar *findVar(std::vector<TQXSQLVar> &vars, const QString &name);

// A one-statement query: a select read row by row through a cursor, or an
// executed statement. Parameters are written :NAME and bound by name.
class TQXQuery : public QObject, private QXDatabaseUser, private QXTransactionUser
{
    Q_OBJECT

public:
    enum TQueryOption { qoStartTransaction = 1 };

    explicit TQXQuery(QObject *owner = nullptr);
    ~TQXQuery() override;

    TQXDatabase *Database() const { return m_database; }
    void SetDatabase(TQXDatabase *db);
    TQXTransaction *Transaction() const { return m_transaction; }
    void SetTransaction(TQXTransaction *t);
    int Options() const { return m_options; }
    void SetOptions(int options) { m_options = options; }

    QString SQL() const { return m_sql; }
    void SetSQL(const QString &sql);

    int ParamCount() const { return static_cast<int>(m_params.size()); }
    TQXSQLVar &Params(int index);
    TQXSQLVar &ParamByName(const QString &name);
    TQXSQLVar *FindParam(const QString &name);

    // Runs the statement; a select opens its cursor and reads the first row.
    void ExecQuery();
    void Close();
    bool Open() const;
    bool Eof() const { return m_eof; }
    void Next();
    // Rows inserted, updated or deleted by the last execution.
    int RowsAffected() const { return m_rowsAffected; }

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TQXSQLVar &Fields(int index);
    TQXSQLVar &FieldByName(const QString &name);
    TQXSQLVar *FindField(const QString &name);

    void Prepare();
    void Unprepare();
    bool Prepared() const { return m_statement != nullptr; }

private:
    void databaseDisconnecting() override;
    void transactionEnding(bool commit) override;
    void transactionEnded() override;
    TQXTransaction *usedTransaction() const;
    void readRow();

    QPointer<TQXDatabase> m_database;
    QPointer<TQXTransaction> m_transaction;
    int m_options = 0;
    QString m_sql;
    std::vector<TQXSQLVar> m_params;
    std::vector<TQXSQLVar> m_fields;
    std::unique_ptr<qx::Statement> m_statement;
    QPointer<TQXDatabase> m_statementDb;
    QPointer<TQXTransaction> m_registeredTransaction;
    bool m_eof = true;
    int m_rowsAffected = 0;
};
