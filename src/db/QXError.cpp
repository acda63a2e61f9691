/*
 * Builds the database layer's exception and sorts refusals into categories a caller can act on. A
 * non-zero code given to the constructor and a list given to setGdsCodes both go through
 * categoryOf, so the category follows from the codes. library() puts the path from componentPath
 * in front of its text, and logDroppedError uses the same path when an exception has to end in the
 * log.
 */
#include "db/QXError.h"

#include <ibase.h>

#include <QDebug>
#include <QObject>
#include <QStringList>

EQXDatabaseError::EQXDatabaseError(Kind kind, const QString &message, int sqlCode, long gdsCode,
                                   const QString &serverText, const QString &sqlMessage)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_sqlCode(sqlCode)
    , m_gdsCode(gdsCode)
    , m_serverText(serverText)
    , m_sqlMessage(sqlMessage)
    , m_message(message)
{
    // A single code already yields a category; a later setGdsCodes replaces the list and works the
    // category out again. Code 0 leaves the list empty and the category at Other.
    if (gdsCode != 0)
        setGdsCodes({gdsCode});
}

EQXDatabaseError EQXDatabaseError::library(const QObject *component, const QString &text)
{
    return EQXDatabaseError(Kind::Library, componentPath(component) + QStringLiteral(":\r\n") + text);
}

void EQXDatabaseError::setGdsCodes(const QList<long> &codes)
{
    m_gdsCodes = codes;
    m_category = categoryOf(codes);
}

void EQXDatabaseError::setContext(const QString &operation, const QString &statement)
{
    m_operation = operation;
    m_statement = statement;
}

EQXDatabaseError::Category categoryOf(const QList<long> &gdsCodes)
{
    using C = EQXDatabaseError::Category;
    // The most telling code wins: a deadlock report carries the update
    // conflict behind it, a unique refusal the violated constraint.
    static const std::pair<long, C> known[] = {
        {isc_unique_key_violation, C::Unique}, {isc_no_dup, C::Unique},
        {isc_foreign_key, C::ForeignKey},      {isc_not_valid_for_var, C::NotNull},
        {isc_not_valid_for, C::NotNull},       {isc_not_valid, C::NotNull},
        {isc_check_constraint, C::Check},      {isc_no_priv, C::Rights},
        {isc_lock_conflict, C::Lock},          {isc_update_conflict, C::Lock},
        {isc_lock_timeout, C::Lock},           {isc_deadlock, C::Lock},
        {isc_network_error, C::Connection},    {isc_net_connect_err, C::Connection},
        {isc_net_read_err, C::Connection},     {isc_net_write_err, C::Connection},
        {isc_conn_lost, C::Connection},        {isc_lost_db_connection, C::Connection},
        {isc_shutdown, C::Connection},         {isc_att_shutdown, C::Connection},
        {isc_bad_db_handle, C::Connection},
    };
    // Table order decides, not the order in gdsCodes: a list with isc_lock_conflict before
    // isc_foreign_key still gives ForeignKey. An empty list gives Other.
    for (const auto &[code, category] : known) {
        if (gdsCodes.contains(code))
            return category;
    }
    return C::Other;
}

QString componentPath(const QObject *component)
{
    QStringList names;
    // The walk goes from the component up to the root, so each name is put in front: NAME, then
    // its owner Main, gives Main.NAME. A null component gives an empty path.
    for (const QObject *o = component; o; o = o->parent()) {
        if (!o->objectName().isEmpty())
            names.prepend(o->objectName());
    }
    return names.join(u'.');
}

void logDroppedError(const QObject *component, const char *doing) noexcept
{
    QString what;
    try {
        // Rethrows the exception the caller is handling to learn its type; with none being
        // handled, this ends the program through std::terminate.
        throw;
    } catch (const std::exception &e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
        what = QStringLiteral("an exception of unknown type");
    }
    QString path = componentPath(component);
    if (path.isEmpty() && component)
        path = QLatin1String(component->metaObject()->className());
    if (!path.isEmpty())
        path += QLatin1String(": ");
    qWarning().noquote() << path + QLatin1String(doing) + QStringLiteral(" failed, dropped: ") + what;
}
