#pragma once

#include <QString>
#include <QStringList>

// Where an installed program finds the suite's machine-wide files (the machine
// hive, the start file): the folder tarvelo/ in each folder of
// $XDG_CONFIG_DIRS (/etc/xdg when it is not set), in that order, and last
// /etc/tarvelo, the place the installation's documentation names.

// The folders, each ending in "/".
QStringList systemConfigFolders();
// Tests point the lookup at folders of their own; an empty list returns to
// the system's.
void setSystemConfigFolders(const QStringList &folders);

// The places where `name` is looked for, in order.
QStringList systemConfigCandidates(const QString &name);
// The first of them that exists; the last one (in /etc/tarvelo) when none does.
QString systemConfigFile(const QString &name);
