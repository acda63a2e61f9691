#include "app/ContainerTolvane.h"
#include "app/Screenshots.h"
#include "app/WidgetMap.h"
#include "controls/Application.h"
#include "controls/WindowFeedback.h"
#include "forms/FormLand.h"
#include "forms/FormLogin.h"
#include "forms/MessageChooseConfig.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

int main(int argc, char **argv)
{
    QApplication qtApplication(argc, argv);
    // Qt's own texts (standard buttons, file dialog) in German.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::German, QLocale::Austria), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    Application application;
    application.endOnTerminationSignals();
    installWindowFeedback();
    setLoginPrompt(loginDialogPrompt());
    installChooseConfigDialog();
    installLandDialog();

    if (qEnvironmentVariableIsSet("TOLVANE_SCREENSHOTS"))
        scheduleScreenshots(qEnvironmentVariable("TOLVANE_SCREENSHOTS"));
    if (qEnvironmentVariableIsSet("TOLVANE_WIDGET_MAP"))
        writeWidgetMap(qEnvironmentVariable("TOLVANE_WIDGET_MAP"));

    auto *controller = application.create<TCTTolvane>();
    try {
        controller->Start();
    } catch (const std::exception &error) {
        Application::showException(error);
    }
    application.endOnTerminationSignals();
    application.run();
    controller->Shutdown();
    application.freeAll();
    return 0;
}
