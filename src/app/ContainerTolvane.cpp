#include "app/ContainerTolvane.h"

#include "connection/Daten.h"
#include "connection/UnitAppPaths.h"
#include "controls/Application.h"
#include "db/QXError.h"
#include "forms/FormHilfeKonverter.h"
#include "forms/FormKonverter.h"
#include "messaging/MessageModulTarvelo.h"
#include "modulebase/DataErrorHandling.h"
#include "platform/MessageBox.h"

#include <exception>

TMMTarvelo *MMTarvelo = nullptr;

namespace {

// Runs one step of the shutdown; an error is shown and the next step runs.
// Once the window has reported the connection lost, what the database
// raises is its consequence and is not reported again.
void shutdownStep(const std::function<void()> &step)
{
    // Ended by a signal, nobody reads a message: the log has it.
    const bool unattended = Application::instance() && Application::instance()->endedBySignal();
    try {
        step();
    } catch (const EQXDatabaseError &error) {
        if ((FOKonverter && FOKonverter->ConnectionLost()) || unattended) {
            qWarning("Shutdown without a connection: %s", error.what());
            return;
        }
        Application::showException(error);
    } catch (const std::exception &error) {
        if (unattended) {
            qWarning("Shutdown: %s", error.what());
            return;
        }
        Application::showException(error);
    }
}

} // namespace

TCTTolvane::TCTTolvane(QObject *owner)
    : TCTBasis(owner)
{
    setObjectName(QStringLiteral("CTTolvane"));
}

void TCTTolvane::CreateDataModules()
{
    Application *application = Application::instance();
    MMTarvelo = application->create<TMMTarvelo>();
    MMTarvelo->setObjectName(QStringLiteral("MMTarvelo"));
    QObject::connect(MMTarvelo, &QObject::destroyed, [] { MMTarvelo = nullptr; });

    TDMErrorHandling *errorHandling = TDMFIBVater::Create<TDMErrorHandling>();
    application->add(errorHandling);
    errorHandling->SetLogFolder(programDataFolder());

    TDM *dm = TDMDBBasis::Create<TDM>();
    application->add(dm);
    // A failed start-up has shown its message: the program ends.
    if (dm->StartFailed)
        application->terminate();
}

void TCTTolvane::CreateForms()
{
    Application *application = Application::instance();
    application->add(new TFOKonverter);
    application->add(new TFOHilfeKonverter);
}

void TCTTolvane::Shutdown()
{
    if (FOKonverter)
        shutdownStep([] { FOKonverter->CloseModule(); });
    // Ended without closing its window (a signal): what closing does.
    if (FOKonverter && FOKonverter->isVisible())
        shutdownStep([] { FOKonverter->FormClose(); });
    // After a signal the database engine closes its connections by itself
    // (a detach would wait for it); the program then ends without one.
    const bool signalled = Application::instance() && Application::instance()->endedBySignal();
    if (DM && !signalled)
        shutdownStep([] { DM->Shutdown(); });
    if (DMErrorHandling)
        shutdownStep([] { DMErrorHandling->WriteLog(); });
}
