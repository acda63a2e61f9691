#pragma once

#include "db/QXDatabase.h"
#include "db/QXTransaction.h"

#include <QObject>

// Root of the connection modules: one database connection DB and its default
// transaction Transaction. The first connection module constructed in the
// process becomes the application's ConnectionModule.
class TDMDBConnect : public QObject
{
    Q_OBJECT
public:
    explicit TDMDBConnect(QObject *owner = nullptr);
    ~TDMDBConnect() override;

    TQXDatabase *DB;
    TQXTransaction *Transaction;

    virtual void PrepareConnection();
    // Lets the database layer ask for the login itself; returns true.
    virtual bool Login();
    // Connects unless connected; whether DB is connected afterwards. A failing
    // connect is dropped and gives false.
    virtual bool OpenConnection();
};

// The connection parameters hold at most 255 bytes (Windows-1252) per value:
// the message naming the first of user name, password and role that is
// longer, or empty when all fit. A value is never cut.
QString credentialLengthProblem(const QString &user, const QString &password, const QString &role);

// The application's connection module; not owned, empty while none exists.
extern TDMDBConnect *ConnectionModule;
