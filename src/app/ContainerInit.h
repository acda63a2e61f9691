#pragma once

#include <QObject>
#include <QString>

// The generic application controller of the suite's programs: Start checks the
// start guard, has the process-wide modules created, and creates the windows
// only when the connection came up.
class TCTInit : public QObject
{
    Q_OBJECT

public:
    explicit TCTInit(QObject *owner = nullptr);

    // Runs the start-up once; returns when the windows exist or start-up was
    // abandoned (guard already held, no connection). An exception from
    // CreateDataModules leaves Start after the guard was released.
    void Start();

protected:
    // Name of the start guard; empty here, which means no guard.
    virtual void GetMutexName(QString &name);
    virtual void CreateForms() = 0;
    virtual void CreateDataModules() = 0;
    virtual bool IsConnected();
};
