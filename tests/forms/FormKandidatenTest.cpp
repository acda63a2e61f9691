// The window "Kandidaten" on a generated demo database: the search runs in
// steps while events go on, the list shows, sorts and filters the proposals,
// a double click hands one over, the selected ones are saved as a list.
#include "ConverterControls.h"
#include "QStringPrinter.h"
#include "TestDatabase.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/ConversionList.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "forms/FormKandidaten.h"
#include "forms/FormKonverter.h"
#include "messaging/MessageModul.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drives the proposal window against a demo database that is generated once for the suite and
// whose planted cases give the expected number of proposals. Each test gets a fresh connection,
// module and window; showing the window starts the search, and showAndWait lets the event loop run
// until it is over. The tests then read the results through Shown, which follows the sorting and
// filtering of the grid, and through Candidates, which holds everything found. The size of a
// search step is a static setting: a test that needs to observe a running search lowers it before
// the search starts, and TearDown puts it back.
class FormKandidatenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { database = std::make_unique<TestDatabase>(300); }
    static void TearDownTestSuite() { database.reset(); }

    void SetUp() override
    {
        // The near misses (FALL 'Beinahe') must not be proposed, so they are left out of the
        // expected number. It has to be read before closeSql ends this access to the database.
        planted = database->sql()
                      .value(QStringLiteral("SELECT COUNT(*) FROM DEMO_KANDIDAT WHERE FALL <> 'Beinahe'"))
                      .toInt();
        database->closeSql();
        mm = std::make_unique<TMM>();
        connection = std::make_unique<TDMDBConnect>();
        ASSERT_TRUE(database->open(*connection));
        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
        window = std::make_unique<TFOKandidaten>(module.get());
    }
    // Takes things down in the reverse of their creation: the window uses the module, and the
    // module is closed while the connection still exists.
    void TearDown() override
    {
        window.reset();
        module->close();
        module.reset();
        connection.reset();
        mm.reset();
        // The setting is static and would otherwise carry over into the next test.
        TFOKandidaten::searchStep = 2000;
    }

    // Allows the search ten seconds. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void showAndWait()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Searching(); }, 10000));
    }
    int shownRows() const { return window->GridKandidaten->model()->rowCount(); }

    static inline std::unique_ptr<TestDatabase> database;
    int planted = 0;
    std::unique_ptr<TMM> mm;
    std::unique_ptr<TDMDBConnect> connection;
    std::unique_ptr<TDMObjektAlsTolvane> module;
    std::unique_ptr<TFOKandidaten> window;
    MessageRecorder messages;
};

TEST_F(FormKandidatenTest, SearchesInStepsWhileEventsGoOnAndShowsEveryProposal)
{
    TFOKandidaten::searchStep = 20;
    int turns = 0;
    QTimer other;
    // A timer with interval 0 fires on each turn of the event loop. Only turns during the search
    // are counted, so a search that blocked the loop would leave the count at 0.
    QObject::connect(&other, &QTimer::timeout, [&] { turns += window->Searching() ? 1 : 0; });
    other.start(0);
    showAndWait();
    // The event loop ran between the steps: typing elsewhere goes on.
    EXPECT_GT(turns, 5);
    EXPECT_EQ(window->Candidates().size(), planted);
    EXPECT_EQ(shownRows(), planted);
    EXPECT_TRUE(window->LblStatus->text().startsWith(QStringLiteral("%1 Vorschläge").arg(planted)))
        << window->LblStatus->text().toStdString();
    EXPECT_TRUE(window->BtnSave->isEnabled());

    // Sorted by score, the highest last.
    window->GridKandidaten->sortByColumn(6, Qt::AscendingOrder);
    // Compares neighbours, starting at the second row; equal scores are allowed.
    for (int r = 1; r < shownRows(); ++r)
        EXPECT_LE(window->Shown(r - 1).Score, window->Shown(r).Score);

    // Filtered by reason and by place.
    window->CBGrund->setCurrentIndex(window->CBGrund->findData(QStringLiteral("Wohnung")));
    // Without this an empty list would pass the loop below with nothing checked.
    ASSERT_GT(shownRows(), 0);
    EXPECT_LT(shownRows(), planted);
    for (int r = 0; r < shownRows(); ++r)
        EXPECT_EQ(window->Shown(r).Reason, TCandidateReason::Flat);
    // The first entry lifts the filter by reason, so that the filter by place is tested by itself.
    window->CBGrund->setCurrentIndex(0);
    // Besides the first entry there must be at least two places, or choosing one would filter
    // nothing out.
    ASSERT_GT(window->CBOrt->count(), 2);
    window->CBOrt->setCurrentIndex(1);
    const QString place = window->CBOrt->currentText();
    ASSERT_GT(shownRows(), 0);
    for (int r = 0; r < shownRows(); ++r)
        EXPECT_EQ((window->Shown(r).Plz + u' ' + window->Shown(r).Ort), place);
    EXPECT_TRUE(window->LblStatus->text().contains(QStringLiteral("%1 gezeigt").arg(shownRows())));
}

TEST_F(FormKandidatenTest, ADoubleClickHandsTheProposalOver)
{
    showAndWait();
    QList<TCandidate> taken;
    window->OnTakeOver = [&](const TCandidate &c) { taken << c; };
    QTableView *grid = window->GridKandidaten;
    const QRect cell = grid->visualRect(grid->model()->index(2, 0));
    // A real double click begins with a single one. Both are sent, and exactly one proposal may be
    // handed over in total.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].Quelle, window->Shown(2).Quelle);
    EXPECT_EQ(taken[0].Ziel, window->Shown(2).Ziel);
}

TEST_F(FormKandidatenTest, TheSelectedProposalsAreSavedAsAList)
{
    showAndWait();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("k.csv"));
    // With nothing selected, saving fails with a message and does not even create an empty file.
    EXPECT_FALSE(window->SaveList(file));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Es ist kein Vorschlag ausgewählt.")});
    EXPECT_FALSE(QFile::exists(file));

    QItemSelectionModel *selection = window->GridKandidaten->selectionModel();
    // Rows with a gap between them show that the selection is saved and not a range. Select adds
    // each row to those already chosen.
    for (int r : {1, 3, 4})
        selection->select(window->GridKandidaten->model()->index(r, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(window->SaveList(file));
    // Reads the file back with the program's own list reader, so the test does not depend on the
    // file's exact layout.
    ListReader reader(file, {});
    QStringList read;
    for (ListRow row; reader.next(row);)
        read << row.Quelle + u'>' + row.Ziel + u'>' + row.Tuer;
    QStringList expected;
    for (int r : {1, 3, 4})
        expected << window->Shown(r).Quelle.trimmed() + u'>' + window->Shown(r).Ziel.trimmed() + u'>'
                        + window->Shown(r).Tuer;
    EXPECT_EQ(read, expected);
}

// Hidden while it searches, the window stops; shown again, it searches anew.
TEST_F(FormKandidatenTest, HidingStopsTheSearch)
{
    TFOKandidaten::searchStep = 20;
    window->show();
    // The search is already running when show returns; the small step keeps it from finishing at
    // once.
    ASSERT_TRUE(window->Searching());
    window->hide();
    EXPECT_FALSE(window->Searching());
    EXPECT_EQ(window->LblStatus->text(), QStringLiteral("Die Suche wurde abgebrochen."));
    showAndWait();
    // The full number shows that the second search started from the beginning and did not add to
    // the results of the first.
    EXPECT_EQ(window->Candidates().size(), planted);
}

// From the converter window: the tool button opens the window, typing in
// the entry goes on while it searches, a double click fills the entry.
TEST_F(FormKandidatenTest, TheConverterWindowOpensItAndTakesAProposal)
{
    // The converter opens a candidates window of its own, so the fixture's is not needed here.
    window.reset();
    TFOKonverter converter;
    const ConverterControls ui(&converter);
    converter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&converter));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !converter.ListsLoading(); }, 10000));
    // The button has its place in the tool bar, and the others keep theirs.
    converter.resize(650, converter.height());
    QApplication::processEvents();
    for (QToolButton *button : {ui.TBCandidates, ui.SPHelp, ui.TBClose})
        EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
    // Has to be set before the click, which starts the search.
    TFOKandidaten::searchStep = 20;
    QTest::mouseClick(ui.TBCandidates, Qt::LeftButton);
    TFOKandidaten *candidates = converter.Candidates();
    ASSERT_TRUE(candidates);
    ASSERT_TRUE(candidates->Searching());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(candidates));
    converter.activateWindow();
    ui.EDStiege->setFocus();
    QTest::keyClicks(ui.EDStiege, QStringLiteral("3B"));
    // Typing proves something only if the search was still running at its end.
    EXPECT_TRUE(candidates->Searching());
    EXPECT_EQ(ui.EDStiege->text(), QStringLiteral("3B"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !candidates->Searching(); }, 10000));
    ASSERT_EQ(candidates->Candidates().size(), planted);

    // Finds the first shown row that has a door, or has none, as asked, and passes over refused
    // proposals. Returns -1 if there is no such row.
    const auto row = [&](bool withDoor) {
        for (int r = 0; r < candidates->GridKandidaten->model()->rowCount(); ++r)
            if (candidates->Shown(r).Tuer.isEmpty() != withDoor && !candidates->Shown(r).Refused())
                return r;
        return -1;
    };
    for (bool withDoor : {true, false}) {
        const int r = row(withDoor);
        ASSERT_GE(r, 0);
        // A copy, so the comparisons below do not depend on what the clicks do to the list.
        const TCandidate c = candidates->Shown(r);
        const QRect cell =
            candidates->GridKandidaten->visualRect(candidates->GridKandidaten->model()->index(r, 0));
        QTest::mouseClick(candidates->GridKandidaten->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(candidates->GridKandidaten->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(" / ").toStdString();
        EXPECT_EQ(ui.EDVonObj->Text(), c.Quelle);
        EXPECT_EQ(ui.EDZielObjekt->Text(), c.Ziel);
        // A proposal with a door fills door, staircase and floor exactly as proposed.
        if (withDoor)
            EXPECT_EQ(QStringList({ui.EDTuer->text(), ui.EDStiege->text(), ui.EDGeschoss->text()}),
                      QStringList({c.Tuer, c.Stiege, c.Geschoss}));
        else
            EXPECT_FALSE(ui.EDTuer->text().isEmpty()); // from the source's address
    }
    // Closes the converter's own module while the fixture's connection is still there; TearDown
    // removes that only after the converter is gone.
    converter.Module()->close();
}

} // namespace
