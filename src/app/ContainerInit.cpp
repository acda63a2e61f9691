/*
 * Start() fixes the order of the start-up and leaves its steps to virtual methods.
 */
#include "app/ContainerInit.h"

#include "platform/StartGuard.h"

TCTInit::TCTInit(QObject *owner)
    : QObject(owner)
{
}

void TCTInit::GetMutexName(QString &name) { name.clear(); }

bool TCTInit::IsConnected() { return true; }

void TCTInit::Start()
{
    QString name;
    GetMutexName(name);
    {
        // held only while the modules are created
        StartGuard guard;
        // Returning here leaves m_started false, as a missing connection does.
        if (!name.isEmpty() && guard.acquire(name) != StartGuard::Result::Acquired)
            return;
        CreateDataModules();
    }
    if (IsConnected()) {
        CreateForms();
        m_started = true;
    }
}
