// tolvane-screenshots: the program tolvane that takes pictures of its
// windows into the folder TOLVANE_SCREENSHOTS names (build/screenshots when
// unset) and ends; used by scripts/screenshots.sh and by scripts/demo.sh
// without a display. `tolvane-screenshots --controls <database.fdb>` takes
// pictures of the controls, the login window and the journal window instead
// (scripts/screenshots-controls.sh). Built beside the program, never installed.
#include "Screenshots.h"

#include "app/ProgramMain.h"

#include <QApplication>
#include <QString>

#include <cstring>

int main(int argc, char **argv)
{
    const QString folder = qEnvironmentVariableIsSet("TOLVANE_SCREENSHOTS")
                               ? qEnvironmentVariable("TOLVANE_SCREENSHOTS")
                               : QStringLiteral("screenshots");
    if (argc == 3 && std::strcmp(argv[1], "--controls") == 0) {
        QApplication app(argc, argv);
        return shootControls(QString::fromLocal8Bit(argv[2]), folder);
    }
    return runProgram(argc, argv, [folder] { scheduleScreenshots(folder); });
}
