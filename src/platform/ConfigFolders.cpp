/*
 * Builds the ordered list of machine-wide configuration folders and picks the first place where a
 * named file exists. An override list, when not empty, replaces the environment lookup completely.
 */
#include "platform/ConfigFolders.h"

#include <QFileInfo>

namespace {

QStringList &foldersOverride()
{
    static QStringList folders;
    return folders;
}

} // namespace

QStringList systemConfigFolders()
{
    if (!foldersOverride().isEmpty())
        return foldersOverride();
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    QStringList result;
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        // relative entries are invalid by the XDG rules and ignored
        if (dir.startsWith(u'/'))
            result << (dir.endsWith(u'/') ? dir : dir + u'/') + QStringLiteral("tarvelo/");
    }
    const QString system = QStringLiteral("/etc/tarvelo/");
    // With XDG_CONFIG_DIRS set to "/etc:/opt" the loop has already added this folder in first
    // place; removing it keeps it last and listed once.
    result.removeAll(system);
    result << system;
    return result;
}

void setSystemConfigFolders(const QStringList &folders) { foldersOverride() = folders; }

QStringList systemConfigCandidates(const QString &name)
{
    QStringList result;
    for (const QString &folder : systemConfigFolders())
        result << folder + name;
    return result;
}

QString systemConfigFile(const QString &name)
{
    const QStringList candidates = systemConfigCandidates(name);
    for (const QString &file : candidates) {
        if (QFileInfo::exists(file))
            return file;
    }
    // The list cannot be empty, because the system folder is always appended.
    return candidates.last();
}
