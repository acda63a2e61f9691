/*
 * Drives the lookup edit, the combo box and the plain button box with synthetic key events and
 * checks what a user would see: text, selection, background colour, popup and focus. The fixture
 * fills a test database, opens a data set on it and binds two lookup edits to one data source, so
 * a hit in one edit moves the record and the other edit must show it. Leaving a control is where
 * restoring, inserting and writing take place, so those tests move the focus to a neutral edit or
 * press Tab. The last test needs no database and builds its own window.
 */
#include "TestDatabase.h"

#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "db/QXDataSet.h"
#include "db/QXDataSource.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds this printer by argument-dependent lookup. QString lives in the global
// namespace, so the function has to stay there too; inside the unnamed namespace below it would
// not be found and failures would print raw bytes.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Objects with number and search code, the program's connection on them, and
// a window with a number edit and a name edit over one data source, followed
// by a plain edit.
class LookupTest : public ::testing::Test
{
protected:
    static QStringList objectRows()
    {
        // The tests count on the order by NUMMER, which compares text: A100, A200, B100, B7, C300.
        // B100 comes before B7 because '1' sorts before '7', so typing "b" has to land on B100.
        // ÖLLER is there for the umlaut search.
        return {"INSERT INTO Objekt (ID, NUMMER, SUCHCODE) VALUES (1, 'A100', 'HUBER')",
                "INSERT INTO Objekt (ID, NUMMER, SUCHCODE) VALUES (2, 'A200', 'MAIER')",
                "INSERT INTO Objekt (ID, NUMMER, SUCHCODE) VALUES (3, 'B100', 'ÖLLER')",
                "INSERT INTO Objekt (ID, NUMMER, SUCHCODE) VALUES (4, 'B7', 'GRUBER')",
                "INSERT INTO Objekt (ID, NUMMER, SUCHCODE) VALUES (5, 'C300', 'MOSER')"};
    }

    // The rows go in over the helper's own connection, which is closed before the program's
    // connection opens. A failed ASSERT leaves this method at once, with the pointers below it
    // still null; TearDown runs all the same.
    void SetUp() override
    {
        database = std::make_unique<TestDatabase>();
        database->sql().execute(objectRows());
        database->closeSql();
        connection = std::make_unique<TDMDBConnect>();
        ASSERT_TRUE(database->open(*connection));

        objects = new TQXDataSet(&window);
        objects->SetDatabase(connection->DB);
        objects->SetTransaction(connection->Transaction);
        objects->SetSelectSQL("SELECT ID, NUMMER, SUCHCODE FROM OBJEKT ORDER BY NUMMER");
        // OLD_ID stands for the ID of the record being deleted. The grid's Delete key depends on
        // this statement.
        objects->SetDeleteSQL("DELETE FROM OBJEKT WHERE ID = :OLD_ID");
        objects->SetLoadToMem(true);
        source = new TQXDataSource(&window);
        source->SetDataSet(objects);
        objects->Open();

        auto *layout = new QVBoxLayout(&window);
        number = new TQXLookupEdit(&window);
        number->setObjectName("EDNummer");
        number->LookupField = "NUMMER";
        // Each entry is a field name and a column width in pixels, parted by a semicolon. The name
        // edit gets no entries.
        number->ColumnStrings = QStringList{"NUMMER;80", "SUCHCODE;150"};
        name = new TQXLookupEdit(&window);
        name->setObjectName("EDName");
        name->LookupField = "SUCHCODE";
        // Both edits share one source and track the lookup, which is what makes each follow the
        // record the other one finds.
        for (TQXLookupEdit *edit : {number, name}) {
            edit->SetLookupSource(source);
            edit->TrackLookup = true;
            layout->addWidget(edit);
        }
        after = new TQXEdit(&window);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        // Focus changes take effect only in an active window. Without this wait, the checks on
        // leaving an edit would run before any focus had been given.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Closes the data set while the connection still exists. The pointer is null when SetUp
    // stopped at opening the database.
    void TearDown() override
    {
        if (objects)
            objects->Close();
    }

    // Base is the background behind the text. The tests expect clAqua while the typed text matches
    // no record, and clWhite after a hit or once the edit has been left.
    QColor areaColor(TQXLookupEdit *edit) { return edit->EditControl()->palette().color(QPalette::Base); }
    QString current() { return objects->FieldByName("NUMMER")->AsString(); }

    // Sends a press and a release for each character straight to the widget. Qt's key codes for
    // letters are the upper-case code points, so 'ö' is sent as 0xD6 (Key_Odiaeresis), while the
    // event's text keeps the case as typed. No modifier is set, not even for capitals.
    static void type(QWidget *widget, const QString &text)
    {
        for (QChar c : text) {
            const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &release);
        }
    }
    // Keys have to go to the inner line edit, not to the box around it.
    static void type(TQXComboButtonBox *box, const QString &text) { type(box->EditControl(), text); }

    // The order of these members matters: they are destroyed from the bottom up, so the window,
    // with the controls and data set it owns, goes first, then the connection, and the database
    // last.
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TDMDBConnect> connection;
    MessageRecorder messages;
    QWidget window;
    TQXDataSet *objects = nullptr;
    TQXDataSource *source = nullptr;
    TQXLookupEdit *number = nullptr;
    TQXLookupEdit *name = nullptr;
    TQXEdit *after = nullptr;
};

} // namespace

// Follows one search through both edits. A hit replaces the typed text by the record's own
// spelling and selects what was not typed, so "b" becomes "B100" with "100" selected.
TEST_F(LookupTest, TypingCompletesSelectsTheRestAndMovesTheDataSetTheOtherEditFollows)
{
    number->EditControl()->setFocus();
    type(number, "b");
    EXPECT_EQ(number->Text(), "B100");
    EXPECT_EQ(number->EditControl()->selectedText(), "100");
    EXPECT_EQ(current(), "B100");
    EXPECT_EQ(name->Text(), "ÖLLER");
    // The key replaces the selected "100", so the search is for "B7" and not for "B1007".
    type(number, "7");
    EXPECT_EQ(number->Text(), "B7");
    EXPECT_EQ(name->Text(), "GRUBER");
    EXPECT_EQ(areaColor(number), qxColor(clWhite));

    // A lower-case umlaut finds the upper-case value.
    name->EditControl()->setFocus();
    // With the whole text selected, the umlaut replaces GRUBER instead of being inserted into it.
    name->EditControl()->selectAll();
    type(name, "ö");
    EXPECT_EQ(name->Text(), "ÖLLER");
    EXPECT_EQ(number->Text(), "B100");

    // While the name edit holds a changed text, the number edit's hit does
    // not overwrite it.
    type(name, "x");
    // The x replaced the selected "LLER". Nothing starts with "Öx", so there is no completion and
    // the record stays on B100.
    EXPECT_EQ(name->Text(), "Öx");
    EXPECT_EQ(areaColor(name), qxColor(clAqua));
    objects->First();
    EXPECT_EQ(name->Text(), "Öx");
    EXPECT_EQ(number->Text(), "A100");
}

// Deleting must not complete the text again, or the user could never shorten it: "A" stays "A"
// although A100 begins with it.
TEST_F(LookupTest, BackspaceAndDeleteNeedAnExactMatchAndClearingShowsTheNewColour)
{
    number->EditControl()->setFocus();
    type(number, "a");
    EXPECT_EQ(number->Text(), "A100");
    // Removes only the completed part "100", which is still selected.
    QTest::keyClick(number->EditControl(), Qt::Key_Backspace);
    EXPECT_EQ(number->Text(), "A");
    EXPECT_EQ(areaColor(number), qxColor(clAqua));
    // "A" and "2" make "A2", which is completed to A200 with "00" selected. The Delete below takes
    // away just those two zeros.
    type(number, "2");
    EXPECT_EQ(number->Text(), "A200");
    EXPECT_EQ(areaColor(number), qxColor(clWhite));
    QTest::keyClick(number->EditControl(), Qt::Key_Delete);
    EXPECT_EQ(number->Text(), "A2");
    // Puts the cursor behind "A2", so that two Backspaces empty the edit whatever the position was
    // before.
    number->EditControl()->setCursorPosition(2);
    QTest::keyClick(number->EditControl(), Qt::Key_Backspace);
    QTest::keyClick(number->EditControl(), Qt::Key_Backspace);
    EXPECT_EQ(number->Text(), "");
    EXPECT_EQ(areaColor(number), qxColor(clAqua));
    after->setFocus();
    EXPECT_EQ(number->Text(), ""); // not required: stays empty
    EXPECT_EQ(areaColor(number), qxColor(clWhite));
}

// With MustFind, a text without a record does not survive leaving the edit. The "c" had already
// moved the data set to C300 and "zz" found nothing, so C300 is the value that comes back.
TEST_F(LookupTest, MustFindRestoresTheCurrentRecordOnLeavingByTab)
{
    number->MustFind = true;
    QStringList changed;
    number->OnValueChanged = [&](QObject *) { changed << number->Text(); };
    number->EditControl()->setFocus();
    type(number, "c");
    EXPECT_EQ(number->Text(), "C300");
    type(number, "zz");
    EXPECT_EQ(number->Text(), "Czz");
    EXPECT_EQ(areaColor(number), qxColor(clAqua));
    QTest::keyClick(number->EditControl(), Qt::Key_Tab);
    EXPECT_FALSE(number->EditControl()->hasFocus());
    EXPECT_EQ(number->Text(), "C300");
    EXPECT_EQ(areaColor(number), qxColor(clWhite));
    // Exactly one call, made while the edit still held the rejected text. Neither the typing nor
    // the restoring calls the handler.
    EXPECT_EQ(changed, QStringList{"Czz"});
}

// Takes the popup through its ways of closing: Enter takes over the grid's record, Escape keeps
// the edit's text, and a second click on the button shuts the list.
TEST_F(LookupTest, ArrowOpensTheGridWithItsColumnsEnterPicksEscapeCancelsCtrlArrowDoesNot)
{
    number->EditControl()->setFocus();
    QTest::keyClick(number->EditControl(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_FALSE(number->Popup()->isVisible());
    QTest::keyClick(number->EditControl(), Qt::Key_Down);
    ASSERT_TRUE(number->Popup()->isVisible());
    EXPECT_TRUE(number->DroppedDown());
    TQXLookupGrid *grid = number->Grid();
    QHeaderView *header = grid->horizontalHeader();
    // The header also counts hidden sections. The query delivers three fields and two are listed,
    // so ID has to be hidden.
    EXPECT_EQ(header->count() - header->hiddenSectionCount(), 2);
    // logicalIndex turns the position on screen into the model's column, so these checks test the
    // order in which the columns are shown.
    EXPECT_EQ(grid->columnWidth(header->logicalIndex(0)), 80);
    EXPECT_EQ(grid->model()->headerData(header->logicalIndex(1), Qt::Horizontal).toString(), "SUCHCODE");

    // Type-ahead in the grid, then Enter takes the row.
    QTest::keyClicks(grid, "gru");
    EXPECT_EQ(current(), "A100"); // the grid searches the lookup field
    QTest::keyClicks(grid, "");
    // Two steps down from A100 lead over A200 to B100; the grid moves the data set itself, before
    // anything is picked.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(current(), "B100");
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_FALSE(number->Popup()->isVisible());
    EXPECT_EQ(number->Text(), "B100");
    EXPECT_EQ(name->Text(), "ÖLLER");

    number->EditControl()->setFocus();
    QTest::keyClick(number->EditControl(), Qt::Key_Down);
    ASSERT_TRUE(number->Popup()->isVisible());
    // The keys add up to one search text, "c3", which only C300 begins with.
    QTest::keyClicks(grid, "c3");
    EXPECT_EQ(current(), "C300");
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(number->Popup()->isVisible());
    EXPECT_FALSE(number->DroppedDown());
    // The record had already moved to C300 in the grid, yet after Escape the edit must still show
    // the number picked earlier.
    EXPECT_EQ(number->Text(), "B100");

    // The button opens and, clicked again, closes.
    number->ButtonControl()->click();
    EXPECT_TRUE(number->Popup()->isVisible());
    number->ButtonControl()->click();
    EXPECT_FALSE(number->Popup()->isVisible());
}

// Guards the grid's delete key in three stages: disabled, enabled but declined at the prompt, and
// enabled and confirmed.
TEST_F(LookupTest, DeleteInTheGridDeletesTheRecordOnlyWhenEnabled)
{
    number->EditControl()->setFocus();
    // "a2" is completed to A200, so this is the record the grid stands on and the one looked for
    // at the end.
    type(number, "a2");
    QTest::keyClick(number->EditControl(), Qt::Key_Down);
    ASSERT_TRUE(number->Popup()->isVisible());
    number->SetDeleteEnable(false);
    QTest::keyClick(number->Grid(), Qt::Key_Delete);
    QTest::keyClick(number->Grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(objects->RecordCount(), 5);
    number->SetDeleteEnable(true);
    number->GridOptions = dgConfirmDelete;
    // Only one answer is queued, and the first Delete uses it up. The second gets the recorder's
    // default answer, which has to let the deletion through.
    messages.answer(MsgResult::Cancel);
    QTest::keyClick(number->Grid(), Qt::Key_Delete);
    EXPECT_EQ(objects->RecordCount(), 5);
    QTest::keyClick(number->Grid(), Qt::Key_Delete);
    EXPECT_EQ(objects->RecordCount(), 4) << messages.texts().join('\n').toStdString();
    EXPECT_FALSE(objects->Locate("NUMMER", "A200", 0));
}

TEST_F(LookupTest, ColumnsFromTheLookupFieldWrongDefinitionsAndPlacement)
{
    // Without column entries the control builds one column when it is created.
    auto *created = new TQXLookupEdit(&window);
    created->SetLookupSource(source);
    created->LookupField = "SUCHCODE";
    created->DropDownWidth = 300;
    window.layout()->addWidget(created);
    created->show();
    EXPECT_EQ(created->ColumnStrings, QStringList{"SUCHCODE;300"});
    // Column 2 is SUCHCODE, the third field of the query. It is 25 pixels narrower than the
    // drop-down width of 300.
    EXPECT_EQ(created->Grid()->columnWidth(2), 275);

    // A width that is no number stops the build; entries without ";" are skipped.
    number->ColumnStrings = QStringList{"NUMMER", "SUCHCODE;100", "NUMMER;breit", "ID;20"};
    try {
        number->BuildColumns();
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Wrong Field Definition");
    }
    QHeaderView *header = number->Grid()->horizontalHeader();
    // "NUMMER" is skipped for want of a semicolon, SUCHCODE is built, "breit" throws, and ID is
    // never reached. One visible column remains.
    EXPECT_EQ(header->count() - header->hiddenSectionCount(), 1);

    // galFit: right edges aligned, never past the left screen edge.
    QWidget narrow;
    auto *edit = new TQXLookupEdit(&narrow);
    edit->SetLookupSource(source);
    edit->LookupField = "NUMMER";
    edit->ColumnStrings = QStringList{"NUMMER;100"};
    edit->DropDownWidth = 600;
    // With the window at x = 700 the edit's last pixel is at about 820, so a popup 600 wide starts
    // near 221 and fits on the screen.
    edit->resize(121, edit->height());
    narrow.move(700, 100);
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    edit->EditControl()->setFocus();
    edit->DropDown();
    const QRect popup = edit->Popup()->geometry();
    EXPECT_EQ(popup.width(), 600);
    // QRect::right() is left + width - 1, the last pixel inside, hence the width - 1 on the edit's
    // side as well.
    EXPECT_EQ(popup.right(), edit->mapToGlobal(QPoint(edit->width() - 1, 0)).x());
    edit->CloseUp(false);
    // Now the edit ends near x = 120. Aligned on the right, the popup would begin at about -479,
    // so it has to be pushed to the screen's left edge.
    narrow.move(0, 100);
    edit->DropDown();
    EXPECT_EQ(edit->Popup()->geometry().left(), edit->screen()->geometry().left());
    edit->CloseUp(false);
}

// Height and row count are converted both ways by the row height: 143 / 13 = 11 rows, and 11 * 13
// = 143 pixels.
TEST_F(LookupTest, DropDownSizesFollowTheRowHeight)
{
    number->SetItemHeight(13);
    number->SetDropDownHeight(143);
    EXPECT_EQ(number->DropDownCount(), 11);
    number->SetDropDownCount(11);
    EXPECT_EQ(number->DropDownHeight(), 143);
}

TEST_F(LookupTest, BadInputIsRefusedQuietly)
{
    // A lookup field that does not exist, an edit without source, a closed list.
    number->LookupField = "GIBTESNICHT";
    TQXLookupEdit orphan(&window);
    orphan.show();
    objects->Close();
    // Both edits go through the same steps: type, try to open the list, cancel, leave. The text
    // must stay as typed, and no message may appear.
    for (TQXLookupEdit *edit : {number, &orphan}) {
        // Empties the text first, since the number edit still shows the record it had before the
        // data set was closed.
        edit->Edit.SetText({});
        edit->EditControl()->setFocus();
        type(edit, "a1!");
        EXPECT_EQ(edit->Text(), "a1!");
        QTest::keyClick(edit->EditControl(), Qt::Key_Down);
        QTest::keyClick(edit->EditControl(), Qt::Key_Escape);
        after->setFocus();
    }
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('\n').toStdString();
}

TEST_F(LookupTest, ComboBoxTypingListTypeAheadMustFindAndItemIndexOfText)
{
    // The combo lives on the stack and is declared after the fixture's window, so it is destroyed
    // first and takes itself out of the window's children.
    TQXComboBox combo(&window);
    window.layout()->addWidget(&combo);
    combo.SetItems({"MEISTER", "GESELLE", "LAPTOP", "Gärtner"});
    combo.MustFind = true;
    combo.DeleteEnable = true;
    combo.show();
    combo.EditControl()->setFocus();
    // Case is ignored and the first entry in list order wins: GESELLE at 1, ahead of Gärtner at 3.
    // The "ä" then replaces the selected rest and makes "Gä", which only Gärtner fits.
    type(&combo, "g");
    EXPECT_EQ(combo.Text(), "GESELLE");
    EXPECT_EQ(combo.EditControl()->selectedText(), "ESELLE");
    type(&combo, "ä");
    EXPECT_EQ(combo.Text(), "Gärtner");
    EXPECT_EQ(combo.ItemIndexOfText(), 3);

    QTest::keyClick(combo.EditControl(), Qt::Key_Down);
    ASSERT_TRUE(combo.Popup()->isVisible());
    QTest::keyClicks(combo.List(), "la");
    EXPECT_EQ(combo.List()->SelectedText(), "LAPTOP");
    QStringList deleted;
    combo.OnGridKeyDelete = [&](QObject *, int index, const QString &item) {
        deleted << QString::number(index) + item;
    };
    QTest::keyClick(combo.List(), Qt::Key_Delete);
    // The handler receives the index and text of the entry being deleted; LAPTOP was at 2. The
    // selection then rests on the entry that followed it.
    EXPECT_EQ(deleted, QStringList{"2LAPTOP"});
    EXPECT_EQ(combo.List()->SelectedText(), "Gärtner");
    QTest::keyClick(combo.List(), Qt::Key_Return);
    EXPECT_EQ(combo.Text(), "Gärtner");

    // Setting the text from code needs no matching entry. The index is looked up from the text
    // without regard to case, and is -1 when nothing fits.
    combo.SetText("niemand");
    EXPECT_EQ(combo.ItemIndexOfText(), -1);
    combo.SetText("meister");
    EXPECT_EQ(combo.ItemIndexOfText(), 0);
    combo.SetText("niemand");
    after->setFocus();
    // MustFind goes back to the entry last picked from the list, not to "meister", which was only
    // set from code in between.
    EXPECT_EQ(combo.Text(), "Gärtner");
}

// Follows one record through insert, rename and restore: D4 is inserted, becomes D5 in edit mode,
// and D5 then refills the emptied edit.
TEST_F(LookupTest, AutoInsertEditModeRequiredAndSourceChanges)
{
    objects->SetInsertSQL(
        "INSERT INTO OBJEKT (ID, NUMMER, SUCHCODE) VALUES (GEN_ID(G$ID, 1) + 100, :NUMMER, :SUCHCODE)");
    objects->SetUpdateSQL("UPDATE OBJEKT SET NUMMER = :NUMMER WHERE ID = :OLD_ID");
    QList<QVariant> sourceValues;
    number->OnSourceChange = [&](QObject *, const QVariant &value) { sourceValues << value; };
    QStringList inserted;
    // The typed number is already in the record when this handler runs, and the search code set
    // here is shown by the name edit afterwards.
    number->AfterInsert = [&](TQXDataSet *ds) {
        ds->FieldByName("SUCHCODE")->SetAsString("NEU");
        inserted << ds->FieldByName("NUMMER")->AsString();
    };

    // A new number is inserted on leaving.
    number->AutoInsert = true;
    number->EditControl()->setFocus();
    type(number, "D4");
    EXPECT_EQ(areaColor(number), qxColor(clAqua));
    after->setFocus();
    EXPECT_EQ(inserted, QStringList{"D4"});
    EXPECT_EQ(objects->RecordCount(), 6);
    EXPECT_EQ(current(), "D4");
    EXPECT_EQ(name->Text(), "NEU");
    EXPECT_FALSE(sourceValues.isEmpty());

    // In edit mode typing does not search; leaving writes the current record.
    number->AutoInsert = false;
    number->EditControl()->setFocus();
    number->SetEditMode(true);
    EXPECT_FALSE(number->ButtonControl()->isVisible());
    number->EditControl()->selectAll();
    type(number, "D5");
    EXPECT_EQ(number->Text(), "D5");
    after->setFocus();
    EXPECT_FALSE(number->EditMode());
    EXPECT_TRUE(number->ButtonControl()->isVisible());
    EXPECT_EQ(current(), "D5");
    // Still six records: D4 was renamed by the update statement, not joined by a second new
    // record.
    EXPECT_EQ(objects->RecordCount(), 6);

    // Required: an emptied text takes the current record's value.
    number->Required = true;
    number->EditControl()->setFocus();
    number->EditControl()->selectAll();
    QTest::keyClick(number->EditControl(), Qt::Key_Delete);
    EXPECT_EQ(number->Text(), "");
    after->setFocus();
    EXPECT_EQ(number->Text(), "D5");
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.texts().join('\n').toStdString();
}

// Checks the box on its own: text, completion, enabling, colour, length limit and leaving by Tab.
TEST(BoxTest, TextOptionsEnabledCompletionAndLength)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new TQXButtonBox(&window);
    auto *after = new TQXEdit(&window);
    layout->addWidget(box);
    layout->addWidget(after);
    int changes = 0;
    int clicks = 0;
    QStringList left;
    box->OnChange = [&](QObject *sender) { changes += sender == box; };
    box->OnButtonClick = [&](QObject *) { ++clicks; };
    box->OnNextCtrl() = [&](QObject *) { left << "next"; };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(box->width(), window.contentsRect().width() - 2 * layout->contentsMargins().left());

    box->Edit.SetText("Kamin");
    EXPECT_EQ(box->EditControl()->text(), "Kamin");
    QTest::keyClicks(box->EditControl(), "e");
    EXPECT_EQ(box->Edit.Text(), "Kamine");
    // One change for the text set from code and one for the typed key, so both ways call OnChange.
    EXPECT_EQ(changes, 2);
    // The first argument is the typed part, compared without regard to case. Its three letters
    // stay unselected and "ine" is marked; "Ofen" is no beginning of "Kamine", so that call leaves
    // the selection alone.
    box->SelectCompletion("KAM", "Kamine");
    EXPECT_EQ(box->EditControl()->selectedText(), "ine");
    box->SelectCompletion("Ofen", "Kamine");
    EXPECT_EQ(box->EditControl()->selectedText(), "ine");

    box->ButtonControl()->click();
    EXPECT_EQ(clicks, 1);
    box->SetEnabled(false);
    EXPECT_FALSE(box->EditControl()->isEnabled());
    EXPECT_FALSE(box->ButtonControl()->isEnabled());
    box->SetEnabled(true);

    box->SetColor(clInfoBk);
    EXPECT_EQ(box->EditControl()->palette().color(QPalette::Base), qxColor(clInfoBk));

    // A paste longer than the limit is cut to it, as the edit's own limit does.
    box->Edit.SetMaxLength(5);
    box->Edit.SetText({});
    box->EditControl()->setFocus();
    box->EditControl()->insert("Rauchfang");
    EXPECT_EQ(box->Edit.Text(), "Rauch");
    QTest::keyClick(box->EditControl(), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // Tab calls the handler once, in addition to moving the focus.
    EXPECT_EQ(left, QStringList{"next"});
}
