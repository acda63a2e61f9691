#pragma once

#include "TestConnection.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class TDMDBConnect;
class TQXDatabase;
class TQXTransaction;

// A fresh suite database for one test or test suite: the schema, functions,
// roles and start-up rows of sql/ (built by scripts/create-db.sh through the
// embedded engine), optionally filled with generated demo data, in a
// temporary folder that disappears with the object.
//
// The database is built once per content of sql/ and size and kept as a
// template in the temporary folder; every TestDatabase gets its own copy.
//
// The file is opened through the embedded engine of this process; another
// process (isql-fb, a server) cannot open it while this process holds it.
//
// A fixture owns its database through a std::unique_ptr<TestDatabase>: a
// static one made in SetUpTestSuite and reset in TearDownTestSuite when the
// suite's tests share it, a member made in SetUp when each test has its own.
class TestDatabase
{
public:
    // objects > 0: filled with that many generated objects and their rows.
    explicit TestDatabase(int objects = 0);
    ~TestDatabase();

    QString path() const;   // absolute path of the .fdb file
    QString folder() const; // the temporary folder that holds it

    // A connection as SYSDBA for setting up and checking rows; opened on
    // first use and kept until the object goes.
    TestConnection &sql();
    // Connects the program's own database component as SYSDBA, with `tr` as
    // its default transaction.
    void open(TQXDatabase &db, TQXTransaction &tr) const;
    // Points the program's connection module at the database as SYSDBA and
    // connects it; false when that fails.
    bool open(TDMDBConnect &connection) const;

    // Closes that connection, e.g. before a server or another process opens
    // the file.
    void closeSql();

    // Sets FIREBIRD to the project's Firebird folder unless it is set, and
    // FIREBIRD_LOCK where the system's lock folder is closed to this user.
    static void useProjectFirebirdConfig();
    static QString sourceDir();

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<TestConnection> m_connection;
};
