#include "app/ProgramMain.h"

#include "app/CommandLine.h"
#include "app/ContainerTolvane.h"
#include "app/WidgetMap.h"
#include "connection/UnitAppPaths.h"
#include "controls/Application.h"
#include "controls/WindowFeedback.h"
#include "forms/FormLand.h"
#include "forms/FormLogin.h"
#include "forms/MessageChooseConfig.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>

int runProgram(int argc, char **argv, const std::function<void()> &beforeStart)
{
    // Read before the window system starts, so that --help and --version
    // answer on a terminal without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine commandLine = programCommandLine();
    if (!commandLine.parse(arguments)) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(commandLine.error()), qPrintable(commandLine.usage()));
        return CommandLine::BadCommandLine;
    }
    if (commandLine.helpRequested() || commandLine.versionRequested()) {
        const QString text =
            commandLine.helpRequested() ? commandLine.helpText() : commandLine.versionText() + u'\n';
        std::fputs(qPrintable(text), stdout);
        return ProgramEnded;
    }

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

    if (beforeStart)
        beforeStart();
    if (qEnvironmentVariableIsSet("TOLVANE_WIDGET_MAP"))
        writeWidgetMap(qEnvironmentVariable("TOLVANE_WIDGET_MAP"));

    if (const QString message = notConfiguredMessage(); !message.isEmpty()) {
        showMessage(MsgKind::Error, message);
        return ProgramNotStarted;
    }

    auto *controller = application.create<TCTTolvane>();
    try {
        controller->Start();
    } catch (const std::exception &error) {
        Application::showException(error);
    }
    application.run();
    // A start that ended before the window (its message shown) is a failure.
    const bool started = controller->Started();
    controller->Shutdown();
    // Ended by a signal: the unsaved work is rolled back and the log written;
    // the engine has let the database go, nothing else is owed.
    if (application.endedBySignal())
        std::_Exit(0);
    application.freeAll();
    return started ? ProgramEnded : ProgramNotStarted;
}
