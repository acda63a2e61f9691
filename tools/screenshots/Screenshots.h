#pragma once

#include <QString>

class QWidget;

// Pictures of the program's windows for checking their look: the login
// window (confirmed as it stands), the converter window, its preview, the
// create-as-party dialog, the help window, the window "Kandidaten" with a
// proposal taken over and the result of a list (then discarded) are saved as
// PNG files into `folder`; a message box nobody could answer is saved, told
// on standard error and answered with its default button. Then the program
// ends.
void scheduleScreenshots(const QString &folder);

// Pictures of the controls over the objects of `database` (a lookup edit with
// its drop-down open, a combo box with its list open, a float edit), of the
// login window with its list of users open, of the journal window after
// conversions and of a conversion taken back there; each set on a copy of
// its own of the database, which stays as it is. Answers the exit status: 0
// when every picture was taken.
int shootControls(const QString &database, const QString &folder);

// Saves the picture of `window`, or of the whole screen when it is null (with
// the drop-downs open over it), as `name`.png into `folder`.
void savePicture(QWidget *window, const QString &folder, const QString &name);
