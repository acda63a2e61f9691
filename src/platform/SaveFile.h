#pragma once

#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A configuration file (INI, registry hive) that could not be written. The
// previous content of the file is unchanged.
class FileWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a configuration file: empty for a missing file, nullopt for a
// file that exists but cannot be read, with the message naming it in error
// ("Die Datei \"...\" konnte nicht gelesen werden: ...").
std::optional<QByteArray> readConfigFile(const QString &path, QString *error);

// One line of a configuration file: its bytes and line ending as found, and
// its text. Lines a write does not touch go back with the bytes they came with.
struct ConfigLine
{
    QByteArray bytes;
    QByteArray eol; // "\r\n", "\n", "\r", or empty for a last line without one
    QString text;
};

// CR, LF and CR LF each end a line.
QList<ConfigLine> splitLines(QByteArrayView bytes, const std::function<QString(QByteArrayView)> &decode);
QByteArray joinLines(const QList<ConfigLine> &lines);

// Replaces the file's content in one step: the bytes go to a temporary file in
// the same folder, are flushed and synced to the disk, and the temporary file
// is renamed over the file only when all of that succeeded. A crash, a full
// disk or a refused write leaves the old content. Throws FileWriteError.
void saveFileAtomically(const QString &path, const QByteArray &bytes);

// Held around a read-modify-write of a configuration file, so that a second
// process changing the same file waits instead of losing this one's change.
// The lock is the file "<path>.lock" beside it (QLockFile: removed on
// release, taken over when its process has died). Throws FileWriteError when
// the lock cannot be had within a few seconds.
class FileWriteLock
{
public:
    explicit FileWriteLock(const QString &path);

private:
    QLockFile m_lock;
};
