// Undoing the conversions since the last save, one by one, on a real database.

#include "ConversionFixture.h"

#include "db/QXQuery.h"

namespace {

// A fourth object, U22, whose chimney A and appliance F1 clash in T01 as well.
class UndoTest : public ConversionTest
{
protected:
    void extraSetUp(TestConnection &sql) override
    {
        sql.execute(QStringList{
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (4, 'U22', 'K2', 3)",
            "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (5, 'U22', 'A')",
            "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (5, 'U22', 'F1')",
            "INSERT INTO Emission (ID, OBJEKT) VALUES (5, 'U22')",
            "INSERT INTO Notiz (ID, OBJEKT, DATENSATZ, TABELLE) VALUES (5, 'U22', 4, 100002)",
        });
    }

    // The attachment of the module's transaction, as the server numbers it.
    QString moduleAttachment()
    {
        // The query has to run in the module's transaction: CURRENT_CONNECTION names the
        // attachment that executes it, and RDB$DATABASE holds a single row, so there is one
        // result.
        TQXQuery query;
        query.SetDatabase(connection->DB);
        query.SetTransaction(module->Transaction);
        query.SetSQL(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        query.ExecQuery();
        const QString id = query.Fields(0).AsString();
        query.Close();
        return id;
    }
};

TEST_F(UndoTest, ThreeConversionsUndoneOneByOneRestoreEveryTouchedTable)
{
    module->TAQuellListe->Open();
    // states[n] is the data after n conversions, states[0] the untouched start.
    QList<Snapshot> states{snapshot()};
    ASSERT_TRUE(convert("S07", "T01", "5", 3)) << why();
    states << snapshot();
    // Each conversion into T01 takes a door of its own (5, 7, 9), because a door already taken
    // makes the conversion fail.
    ASSERT_TRUE(convert("X11", "T01", "7", 11)) << why();
    states << snapshot();
    ASSERT_TRUE(convert("U22", "T01", "9", 22)) << why();
    states << snapshot();

    const QList<TConversionRecord> &pending = module->PendingConversions();
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0].Quelle, "S07");
    // The prefix of a renamed designation is the last argument of convert: 3 turns A into 3-A, and
    // 22 does the same for U22, so the two renames cannot clash with each other.
    EXPECT_EQ(pending[0].Renamed, QStringList({"Rauchfang A -> 3-A", "Feuerstätte F1 -> 3-F1"}));
    EXPECT_EQ(pending[2].Renamed, QStringList({"Rauchfang A -> 22-A", "Feuerstätte F1 -> 22-F1"}));
    EXPECT_EQ(pending[2].Counts, module->LastConversionCounts());

    // Undo runs backwards: after the first one the data must equal states[2] with 2 conversions
    // pending, after the third states[0] with none. Only then may the pending updates be gone.
    for (int undone = 1; undone <= 3; ++undone) {
        ASSERT_TRUE(module->UndoLastConversion()) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(snapshot(), states[3 - undone]) << "after undo " << undone;
        EXPECT_EQ(module->PendingConversions().size(), 3 - undone);
        EXPECT_EQ(module->HasPendingUpdates(), undone < 3);
    }
    // Three conversions and three undos report just two changes: 1 when unsaved work begins, 0
    // when the last of it is undone.
    EXPECT_EQ(pendingMessages, QList<int>({1, 0}));
    EXPECT_TRUE(messages.texts().isEmpty());

    // Nothing left: said, and nothing changes.
    EXPECT_FALSE(module->UndoLastConversion());
    EXPECT_EQ(messages.texts(), QStringList{TDMObjektAlsTolvane::NothingToUndoMessage});
    EXPECT_EQ(snapshot(), states[0]);

    // The freed savepoint names serve the next conversions, which undo as well.
    ASSERT_TRUE(convert("X11", "T01", "7", 11));
    ASSERT_TRUE(convert("S07", "T01", "5", 3));
    ASSERT_TRUE(module->UndoLastConversion());
    ASSERT_TRUE(module->UndoLastConversion());
    EXPECT_EQ(snapshot(), states[0]);
    // The lists, opened again by the window, show the restored objects.
    module->TAQuellListe->Close();
    // Closing and opening reads the rows anew; the list has been open since before the first
    // conversion.
    module->TAQuellListe->Open();
    EXPECT_TRUE(module->TAQuellListe->Locate(QStringLiteral("NUMMER"), QStringLiteral("S07"), 0));
}

TEST_F(UndoTest, AFailedConversionIsNoStepOfItsOwn)
{
    ASSERT_TRUE(convert("S07", "T01", "5", 3));
    const Snapshot afterFirst = snapshot();
    // Door 5 is taken now: the party step fails and rolls back to "SPP".
    EXPECT_FALSE(convert("X11", "T01", "5", 11));
    // The failed attempt adds no entry, so the next undo takes back S07 and not an empty step.
    EXPECT_EQ(module->PendingConversions().size(), 1);
    EXPECT_EQ(snapshot(), afterFirst);
    messages.clear();

    ASSERT_TRUE(module->UndoLastConversion());
    // This count comes from a connection outside the module's transaction and sees saved rows
    // only; the snapshot below has to agree with it once nothing is pending.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt"), "4");
    EXPECT_EQ(snapshot()["OBJEKT"].size(), 4);
    EXPECT_FALSE(module->HasPendingUpdates());
}

TEST_F(UndoTest, UndoStopsAtTheLastSave)
{
    ConversionJournal journal(database->path() + QStringLiteral(".journal.csv"));
    ASSERT_TRUE(convert("S07", "T01", "5", 3));
    ASSERT_TRUE(module->SaveConversions(journal)) << journal.error().toStdString();
    // The state any later undo must stop at: S07 stays converted, and only X11, converted after
    // the save, can be taken back.
    const Snapshot saved = snapshot();
    ASSERT_TRUE(convert("X11", "T01", "7", 11));

    EXPECT_TRUE(module->UndoLastConversion());
    EXPECT_FALSE(module->UndoLastConversion());
    EXPECT_EQ(messages.texts(), QStringList{TDMObjektAlsTolvane::NothingToUndoMessage});
    EXPECT_EQ(snapshot(), saved);
    EXPECT_FALSE(module->HasPendingUpdates());
}

TEST_F(UndoTest, ChangesAnotherWorkstationSavedMeanwhileStayAndTheUndoIsWhole)
{
    // Taken before the other workstation's rows exist, so those two must be removed from the later
    // snapshot before the two can be compared.
    const Snapshot before = snapshot();
    ASSERT_TRUE(convert("S07", "T01", "5", 3));
    // Another workstation gives the target a party and a chimney and saves.
    database->sql().execute(QStringList{
        "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (500, 'T01', '8', 3)",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (500, 'T01', 'Z')",
    });

    ASSERT_TRUE(module->UndoLastConversion()) << messages.texts().join(u'|').toStdString();

    Snapshot after = snapshot();
    // A snapshot is addressed by table, ID as text and column, with table names in capitals.
    EXPECT_EQ(after["PARTEI"]["500"]["WGSNR"], "8");
    EXPECT_EQ(after["RAUCHFANG"]["500"]["BEZEICHNUNG"], "Z");
    after["PARTEI"].remove("500");
    after["RAUCHFANG"].remove("500");
    EXPECT_EQ(after, before);
}

TEST_F(UndoTest, LostConnectionDiscardsAllUnsavedWorkWithAClearMessage)
{
    ASSERT_TRUE(convert("S07", "T01", "5", 3));
    ASSERT_TRUE(convert("X11", "T01", "7", 11));
    // Must be read while the connection still lives; afterwards the module can no longer ask for
    // it.
    const QString attachment = moduleAttachment();
    // Deleting its row in MON$ATTACHMENTS makes Firebird end that attachment and roll back its
    // open transaction. The statement goes through the other connection, which survives to do the
    // counting below.
    database->sql().execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + attachment);
    messages.clear();

    EXPECT_FALSE(module->UndoLastConversion());

    EXPECT_EQ(messages.texts(), QStringList{TDMObjektAlsTolvane::ConnectionLostMessage});
    EXPECT_FALSE(module->HasPendingUpdates());
    // A single undo call empties the whole list, not just its last entry, since both conversions
    // were lost with the transaction.
    EXPECT_TRUE(module->PendingConversions().isEmpty());
    EXPECT_EQ(pendingMessages.last(), 0);
    // The server kept nothing of either conversion.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer IN ('S07', 'X11')"), "2");
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM PARTEI"), "1");
    // Renamed designations contain a hyphen, as in 3-A, so none may be found.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Rauchfang WHERE Bezeichnung LIKE '%-%'"), "0");
    module.reset();
}

} // namespace
