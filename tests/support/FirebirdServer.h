#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private Firebird server on loopback for tests whose subject is the
// network path. start() gives the server its own root folder (configuration,
// lock and temporary folders) and its own security database, holding only
// the users it is asked for, each with a fresh random password; nothing of
// the machine's Firebird installation or its passwords is used. The server
// runs as a child process and is stopped by stop() or the destructor.
//
// A database file the server serves must not be open in the test process's
// embedded engine at the same time (close the TestDatabase's connection
// first); the test process reaches it through connectionString().
class FirebirdServer
{
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    // Starts the server with user() and the given further users; returns
    // when the port answers. Throws std::runtime_error on failure.
    void start(const QStringList &users = {});
    // Whether the server accepts a table named by its table name where the
    // statement gives it an alias (RelaxedAliasChecking); on unless switched
    // off before start().
    void setRelaxedAliasChecking(bool relaxed) { m_relaxedAliasChecking = relaxed; }
    // Stops the server (if this object started one) and waits for it.
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }
    QString user() const { return QStringLiteral("TOLVANE"); }
    QString password(const QString &user = {}) const;
    // A connection's parameters for logging in as `user` (user() when empty)
    // with the role ROLLE_MEISTER.
    QStringList loginParams(const QString &user = {}) const;
    // "127.0.0.1/<port>:<file>"
    QString connectionString(const QString &file) const;
    // The server's own log, for failure messages.
    QString log();

private:
    void createSecurityDatabase();

    std::unique_ptr<QTemporaryDir> m_root;
    QProcess m_process;
    int m_port = 0;
    bool m_relaxedAliasChecking = true;
    QHash<QString, QString> m_passwords;
};
