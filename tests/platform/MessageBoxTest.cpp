#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

TEST(MessageRecorder, KeepsEveryMessageWithKindTitleAndButtons)
{
    MessageRecorder recorder;
    showMessage(MsgKind::Error, QStringLiteral("Türnummer muß angegeben werden"));
    showMessage(MsgKind::Confirmation, QStringLiteral("Speichern?"), MsgButtons::YesNoCancel, QStringLiteral("Tolvane"));

    ASSERT_EQ(recorder.messages().size(), 2);
    const Message &error = recorder.messages()[0];
    EXPECT_EQ(error.kind, MsgKind::Error);
    EXPECT_EQ(error.text, QStringLiteral("Türnummer muß angegeben werden"));
    EXPECT_EQ(error.title, QStringLiteral("Fehler"));
    EXPECT_EQ(error.buttons, MsgButtons::OK);
    const Message &question = recorder.messages()[1];
    EXPECT_EQ(question.kind, MsgKind::Confirmation);
    EXPECT_EQ(question.title, QStringLiteral("Tolvane"));
    EXPECT_EQ(question.buttons, MsgButtons::YesNoCancel);
}

TEST(MessageRecorder, AnswersFromItsScriptThenWithTheDefault)
{
    MessageRecorder recorder;
    recorder.answer(MsgResult::No);
    recorder.answer(MsgResult::Cancel);
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("a"), MsgButtons::YesNoCancel), MsgResult::No);
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("b"), MsgButtons::YesNoCancel), MsgResult::Cancel);
    // unscripted: the first button
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("c"), MsgButtons::YesNoCancel), MsgResult::Yes);
    EXPECT_EQ(showMessage(MsgKind::Warning, QStringLiteral("d")), MsgResult::OK);
    recorder.setDefaultAnswer(MsgResult::Cancel);
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("e"), MsgButtons::YesNo), MsgResult::Cancel);
    EXPECT_EQ(recorder.texts(), QStringList({"a", "b", "c", "d", "e"}));
}

TEST(MessageRecorder, AnInnerRecorderHandsBackToTheOuterOne)
{
    MessageRecorder outer;
    {
        MessageRecorder inner;
        showMessage(MsgKind::Information, QStringLiteral("inner"));
        EXPECT_EQ(inner.texts(), QStringList{"inner"});
    }
    showMessage(MsgKind::Information, QStringLiteral("outer"));
    EXPECT_EQ(outer.texts(), QStringList{"outer"});
}

// Runs the GUI presenter offscreen: inspects the box that opens and presses
// the given button.
static QMessageBox::Icon showAndPress(MsgKind kind, MsgButtons buttons, QMessageBox::StandardButton press,
                                      MsgResult expected, QMessageBox::StandardButtons expectedButtons)
{
    GuiMessagePresenter gui;
    MessagePresenter *previous = setMessagePresenter(&gui);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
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

TEST(MessageDisplayText, EveryLineBreakOfTheSuitesTextsIsOneBreak)
{
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"Username oder Paßwort falsch!\r\rKontrollieren Sie", "Username oder Paßwort falsch!\n\nKontrollieren Sie"},
        {"Post-Error: :\n\rText", "Post-Error: :\nText"},
        {"a\r\nb\nc", "a\nb\nc"},
        {"ohne Umbruch", "ohne Umbruch"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageDisplayText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}
