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
    // Whether Start got as far as the windows. A program whose start ended
    // before (no connection, an error) ends with an exit status other than 0.
    bool Started() const { return m_started; }

protected:
    // Name of the start guard; empty here, which means no guard.
    virtual void GetMutexName(QString &name);
    virtual void CreateForms() = 0;
    virtual void CreateDataModules() = 0;
    virtual bool IsConnected();

private:
    bool m_started = false;
};
