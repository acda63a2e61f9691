// The layer over the network: the suite database served by a private
// loopback server, reached as "127.0.0.1/port:/path".
#include "DelayProxy.h"
#include "FirebirdServer.h"
#include "TestDatabase.h"

#include "db/QXDataSet.h"

#include <gtest/gtest.h>

// One database and one server serve the whole suite, while each test opens connections of its own.
// What a test commits therefore stays for the tests after it, such as the SUCHCODE of the row
// NETZ1.
class NetworkTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        database = std::make_unique<TestDatabase>();
        // The role is granted here because connect() asks for it by default. The row NETZ1 is the
        // one that the tests read, edit and lock.
        database->sql().execute({"GRANT ROLLE_MEISTER TO TOLVANE",
                                 "INSERT INTO Objekt (ID, NUMMER) VALUES (GEN_ID(G$ID, 1), 'NETZ1')"});
        // The direct session ends before the server starts, so the set-up statements are finished
        // when the first network connection opens the file.
        database->closeSql();
        server = new FirebirdServer;
        server->start();
    }
    static void TearDownTestSuite()
    {
        // The server goes before the database object, because the file it serves belongs to that
        // object.
        delete server;
        database.reset();
    }
    // Links database and transaction in both directions before connecting, so that queries without
    // a transaction of their own find the default one. A refused login leaves as an
    // EQXDatabaseError, which the refusal tests catch.
    void connect(TQXDatabase &db, TQXTransaction &tr, const QString &password,
                 const QString &role = QStringLiteral("ROLLE_MEISTER"))
    {
        db.SetDBName(server->connectionString(database->path()));
        db.DBParams() =
            QStringList{QStringLiteral("user_name=") + server->user(), QStringLiteral("password=") + password,
                        QStringLiteral("sql_role_name=") + role};
        db.SetDefaultTransaction(&tr);
        tr.SetDefaultDatabase(&db);
        db.SetConnected(true);
    }
    static inline std::unique_ptr<TestDatabase> database;
    static FirebirdServer *server;
};

FirebirdServer *NetworkTest::server = nullptr;

TEST_F(NetworkTest, ConnectReadWriteCommit)
{
    TQXDatabase db;
    TQXTransaction tr;
    connect(db, tr, server->password());
    TQXDataSet objects;
    objects.SetDatabase(&db);
    // ID is selected although it is never shown or changed: the update statement takes its key
    // from it as :OLD_ID.
    objects.SetSelectSQL(QStringLiteral("SELECT ID, NUMMER, SUCHCODE FROM Objekt WHERE NUMMER=:NUMMER"));
    objects.SetUpdateSQL(QStringLiteral("UPDATE Objekt SET SUCHCODE=:SUCHCODE WHERE ID=:OLD_ID"));
    objects.ParamByName(QStringLiteral("NUMMER")).SetAsString(QStringLiteral("NETZ1"));
    objects.Open();
    ASSERT_FALSE(objects.IsEmpty());
    objects.Edit();
    objects.FieldByName(QStringLiteral("SUCHCODE"))->SetAsString(QStringLiteral("Über Netz"));
    objects.Post();
    tr.Commit();

    // The check uses a second connection with its own transaction, so it can only see what the
    // first one really committed on the server. The umlaut also has to survive the way there and
    // back.
    TQXDatabase other;
    TQXTransaction otherTr;
    connect(other, otherTr, server->password());
    TQXQuery q;
    q.SetDatabase(&other);
    q.SetOptions(TQXQuery::qoStartTransaction);
    q.SetSQL(QStringLiteral("SELECT SUCHCODE, CURRENT_ROLE FROM Objekt WHERE NUMMER='NETZ1'"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsString(), QStringLiteral("Über Netz"));
    EXPECT_EQ(q.Fields(1).AsString(), QStringLiteral("ROLLE_MEISTER"));
}

TEST_F(NetworkTest, LockConflictBetweenTwoConnectionsFailsAtOnce)
{
    TQXDatabase a, b;
    TQXTransaction ta, tb;
    connect(a, ta, server->password());
    connect(b, tb, server->password());
    TQXQuery qa(&a), qb(&b);
    // Both statements are prepared alike and aim at the same row. Neither transaction ends before
    // the conflict, so the first update still holds the row when the second one runs.
    for (TQXQuery *q : {&qa, &qb}) {
        q->SetDatabase(q == &qa ? &a : &b);
        q->SetOptions(TQXQuery::qoStartTransaction);
        q->SetSQL(QStringLiteral("UPDATE Objekt SET SUCHCODE=:S WHERE NUMMER='NETZ1'"));
        q->ParamByName(QStringLiteral("S")).SetAsString(QStringLiteral("x"));
    }
    qa.ExecQuery();
    try {
        // This must fail instead of waiting: the rollback that would free the row comes later on
        // this same thread, so a waiting update would hang the test.
        qb.ExecQuery();
        FAIL();
    } catch (const EQXDatabaseError &e) {
        EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Server);
        EXPECT_EQ(e.sqlCode(), -913);
    }
    // Undoes the first update, so the row keeps its committed SUCHCODE for the other tests.
    ta.Rollback();
}

TEST_F(NetworkTest, RefusalsByTheServerAreServerErrors)
{
    // A wrong password and an empty one, both with a valid role, so that only the login can be the
    // reason for the refusal.
    const struct
    {
        QString password;
        QString role;
    } cases[] = {
        {server->password() + QStringLiteral("x"), QStringLiteral("ROLLE_MEISTER")},
        {QString(), QStringLiteral("ROLLE_MEISTER")},
    };
    for (const auto &c : cases) {
        TQXDatabase db;
        TQXTransaction tr;
        try {
            connect(db, tr, c.password, c.role);
            ADD_FAILURE() << "connected";
        } catch (const EQXDatabaseError &e) {
            EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Server);
            EXPECT_EQ(e.gdsCode(), 335544472); // login: user name and password are not defined
        }
        // A refused attach must not leave the database object marked as connected.
        EXPECT_FALSE(db.Connected());
    }
}

TEST_F(NetworkTest, AnUnknownRoleGivesNoRightsOfThatRole)
{
    // The server accepts the attach and drops the role: the user keeps only
    // what is granted to the user, and the role's tables are refused.
    TQXDatabase db;
    TQXTransaction tr;
    ASSERT_NO_THROW(connect(db, tr, server->password(), QStringLiteral("ROLLE_UNBEKANNT")));
    TQXQuery role;
    role.SetDatabase(&db);
    role.SetOptions(TQXQuery::qoStartTransaction);
    role.SetSQL(QStringLiteral("SELECT CURRENT_ROLE FROM RDB$DATABASE"));
    role.ExecQuery();
    EXPECT_EQ(role.Fields(0).AsString(), QStringLiteral("NONE"));
    TQXQuery objects;
    objects.SetDatabase(&db);
    // No qoStartTransaction here: the query runs in the default transaction that the role query
    // has already started.
    objects.SetSQL(QStringLiteral("SELECT NUMMER FROM Objekt WHERE NUMMER='NETZ1'"));
    try {
        objects.ExecQuery();
        ADD_FAILURE() << "the role's table was read without the role";
    } catch (const EQXDatabaseError &e) {
        EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Server);
        EXPECT_EQ(e.sqlCode(), -551); // no permission
    }
}

// A list read piece by piece over a slow network: each FetchNext waits for
// the server at most once (the proxy counts the answers), however many rows
// it is asked for, and the pieces together are the whole list.
TEST_F(NetworkTest, EachFetchWaitsForTheServerAtMostOnce)
{
    // The direct connection counts the rows without passing through the proxy, so its traffic does
    // not show in the proxy's round trips.
    TQXDatabase direct;
    TQXTransaction directTr;
    connect(direct, directTr, server->password());
    DelayProxy proxy(server->port(), std::chrono::milliseconds(10), std::chrono::minutes(2));
    proxy.start();
    TQXDatabase db;
    TQXTransaction tr;
    db.SetDBName(proxy.connectionString(database->path()));
    db.DBParams() = direct.DBParams();
    db.SetDefaultTransaction(&tr);
    tr.SetDefaultDatabase(&db);
    db.SetConnected(true);
    // Rows wide enough for the server's answers to hold a few hundred each.
    const QString sql = QStringLiteral("SELECT A.RDB$RELATION_ID, CAST(A.RDB$RELATION_NAME AS CHAR(120)) "
                                       "FROM RDB$RELATIONS A CROSS JOIN RDB$RELATIONS B");
    TQXQuery count;
    count.SetDatabase(&direct);
    count.SetOptions(TQXQuery::qoStartTransaction);
    count.SetSQL(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS A CROSS JOIN RDB$RELATIONS B"));
    count.ExecQuery();
    // The cross join gives the square of the number of relations: 50 relations would make 2500
    // rows.
    const int rows = count.Fields(0).AsInteger();

    TQXDataSet list;
    list.SetDatabase(&db);
    list.SetSelectSQL(sql);
    list.Open();
    int calls = 0;
    while (!list.AllFetched()) {
        // Only the difference across one FetchNext counts, which leaves out the round trips of
        // connecting and opening. Each call asks for the whole list, yet may return with less; the
        // loop ends only when AllFetched turns true.
        const int before = proxy.roundTrips();
        list.FetchNext(rows);
        EXPECT_LE(proxy.roundTrips() - before, 1) << "call " << calls;
        ++calls;
    }
    EXPECT_EQ(list.RecordCount(), rows);
    // Guards the test itself: had the list come in one or two answers, the limit of one wait for
    // each call would prove little.
    EXPECT_GT(calls, 2); // the list came in several answers
}
