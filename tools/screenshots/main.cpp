// tolvane-screenshots: the program tolvane that takes pictures of its
// windows into the folder TOLVANE_SCREENSHOTS names (build/screenshots when
// unset) and ends; used by scripts/screenshots.sh and by scripts/demo.sh
// without a display. Built beside the program, never installed.
#include "Screenshots.h"

#include "app/ProgramMain.h"

#include <QString>

int main(int argc, char **argv)
{
    const QString folder = qEnvironmentVariableIsSet("TOLVANE_SCREENSHOTS")
                               ? qEnvironmentVariable("TOLVANE_SCREENSHOTS")
                               : QStringLiteral("screenshots");
    return runProgram(argc, argv, [folder] { scheduleScreenshots(folder); });
}
