// tolvane-batch: converts a list of objects into parties (see app/BatchConversion.h).
#include "app/BatchConversion.h"
#include "connection/UnitAppPaths.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

// Turns the outcome of a batch conversion into the exit status of the process. The interrupt
// handlers and the message presenter come first, then the arguments are parsed, and a request for
// the help or version text is answered before the configuration is checked, so both work without a
// configured installation. Only after these checks does batch::run() get the arguments and the
// output streams.
int main(int argc, char **argv)
{
    // From the start: Ctrl+C during the start-up ends the run before the first row.
    batch::installInterruptHandlers();
    QCoreApplication app(argc, argv);
    StderrMessagePresenter presenter;
    setMessagePresenter(&presenter);

    QString error;
    const std::optional<batch::Arguments> arguments = batch::parseArguments(app.arguments().mid(1), error);
    if (!arguments) {
        showMessage(MsgKind::Error, error);
        return batch::NotStarted;
    }
    QTextStream out(stdout);
    if (arguments->Help || arguments->Version) {
        out << (arguments->Help ? batch::commandLine().helpText()
                                : batch::commandLine().versionText() + u'\n');
        return batch::AllConverted;
    }
    if (const QString message = notConfiguredMessage(); !message.isEmpty()) {
        showMessage(MsgKind::Error, message);
        return batch::NotStarted;
    }
    QTextStream err(stderr);
    // The last argument is null when stderr is redirected, so run() gets that stream only on a
    // terminal.
    const int status = batch::run(*arguments, out, isatty(STDERR_FILENO) ? &err : nullptr);
    setMessagePresenter(nullptr);
    return status;
}
