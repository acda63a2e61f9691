#include "app/ContainerBasis.h"

#include "connection/DatenDBConnect.h"

#include <QCoreApplication>

TCTBasis::TCTBasis(QObject *owner)
    : TCTInit(owner)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1)
        ConfigName = ConfigNameFromArguments(arguments);
}

QString TCTBasis::ConfigNameFromArguments(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return {};
    const QString &name = arguments.at(1);
    qsizetype begin = 0, end = name.size();
    while (begin < end && name.at(begin) <= u' ')
        ++begin;
    while (end > begin && name.at(end - 1) <= u' ')
        --end;
    return name.mid(begin, end - begin);
}

void TCTBasis::GetMutexName(QString &name) { name = QStringLiteral("TarveloUpdate"); }

bool TCTBasis::IsConnected() { return ConnectionModule && ConnectionModule->DB->Connected(); }
