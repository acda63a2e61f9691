#pragma once

// Statement parameters: the named value, the statement text parsed for its
// :NAME parameters, and the parameter list of a query or dataset.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// A named value: a parameter of a statement or a column of a query's
// current row. A null value is a null QVariant.
class TQXSQLVar
{
public:
    explicit TQXSQLVar(const QString &name = {})
        : m_name(name)
    {
    }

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

namespace qx {

// A statement with `:NAME` parameters turned into `?` placeholders; the
// names are in upper case, in order of occurrence (a name may repeat).
struct ParsedSql
{
    QByteArray sql;
    QStringList names;
};
ParsedSql parseParams(const QString &sql);

// The parameters of a statement that the program sets: the text is parsed
// once when it is set, and each name has one value (names that stay keep
// their values when the text changes).
class ParamList
{
public:
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    const ParsedSql &parsed() const { return m_parsed; }

    int count() const { return static_cast<int>(m_vars.size()); }
    // Raise a Library error naming `component` when there is no such parameter.
    TQXSQLVar &at(int index, const QObject *component);
    TQXSQLVar &byName(const QString &name, const QObject *component);
    TQXSQLVar *find(const QString &name) { return findVar(m_vars, name); }
    const TQXSQLVar *find(const QString &name) const;

private:
    QString m_sql;
    ParsedSql m_parsed;
    std::vector<TQXSQLVar> m_vars;
};

} // namespace qx
