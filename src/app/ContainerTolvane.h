#pragma once

#include "app/ContainerBasis.h"

class TMMTarvelo;

// Tolvane's controller: the message module, the error-handling module and the
// main data module, then the converter window and the hidden help window.
// Everything is created through the Application, which frees it newest first.
class TCTTolvane : public TCTBasis
{
    Q_OBJECT

public:
    explicit TCTTolvane(QObject *owner = nullptr);

    // The end of the program's work, run after the message loop and before
    // the Application frees the objects: the converter window's pending work
    // is committed while DM is still connected, then DM is shut down, then the
    // error log is written. Each step shows its own error and the next runs.
    void Shutdown();

protected:
    void CreateForms() override;
    void CreateDataModules() override;
};

// The process-wide message module; empty while none exists.
extern TMMTarvelo *MMTarvelo;
