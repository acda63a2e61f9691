#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "platform/CodePage.h"

#include <cstdio>
#include <cstdlib>

// Shared by the configuration file harnesses: the input goes to a file in a
// folder of the harness's own, and a failed round trip aborts with a note.

// The file "name" in the harness's own folder, holding the input bytes.
inline QString inputFile(const char *name, const QByteArray &bytes)
{
    static const QString folder = [] {
        // in memory where there is such a folder: every write syncs its file
        const QDir memory(QStringLiteral("/dev/shm"));
        const QDir base = memory.exists() ? memory : QDir::temp();
        QString path =
            base.filePath(QStringLiteral("tolvane-fuzz-%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        return path;
    }();
    const QString path = folder + u'/' + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

[[noreturn]] inline void roundTripFailed(const char *what, const QString &detail)
{
    std::fprintf(stderr, "round trip failed: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

// The names between '[' and the first ']' of the lines that start with '[':
// the sections or keys a reader may find in the text.
inline QStringList bracketNames(const QString &text)
{
    QStringList names;
    QString t = text;
    t.replace(u'\r', u'\n');
    for (const QString &line : t.split(u'\n')) {
        const QString l = line.trimmed();
        if (l.startsWith(u'['))
            names << l.mid(1).section(u']', 0, 0);
    }
    return names;
}

// A few characters taken from the input, for a name or value to write.
inline QString inputText(const QByteArray &bytes, qsizetype from, qsizetype count)
{
    return CodePage::fromAnsi(bytes.mid(from, count));
}
