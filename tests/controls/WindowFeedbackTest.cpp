/*
 * Checks that messages and wait cursors reach the screen through real Qt widgets. A helper
 * installs the GUI presenter, opens a modal box and presses one of its buttons from a timer; the
 * second test installs the window feedback and watches the override cursor and the error display.
 * Presenter and feedback are global to the program, so each test puts them back before it ends.
 */
#include "controls/WindowFeedback.h"
#include "db/QXUserFeedback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

// Runs the GUI presenter offscreen: inspects the box that opens and presses
// the given button.
static QMessageBox::Icon showAndPress(MsgKind kind, MsgButtons buttons, QMessageBox::StandardButton press,
                                      MsgResult expected, QMessageBox::StandardButtons expectedButtons)
{
    GuiMessagePresenter gui;
    MessagePresenter *previous = setMessagePresenter(&gui);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // showMessage blocks until the box is closed, so the inspection has to be queued beforehand;
    // it runs inside the box's own event loop. If no message box is active the icon stays NoIcon,
    // and the caller's comparison fails.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        icon = box->icon();
        EXPECT_EQ(box->text(), QStringLiteral("Text"));
        EXPECT_EQ(box->windowTitle(), messageTitle(kind));
        EXPECT_EQ(box->standardButtons(), expectedButtons);
        box->button(press)->click();
    });
    EXPECT_EQ(showMessage(kind, QStringLiteral("Text"), buttons), expected);
    // The presenter is a local object, so the global pointer must not outlive this function.
    setMessagePresenter(previous);
    return icon;
}

TEST(GuiMessagePresenter, ShowsTheKindsIconAndButtonsAndReturnsTheChoice)
{
    EXPECT_EQ(showAndPress(MsgKind::Error, MsgButtons::OK, QMessageBox::Ok, MsgResult::OK, QMessageBox::Ok),
              QMessageBox::Critical);
    EXPECT_EQ(showAndPress(MsgKind::Warning, MsgButtons::OKCancel, QMessageBox::Cancel, MsgResult::Cancel,
                           QMessageBox::Ok | QMessageBox::Cancel),
              QMessageBox::Warning);
    EXPECT_EQ(showAndPress(MsgKind::Information, MsgButtons::YesNo, QMessageBox::No, MsgResult::No,
                           QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Information);
    EXPECT_EQ(showAndPress(MsgKind::Confirmation, MsgButtons::YesNoCancel, QMessageBox::Yes, MsgResult::Yes,
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
              QMessageBox::Question);
}

TEST(WindowFeedback, ShowsTheHourglassAndTheDatabaseLayersErrorsInTheWindows)
{
    installWindowFeedback();
    {
        QXWaitCursor outer;
        {
            QXWaitCursor inner;
            ASSERT_NE(QApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // The inner cursor's end must not take away the outer one's hourglass; only the last to go
        // restores the normal cursor.
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        // While it is in scope, the recorder takes the messages, so no box opens and waits for a
        // click.
        MessageRecorder recorder;
        showUnhandledError(std::runtime_error("Lesefehler"));
        ASSERT_EQ(recorder.messages().size(), 1);
        EXPECT_EQ(recorder.messages()[0].kind, MsgKind::Error);
        EXPECT_EQ(recorder.texts(), QStringList{"Lesefehler"});
    }
    // back to the defaults of a program without windows: standard error, no cursor
    setMessagePresenter(nullptr);
    setUserFeedback({});
    {
        QXWaitCursor wait;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}
