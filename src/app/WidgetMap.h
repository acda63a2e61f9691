#pragma once

#include <QString>

// For programs that drive this one through the X server as a user does (the
// clerk tests): writes to `file`, whenever it changed, where the named
// controls of the visible windows are on the screen, which has the focus,
// which window is active, the text of an open message box and the texts of
// the edits. Installed by the entry when TOLVANE_WIDGET_MAP names a file.
//
// Lines (fields separated by tabs, screen coordinates):
//   active <window title>
//   focus <name of the focused control or of its nearest named parent>
//   window <title> <x> <y> <width> <height>   (each visible window, inside its frame)
//   message <text of the open message box, line breaks as \n>
//   widget <name> <x> <y> <width> <height> <enabled 0|1>
//   button <text> <x> <y> <width> <height>    (buttons of the dialogs, not of the main window)
//   label <text>                              (labels of the dialogs)
//   text <name> <text>                        (edits)
void writeWidgetMap(const QString &file);
