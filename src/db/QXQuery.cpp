#include "db/QXQuery.h"

#include "db/QXClient.h"

#include <QLocale>

QString TQXSQLVar::AsString() const
{
    if (m_value.isNull())
        return {};
    if (m_value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(m_value.toDateTime(), QLocale::ShortFormat);
    if (m_value.typeId() == QMetaType::Double)
        return QLocale().toString(m_value.toDouble(), 'g', 15);
    return m_value.toString();
}

TQXQuery::TQXQuery(QObject *owner)
    : QObject(owner)
{
}

TQXQuery::~TQXQuery()
{
    Unprepare();
}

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
    Close();
    m_transaction = t;
}

void TQXQuery::SetSQL(const QString &sql)
{
    Unprepare();
    m_sql = sql;
    m_params.clear();
    for (const QString &name : qx::parseParams(sql).names) {
        if (!FindParam(name))
            m_params.emplace_back(name);
    }
}

TQXSQLVar &TQXQuery::Params(int index)
{
    if (index < 0 || index >= ParamCount())
        throw EQXDatabaseError::library(this, QStringLiteral("Parameter %1 gibt es nicht").arg(index));
    return m_params[index];
}

TQXSQLVar *findVar(std::vector<TQXSQLVar> &vars, const QString &name)
{
    for (TQXSQLVar &v : vars) {
        if (v.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

TQXSQLVar *TQXQuery::FindParam(const QString &name)
{
    return findVar(m_params, name);
}

TQXSQLVar &TQXQuery::ParamByName(const QString &name)
{
    if (TQXSQLVar *p = FindParam(name))
        return *p;
    throw EQXDatabaseError::library(this, QStringLiteral("Parameter %1 nicht gefunden").arg(name));
}

TQXSQLVar &TQXQuery::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        throw EQXDatabaseError::library(this, QStringLiteral("Feld %1 gibt es nicht").arg(index));
    return m_fields[index];
}

TQXSQLVar *TQXQuery::FindField(const QString &name)
{
    return findVar(m_fields, name);
}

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
    auto statement = std::make_unique<qx::Statement>(db->api(), db->handle(), this);
    statement->prepare(tr->handle(), m_sql);
    m_statement = std::move(statement);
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
    if (tr && !tr->Active() && (m_options & qoStartTransaction))
        tr->StartTransaction();
    if (!tr || !tr->Active())
        throw EQXDatabaseError::library(this, QStringLiteral("Die Transaktion ist nicht aktiv"));
    Prepare();
    QList<QVariant> values;
    for (const QString &name : m_statement->paramNames())
        values.append(FindParam(name)->Value());
    m_statement->bind(tr->handle(), values);
    m_statement->execute(tr->handle());
    m_rowsAffected = m_statement->isSelect() ? 0 : m_statement->rowsAffected();
    m_registeredTransaction = tr;
    tr->addUser(this);
    m_eof = false;
    Next();
}

bool TQXQuery::Open() const
{
    return m_statement && m_statement->cursorOpen();
}

void TQXQuery::Next()
{
    if (m_eof || !m_statement)
        return;
    if (!m_statement->fetch()) {
        m_eof = true;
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
    m_eof = true;
    if (m_statement)
        m_statement->closeCursor();
    if (m_registeredTransaction)
        m_registeredTransaction->removeUser(this);
    m_registeredTransaction = nullptr;
}

void TQXQuery::databaseDisconnecting()
{
    Unprepare();
}

void TQXQuery::transactionEnding(bool)
{
}

void TQXQuery::transactionEnded()
{
    Close();
}
