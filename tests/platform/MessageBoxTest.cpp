#include "platform/MessageBox.h"

#include <gtest/gtest.h>

TEST(MessageRecorder, KeepsEveryMessageWithKindTitleAndButtons)
{
    MessageRecorder recorder;
    showMessage(MsgKind::Error, QStringLiteral("Türnummer muß angegeben werden"));
    showMessage(MsgKind::Confirmation, QStringLiteral("Speichern?"), MsgButtons::YesNoCancel,
                QStringLiteral("Tolvane"));

    // ASSERT, because the indexing below needs both entries.
    ASSERT_EQ(recorder.messages().size(), 2);
    const Message &error = recorder.messages()[0];
    EXPECT_EQ(error.kind, MsgKind::Error);
    EXPECT_EQ(error.text, QStringLiteral("Türnummer muß angegeben werden"));
    // No title or buttons were passed with the error: the title then follows from the kind, and
    // the button is OK.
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
    // Scripted answers are used up in the order they were added, one per message.
    recorder.answer(MsgResult::No);
    recorder.answer(MsgResult::Cancel);
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("a"), MsgButtons::YesNoCancel),
              MsgResult::No);
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("b"), MsgButtons::YesNoCancel),
              MsgResult::Cancel);
    // unscripted: the first button
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("c"), MsgButtons::YesNoCancel),
              MsgResult::Yes);
    EXPECT_EQ(showMessage(MsgKind::Warning, QStringLiteral("d")), MsgResult::OK);
    // Replaces the first button as the answer once the script is used up. It is returned as it is,
    // even though the next message has no Cancel button.
    recorder.setDefaultAnswer(MsgResult::Cancel);
    EXPECT_EQ(showMessage(MsgKind::Confirmation, QStringLiteral("e"), MsgButtons::YesNo), MsgResult::Cancel);
    EXPECT_EQ(recorder.texts(), QStringList({"a", "b", "c", "d", "e"}));
}

TEST(MessageRecorder, AnInnerRecorderHandsBackToTheOuterOne)
{
    // The inner recorder takes over when it is created and gives back at the end of its block. The
    // outer one must therefore outlive it, and it does not see the inner message.
    MessageRecorder outer;
    {
        MessageRecorder inner;
        showMessage(MsgKind::Information, QStringLiteral("inner"));
        EXPECT_EQ(inner.texts(), QStringList{"inner"});
    }
    showMessage(MsgKind::Information, QStringLiteral("outer"));
    EXPECT_EQ(outer.texts(), QStringList{"outer"});
}

TEST(MessageDisplayText, EveryLineBreakOfTheSuitesTextsIsOneBreak)
{
    // A pair of CR and LF is one break in either order, while two CRs are two: "\r\r" becomes
    // "\n\n", but "\n\r" becomes a single "\n".
    const struct
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {"Username oder Paßwort falsch!\r\rKontrollieren Sie",
         "Username oder Paßwort falsch!\n\nKontrollieren Sie"},
        {"Post-Error: :\n\rText", "Post-Error: :\nText"},
        {"a\r\nb\nc", "a\nb\nc"},
        {"ohne Umbruch", "ohne Umbruch"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageDisplayText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}
