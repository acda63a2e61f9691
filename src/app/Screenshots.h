#pragma once

#include <QString>

// Pictures of the program's windows for checking their look: the login
// window (confirmed as it stands), the converter window, the create-as-party
// dialog and the help window are saved as PNG files into `folder`; then the
// program ends. Installed by the entry when TOLVANE_SCREENSHOTS names a folder.
void scheduleScreenshots(const QString &folder);
