/*
 * Keeps one holder per name with a non-blocking flock on an open file, where the descriptor in
 * m_fd is the lock and closing it gives the lock up.
 */
#include "platform/StartGuard.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

StartGuard::~StartGuard() { release(); }

QString StartGuard::lockFilePath(const QString &name)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder + u'/' + name;
}

StartGuard::Result StartGuard::acquire(const QString &name)
{
    // The earlier lock goes first, so after a failed call the guard holds nothing.
    release();
    if (name.isEmpty() || name.contains(u'/'))
        return Result::Failed;
    const int fd =
        ::open(QFile::encodeName(lockFilePath(name)).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may change errno, which decides the result below.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::AlreadyExists : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void StartGuard::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
