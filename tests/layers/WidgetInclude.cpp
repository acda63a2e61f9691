// Compiled as a source of the highest layer below the windows: Qt Widgets are
// not there.
#include <QWidget>
