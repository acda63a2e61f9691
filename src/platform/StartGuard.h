#pragma once

#include <QString>

// The start guard shared by the suite's programs: an exclusive lock on a lock
// file of the given name in $XDG_RUNTIME_DIR (else the temporary folder). The
// lock is never waited for; it belongs to this object and is released when
// the object is destroyed (or the process ends, however it ends).
class StartGuard
{
public:
    enum class Result { Acquired, AlreadyExists, Failed };

    StartGuard() = default;
    ~StartGuard();
    StartGuard(const StartGuard &) = delete;
    StartGuard &operator=(const StartGuard &) = delete;

    // AlreadyExists when another process (or another guard) holds the name.
    Result acquire(const QString &name);
    void release();
    bool isHeld() const { return m_fd >= 0; }

    static QString lockFilePath(const QString &name);

private:
    int m_fd = -1;
};
