/*
 * Drives the edit controls with simulated keys and mouse clicks in a real, active window and
 * checks focus, selection, displayed text and raised events. The fixture holds three text edits
 * and one float edit as children of one window, and the text edits append their leave events to a
 * shared list. The float edit is checked in two stages, the text while typing and the formatted
 * text after the focus has moved away. The decimal comma in the expected texts comes from the
 * Austrian locale set for each test.
 */
#include "controls/QXEditComponents.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A window with three edits in tab order; the edits record their keyboard
// leave events.
class EditWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default locale applies to the whole process, so TearDown sets it back to C for the
        // tests that follow.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
        auto *layout = new QVBoxLayout(&window);
        for (TQXEdit *edit : {first, &*second, third})
            layout->addWidget(edit);
        layout->addWidget(floatEdit);
        for (TQXEdit *edit : {first, &*second, third}) {
            const QString name = edit == first ? "first" : edit == second ? "second" : "third";
            // Both handlers write to the same list, so a test can also check that the exit comes
            // before the move to the next or previous control.
            edit->OnKeyExit = [this, name](QObject *, bool back) {
                events << name + (back ? " exit back" : " exit");
            };
            edit->OnNextCtrl = [this, name](QObject *) { events << name + " next"; };
            edit->OnPrevCtrl = [this, name](QObject *) { events << name + " prev"; };
        }
        window.show();
        window.activateWindow();
        // Only an active window gives its children the keyboard focus; without this wait the focus
        // checks could fail at random.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Sends the text key by key, so that each character passes the control's key handling, which
    // setText would bypass. The characters must exist in Latin-1.
    void typeInto(QWidget *w, const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(w, c.toLatin1());
    }

    QWidget window;
    // The window owns the edits as their parent. Qt's tab order follows creation, so the order of
    // these members decides where Tab leads.
    TQXEdit *first = new TQXEdit(&window);
    TQXEdit *second = new TQXEdit(&window);
    TQXEdit *third = new TQXEdit(&window);
    TQXFloatEdit *floatEdit = new TQXFloatEdit(&window);
    QStringList events;
};

} // namespace

TEST_F(EditWindow, TabShiftTabAndKeypadEnterLeaveWithTheirDirectionTheMainEnterAndTheMouseDoNot)
{
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_TRUE(third->hasFocus());
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    QTest::keyClick(third, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(third->hasFocus());
    EXPECT_EQ(events, (QStringList{"second exit", "second next", "third exit back", "third prev",
                                   "second exit", "second next"}));
    // Drops the events of the keyboard moves, so the final check covers just the main Enter, the
    // mouse click and clearFocus.
    events.clear();
    QTest::keyClick(third, Qt::Key_Return);
    EXPECT_TRUE(third->hasFocus());
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(first->hasFocus());
    first->clearFocus();
    EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();
}

TEST_F(EditWindow, FirstClickSelectsTheTextSecondPlacesTheCaretAKeyFirstCancels)
{
    first->setText("Hauptstraße");
    second->setText("Gasse");
    third->setFocus();
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, first->height() / 2));
    EXPECT_EQ(first->selectedText(), "Hauptstraße");
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, first->height() / 2));
    EXPECT_FALSE(first->hasSelectedText());

    // Here the focus comes from the program and a key is pressed before the click. That key uses
    // up the select-all, so the click only places the caret.
    second->setFocus(Qt::OtherFocusReason);
    second->deselect();
    QTest::keyClick(second, Qt::Key_End);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, second->height() / 2));
    EXPECT_FALSE(second->hasSelectedText());
}

TEST_F(EditWindow, FloatEditTypingSignCommaRejectsAndDisplayOnLeaving)
{
    struct Case
    {
        int scale;
        TDisplayMode mode;
        QString typed;
        QString whileTyping;
        QString afterLeaving;
    };
    // A second sign key changes the sign wherever it is typed: "12,5-" gives "-12,5", and a
    // following "+" removes it. A leading comma becomes "0,". A second comma, letters and the dot
    // are refused, and with scale 0 the comma too, so "3,4" gives 34. 2147483648 exceeds the
    // 32-bit range, so its last digit is refused. A lone "-" is emptied on leaving.
    const QList<Case> cases{
        {2, dmNumber, "12,5", "12,5", "12,50"},
        {2, dmNumber, "12,5-", "-12,5", "-12,50"},
        {2, dmNumber, "12,5-+", "12,5", "12,50"},
        {2, dmNumber, ",", "0,", "0,00"},
        {2, dmNumber, "1,2,3", "1,23", "1,23"},
        {2, dmNumber, "1a.b2", "12", "12,00"},
        {0, dmNumber, "3,4", "34", "34"},
        {0, dmNumber, "2147483648", "214748364", "214748364"},
        {2, dmThousand, "1234,5", "1234,5", "1234,50"},
        {1, dmPercent, "0,5", "0,5", "0,5 %"},
        {2, dmUserDefined, "3", "3", "3,00 m²"},
        {2, dmNumber, "-", "-", ""},
    };
    for (const Case &c : cases) {
        floatEdit->SetScale(c.scale);
        floatEdit->DisplayMode = c.mode;
        // Set for every case but shown only in the user-defined mode.
        floatEdit->AttachString = " m²";
        floatEdit->setFocus();
        floatEdit->clear();
        typeInto(floatEdit, c.typed);
        EXPECT_EQ(floatEdit->text(), c.whileTyping) << c.typed.toStdString();
        // Moving the focus away triggers the formatting.
        first->setFocus();
        EXPECT_EQ(floatEdit->text(), c.afterLeaving) << c.typed.toStdString();
    }
}

TEST_F(EditWindow, FloatEditValuesScaleAndPaste)
{
    MessageRecorder messages;
    floatEdit->SetScale(9);
    EXPECT_EQ(messages.texts(), QStringList{"Scale between 0 and 8"});
    // The refused scale leaves the previous one, 2, in force.
    EXPECT_EQ(floatEdit->Scale(), 2);

    floatEdit->SetIntegerValue(7);
    EXPECT_EQ(floatEdit->text(), "7,00");
    // The scaled integer is the value times ten to the power of the scale: 7 * 100 = 700.
    EXPECT_EQ(floatEdit->GetScaledInteger(), 700);
    floatEdit->SetValue(0.125);
    EXPECT_EQ(floatEdit->GetScaledInteger(), 12); // ties to the even neighbour
    floatEdit->SetValue(30000000);
    // 30000000 * 100 is 3000000000, beyond the 32-bit range, and the result is then 0.
    EXPECT_EQ(floatEdit->GetScaledInteger(), 0);

    // Never typed in: leaving shows 0 with the decimals.
    TQXFloatEdit fresh(&window);
    // The window is already visible, so a child added later must be shown itself before it can
    // take the focus.
    fresh.show();
    fresh.setFocus();
    first->setFocus();
    EXPECT_EQ(fresh.text(), "0,00");

    // Ten integer digits are shown in scientific notation.
    floatEdit->SetScale(0);
    floatEdit->setFocus();
    floatEdit->clear();
    typeInto(floatEdit, "2147483647");
    EXPECT_EQ(floatEdit->text(), "2147483647");
    first->setFocus();
    EXPECT_TRUE(floatEdit->text().contains('E')) << floatEdit->text().toStdString();

    // Ctrl+V types a control character, which is refused: nothing is pasted.
    QApplication::clipboard()->setText("abc");
    floatEdit->setFocus();
    floatEdit->clear();
    typeInto(floatEdit, "5");
    QTest::keyClick(floatEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(floatEdit->text(), "5");
    EXPECT_DOUBLE_EQ(floatEdit->Value(), 5);
}

TEST_F(EditWindow, FloatEditEnterMovesOnAndOnOkTellsTheDirection)
{
    QList<bool> ok;
    floatEdit->OnOK = [&](QObject *, bool back) { ok << back; };
    floatEdit->setFocus();
    // Unlike in the plain edits, the main Enter leaves the float edit, but without raising OnOK.
    QTest::keyClick(floatEdit, Qt::Key_Return);
    EXPECT_FALSE(floatEdit->hasFocus());
    EXPECT_TRUE(ok.isEmpty());
    floatEdit->setFocus();
    QTest::keyClick(floatEdit, Qt::Key_Backtab, Qt::ShiftModifier);
    floatEdit->setFocus();
    QTest::keyClick(floatEdit, Qt::Key_Tab);
    EXPECT_EQ(ok, (QList<bool>{true, false}));
}
