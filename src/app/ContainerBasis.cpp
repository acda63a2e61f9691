/*
 * Gives the start-up its guard name and connection check, and sets the configuration name in the
 * constructor, so before Start() can create the modules.
 */
#include "app/ContainerBasis.h"

#include "app/CommandLine.h"
#include "modulebase/DatenDBConnect.h"

#include <QCoreApplication>

TCTBasis::TCTBasis(QObject *owner)
    : TCTInit(owner)
{
    const QStringList arguments = QCoreApplication::arguments();
    // Without arguments ConfigName is left untouched.
    if (arguments.size() > 1)
        ConfigName = ConfigNameFromArguments(arguments);
}

QString TCTBasis::ConfigNameFromArguments(const QStringList &arguments)
{
    CommandLine commandLine = programCommandLine();
    // a command line that the program refused never gets this far
    commandLine.parse(arguments);
    return configNameOf(commandLine);
}

void TCTBasis::GetMutexName(QString &name) { name = QStringLiteral("TarveloUpdate"); }

// No connection module counts as not connected.
bool TCTBasis::IsConnected() { return ConnectionModule && ConnectionModule->DB->Connected(); }
