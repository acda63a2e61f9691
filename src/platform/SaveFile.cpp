/*
 * Reads a configuration file, splits it into lines that keep their own bytes and endings, joins
 * them again and replaces the file on disk. A caller that changes a file has to hold a
 * FileWriteLock from before readConfigFile until after saveFileAtomically, or a second writer's
 * change between the two is lost. Failed reads come back through the error string, while failed
 * locks and writes throw FileWriteError.
 */
#include "platform/SaveFile.h"

#include <QDeadlineTimer>
#include <QFile>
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

std::optional<QByteArray> readConfigFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        // readAll() returns whatever it got, so only the error state tells a broken read from a
        // complete one.
        if (file.error() == QFileDevice::NoError)
            return bytes;
    }
    if (error)
        *error =
            QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: %2").arg(path, file.errorString());
    return std::nullopt;
}

QList<ConfigLine> splitLines(QByteArrayView bytes, const std::function<QString(QByteArrayView)> &decode)
{
    QList<ConfigLine> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // For "a\r\nb" the first line ends at 1 with an ending of 2 bytes, so the next starts at 3
        // and "b" gets an empty ending. A final line break adds no empty line after it.
        const bool crlf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
        const qsizetype eolSize = crlf ? 2 : end < bytes.size() ? 1 : 0;
        const QByteArrayView body = bytes.sliced(start, end - start);
        lines.append({body.toByteArray(), bytes.sliced(end, eolSize).toByteArray(), decode(body)});
        start = end + eolSize;
    }
    return lines;
}

QByteArray joinLines(const QList<ConfigLine> &lines)
{
    QByteArray out;
    // Only bytes and eol are written, so a change to text alone has no effect on the output.
    for (const ConfigLine &l : lines)
        out += l.bytes + l.eol;
    return out;
}

void saveFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A write below the buffer size is only buffered, and commit() renames the
    // file even when the final flush fails: so flush, check and sync first.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
                         && file.error() == QFileDevice::NoError;
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throwWriteError(path, reason);
    }
    if (::fsync(file.handle()) != 0) {
        // errno is turned into text before cancelWriting(), whose own system calls may overwrite
        // it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throwWriteError(path, reason);
    }
    if (!file.commit())
        throwWriteError(path, file.errorString());
}

FileWriteLock::FileWriteLock(const QString &path)
    : m_lock(path + QStringLiteral(".lock"))
{
    // Ask often: QLockFile's own waiting doubles its pauses, which lets a
    // program writing many values in a row starve the other.
    QDeadlineTimer deadline(LockTimeoutMs);
    while (!m_lock.tryLock(0)) {
        // Only a lock held elsewhere is worth waiting for; any other error ends the loop at once.
        if (m_lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            break;
        QThread::msleep(5);
    }
    if (m_lock.isLocked())
        return;
    const QString reason =
        m_lock.error() == QLockFile::LockFailedError
            ? QStringLiteral("Sie wird von einem anderen Programm geändert.")
            : QStringLiteral("Die Sperrdatei \"%1.lock\" kann nicht angelegt werden.").arg(path);
    throwWriteError(path, reason);
}
