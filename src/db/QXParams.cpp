/*
 * Keeps the values bound to a statement's named parameters and turns a value into text for
 * display. Setting a new text rebuilds the variable list, so references and pointers got from
 * at(), byName() or find() hold only until the next setSql().
 */
#include "db/QXParams.h"

#include "db/QXError.h"

#include <QLocale>

QString TQXSQLVar::AsString() const
{
    if (m_value.isNull())
        return {};
    if (m_value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(m_value.toDateTime(), QLocale::ShortFormat);
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, with the locale's
    // decimal separator.
    if (m_value.typeId() == QMetaType::Double)
        return QLocale().toString(m_value.toDouble(), 'g', 15);
    return m_value.toString();
}

TQXSQLVar *findVar(std::vector<TQXSQLVar> &vars, const QString &name)
{
    for (TQXSQLVar &v : vars) {
        if (v.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

namespace qx {

void ParamList::setSql(const QString &sql)
{
    m_sql = sql;
    m_parsed = parseParams(sql);
    std::vector<TQXSQLVar> vars;
    for (const QString &name : std::as_const(m_parsed.names)) {
        // A repeated name gets one variable: names A, B, A give the variables A and B.
        if (findVar(vars, name))
            continue;
        vars.emplace_back(name);
        // find() still searches the old list here, because m_vars is replaced only after the loop.
        if (const TQXSQLVar *old = find(name))
            vars.back().SetValue(old->Value());
    }
    m_vars = std::move(vars);
}

const TQXSQLVar *ParamList::find(const QString &name) const
{
    return findVar(const_cast<std::vector<TQXSQLVar> &>(m_vars), name);
}

TQXSQLVar &ParamList::at(int index, const QObject *component)
{
    if (index < 0 || index >= count())
        throw EQXDatabaseError::library(component, QStringLiteral("Parameter %1 gibt es nicht").arg(index));
    return m_vars[index];
}

TQXSQLVar &ParamList::byName(const QString &name, const QObject *component)
{
    if (TQXSQLVar *p = find(name))
        return *p;
    throw EQXDatabaseError::library(component, QStringLiteral("Parameter %1 nicht gefunden").arg(name));
}

} // namespace qx
