#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <ibase.h>

#include <stdexcept>

// A plain client-library connection for setting up and checking test data,
// independent of the program's own database layer. Text travels as
// Windows-1252 (connection character set NONE), SQL dialect 1.
//
// Every failure throws TestConnection::Error carrying the server's text, so
// a failing set-up step ends the test with that text.
class TestConnection
{
public:
    struct Error : std::runtime_error
    {
        Error(const QString &text, long sqlCode);
        long sqlCode;
    };

    // Attaches to a local path (embedded engine) or to "host/port:path".
    // An empty password and role are left out of the parameter block.
    explicit TestConnection(const QString &database, const QString &user = QStringLiteral("SYSDBA"),
                            const QString &password = {}, const QString &role = {});
    ~TestConnection();
    TestConnection(const TestConnection &) = delete;
    TestConnection &operator=(const TestConnection &) = delete;

    // Runs the statements (a PSQL block counts as one) in one transaction and
    // commits it.
    void execute(const QStringList &statements);
    void execute(const QString &statement) { execute(QStringList{statement}); }

    // All rows of a select, each column as text: a null value is a null
    // QString, numbers in C locale, timestamps as "yyyy-MM-dd hh:mm:ss".
    QList<QStringList> rows(const QString &select);
    // The first column of the first row; a null QString without a row.
    QString value(const QString &select);

private:
    isc_db_handle m_db = 0;
};
