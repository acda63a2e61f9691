#pragma once

#include "db/QXParams.h"
#include "db/QXTransaction.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace qx {
class Statement;
}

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

    QString SQL() const { return m_params.sql(); }
    void SetSQL(const QString &sql);

    int ParamCount() const { return m_params.count(); }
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
    qx::ParamList m_params;
    std::vector<TQXSQLVar> m_fields;
    std::unique_ptr<qx::Statement> m_statement;
    QPointer<TQXDatabase> m_statementDb;
    QPointer<TQXTransaction> m_registeredTransaction;
    bool m_eof = true;
    int m_rowsAffected = 0;
};
