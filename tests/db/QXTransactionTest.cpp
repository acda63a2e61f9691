/*
 * Runs the transaction class and its two scope guards against a real database and checks what
 * survives each way of ending. The fixture records the pending callback in events, while
 * insertObject adds rows through the fixture's tr and lets the query start the transaction itself.
 * Row counts then show what was kept: the expected numbers build on four objects present before a
 * test, so 5 means one insert survived. A second connection is opened only for the lock conflict.
 */
#include "LayerDatabase.h"

#include "db/QXQuery.h"
#include "db/QXSavePointGuard.h"
#include "db/QXTransactionGuard.h"

#include <vector>

class TransactionTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        // Hooked up after the base SetUp, so events holds only what the test itself triggers.
        tr.OnUpdatesPending = [this](bool pending) { events.push_back(pending); };
    }
    void insertObject(int id)
    {
        TQXQuery q;
        q.SetDatabase(&db);
        q.SetTransaction(&tr);
        q.SetOptions(TQXQuery::qoStartTransaction);
        // The single parameter :ID fills both columns, so insertObject(50) stores 50 as ID and as
        // NUMMER.
        q.SetSQL(QStringLiteral("INSERT INTO OBJEKT (ID, NUMMER) VALUES (:ID, :ID)"));
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        q.ExecQuery();
    }
    std::vector<bool> events;
};

// The return value tells whether the flag changed, but the callback runs on both calls, hence two
// true entries.
TEST_F(TransactionTest, MarkUpdatesPendingReportsOnlyTheFirstChange)
{
    EXPECT_FALSE(tr.UpdatesPending());
    EXPECT_TRUE(tr.MarkUpdatesPending());
    EXPECT_FALSE(tr.MarkUpdatesPending());
    EXPECT_TRUE(tr.UpdatesPending());
    EXPECT_EQ(events, (std::vector<bool>{true, true}));
}

// Traced through events: the empty rollback adds false, marking adds true, CommitRetaining adds
// false and keeps the transaction active, and Commit adds false again although nothing is pending
// by then.
TEST_F(TransactionTest, EveryEndClearsTheFlagAndFiresFalse)
{
    tr.StartTransaction();
    tr.Rollback(); // nothing pending: still fires
    EXPECT_EQ(events, (std::vector<bool>{false}));

    insertObject(50);
    tr.MarkUpdatesPending();
    tr.CommitRetaining();
    EXPECT_TRUE(tr.Active());
    EXPECT_FALSE(tr.UpdatesPending());
    tr.Commit();
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(events, (std::vector<bool>{false, true, false, false}));
    // Counting through a separate transaction proves the row was committed and is not just visible
    // to tr.
    TQXTransaction other;
    other.SetDefaultDatabase(&db);
    EXPECT_EQ(countObjects(other), 5);
}

TEST_F(TransactionTest, AFailedEndKeepsTheFlag)
{
    tr.MarkUpdatesPending();
    // Drops the true from marking, so the later check for an empty list speaks about the failed
    // Commit alone.
    events.clear();
    EXPECT_THROW(tr.Commit(), EQXDatabaseError); // not active
    EXPECT_TRUE(tr.UpdatesPending());
    EXPECT_TRUE(events.empty());
}

TEST_F(TransactionTest, RollbackToSavePointKeepsEarlierWorkAndTheFlag)
{
    insertObject(50);
    tr.MarkUpdatesPending();
    tr.SetSavePoint(QStringLiteral("SPP"));
    insertObject(51);
    tr.RollBackToSavePoint(QStringLiteral("SPP"));
    EXPECT_TRUE(tr.Active());
    EXPECT_TRUE(tr.UpdatesPending());
    // Four initial rows plus 50; row 51 came after the save point and is gone.
    EXPECT_EQ(countObjects(tr), 5);
    EXPECT_THROW(tr.SetSavePoint(QStringLiteral("X; DROP TABLE OBJEKT")), EQXDatabaseError);
}

TEST_F(TransactionTest, RegisteredModulesAreListedOnceAndLeaveWhenFreed)
{
    // Allocated on the heap so the test can delete it while tr still lists it. The second
    // registration of a neither adds an entry nor changes the order.
    auto *a = new QObject;
    QObject b;
    tr.RegisterModule(a);
    tr.RegisterModule(&b);
    tr.RegisterModule(a);
    EXPECT_EQ(tr.Modules(), (QList<QObject *>{a, &b}));
    delete a;
    EXPECT_EQ(tr.Modules(), (QList<QObject *>{&b}));
}

TEST_F(TransactionTest, ALockConflictFailsAtOnceUnderNowait)
{
    // A conflict needs two transactions, so the same file is opened through a second connection.
    TQXDatabase db2;
    TQXTransaction tr2;
    file.setUp(db2, tr2);
    db2.SetConnected(true);
    TQXQuery q1;
    q1.SetDatabase(&db);
    q1.SetOptions(TQXQuery::qoStartTransaction);
    q1.SetSQL(QStringLiteral("UPDATE OBJEKT SET NAME1=:N WHERE ID=1"));
    q1.ParamByName(QStringLiteral("N")).SetAsString(QStringLiteral("eins"));
    // Left uncommitted on purpose: the pending change to row 1 is what q2 runs into.
    q1.ExecQuery();
    TQXQuery q2;
    q2.SetDatabase(&db2);
    q2.SetOptions(TQXQuery::qoStartTransaction);
    q2.SetSQL(q1.SQL());
    q2.ParamByName(QStringLiteral("N")).SetAsString(QStringLiteral("zwei"));
    try {
        q2.ExecQuery();
        // Reached only if the second update is accepted.
        FAIL();
    } catch (const EQXDatabaseError &e) {
        EXPECT_EQ(e.kind(), EQXDatabaseError::Kind::Server);
        // deadlock / update conflict with concurrent update
        EXPECT_EQ(e.gdsCode(), 335544336);
        EXPECT_EQ(e.sqlCode(), -913);
        EXPECT_TRUE(e.serverText().contains(QStringLiteral("concurrent")));
        EXPECT_EQ(e.category(), EQXDatabaseError::Category::Lock);
    }
}

TEST_F(TransactionTest, DisconnectRollsBackAnActiveTransaction)
{
    insertObject(50);
    db.SetConnected(false);
    EXPECT_FALSE(tr.Active());
    db.SetConnected(true);
    // Back at four: row 50 was never committed and did not survive the disconnect.
    EXPECT_EQ(countObjects(tr), 4);
}

TEST_F(TransactionTest, ATransactionGuardRollsBackUnlessCommitted)
{
    {
        // The guard starts the transaction in its constructor. Leaving the block without commit()
        // rolls it back, so row 50 disappears.
        QXTransactionGuard guard(tr);
        EXPECT_TRUE(tr.Active());
        insertObject(50);
    }
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(countObjects(tr), 4);
    {
        QXTransactionGuard guard(tr);
        insertObject(51);
        guard.commit();
    }
    EXPECT_EQ(countObjects(tr), 5);
    {
        QXTransactionGuard guard(tr);
        tr.Rollback(); // ended elsewhere: the guard has nothing left to do
    }
    EXPECT_FALSE(tr.Active());
}

// The count goes from 4 to 5 with row 50, stays there when 51 is undone, rises to 6 with the
// released 52 and stays at 6 when 53 is rolled back. The name SPP can be reused for each guard in
// turn.
TEST_F(TransactionTest, ASavePointGuardUndoesTheWorkAfterItUnlessReleased)
{
    insertObject(50);
    {
        QXSavePointGuard savePoint(tr, QStringLiteral("SPP"));
        insertObject(51);
    }
    EXPECT_TRUE(tr.Active());
    EXPECT_EQ(countObjects(tr), 5);
    {
        QXSavePointGuard savePoint(tr, QStringLiteral("SPP"));
        insertObject(52);
        savePoint.release();
    }
    EXPECT_EQ(countObjects(tr), 6);
    {
        QXSavePointGuard savePoint(tr, QStringLiteral("SPP"));
        insertObject(53);
        savePoint.rollBack();
        EXPECT_FALSE(savePoint.pending());
    }
    EXPECT_EQ(countObjects(tr), 6);
    EXPECT_THROW(QXSavePointGuard(tr, QStringLiteral("X; COMMIT")), EQXDatabaseError);
}

// When even the savepoint is gone, nothing half done may stay for a later
// commit: the whole transaction is rolled back.
TEST_F(TransactionTest, ASavePointGuardThatCannotRollBackEndsTheTransaction)
{
    insertObject(50);
    {
        QXSavePointGuard savePoint(tr, QStringLiteral("SPP"));
        insertObject(51);
        // Releasing the save point behind the guard's back makes the guard's own rollback fail.
        TQXQuery release;
        release.SetDatabase(&db);
        release.SetSQL(QStringLiteral("RELEASE SAVEPOINT SPP"));
        release.ExecQuery();
        EXPECT_THROW(savePoint.rollBack(), EQXDatabaseError);
    }
    EXPECT_TRUE(tr.Active()); // an explicit rollBack leaves the decision to the caller
    {
        // Here nobody calls rollBack, so the destructor meets the failure. It cannot hand the
        // decision to a caller and ends the transaction, which also discards rows 50 and 51 and
        // brings the count back to four.
        QXSavePointGuard savePoint(tr, QStringLiteral("SPP"));
        TQXQuery release;
        release.SetDatabase(&db);
        release.SetSQL(QStringLiteral("RELEASE SAVEPOINT SPP"));
        release.ExecQuery();
    }
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(countObjects(tr), 4);
}
