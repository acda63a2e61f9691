/*
 * Gives a test a database file of its own by copying a template that lies in the temporary folder.
 * The constructor first sets the Firebird environment, then asks for the template, whose file name
 * carries a hash of the build inputs, and the build script runs only when no file of that name
 * exists. Connections come later: sql() attaches on first use, and both open() functions point the
 * program's components at the same path. The environment variables set here hold for the whole
 * process and for the build script it starts.
 */
#include "TestDatabase.h"

#include "db/QXDatabase.h"
#include "db/QXTransaction.h"
#include "modulebase/DatenDBConnect.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

// Hash of everything the database is built from.
QByteArray buildHash()
{
    const QString source = TestDatabase::sourceDir();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The hash depends on the order of the files, so they are sorted by name. Only *.sql files
    // directly in sql/ are found, not those in subfolders.
    QStringList files =
        QDir(source + QStringLiteral("/sql")).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (QString &file : files)
        file.prepend(QStringLiteral("sql/"));
    files << QStringLiteral("scripts/create-db.sh");
    for (const QString &file : files) {
        QFile f(source + QLatin1Char('/') + file);
        if (!f.open(QIODevice::ReadOnly))
            throw TestConnection::Error(QStringLiteral("cannot read ") + f.fileName(), 0);
        // The relative name is hashed with the content: a renamed script gives a new template,
        // while two source folders with equal files share one.
        hash.addData(file.toUtf8());
        hash.addData(f.readAll());
    }
    return hash.result().toHex().left(16);
}

// The template database for this size, built on first request and kept per
// user in the temporary folder.
QString templatePath(int objects)
{
    const QString path = QDir::temp().filePath(QStringLiteral("tolvane-template-%1-%2-%3.fdb")
                                                   .arg(getuid())
                                                   .arg(QString::fromLatin1(buildHash()))
                                                   .arg(objects));
    if (QFile::exists(path))
        return path;

    // Built under a private name and renamed, so that parallel test
    // processes never see half a file.
    const QString building = path + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    // Test databases are thrown away: their commits need not wait for the
    // disk (with forced writes the suite takes three times as long).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVANE_FORCED_WRITES"), QStringLiteral("off"));
    create.setProcessEnvironment(environment);
    create.start(QStringLiteral("bash"), {TestDatabase::sourceDir() + QStringLiteral("/scripts/create-db.sh"),
                                          building, QString::number(objects)});
    // waitForFinished is false when bash could not be started or ten minutes have passed. The exit
    // code has a meaning only after a normal exit, so the status is tested before it.
    if (!create.waitForFinished(600000) || create.exitStatus() != QProcess::NormalExit
        || create.exitCode() != 0) {
        QFile::remove(building);
        throw TestConnection::Error(
            QStringLiteral("create-db.sh failed: ") + QString::fromLocal8Bit(create.readAll()), 0);
    }
    // QFile::rename never overwrites. If another process has put its template there in the
    // meantime, this build is dropped and the other one used; it is an error only when there is
    // still no template.
    if (!QFile::rename(building, path)) {
        QFile::remove(building);
        if (!QFile::exists(path))
            throw TestConnection::Error(QStringLiteral("cannot store template ") + path, 0);
    }
    return path;
}

} // namespace

TestDatabase::TestDatabase(int objects)
{
    // Must come before templatePath(), because the build script inherits the environment set here.
    useProjectFirebirdConfig();
    if (!m_dir.isValid())
        throw TestConnection::Error(QStringLiteral("no temporary folder"), 0);
    m_path = m_dir.filePath(QStringLiteral("tarvelo.fdb"));
    if (!QFile::copy(templatePath(objects), m_path))
        throw TestConnection::Error(QStringLiteral("cannot copy the template to ") + m_path, 0);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

// Members go in reverse order of declaration: m_connection is closed first, then m_dir deletes the
// folder with the file. Keep that order in the class.
TestDatabase::~TestDatabase() = default;

QString TestDatabase::path() const { return m_path; }

QString TestDatabase::folder() const { return m_dir.path(); }

TestConnection &TestDatabase::sql()
{
    if (!m_connection)
        m_connection = std::make_unique<TestConnection>(m_path);
    return *m_connection;
}

// References from sql() are invalid after this; the next sql() attaches anew. Without a connection
// it does nothing.
void TestDatabase::closeSql() { m_connection.reset(); }

void TestDatabase::useProjectFirebirdConfig()
{
    if (qEnvironmentVariableIsEmpty("FIREBIRD"))
        qputenv("FIREBIRD", QFile::encodeName(sourceDir() + QStringLiteral("/config/firebird")));
    // The system's lock folder is open only to the server's group; other
    // users take one of their own (as scripts/firebird-env.sh does).
    const QFileInfo systemLocks(QStringLiteral("/tmp/firebird"));
    // A value from outside wins, and without a system lock folder nothing is set.
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK") && systemLocks.isDir() && !systemLocks.isWritable()) {
        const QString locks = QStringLiteral("/tmp/firebird-%1").arg(getuid());
        QDir().mkpath(locks);
        QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("FIREBIRD_LOCK", QFile::encodeName(locks));
    }
}

QString TestDatabase::sourceDir()
{
    const QString fromEnvironment = qEnvironmentVariable("TOLVANE_SOURCE_DIR");
    // The environment variable overrides the path compiled in under the same name.
    return fromEnvironment.isEmpty() ? QStringLiteral(TOLVANE_SOURCE_DIR) : fromEnvironment;
}

bool TestDatabase::open(TDMDBConnect &connection) const
{
    connection.DB->SetDBName(path());
    connection.DB->DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
    return connection.OpenConnection();
}

void TestDatabase::open(TQXDatabase &db, TQXTransaction &tr) const
{
    db.SetDBName(path());
    db.DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
    db.SetDefaultTransaction(&tr);
    tr.SetDefaultDatabase(&db);
    db.Open();
}
