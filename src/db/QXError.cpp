#include "db/QXError.h"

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
}

EQXDatabaseError EQXDatabaseError::library(const QObject *component, const QString &text)
{
    return EQXDatabaseError(Kind::Library, componentPath(component) + QStringLiteral(":\r\n") + text);
}

QString componentPath(const QObject *component)
{
    QStringList names;
    for (const QObject *o = component; o; o = o->parent()) {
        if (!o->objectName().isEmpty())
            names.prepend(o->objectName());
    }
    return names.join(u'.');
}
