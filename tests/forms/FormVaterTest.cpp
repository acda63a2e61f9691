/*
 * Checks what the base window does for the windows built on it: where settings are stored,
 * scaling, memo texts, and how deactivation, Enter and Escape act. The window finds the TMM object
 * without being handed it, so the tests that need storage or messages create one before the
 * window. The two tests that move the focus first wait until the window is active, because
 * keyboard focus takes effect only there.
 */
#include "forms/FormVater.h"
#include "controls/QXEditComponents.h"
#include "controls/QXFormStorage.h"
#include "controls/QXLookupComponents.h"
#include "messaging/MessageModul.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

class Window : public TFOVater
{
public:
    using TFOVater::scaleForResolution;
    using TFOVater::TFOVater;
};

} // namespace

TEST(FormVaterTest, StoresUnderItsNameOnlyWhenTheMessageModuleExists)
{
    {
        // With no TMM alive the path falls back to FOVater, whatever name the window got, and no
        // storage is attached. The block destroys this window before mm exists.
        Window window(QStringLiteral("FOKonverter"));
        EXPECT_EQ(window.FormStorage->AppStoragePath, "FOVater\\");
        EXPECT_FALSE(window.FormStorage->AppStorage);
        EXPECT_FALSE(window.FormStorage->Active);
    }
    TMM mm;
    Window window(QStringLiteral("FOKonverter"));
    EXPECT_EQ(window.FormStorage->AppStoragePath, "FOKonverter\\");
    EXPECT_EQ(window.FormStorage->AppStorage, mm.AppStorage);
}

TEST(FormVaterTest, ScalesBy96OverTheScreensResolution)
{
    Window window(QStringLiteral("FOTest"));
    window.resize(500, 400);
    // The factor is 96/120 = 0.8, so 500 x 400 becomes 400 x 320. The second call, at 96, has
    // factor 1 and does not undo the first.
    window.scaleForResolution(120);
    EXPECT_EQ(window.size(), QSize(400, 320));
    window.scaleForResolution(96);
    EXPECT_EQ(window.size(), QSize(400, 320));
}

TEST(FormVaterTest, MemoTextsTravelOverTheMessageBus)
{
    TMM mm;
    auto *store = new TQXMessageSource(&mm);
    store->SetMessageHandler(mm.QX);
    QVariantList stored;
    QString asked;
    // Answers in the message itself: the payload arrives as the key and leaves as the text, and
    // ResultCode 1 reports a hit.
    store->OnMessage = [&](TQXMessage &m) {
        if (m.Msg == QXMsg::MemoTextInsert) {
            asked = m.Payload.toString();
            if (asked.startsWith("Kehr")) {
                m.ResultCode = 1;
                m.Payload = QStringLiteral("Kehrung durchgeführt.");
            }
        } else if (m.Msg == QXMsg::MemoTextStore) {
            stored = m.Payload.toList();
        }
    };
    Window window(QStringLiteral("FOTest"));
    QString text;
    // The key has 24 characters, 7 letters and 17 digits, and goes out cut to 20, which leaves 13
    // digits.
    EXPECT_TRUE(window.OnMemoTextInsert(QStringLiteral("Kehrung12345678901234567"), text));
    EXPECT_EQ(asked, "Kehrung1234567890123");
    EXPECT_EQ(text, "Kehrung durchgeführt.");
    EXPECT_FALSE(window.OnMemoTextInsert(QStringLiteral("Befund"), text));
    window.OnMemoTextStore(QStringLiteral("KG"), QStringLiteral("Kamin gekehrt"));
    EXPECT_EQ(stored, (QVariantList{"KG", "Kamin gekehrt"}));
}

TEST(FormVaterTest, DeactivationFinishesTheInputOfABoxOnly)
{
    Window window(QStringLiteral("FOTest"));
    auto *layout = new QVBoxLayout(&window);
    auto *combo = new TQXComboBox(&window);
    combo->SetItems({"MEISTER", "GESELLE"});
    combo->SetItemIndex(1);
    combo->MustFind = true;
    auto *edit = new TQXEdit(&window);
    int editExits = 0;
    edit->OnExit = [&](QObject *) { ++editExits; };
    layout->addWidget(combo);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    edit->setFocus();
    window.FormDeactivate();
    EXPECT_EQ(editExits, 0);

    combo->EditControl()->setFocus();
    // No item matches this text, so with MustFind set the box returns to its selected entry, index
    // 1.
    combo->SetText(QStringLiteral("niemand"));
    window.FormDeactivate();
    EXPECT_EQ(combo->Text(), "GESELLE");
}

TEST(FormVaterTest, EscapeAndEnterDoNotCloseAnOrdinaryWindow)
{
    Window window(QStringLiteral("FOTest"));
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new TQXEdit(&window);
    auto *button = new QPushButton(QStringLiteral("Löschen"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(clicks, 0);
    // The flag counts at the key press: the same Escape that did nothing above now hides the
    // window.
    window.EscapeCloses = true;
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}
