/*
 * Runs one statement and exposes its current row as named values. ExecQuery() prepares the
 * statement if needed, binds the parameters by name, executes and fetches the first row; Next()
 * then overwrites the same field variables row by row. The query is registered with the database
 * while prepared and with the transaction from execution until Close(), so the end of either one
 * releases what depends on it.
 */
#include "db/QXQuery.h"

#include "db/QXClient.h"

TQXQuery::TQXQuery(QObject *owner)
    : QObject(owner)
{
}

TQXQuery::~TQXQuery() { Unprepare(); }

void TQXQuery::SetDatabase(TQXDatabase *db)
{
    if (db == m_database)
        return;
    Unprepare();
    m_database = db;
}

void TQXQuery::SetTransaction(TQXTransaction *t)
{
    if (t == m_transaction)
        return;
    // Only the cursor goes; the statement stays prepared, and the next ExecQuery() hands the new
    // transaction's handle to bind and execute.
    Close();
    m_transaction = t;
}

void TQXQuery::SetSQL(const QString &sql)
{
    Unprepare();
    m_params.setSql(sql);
}

TQXSQLVar &TQXQuery::Params(int index) { return m_params.at(index, this); }

TQXSQLVar *TQXQuery::FindParam(const QString &name) { return m_params.find(name); }

TQXSQLVar &TQXQuery::ParamByName(const QString &name) { return m_params.byName(name, this); }

TQXSQLVar &TQXQuery::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        throw EQXDatabaseError::library(this, QStringLiteral("Feld %1 gibt es nicht").arg(index));
    return m_fields[index];
}

TQXSQLVar *TQXQuery::FindField(const QString &name) { return findVar(m_fields, name); }

TQXSQLVar &TQXQuery::FieldByName(const QString &name)
{
    if (TQXSQLVar *f = FindField(name))
        return *f;
    throw EQXDatabaseError::library(this, QStringLiteral("Feld %1 nicht gefunden").arg(name));
}

TQXTransaction *TQXQuery::usedTransaction() const
{
    if (m_transaction)
        return m_transaction;
    return m_database ? m_database->DefaultTransaction() : nullptr;
}

void TQXQuery::Prepare()
{
    if (m_statement)
        return;
    TQXTransaction *tr = usedTransaction();
    // One of the two is enough: a query with only a transaction uses that one's default database,
    // and usedTransaction() covers the reverse case.
    TQXDatabase *db = m_database ? m_database.data() : (tr ? tr->DefaultDatabase() : nullptr);
    if (!db)
        throw EQXDatabaseError::library(this, QStringLiteral("Keine Datenbank zugeordnet"));
    if (!tr)
        throw EQXDatabaseError::library(this, QStringLiteral("Keine Transaktion zugeordnet"));
    db->checkConnected(this);
    if (!tr->Active() && (m_options & qoStartTransaction))
        tr->StartTransaction();
    if (!tr->Active())
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion ist nicht aktiv"));
    // Held locally until prepare() succeeds: if it throws, m_statement stays null and a later call
    // tries again.
    auto statement = std::make_unique<qx::Statement>(db->api(), db->handle(), this);
    statement->prepare(tr->handle(), m_params.sql(), m_params.parsed());
    m_statement = std::move(statement);
    // Remembered separately because it may come from the transaction instead of m_database;
    // Unprepare() must deregister from this one.
    m_statementDb = db;
    db->addUser(this);
    m_fields.clear();
    for (int i = 0; i < m_statement->columnCount(); ++i)
        m_fields.emplace_back(m_statement->columnName(i));
}

void TQXQuery::Unprepare()
{
    Close();
    m_statement.reset();
    m_fields.clear();
    if (m_statementDb)
        m_statementDb->removeUser(this);
    m_statementDb = nullptr;
}

void TQXQuery::ExecQuery()
{
    Close();
    TQXTransaction *tr = usedTransaction();
    // Needed here as well as in Prepare(), which returns at once when the statement is already
    // prepared.
    if (tr && !tr->Active() && (m_options & qoStartTransaction))
        tr->StartTransaction();
    if (!tr || !tr->Active())
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion ist nicht aktiv"));
    Prepare();
    m_statement->bind(tr->handle(),
                      [this](const QString &name) { return m_params.byName(name, this).Value(); });
    m_statement->execute(tr->handle());
    m_rowsAffected = m_statement->isSelect() ? 0 : m_statement->rowsAffected();
    m_registeredTransaction = tr;
    tr->addUser(this);
    // Close() has set the flag, and Next() would return without fetching while it is set.
    m_eof = false;
    Next();
}

bool TQXQuery::Open() const { return m_statement && m_statement->cursorOpen(); }

void TQXQuery::Next()
{
    if (m_eof || !m_statement)
        return;
    if (!m_statement->fetch()) {
        m_eof = true;
        // The variables stay and only their values become null, so FieldByName() still finds its
        // column after the last row.
        for (TQXSQLVar &f : m_fields)
            f.Clear();
        return;
    }
    readRow();
}

void TQXQuery::readRow()
{
    for (int i = 0; i < FieldCount(); ++i)
        m_fields[i].SetValue(m_statement->value(i, m_registeredTransaction->handle()));
}

void TQXQuery::Close()
{
    // Makes Next() do nothing until the next execution. The field variables keep the last row
    // read; Unprepare() is what removes them.
    m_eof = true;
    if (m_statement)
        m_statement->closeCursor();
    if (m_registeredTransaction)
        m_registeredTransaction->removeUser(this);
    m_registeredTransaction = nullptr;
}

void TQXQuery::databaseDisconnecting() { Unprepare(); }

void TQXQuery::transactionEnding(bool) {}

void TQXQuery::transactionEnded() { Close(); }
