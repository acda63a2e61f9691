#pragma once

#include "app/ContainerInit.h"
#include "connection/UnitAppPaths.h"

// The suite-level controller: names the start guard "TarveloUpdate", takes the
// configuration name (ConfigName) from the command line (--config NAME, else
// the first argument) without surrounding blanks and control characters, and
// checks the application's connection module.
class TCTBasis : public TCTInit
{
    Q_OBJECT

public:
    explicit TCTBasis(QObject *owner = nullptr);

    // The configuration name that a command line gives (program name first).
    static QString ConfigNameFromArguments(const QStringList &arguments);

protected:
    void GetMutexName(QString &name) override;
    bool IsConnected() override;
};
