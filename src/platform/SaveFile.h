#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <stdexcept>

// A configuration file (INI, registry hive) that could not be written. The
// previous content of the file is unchanged.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
class FileWriteLock {
public:
    explicit FileWriteLock(const QString &path);

private:
    QLockFile m_lock;
};
