#include "platform/SaveFile.h"

#include <QDeadlineTimer>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int LockTimeoutMs = 10000;

[[noreturn]] void throwWriteError(const QString &path, const QString &reason)
{
    throw FileWriteError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                             .arg(path, reason)
                             .toStdString());
}

} // namespace

void saveFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A write below the buffer size is only buffered, and commit() renames the
    // file even when the final flush fails: so flush, check and sync first.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
                         && file.flush() && file.error() == QFileDevice::NoError;
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throwWriteError(path, reason);
    }
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throwWriteError(path, reason);
    }
    if (!file.commit())
        throwWriteError(path, file.errorString());
}

FileWriteLock::FileWriteLock(const QString &path) : m_lock(path + QStringLiteral(".lock"))
{
    // Ask often: QLockFile's own waiting doubles its pauses, which lets a
    // program writing many values in a row starve the other.
    QDeadlineTimer deadline(LockTimeoutMs);
    while (!m_lock.tryLock(0)) {
        if (m_lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            break;
        QThread::msleep(5);
    }
    if (m_lock.isLocked())
        return;
    const QString reason = m_lock.error() == QLockFile::LockFailedError
                               ? QStringLiteral("Sie wird von einem anderen Programm geändert.")
                               : QStringLiteral("Die Sperrdatei \"%1.lock\" kann nicht angelegt werden.").arg(path);
    throwWriteError(path, reason);
}
