#pragma once

#include "app/ContainerInit.h"

// The suite-level controller: names the start guard "TarveloUpdate", takes the
// configuration name from the command line and checks the application's
// connection module.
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

// The connection configuration to use: the first command-line argument
// without surrounding blanks and control characters; empty without one. Read
// and updated by the configuration lookup.
extern QString ConfigName;
