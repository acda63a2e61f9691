/*
 * Starts the windowed program: the two application objects exist first, then the login prompt and
 * the dialogs are installed, so that they are in place before Start() runs. After the event loop
 * the controller is shut down before freeAll().
 */
#include "app/ContainerTolvane.h"
#include "app/Screenshots.h"
#include "controls/Application.h"
#include "controls/WindowFeedback.h"
#include "forms/FormLand.h"
#include "forms/FormLogin.h"
#include "forms/MessageChooseConfig.h"

#include <QApplication>

#include <exception>

int main(int argc, char **argv)
{
    QApplication qtApplication(argc, argv);
    Application application;
    installWindowFeedback();
    setLoginPrompt(loginDialogPrompt());
    installChooseConfigDialog();
    installLandDialog();

    if (qEnvironmentVariableIsSet("TOLVANE_SCREENSHOTS"))
        scheduleScreenshots(qEnvironmentVariable("TOLVANE_SCREENSHOTS"));

    auto *controller = application.create<TCTTolvane>();
    try {
        controller->Start();
    } catch (const std::exception &error) {
        Application::showException(error);
    }
    const int status = application.run();
    // A start that ended before the window (its message shown) is a failure.
    const bool started = controller->Started();
    // Status and Started() are both taken before this teardown; a run that never started returns 1
    // whatever the loop returned.
    controller->Shutdown();
    application.freeAll();
    return started ? status : 1;
}
