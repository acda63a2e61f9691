#pragma once

#include <QString>

// Pictures of the program's windows for checking their look: the login
// window (confirmed as it stands), the converter window, its preview, the
// create-as-party dialog, the help window, the window "Kandidaten" with a
// proposal taken over and the result of a list (then discarded) are saved as
// PNG files into `folder`; a message box nobody could answer is saved, told
// on standard error and answered with its default button. Then the program
// ends.
void scheduleScreenshots(const QString &folder);
