/*
 * Exercises the dataset against a fresh database file for each test: opening and fetching, editing
 * and posting, searching, sorting, transaction ends and master-detail links. The schema supplies
 * four OBJEKT rows (1001, 1002, 1234, 2000) and three PARTEI rows, two for 1001 and one for 1002;
 * the expected counts and row numbers follow from these. RecNo counts from zero, and RecordCount
 * counts the rows fetched so far, not those in the table. Dataset and checking queries share the
 * transaction `tr`, so a check sees posted changes before they are committed. MasterDetailTest
 * reuses the fixture's dataset as the master of a second one.
 */
#include "LayerDatabase.h"

#include "db/QXDataSet.h"
#include "db/QXDataSource.h"
#include "db/QXUserFeedback.h"

#include <QTest>

// Adds a dataset bound to the shared connection and transaction but without any statement, which
// each test supplies itself.
class DataSetTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ds.SetDatabase(&db);
        ds.SetTransaction(&tr);
    }
    // An editable dataset over OBJEKT.
    void makeObjektDataSet(TQXDataSet &d)
    {
        d.SetDatabase(&db);
        d.SetTransaction(&tr);
        d.SetSelectSQL(
            QStringLiteral("SELECT ID, NUMMER, NAME1, KUNDE, HNR, KENN FROM OBJEKT ORDER BY NUMMER"));
        d.SetInsertSQL(QStringLiteral(
            "INSERT INTO OBJEKT (ID, NUMMER, NAME1, KUNDE, HNR, KENN) VALUES (:ID, :NUMMER, :NAME1, :KUNDE, :HNR, :KENN)"));
        // :OLD_ID stands for the key as it was before the edit, so the statement finds its row
        // even if ID itself was changed. KENN is left out, so an edit of it would not reach the
        // table.
        d.SetUpdateSQL(QStringLiteral(
            "UPDATE OBJEKT SET NUMMER=:NUMMER, NAME1=:NAME1, KUNDE=:KUNDE, HNR=:HNR WHERE ID=:OLD_ID"));
        d.SetDeleteSQL(QStringLiteral("DELETE FROM OBJEKT WHERE ID=:OLD_ID"));
        // The schema sets the generator to 100, so the first new record gets ID 101. With
        // wgOnNewRecord the key is there right after Insert, not only after Post.
        d.AutoUpdateOptions().GeneratorName = QStringLiteral("G$ID");
        d.AutoUpdateOptions().KeyFields = QStringLiteral("ID");
        d.AutoUpdateOptions().WhenGetGenID = wgOnNewRecord;
    }
    // Counts inside `tr`, so posted but uncommitted rows are included. After a commit or rollback
    // the query starts the transaction again.
    int count(const QString &where) { return countObjects(tr, where); }
    TQXDataSet ds;
};

TEST_F(DataSetTest, OpenStartsTheTransactionAndCreatesTheSuitesFieldClasses)
{
    ds.SetSelectSQL(QStringLiteral(
        "SELECT ID, NUMMER, HNR, BETRAG, PREIS, GROSS, BEARBEITUNG, MEMO FROM OBJEKT WHERE ID = :ID"));
    ds.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    // The dataset starts its transaction itself, and only when it is opened; setting statements
    // and parameters does not touch the server's transaction.
    EXPECT_FALSE(tr.Active());
    ds.Open();
    EXPECT_TRUE(tr.Active());
    EXPECT_EQ(ds.State(), dsBrowse);
    // No fields were created beforehand, so the dataset picks a class by column type. A SMALLINT
    // becomes an integer field and a DOUBLE PRECISION a money field.
    EXPECT_NE(qobject_cast<TQXIntegerField *>(ds.FieldByName(QStringLiteral("ID"))), nullptr);
    EXPECT_NE(qobject_cast<TQXIntegerField *>(ds.FieldByName(QStringLiteral("HNR"))), nullptr);
    EXPECT_NE(qobject_cast<TQXCurrencyField *>(ds.FieldByName(QStringLiteral("BETRAG"))), nullptr);
    EXPECT_NE(qobject_cast<TQXDateField *>(ds.FieldByName(QStringLiteral("BEARBEITUNG"))), nullptr);
    EXPECT_NE(qobject_cast<TQXStringField *>(ds.FieldByName(QStringLiteral("NUMMER"))), nullptr);
    EXPECT_THROW(ds.FieldByName(QStringLiteral("NOPE")), EQXDatabaseError);
    // exact decimals for scaled and 64-bit numerics
    TQXField *preis = ds.FieldByName(QStringLiteral("PREIS"));
    EXPECT_EQ(preis->DataType(), ftBCD);
    // AsCurrency counts in ten-thousandths: 12.34 * 10000 = 123400.
    EXPECT_EQ(preis->AsCurrency(), 123400);
    EXPECT_EQ(preis->AsString(), QStringLiteral("12.34"));
    // dialect 1 keeps NUMERIC(18,0) as a double: a money field
    EXPECT_NE(qobject_cast<TQXCurrencyField *>(ds.FieldByName(QStringLiteral("GROSS"))), nullptr);
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("BETRAG"))->AsFloat(), 100.5);
    // Value keeps the stored time of 17:45, while AsDateTime of a date field gives the day alone,
    // at midnight.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BEARBEITUNG"))->Value().toDateTime(),
              QDateTime(QDate(2007, 5, 3), QTime(17, 45)));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BEARBEITUNG"))->AsDateTime(),
              QDateTime(QDate(2007, 5, 3), QTime(0, 0)));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("MEMO"))->IsNull());
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0); // fields made at open go with the close
}

// A stored amount read from a column of another type is a stored (net)
// amount; only what the field shows and takes is gross.
TEST_F(DataSetTest, AGrossMoneyFieldOverATextColumnReadsTheNetAmount)
{
    ds.SetSelectSQL(
        QStringLiteral("SELECT ID, CAST(BETRAG AS VARCHAR(20)) AS BETRAG FROM OBJEKT WHERE ID=1"));
    new TQXIntegerField(&ds, QStringLiteral("ID"));
    auto *money = new TQXCurrencyField(&ds, QStringLiteral("BETRAG"));
    money->SetBrutto(true);
    // The handler supplies the tax rate in percent. The stored 100.5 is net, and the field shows
    // 100.5 * 1.20 = 120.6; storedValue must stay at the net amount.
    money->OnGetUstProz = [](double &rate) { rate = 20; };
    ds.Open();
    EXPECT_DOUBLE_EQ(ds.storedValue(money).toDouble(), 100.5);
    EXPECT_DOUBLE_EQ(money->AsFloat(), 120.6);
}

TEST_F(DataSetTest, FetchesLazilyUnlessLoadToMem)
{
    ds.SetSelectSQL(QStringLiteral("SELECT NUMMER FROM OBJEKT ORDER BY NUMMER"));
    ds.Open();
    // Open reads one row, and each step forward reads one more. RecordCount therefore grows from 1
    // to 2 here although the table holds four rows.
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.Next();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NUMMER"))->AsString(), QStringLiteral("1002"));
    ds.SetLoadToMem(true); // on an open dataset: everything at once, the row stays
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.RecNo(), 1);
    // The setting outlives the close: opening again reads all four rows at once.
    ds.Close();
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_TRUE(ds.AllFetched());
    int rows = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
        ++rows;
    EXPECT_EQ(rows, 4);
}

TEST_F(DataSetTest, InsertDrawsTheKeyAppliesDefaultsAndPosts)
{
    makeObjektDataSet(ds);
    new TQXIntegerField(&ds, QStringLiteral("ID"));
    auto *nummer = new TQXStringField(&ds, QStringLiteral("NUMMER"), 10);
    // The field allows 5 characters although the column takes 40, so the length check below is
    // that of the field and not of the database.
    auto *name = new TQXStringField(&ds, QStringLiteral("NAME1"), 5);
    name->SetEmptyStrToNull(true);
    // The quoted word NULL as a default leaves the field null instead of filling in four letters.
    name->SetDefaultExpression(QStringLiteral("'NULL'"));
    auto *kunde = new TQXStringField(&ds, QStringLiteral("KUNDE"), 10);
    // Default expressions follow SQL quoting, where a doubled quote inside the text stands for
    // one: 'K''9' becomes K'9.
    kunde->SetDefaultExpression(QStringLiteral("'K''9'"));
    auto *hnr = new TQXIntegerField(&ds, QStringLiteral("HNR"), ftSmallint);
    hnr->SetDefaultExpression(QStringLiteral("6"));
    new TQXStringField(&ds, QStringLiteral("KENN"), 1);
    int changes = 0;
    ds.OnChange = [&](TQXDataSet *) { ++changes; };
    ds.Open();

    ds.Insert();
    EXPECT_EQ(ds.State(), dsInsert);
    // One call for entering insert state, none for the drawn key or the defaults. Over the whole
    // test Insert, Edit and Delete raise the count to 3, and the posts in between add nothing.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 101);
    EXPECT_TRUE(name->IsNull());
    EXPECT_EQ(kunde->AsString(), QStringLiteral("K'9"));
    EXPECT_EQ(hnr->AsInteger(), 6);
    nummer->SetAsString(QStringLiteral("3000"));
    EXPECT_THROW(name->SetAsString(QStringLiteral("Österreicher")), EQXDatabaseError); // longer than the size
    // The refused text must not be stored in part: the field keeps the value it had.
    EXPECT_TRUE(name->IsNull());
    // Five characters, though six bytes in UTF-8; the size of a field is counted in characters.
    name->SetAsString(QStringLiteral("Öster"));
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(name->AsString(), QStringLiteral("Öster"));
    // Reads the row through a separate query in the same transaction, so the values come from the
    // table and not from the dataset's own record.
    TQXQuery check;
    check.SetDatabase(&db);
    check.SetSQL(QStringLiteral("SELECT NAME1, KUNDE, HNR FROM OBJEKT WHERE ID=:ID"));
    check.ParamByName(QStringLiteral("ID")).SetAsInteger(101);
    check.ExecQuery();
    EXPECT_EQ(check.Fields(0).AsString(), QStringLiteral("Öster"));
    EXPECT_EQ(check.Fields(1).AsString(), QStringLiteral("K'9"));

    // edit, with empty text turned into NULL; update uses :OLD_ID
    ds.Edit();
    EXPECT_EQ(changes, 2);
    name->SetAsString(QString());
    EXPECT_TRUE(name->IsNull());
    ds.Post();
    EXPECT_TRUE(name->IsNull());
    EXPECT_EQ(count(QStringLiteral("ID=101")), 1);
    EXPECT_EQ(count(QStringLiteral("ID=101 AND NAME1 IS NULL")), 1);

    ds.Delete();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(count(QStringLiteral("ID=101")), 0);
    // Only the fetched rows count, so the rest is read first. The new row is gone again and the
    // four of the schema remain.
    ds.FetchAll();
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DataSetTest, PostInBrowseStateDoesNothingAndPreparePostRunsFirst)
{
    makeObjektDataSet(ds);
    int prepared = 0;
    // The handler runs before anything is written. Cancelling inside it returns the dataset to
    // browse state, so the post that called it finds nothing to write and the name is Maier again.
    ds.OnPreparePost = [&](TQXDataSet *d) {
        ++prepared;
        d->Cancel(); // leaves edit state: the post then does nothing
    };
    ds.Open();
    EXPECT_NO_THROW(ds.Post());
    EXPECT_EQ(prepared, 0);
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("X"));
    ds.Post();
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Maier"));
    // A field accepts values only while its record is being edited or inserted.
    EXPECT_THROW(ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Y")), EQXDatabaseError);
}

// A post error handler that answers abort drops the error, but the record
// stays in editing: nothing may move on as if it had been saved.
TEST_F(DataSetTest, AnAbortedPostStopsMovingClosingAndCommitting)
{
    makeObjektDataSet(ds);
    ds.OnPostError = [](TQXDataSet *, const EQXDatabaseError &, TDataAction &action) { action = daAbort; };
    ds.Open(); // 1001 Maier
    ds.Edit();
    ds.FieldByName(QStringLiteral("NUMMER"))->SetAsString(QStringLiteral("1002")); // duplicate
    // Next posts the edit first. The post fails on the unique number, and although the handler
    // swallowed the error, the move must not happen.
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.State(), dsEdit);
    // Huber is on another row, so the search would have to leave the record. It has to post first,
    // fails at that, and answers false without moving.
    EXPECT_FALSE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("Huber"), 0));
    EXPECT_EQ(ds.RecNo(), 0);

    // Commit throws even though the handler asked for a quiet abort: a caller that heard nothing
    // would take the edit for saved. The transaction and the dataset stay open.
    EXPECT_THROW(tr.Commit(), EQXDatabaseError);
    EXPECT_TRUE(tr.Active());
    EXPECT_TRUE(ds.Active());

    ds.Close(); // the edit is cancelled and the dataset stays open
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NUMMER"))->AsString(), QStringLiteral("1001"));
    ds.Next();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Huber"));
}

TEST_F(DataSetTest, LocateChecksTheCurrentRowFirstAndThenSearches)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, NUMMER, NAME1, KUNDE FROM OBJEKT ORDER BY ID"));
    ds.Open();
    ds.Next();
    ds.Next(); // NUMMER 1234
    ASSERT_EQ(ds.RecNo(), 2);
    // Three rows are fetched at this point; the first case compares against this number.
    const int fetched = ds.RecordCount();
    struct Case
    {
        const char *fields;
        QVariant key;
        TLocateOptions options;
        bool found;
        int row;
    };
    // The cases build on each other: every search starts from the row the one before left, and a
    // failed search stays there. The fourth case moves from row 2 to row 1, which is why the next
    // one, failing on the case of the letters, expects row 1 too. Reordering them changes the
    // expected rows.
    const Case cases[] = {
        {"NUMMER", QStringLiteral("1234"), 0, true, 2},          // current row, no move
        {"NUMMER", QStringLiteral("12"), loPartialKey, true, 2}, // 1234 begins with 12
        {"NUMMER", QStringLiteral("23"), loPartialKey, false, 2},
        {"NAME1", QStringLiteral("hu"), loPartialKey | loCaseInsensitive, true, 1},
        {"NAME1", QStringLiteral("hu"), loPartialKey, false, 1},
        {"NAME1", QStringLiteral("HUBER"), loCaseInsensitive, true, 1},
        {"NAME1", QVariant(), 0, false, 1},       // NULL key never matches
        {"ID", 4, 0, true, 3},                    // NULL NAME1 row found by ID
        {"ID", QStringLiteral("x"), 0, false, 3}, // no conversion, no match
        {"NUMMER;KUNDE", QVariantList{QStringLiteral("1001"), QStringLiteral("K1")}, 0, true, 0},
        {"NUMMER;KUNDE", QVariantList{QStringLiteral("1234"), QVariant()}, 0, false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ds.Locate(QString::fromLatin1(c.fields), c.key, c.options), c.found)
            << c.fields << " " << qPrintable(c.key.toString());
        EXPECT_EQ(ds.RecNo(), c.row) << c.fields << " " << qPrintable(c.key.toString());
        // Only the first case must leave the fetch count alone, since its key matches the current
        // row. Later cases may read further rows.
        if (&c == &cases[0]) {
            EXPECT_EQ(ds.RecordCount(), fetched); // neither moved nor fetched
        }
    }
}

TEST_F(DataSetTest, LocateTriesTheRecordBeingEditedWithoutPostingIt)
{
    makeObjektDataSet(ds);
    ds.Open(); // 1001 Maier
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Neu"));
    // The match is made against the value being typed, Neu, not against the stored Maier. No move
    // is needed, so the edit stays open and the table does not know the name yet.
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("neu"), loCaseInsensitive));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(count(QStringLiteral("NAME1='Neu'")), 0);

    // "99x" is no number: it does not match the key 99, so the search runs,
    // posting the edit first, and finds nothing either
    ds.FieldByName(QStringLiteral("NUMMER"))->SetAsString(QStringLiteral("99x"));
    EXPECT_FALSE(ds.Locate(QStringLiteral("NUMMER"), 99, loPartialKey));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(count(QStringLiteral("NUMMER='99x' AND NAME1='Neu'")), 1);
    // A number as key matches a text column when the text reads as that number.
    EXPECT_TRUE(ds.Locate(QStringLiteral("NUMMER"), 1234, 0));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Moser"));

    ds.Insert();
    ds.FieldByName(QStringLiteral("NUMMER"))->SetAsString(QStringLiteral("5000"));
    EXPECT_TRUE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("5000"), 0)); // the new record itself
    EXPECT_EQ(ds.State(), dsInsert);
}

TEST_F(DataSetTest, LocateIndexFindsTheFirstRowInDatasetOrderAndFollowsChanges)
{
    // Replaces only the select statement of the helper, so the rows come as ID 4, 3, 2, 1, and
    // dataset order differs from the order of the names.
    makeObjektDataSet(ds);
    ds.SetSelectSQL(
        QStringLiteral("SELECT ID, NUMMER, NAME1, KUNDE, HNR, KENN FROM OBJEKT ORDER BY ID DESC"));
    ds.Open();
    ds.Last(); // ID 1, Maier
    // Moser also begins with m and comes earlier in the dataset, but the current row is tried
    // first and wins.
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("m"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(),
              QStringLiteral("Maier")); // current row matched
    // Now the current row has no name and cannot match, so the search runs over all rows. It must
    // return Moser, the first in dataset order, not Maier, the first by alphabet.
    ds.First();
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("m"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(),
              QStringLiteral("Moser")); // first in dataset order
    // The search index exists by now, and this edit changes one of its keys. After the post m has
    // to lead to Maier and au to the renamed row; an index left as it was would still point at
    // Moser.
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Auer"));
    ds.Post();
    ds.First();
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("M"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Maier"));
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("au"), loCaseInsensitive | loPartialKey));
    EXPECT_FALSE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("Zz"), loCaseInsensitive | loPartialKey));
}

// The index a search needs, built ahead of the first key: every row read,
// the index built once per field and case, the searches as without it.
TEST_F(DataSetTest, PrepareLocateBuildsTheSearchIndexOnceAheadOfTheSearch)
{
    makeObjektDataSet(ds); // 1001, 1002, 1234, 2000
    ds.SetLoadToMem(false);
    ds.Open();
    ASSERT_FALSE(ds.AllFetched());
    // True means that an index was built by this call, and building it reads all the remaining
    // rows.
    EXPECT_TRUE(ds.PrepareLocate(QStringLiteral("NAME1"), loCaseInsensitive | loPartialKey));
    EXPECT_TRUE(ds.AllFetched());
    // Partial search is not part of what tells indexes apart: field and case handling decide. The
    // case-sensitive search on the next line therefore needs an index of its own.
    EXPECT_FALSE(ds.PrepareLocate(QStringLiteral("NAME1"), loCaseInsensitive)); // the same index
    EXPECT_TRUE(ds.PrepareLocate(QStringLiteral("NAME1"), 0));
    EXPECT_TRUE(ds.PrepareLocate(QStringLiteral("NUMMER"), 0));
    EXPECT_FALSE(ds.PrepareLocate(QStringLiteral("ID"), 0)); // searched row by row
    EXPECT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("mo"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Moser"));
    EXPECT_TRUE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("2000"), 0));
    EXPECT_EQ(ds.RecNo(), 3);
    // Without loCaseInsensitive the lower-case key must not match Moser, even though the
    // case-insensitive index on the same field exists as well.
    EXPECT_FALSE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("moser"), 0));
}

// A row the database no longer has leaves the fetched rows without a
// statement: the dataset keeps its record, the indexes their keys.
TEST_F(DataSetTest, CacheDeleteTakesOutARowAndKeepsTheRecordAndTheIndexes)
{
    makeObjektDataSet(ds); // 1001, 1002, 1234, 2000
    // With the delete statement emptied, the removal cannot go through the database.
    ds.SetDeleteSQL(QString());
    ds.Open();
    int removed = -1;
    // Records the row number announced by the signal, which is the position the row had before it
    // left.
    QObject::connect(&ds, &TQXDataSet::rowRemoved, [&](int row) { removed = row; });
    ASSERT_TRUE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("1234"), 0)); // builds the index
    // Builds an index on the second field too and puts the dataset on row 1, number 1002.
    ASSERT_TRUE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("hu"), loCaseInsensitive | loPartialKey));

    // A row before the current one.
    EXPECT_TRUE(ds.CacheDelete(QStringLiteral("NUMMER"), QStringLiteral("1001")));
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(ds.RecordCount(), 3);
    // The record stays the same while its number falls from 1 to 0, because the row before it has
    // gone.
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NUMMER"))->AsString(), QStringLiteral("1002"));
    EXPECT_FALSE(ds.CacheDelete(QStringLiteral("NUMMER"), QStringLiteral("1001")));
    // Every row behind the removed one has moved up by one. The index on NUMMER was built with the
    // old positions, so it must have been shifted along with them.
    for (const auto &[number, row] : QList<std::pair<QString, int>>{{"1234", 1}, {"2000", 2}, {"1002", 0}}) {
        EXPECT_TRUE(ds.Locate(QStringLiteral("NUMMER"), number, 0)) << qPrintable(number);
        EXPECT_EQ(ds.RecNo(), row) << qPrintable(number);
    }
    // The removed row's keys must be gone from both indexes, or a search would land on a row that
    // no longer belongs to them.
    EXPECT_FALSE(ds.Locate(QStringLiteral("NAME1"), QStringLiteral("ma"), loCaseInsensitive | loPartialKey));
    EXPECT_FALSE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("1001"), 0));

    // The current row: the dataset stands on the next one.
    ds.First();
    EXPECT_TRUE(ds.CacheDelete(QStringLiteral("NUMMER"), QStringLiteral("1002")));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NUMMER"))->AsString(), QStringLiteral("1234"));
    EXPECT_TRUE(ds.Locate(QStringLiteral("NUMMER"), QStringLiteral("2000"), 0));
    // With 1001 and 1002 both taken out, 1234 is row 0 and 2000 is row 1.
    EXPECT_EQ(ds.RecNo(), 1);
    // Nothing was deleted in the database.
    EXPECT_EQ(count(QStringLiteral("NUMMER IN ('1001', '1002')")), 2);
}

TEST_F(DataSetTest, OpenErrorActions)
{
    ds.SetSelectSQL(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
    EXPECT_THROW(ds.Open(), EQXDatabaseError); // no handler

    int calls = 0;
    // The action comes in as daFail, so a handler that does nothing lets the error through. The
    // SQL code -204 reports the unknown table.
    ds.OnOpenError = [&](TQXDataSet *, const EQXDatabaseError &e, TDataAction &action) {
        ++calls;
        EXPECT_EQ(action, daFail);
        EXPECT_EQ(e.sqlCode(), -204);
        action = daAbort;
    };
    EXPECT_NO_THROW(ds.Open());
    EXPECT_FALSE(ds.Active());

    // The handler repairs the statement before asking for a retry. The second attempt has to use
    // the new text, and since it succeeds the handler is called only once more.
    ds.OnOpenError = [&](TQXDataSet *d, const EQXDatabaseError &, TDataAction &action) {
        ++calls;
        d->SetSelectSQL(QStringLiteral("SELECT NUMMER FROM OBJEKT"));
        action = daRetry;
    };
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(calls, 2);

    ds.Close();
    ds.SetSelectSQL(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
    // Leaves the action untouched: the handler is called, and the exception still reaches the
    // caller.
    ds.OnOpenError = [&](TQXDataSet *, const EQXDatabaseError &, TDataAction &) { ++calls; };
    EXPECT_THROW(ds.Open(), EQXDatabaseError);
    EXPECT_EQ(calls, 3);
}

TEST_F(DataSetTest, CanCloseFalseKeepsTheDatasetOpen)
{
    ds.SetSelectSQL(QStringLiteral("SELECT NUMMER FROM OBJEKT"));
    bool allow = false;
    // Captures `allow` by reference, so the same handler refuses the first close and permits the
    // second. A refused close raises no error; the caller has to look at Active.
    ds.OnCanClose = [&](TQXDataSet *, bool &canClose) { canClose = allow; };
    ds.Open();
    ds.Close();
    EXPECT_TRUE(ds.Active());
    allow = true;
    ds.Close();
    EXPECT_FALSE(ds.Active());
}

TEST_F(DataSetTest, FullEndsCloseTheDatasetsARetainingCommitKeepsThem)
{
    makeObjektDataSet(ds);
    ds.Open();
    tr.CommitRetaining();
    EXPECT_TRUE(ds.Active());
    // Moving on fetches the next row, which shows that the open cursor still works after the
    // retaining commit.
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 1);
    tr.Commit();
    EXPECT_FALSE(ds.Active());
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Neu"));
    tr.Rollback(); // the edit is dropped with the transaction
    EXPECT_FALSE(ds.Active());
    // The rollback ended the transaction, so this count starts a new one, and the dataset opened
    // below joins it.
    EXPECT_EQ(count(QStringLiteral("NAME1='Neu'")), 0);
    ds.Open();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Neu"));
    tr.Commit(); // the edit is posted and committed
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(count(QStringLiteral("NAME1='Neu'")), 1);
}

// A commit the server refuses (here a commit trigger) has not happened: the
// transaction and its datasets stay as they were.
TEST_F(DataSetTest, ARefusedCommitLeavesTheDatasetsOpen)
{
    TQXQuery ddl;
    ddl.SetDatabase(&db);
    ddl.SetOptions(TQXQuery::qoStartTransaction);
    // Each statement is committed by itself, because the trigger refers to the exception, which
    // has to exist by then. The trigger refuses a commit only when the transaction has set REFUSE
    // to 1.
    for (const char *sql :
         {"CREATE EXCEPTION E_NEIN 'Commit abgelehnt'",
          "CREATE TRIGGER T_COMMIT ON TRANSACTION COMMIT AS BEGIN "
          "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSE') = '1') THEN EXCEPTION E_NEIN; END"}) {
        ddl.SetSQL(QString::fromLatin1(sql));
        ddl.ExecQuery();
        tr.Commit();
    }
    makeObjektDataSet(ds);
    ds.Open();
    ds.Next();
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Neu"));
    TQXQuery refuse;
    refuse.SetDatabase(&db);
    // The context variable belongs to the current transaction alone. It makes just this commit
    // fail, and transactions started later are not affected.
    refuse.SetSQL(
        QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE', '1') FROM RDB$DATABASE"));
    refuse.ExecQuery();
    try {
        tr.Commit();
        FAIL();
    } catch (const EQXDatabaseError &e) {
        // The error carries the server's own text and also names the operation that failed.
        EXPECT_TRUE(e.serverText().contains(QStringLiteral("Commit abgelehnt")));
        EXPECT_EQ(e.operation(), QStringLiteral("Commit"));
    }
    EXPECT_TRUE(tr.Active());
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), dsBrowse); // the edit was posted before the commit
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Neu"));
    // The trigger fires on commits only, so a rollback still goes through. It takes back the edit
    // that was posted before the refused commit.
    tr.Rollback();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(count(QStringLiteral("NAME1='Neu'")), 0);
}

TEST_F(DataSetTest, CalculatedFieldsAreFilledForEveryRow)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, HNR, NAME1 FROM OBJEKT ORDER BY ID"));
    ds.SetUpdateSQL(QStringLiteral("UPDATE OBJEKT SET HNR=:HNR WHERE ID=:OLD_ID"));
    new TQXIntegerField(&ds, QStringLiteral("ID"));
    auto *hnr = new TQXIntegerField(&ds, QStringLiteral("HNR"), ftSmallint);
    auto *name = new TQXStringField(&ds, QStringLiteral("NAME1"), 40);
    // No column of the select has this name. As a calculated field it gets its value only from
    // OnCalcFields.
    auto *calc = new TQXStringField(&ds, QStringLiteral("Hausnr"), 6);
    calc->SetFieldKind(fkCalculated);
    // Runs while the dataset may be in browse state, where setting an ordinary field throws;
    // calculated fields can be set from within this handler.
    ds.OnCalcFields = [&](TQXDataSet *) {
        calc->SetAsString(hnr->AsString() + QStringLiteral("/") + name->AsString());
    };
    ds.Open();
    // 5/Maier has seven characters and the field holds six, so the last one is cut. Other text
    // fields refuse a text that is too long.
    EXPECT_EQ(calc->AsString(), QStringLiteral("5/Maie")); // a display value: cut to the size
    ds.Next();
    // The house number of this row is null and reads as an empty text, so nothing stands before
    // the slash.
    EXPECT_EQ(calc->AsString(), QStringLiteral("/Huber"));
    ds.Edit();
    hnr->SetAsInteger(7);
    ds.Post();
    // Posting the new number calculates the field again without leaving the row: 7/Huber, cut to
    // six characters.
    EXPECT_EQ(calc->AsString(), QStringLiteral("7/Hube"));
}

TEST_F(DataSetTest, SortRestoresTheCursorOnEveryPathAndKeepsTheCurrentRow)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, NAME1 FROM OBJEKT ORDER BY ID"));
    ds.Open();
    ds.Next();                  // Huber
    int shown = 0, waiting = 0; // the program's hourglass: shown how often, and is it still on
    // Installs counting callbacks in place of the program's own and keeps the previous set, which
    // has to be put back at the end because it is shared by the whole process.
    const QXUserFeedback previous = setUserFeedback({[&] {
                                                         ++shown;
                                                         ++waiting;
                                                     },
                                                     [&] { --waiting; },
                                                     {}});
    // False stands for descending, which gives Moser, Maier, Huber and then the row without a
    // name.
    ds.DoSort({QStringLiteral("NAME1")}, {false});
    EXPECT_GT(shown, 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Huber"));
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Moser"));
    ds.Last();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("NAME1"))->IsNull()); // NULL sorts lowest
    // A sort over an unknown field throws, and the hourglass must be switched off on this way out
    // as well.
    EXPECT_THROW(ds.DoSort({QStringLiteral("NOPE")}, {true}), EQXDatabaseError);
    EXPECT_EQ(waiting, 0);
    setUserFeedback(previous);
}

// The inherited `ds` becomes the master and `detail` hangs on it through `source`. The detail's
// :Nummer is filled from the master's field NUMMER, so names are matched without regard to case.
class MasterDetailTest : public DataSetTest
{
protected:
    void SetUp() override
    {
        DataSetTest::SetUp();
        ds.SetSelectSQL(QStringLiteral("SELECT ID, NUMMER FROM OBJEKT ORDER BY NUMMER"));
        source.SetDataSet(&ds);
        detail.SetDatabase(&db);
        detail.SetTransaction(&tr);
        detail.SetSelectSQL(
            QStringLiteral("SELECT ID, OBJEKT, WGSNR FROM PARTEI WHERE OBJEKT=:Nummer ORDER BY ID"));
        detail.SetInsertSQL(
            QStringLiteral("INSERT INTO PARTEI (ID, OBJEKT, WGSNR) VALUES (:ID, :OBJEKT, :WGSNR)"));
        detail.SetDataSource(&source);
    }
    TQXDataSource source;
    TQXDataSet detail;
};

TEST_F(MasterDetailTest, DetailFollowsTheMasterRow)
{
    ds.Open();
    detail.Open();
    // The detail fetches row by row like any dataset, so both parties of 1001 must be read before
    // they can be counted.
    detail.FetchAll();
    EXPECT_EQ(detail.RecordCount(), 2);
    ds.Next(); // 1002
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("OBJEKT"))->AsString(), QStringLiteral("1002"));
    ds.Close();
    EXPECT_FALSE(detail.Active());
}

// One rule for every statement of a detail: a field of the master's current
// row wins over a parameter of the same name; without an open master the
// parameter counts.
TEST_F(MasterDetailTest, AMasterFieldWinsOverAParameterOfTheSameNameInEveryStatement)
{
    detail.SetInsertSQL(
        QStringLiteral("INSERT INTO PARTEI (ID, OBJEKT, WGSNR) VALUES (:ID, :NUMMER, :WGSNR)"));
    // No party belongs to 2000. If the parameter won over the master's field, the detail would
    // open empty, and the new row would be stored under 2000.
    detail.ParamByName(QStringLiteral("NUMMER")).SetAsString(QStringLiteral("2000"));
    ds.Open();
    ds.Next(); // 1002
    detail.Open();
    EXPECT_EQ(detail.RecordCount(), 1);
    // OBJEKT is left unset although the column does not allow null: the insert statement takes it
    // from the master as :NUMMER.
    detail.Append();
    detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(77);
    detail.FieldByName(QStringLiteral("WGSNR"))->SetAsString(QStringLiteral("9"));
    detail.Post();
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetSQL(QStringLiteral("SELECT OBJEKT FROM PARTEI WHERE ID=77"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsString(), QStringLiteral("1002"));
    q.Close();

    // Without an open master the parameter is used, and 1001 has two parties.
    ds.Close();
    detail.ParamByName(QStringLiteral("NUMMER")).SetAsString(QStringLiteral("1001"));
    detail.Open();
    detail.FetchAll();
    EXPECT_EQ(detail.RecordCount(), 2);
}

TEST_F(MasterDetailTest, WaitEndMasterScrollReopensOnceTheMasterRests)
{
    detail.SetWaitEndMasterScroll(true);
    ds.Open();
    detail.Open();
    int opens = 0;
    // Set only after the first open, so it counts just the reopenings caused by the master.
    detail.AfterOpen = [&](TQXDataSet *) { ++opens; };
    // The rows passed are 1002, 1234 and again 1002. The detail must not reopen during these
    // calls, only later from the event loop.
    ds.Next();
    ds.Next();
    ds.Prior(); // 1002
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opens > 0; }, 5000));
    // Gives a surplus second reopening time to show itself before the count is compared with one.
    QTest::qWait(400);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("OBJEKT"))->AsString(), QStringLiteral("1002"));
}

TEST_F(MasterDetailTest, AFailingDelayedReopenIsReported)
{
    detail.SetWaitEndMasterScroll(true);
    ds.Open();
    detail.Open();
    // The first open has already succeeded; the handler makes only the delayed one fail. That one
    // runs from the event loop, where no caller could catch the exception, so it has to go to the
    // feedback callback.
    detail.AfterOpen = [](TQXDataSet *d) { throw EQXDatabaseError::library(d, QStringLiteral("kaputt")); };
    QStringList reported; // what the program's error display would show
    const QXUserFeedback previous =
        setUserFeedback({{}, {}, [&](const std::exception &e) { reported << QString::fromUtf8(e.what()); }});
    ds.Next();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }, 5000));
    setUserFeedback(previous);
    EXPECT_TRUE(reported.join(u' ').contains(QStringLiteral("kaputt")));
    EXPECT_FALSE(detail.Active());
}

TEST_F(MasterDetailTest, ClosingADetailInInsertStatePostsTheRowFirst)
{
    ds.Open();
    detail.Open();
    detail.Insert();
    detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(77);
    detail.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1001"));
    detail.FieldByName(QStringLiteral("WGSNR"))->SetAsString(QStringLiteral("9"));
    // The failing case further down relies on this row: once ID 77 is written, using it again
    // breaks the primary key.
    ds.Next(); // the master moves: the detail closes and reopens
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM PARTEI WHERE ID=77"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);

    // the detail posts before the master moves: a failing post stops the move
    // and keeps the new row
    ds.First();
    detail.Insert();
    detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(77); // duplicate key
    detail.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1001"));
    EXPECT_THROW(ds.Next(), EQXDatabaseError);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(detail.State(), dsInsert);
    // The refused row is still being inserted with its other values, so correcting the key is
    // enough for the next move to post it.
    detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(78);
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 1);
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    q.Close();
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM PARTEI WHERE ID=78"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);

    // a failing post is cancelled and stops the close
    detail.Insert();
    detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(77); // duplicate key
    detail.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1002"));
    // Close differs here from a move of the master: the failed row is given up and the detail
    // returns to browse state, but it stays open and the error is thrown.
    EXPECT_THROW(detail.Close(), EQXDatabaseError);
    EXPECT_TRUE(detail.Active());
    EXPECT_EQ(detail.State(), dsBrowse);
}

// A detail whose post error handler answers abort keeps the master where it
// is; once the master moves or closes all the same, the detail follows it and
// never shows the rows of the previous master.
TEST_F(MasterDetailTest, AnAbortedDetailPostNeverLeavesThePreviousMastersRows)
{
    ds.SetDeleteSQL(QStringLiteral("DELETE FROM OBJEKT WHERE ID=:OLD_ID"));
    int aborts = 0;
    // Counts the refusals and answers each with abort, so no exception reaches the caller and the
    // tests below have to look at the positions instead.
    detail.OnPostError = [&](TQXDataSet *, const EQXDatabaseError &, TDataAction &action) {
        ++aborts;
        action = daAbort;
    };
    auto insertDuplicate = [&] {
        detail.Insert();
        detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(10); // duplicate key
        detail.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1001"));
    };
    ds.Open(); // 1001
    detail.Open();
    insertDuplicate();
    ds.Next();
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(ds.RecNo(), 0); // the detail said no: the master stays
    EXPECT_EQ(detail.State(), dsInsert);

    // Last has to ask the detail just as Next does, and is refused in the same way.
    ds.Last(); // 2000 has no parties, 1234 neither
    EXPECT_EQ(ds.RecNo(), 0);
    detail.Cancel();
    ds.Next(); // 1002
    detail.Edit();
    detail.FieldByName(QStringLiteral("ID"))->SetAsInteger(10); // duplicate key
    ds.Close(); // the master closes regardless of the detail's answer
    EXPECT_FALSE(detail.Active());

    ds.Open();
    detail.Open();
    insertDuplicate();
    // The waiting detail row cannot be posted, so the delete of the master row must not run
    // either.
    ds.Delete(); // asks first: nothing is deleted
    EXPECT_EQ(count(QStringLiteral("NUMMER='1001'")), 1);
    detail.Cancel();
    ds.Next();
    ASSERT_EQ(ds.FieldByName(QStringLiteral("NUMMER"))->AsString(), QStringLiteral("1002"));
    // One row, belonging to 1002: neither the parties of 1001 nor the cancelled row may be left
    // over.
    detail.FetchAll();
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("OBJEKT"))->AsString(), QStringLiteral("1002"));
}

TEST_F(MasterDetailTest, DataSourceActiveSwitchesMastersAndOpens)
{
    TQXDataSource detailSource;
    detailSource.SetDataSet(&detail);
    std::vector<bool> changes;
    detailSource.OnActiveChange = [&](TQXDataSource *, bool active) { changes.push_back(active); };
    // Both datasets are still closed here. Switching off the detail's source reaches up to the
    // source of its master.
    detailSource.SetActive(false);
    EXPECT_FALSE(source.Enabled()); // the master source goes off too
    EXPECT_FALSE(detail.Active());
    // Switching on works through the same chain: the master is opened as well, since the detail
    // takes its parameter from the master's row.
    detailSource.SetActive(true);
    EXPECT_TRUE(source.Active());
    EXPECT_TRUE(ds.Active());
    EXPECT_TRUE(detail.Active());
    // One notification for each call, although every call also changes the master's side.
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(DataSetTest, PostReadsTheRowAgainThroughTheRefreshStatement)
{
    // LABEL is always null in the select and computed only in the refresh statement. A filled
    // label after the post can therefore come from nowhere but the second reading.
    ds.SetSelectSQL(QStringLiteral(
        "SELECT ID, OBJEKT, WGSNR, CAST(NULL AS VARCHAR(20)) AS LABEL FROM PARTEI WHERE OBJEKT=:OBJEKT"));
    ds.SetInsertSQL(QStringLiteral("INSERT INTO PARTEI (ID, OBJEKT, WGSNR) VALUES (:ID, :OBJEKT, :WGSNR)"));
    ds.SetRefreshSQL(
        QStringLiteral("SELECT ID, OBJEKT, WGSNR, OBJEKT || '/' || WGSNR AS LABEL FROM PARTEI WHERE ID=:ID"));
    ds.ParamByName(QStringLiteral("OBJEKT")).SetAsString(QStringLiteral("1002"));
    ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(88);
    ds.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1002"));
    ds.FieldByName(QStringLiteral("WGSNR"))->SetAsString(QStringLiteral("7"));
    ds.Post();
    // The one stored party of 1002 is row 0, and the appended row follows it.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("LABEL"))->AsString(), QStringLiteral("1002/7"));
}

// Once the insert is written the post has happened, even when reading the
// row back fails: a second post must not insert it again, a cancel must not
// leave it written behind the dataset's back.
TEST_F(DataSetTest, AFailingRefreshDoesNotUndoTheWrittenPost)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, OBJEKT, WGSNR FROM PARTEI ORDER BY ID"));
    ds.SetInsertSQL(QStringLiteral("INSERT INTO PARTEI (ID, OBJEKT, WGSNR) VALUES (:ID, :OBJEKT, :WGSNR)"));
    // The column NICHT_DA does not exist, so the insert succeeds and only the reading back fails.
    ds.SetRefreshSQL(QStringLiteral("SELECT ID, OBJEKT, WGSNR FROM PARTEI WHERE ID = :ID AND NICHT_DA = 1"));
    ds.Open();
    // Reads everything before counting, because an opened dataset knows only its first row. The
    // later comparison with one row more depends on the full count.
    const int rows = (ds.FetchAll(), ds.RecordCount());
    ds.Append();
    ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(90);
    ds.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1002"));
    EXPECT_THROW(ds.Post(), EQXDatabaseError);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), rows + 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 90);
    // The dataset is back in browse state, so this post must not write the row a second time, and
    // the cancel after it must not take the row out.
    ds.Post();
    ds.Cancel();
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM PARTEI WHERE ID = 90"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

// A field declared wider than its column: the post refuses the text instead
// of storing its first ten characters, and the record stays in editing.
TEST_F(DataSetTest, APostRefusesATextLongerThanTheColumn)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, OBJEKT, WGSNR FROM PARTEI ORDER BY ID"));
    ds.SetInsertSQL(QStringLiteral("INSERT INTO PARTEI (ID, OBJEKT, WGSNR) VALUES (:ID, :OBJEKT, :WGSNR)"));
    new TQXIntegerField(&ds, QStringLiteral("ID"));
    new TQXStringField(&ds, QStringLiteral("OBJEKT"), 10);
    // The field allows 20 characters, the column only 10. Setting the field can therefore succeed
    // with a text that the table cannot hold.
    new TQXStringField(&ds, QStringLiteral("WGSNR"), 20);
    ds.Open();
    ds.Append();
    ds.FieldByName(QStringLiteral("ID"))->SetAsInteger(91);
    ds.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("1002"));
    // Exactly ten characters with the umlaut counted as one, so the text would fit the column as
    // well.
    ds.FieldByName(QStringLiteral("WGSNR"))->SetAsString(QStringLiteral("Tür 123456"));
    // OBJEKT is declared with the width of its column, so here the field itself refuses the eleven
    // characters before any post.
    EXPECT_THROW(ds.FieldByName(QStringLiteral("OBJEKT"))->SetAsString(QStringLiteral("10020000000")),
                 EQXDatabaseError);
    // Eleven characters pass the field's limit of 20, so the check has to happen when the value is
    // handed to the statement's parameter. The message names that parameter.
    ds.FieldByName(QStringLiteral("WGSNR"))->SetAsString(QStringLiteral("Tür 1234567"));
    try {
        ds.Post();
        FAIL();
    } catch (const EQXDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("zu lang für den Parameter WGSNR"))) << e.what();
    }
    EXPECT_EQ(ds.State(), dsInsert);
    ds.Cancel();
    // Confirms that the refused post wrote nothing, not even a shortened row.
    TQXQuery q;
    q.SetDatabase(&db);
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM PARTEI WHERE ID = 91"));
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
}
