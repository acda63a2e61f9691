/*
 * Drives the item model that shows a dataset in a Qt table view, against a real database. The
 * model reaches the dataset through a TQXDataSource, so opening, closing and disabling the source
 * all change what the view sees. Rows arrive as the view asks for them through canFetchMore and
 * fetchMore, and bindSelection ties the view's current index to the dataset's record in both
 * directions. Errors met on these paths are expected as recorded messages, not as exceptions,
 * since it is the view that triggers them.
 */
#include "LayerDatabase.h"

#include "controls/QXDataSetModel.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"
#include "platform/MessageBox.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QTableView>

// The tests create their models as local objects, so a model is destroyed before the source and
// dataset of the fixture that it works on.
class DataSetModelTest : public LayerTest
{
protected:
    void SetUp() override
    {
        // The base class connects the database first; the dataset and the source are then wired to
        // it but left closed.
        LayerTest::SetUp();
        ds.SetDatabase(&db);
        ds.SetTransaction(&tr);
        source.SetDataSet(&ds);
    }
    TQXDataSet ds;
    TQXDataSource source;
};

TEST_F(DataSetModelTest, ShowsVisibleFieldsWithLabelsAndFetchesAsTheViewAsks)
{
    // Produces 1000 rows without a table. Firebird stops a recursion at 1024 levels, so the row
    // count cannot be raised much further this way.
    ds.SetSelectSQL(
        QStringLiteral("WITH RECURSIVE R(N) AS (SELECT CAST(1 AS INTEGER) FROM RDB$DATABASE "
                       "UNION ALL SELECT CAST(N + 1 AS INTEGER) FROM R WHERE N < 1000) "
                       "SELECT N, 'Zeile ' || CAST(N AS VARCHAR(10)) AS TXT, N AS HIDDEN FROM R"));
    // Fields created before Open are the ones the dataset uses, which is how label, width and
    // visibility can be set ahead. HIDDEN stays out of the model: three columns are selected and
    // two are shown.
    new TQXIntegerField(&ds, QStringLiteral("N"));
    auto *txt = new TQXStringField(&ds, QStringLiteral("TXT"), 20);
    txt->SetDisplayLabel(QStringLiteral("Text"));
    txt->SetDisplayWidth(30);
    auto *hidden = new TQXIntegerField(&ds, QStringLiteral("HIDDEN"));
    hidden->SetVisible(false);
    QXDataSetModel model(&source);
    // The tester checks the model's signals and indexes at every change and aborts on the first
    // breach, so fetching and closing are tested beyond the explicit expectations.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    ds.Open();
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("N"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Text"));
    EXPECT_GT(model.headerData(1, Qt::Horizontal, Qt::SizeHintRole).toSize().width(),
              model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize().width());
    // Opening fetches just the first row. The other 999 come through fetchMore, as a scrolling
    // view would ask for them.
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.canFetchMore({}));
    while (model.canFetchMore({}))
        model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.data(model.index(999, 1)).toString(), QStringLiteral("Zeile 1000"));
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DataSetModelTest, CurrentRowFollowsTheSelectionAndTheOtherWayRound)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, NUMMER, NAME1 FROM OBJEKT ORDER BY ID"));
    ds.SetUpdateSQL(QStringLiteral("UPDATE OBJEKT SET NAME1=:NAME1 WHERE ID=:OLD_ID"));
    ds.SetDeleteSQL(QStringLiteral("DELETE FROM OBJEKT WHERE ID=:OLD_ID"));
    // All four rows are loaded at once, so that the row indexes used below exist without any
    // fetching.
    ds.SetLoadToMem(true);
    ds.Open();
    QXDataSetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    view.setModel(&model);
    model.bindSelection(view.selectionModel());
    EXPECT_EQ(view.currentIndex().row(), 0);

    view.setCurrentIndex(model.index(2, 1));
    // RecNo counts from zero, like the model's rows, so both sides can be compared directly.
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Prior();
    EXPECT_EQ(view.currentIndex().row(), 1);

    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME1"))->SetAsString(QStringLiteral("Neu"));
    // The model shows the value from the record being edited, before anything is posted.
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("Neu"));
    ds.Post();
    // Deletes row 1, number 1002. The rows left are 1001, 1234 and 2000, so 1234 moves up to row
    // 1.
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("1234"));

    // A disabled source empties the model although the dataset itself stays open.
    source.SetEnabled(false);
    EXPECT_EQ(model.rowCount(), 0);
}

// Moving the selection posts a pending edit; when that fails the error is
// shown and the selection returns to the row being edited.
TEST_F(DataSetModelTest, AFailingPostOnMovingTheSelectionIsShownAndTheRowStays)
{
    ds.SetSelectSQL(QStringLiteral("SELECT ID, NUMMER FROM OBJEKT ORDER BY ID"));
    ds.SetUpdateSQL(QStringLiteral("UPDATE OBJEKT SET NUMMER=:NUMMER WHERE ID=:OLD_ID"));
    ds.SetLoadToMem(true);
    ds.Open();
    QXDataSetModel model(&source);
    QTableView view;
    view.setModel(&model);
    model.bindSelection(view.selectionModel());
    ds.Edit();
    // The row with ID 2 already has this number, and the column is unique, so the update is
    // refused when the selection moves.
    ds.FieldByName(QStringLiteral("NUMMER"))->SetAsString(QStringLiteral("1002")); // duplicate
    MessageRecorder recorder;
    // The move is started by the view, and an exception must not travel through Qt's signal
    // handling. The model has to catch it and report it.
    EXPECT_NO_THROW(view.setCurrentIndex(model.index(1, 0)));
    ASSERT_EQ(recorder.messages().size(), 1);
    EXPECT_EQ(recorder.messages().first().kind, MsgKind::Error);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(view.currentIndex().row(), 0);
}

// A lost connection or a row the server cannot deliver while the grid
// scrolls: the error is shown, the grid keeps what it has and stops asking.
TEST_F(DataSetModelTest, AFetchErrorWhileScrollingIsShownAndFetchingStops)
{
    // The cast fails from N = 301 on, because 'x' is no integer; the 300 rows before it are good.
    ds.SetSelectSQL(
        QStringLiteral("WITH RECURSIVE R(N) AS (SELECT CAST(1 AS INTEGER) FROM RDB$DATABASE "
                       "UNION ALL SELECT CAST(N + 1 AS INTEGER) FROM R WHERE N < 1000) "
                       "SELECT N, CAST(CASE WHEN N > 300 THEN 'x' ELSE '1' END AS INTEGER) AS V FROM R"));
    ds.Open();
    MessageRecorder recorder;
    QXDataSetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int asked = 0;
    // The limit of 100 keeps the test from running forever if the model went on offering more rows
    // after the error.
    while (model.canFetchMore({}) && ++asked < 100)
        EXPECT_NO_THROW(model.fetchMore({}));
    EXPECT_LT(asked, 100);
    // Exactly one message: the error must not be reported again each time the view asks.
    ASSERT_EQ(recorder.messages().size(), 1);
    EXPECT_EQ(recorder.messages().first().kind, MsgKind::Error);
    EXPECT_EQ(model.rowCount(), 300);
    EXPECT_EQ(model.rowCount(), ds.RecordCount());
    ds.Close();
    ds.Open(); // opened again, the grid asks again
    EXPECT_TRUE(model.canFetchMore({}));
}
