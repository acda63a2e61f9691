/*
 * Runs a Firebird server of its own for a test, in a temporary folder and on a loopback port.
 * start() writes the configuration, draws the passwords, has isql create the security database
 * with these users, launches the server and waits until the port accepts a connection. The folder,
 * port and passwords set there are what connectionString(), loginParams() and log() later work
 * from. stop() ends the process but keeps the folder and passwords until the next start() or the
 * end of the object.
 */
#include "FirebirdServer.h"
#include "Loopback.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

const char serverProgram[] = "/usr/sbin/firebird";
const char securitySchema[] = "/usr/share/firebird/3.0/security.sql";

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

// A port on loopback that nobody listens on at the moment.
int freePort()
{
    // The kernel picks the port for port 0. The socket is closed again so that the server can bind
    // the number.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    const bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                    && getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (s >= 0)
        close(s);
    if (!ok)
        fail(QStringLiteral("no free port on loopback"));
    return ntohs(address.sin_port);
}

// A completed TCP connection counts as an answer; nothing is sent and no login is tried.
bool answers(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = s >= 0 && ::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (s >= 0)
        close(s);
    return ok;
}

QString randomPassword()
{
    // Leaves out characters that are easily confused, such as l, I, O, 0 and 1. There is no quote
    // among them either, so a password can stand in the SQL script without escaping.
    static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    // sizeof counts the closing zero byte; with 1 taken off and bounded() excluding its upper
    // limit, that byte is never drawn.
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return password;
}

} // namespace

FirebirdServer::FirebirdServer() = default;

FirebirdServer::~FirebirdServer() { stop(); }

void FirebirdServer::start(const QStringList &users)
{
    // An earlier server must have ended before its folder is replaced, and so deleted, in the next
    // step.
    stop();
    m_root = std::make_unique<QTemporaryDir>();
    if (!m_root->isValid())
        fail(QStringLiteral("no temporary folder for the server"));
    const QString root = m_root->path();
    QDir(root).mkpath(QStringLiteral("lock"));
    QDir(root).mkpath(QStringLiteral("tmp"));
    m_port = freePort();

    QFile conf(root + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + conf.fileName());
    conf.write(QStringLiteral("RemoteServicePort = %1\n"
                              "RemoteBindAddress = 127.0.0.1\n"
                              "SecurityDatabase = %2/security3.fdb\n"
                              "ServerMode = Super\n"
                              "AuthServer = Srp\n"
                              "UserManager = Srp\n"
                              "RelaxedAliasChecking = %3\n")
                   .arg(m_port)
                   .arg(root)
                   .arg(m_relaxedAliasChecking ? 1 : 0)
                   .toUtf8());
    // Closing writes out the buffered text, which has to be complete before isql and the server
    // are started on this folder.
    conf.close();

    m_passwords.clear();
    m_passwords.insert(user(), randomPassword());
    // Stored in upper case, as SQL folds unquoted names: "tester" is created and looked up as
    // TESTER. A name given twice, or equal to user(), keeps one entry and is created once.
    for (const QString &name : users)
        m_passwords.insert(name.toUpper(), randomPassword());
    // Comes before the launch so that the users exist when the server takes its first login.
    createSecurityDatabase();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FIREBIRD"), root);
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    environment.insert(QStringLiteral("FIREBIRD_TMP"), root + QStringLiteral("/tmp"));
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(root);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server goes with the test process, even when that one crashes.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QString::fromLatin1(serverProgram), {});
    if (!m_process.waitForStarted(10000))
        fail(
            QStringLiteral("cannot start %1: %2").arg(QLatin1String(serverProgram), m_process.errorString()));

    // Being started does not mean listening yet, so the port is tried every 20 ms, for up to 20
    // seconds. A server that has already exited ends the wait early.
    const QDeadlineTimer deadline(20000);
    while (!answers(m_port)) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            const QString text = log();
            stop();
            fail(QStringLiteral("the Firebird server did not come up on port %1:\n%2").arg(m_port).arg(text));
        }
        QThread::msleep(20);
    }
}

void FirebirdServer::createSecurityDatabase()
{
    const QString root = m_root->path();
    QFile schema(QString::fromLatin1(securitySchema));
    if (!schema.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + schema.fileName());

    // The script goes through standard input, so the passwords never lie in
    // a file; the security database keeps only their verifiers.
    QByteArray script = "CREATE DATABASE '" + QFile::encodeName(root) + "/security3.fdb' USER 'SYSDBA';\n";
    script += schema.readAll();
    // The names go in unquoted, so they must be plain SQL identifiers.
    for (auto it = m_passwords.cbegin(); it != m_passwords.cend(); ++it)
        script += "CREATE USER " + it.key().toLatin1() + " PASSWORD '" + it.value().toLatin1()
                  + "' USING PLUGIN Srp;\n";
    script += "COMMIT;\n";

    QProcess isql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The same root as the server's, so that isql works with the firebird.conf written by start().
    environment.insert(QStringLiteral("FIREBIRD"), root);
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    environment.insert(QStringLiteral("FIREBIRD_TMP"), root + QStringLiteral("/tmp"));
    isql.setProcessEnvironment(environment);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    // With -b isql stops at the first failing statement and returns an error code, which the check
    // below relies on.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")});
    isql.write(script);
    // The end of input is what makes isql finish; without it the wait below would run into its
    // time limit.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000) || isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        fail(QStringLiteral("cannot create the server's security database: ")
             + QString::fromLocal8Bit(isql.readAll()));
}

void FirebirdServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks first, so that the server can close its databases properly, and kills it only after
        // 10 seconds without an end.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_port = 0;
}

bool FirebirdServer::isRunning() const { return m_process.state() == QProcess::Running; }

QString FirebirdServer::password(const QString &name) const
{
    // An unknown name gives an empty string, not an error.
    return m_passwords.value(name.isEmpty() ? user() : name.toUpper());
}

QString FirebirdServer::connectionString(const QString &file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(file);
}

QStringList FirebirdServer::loginParams(const QString &user) const
{
    // The parameter hides the method user(), hence this->. password() gets the argument as it
    // came, because it resolves an empty name in the same way.
    const QString name = user.isEmpty() ? this->user() : user;
    return {QStringLiteral("user_name=") + name, QStringLiteral("password=") + password(user),
            QStringLiteral("sql_role_name=ROLLE_MEISTER")};
}

QString FirebirdServer::log()
{
    // readAll() takes the output away, so a second call returns only what the process printed
    // since; the log file is read in full each time.
    QString text = QString::fromLocal8Bit(m_process.readAll());
    if (m_root) {
        QFile file(m_root->path() + QStringLiteral("/firebird.log"));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}
