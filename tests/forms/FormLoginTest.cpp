/*
 * Plays a user at the login dialog and checks what the dialog shows, what it answers and that the
 * password stays out of its texts. The prompt returns only when its modal dialog closes, so each
 * test first queues its input with whenShown and then calls loginDialogPrompt. The queued work
 * runs inside the dialog's event loop, may copy out what it sees and must end by closing the
 * dialog. The checks on the answer follow once the prompt has returned.
 */
#include "TestDatabase.h"

#include "connection/LoginPrompt.h"
#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "db/QXQuery.h"
#include "forms/FormLogin.h"
#include "modulebase/DatenDBConnect.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Must stay in QString's own namespace, the global one: GoogleTest finds it by argument-dependent
// lookup, which would miss it in the unnamed namespace below.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Runs `work` on the login window once it is shown modally.
void whenShown(std::function<void(TFOLogin &)> work)
{
    // A zero timer fires once an event loop runs, here the dialog's own. The function object is
    // captured by copy because whenShown has returned by then.
    QTimer::singleShot(0, [work] {
        auto *dialog = qobject_cast<TFOLogin *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no login window";
            return;
        }
        work(*dialog);
    });
}

// Every text the window shows or tells assistive tools.
QStringList exposedTexts(QWidget &window)
{
    QStringList texts{window.windowTitle()};
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    // findChildren leaves out the window itself, so it is added by hand.
    widgets << &window;
    for (QWidget *w : widgets) {
        texts << w->accessibleName() << w->accessibleDescription() << w->toolTip() << w->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        // displayText gives what the echo mode puts on screen, so a masked field adds its mask
        // characters and not its content.
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << edit->displayText();
        if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w))
            for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                texts << a->text(t);
    }
    return texts;
}

class LoginTest : public ::testing::Test
{
protected:
    // The request as the start-up builds it: the users of the database.
    LoginRequest requestFromDatabase()
    {
        TDMDBConnect connection;
        EXPECT_TRUE(database.open(connection));
        TQXQuery users;
        users.SetDatabase(connection.DB);
        users.SetTransaction(connection.Transaction);
        users.SetOptions(TQXQuery::qoStartTransaction);
        users.SetSQL(QStringLiteral("SELECT NAME FROM DBUSER"));
        LoginRequest request;
        request.databaseName = database.path();
        // GESELLE has to come back as the second row, since the first test expects the box to
        // stand at index 1.
        for (users.ExecQuery(); !users.Eof(); users.Next())
            request.users << users.Fields(0).AsString();
        users.Close();
        request.user = QStringLiteral("GESELLE");
        return request;
    }

    TestDatabase database;
};

} // namespace

TEST_F(LoginTest, ShowsTheDatabaseAndItsUsersAndAnswersWithTheChosenUser)
{
    const LoginRequest request = requestFromDatabase();
    ASSERT_EQ(request.users.size(), 3);
    QStringList shownUsers;
    QString shownDatabase, proposed, caption;
    whenShown([&](TFOLogin &dialog) {
        caption = dialog.windowTitle();
        shownDatabase = dialog.LblDatenbank->text();
        shownUsers = dialog.EDUser->Items();
        proposed = dialog.EDUser->Text();
        EXPECT_EQ(dialog.EDUser->ItemIndex(), 1);
        EXPECT_EQ(dialog.focusWidget(), dialog.EDUser->EditControl());
        // With the proposal selected, the typed m replaces it. Leaving the box with Tab must then
        // yield MEISTER, the list entry that m begins.
        dialog.EDUser->EditControl()->selectAll();
        QTest::keyClicks(dialog.EDUser->EditControl(), "m");
        QTest::keyClick(dialog.EDUser->EditControl(), Qt::Key_Tab);
        QTest::keyClicks(dialog.EDPW, "geheim");
        QTest::keyClick(dialog.EDPW, Qt::Key_Return);
    });
    const std::optional<LoginAnswer> answer = loginDialogPrompt()(request);
    EXPECT_EQ(caption, "Datenbank Login");
    EXPECT_EQ(shownDatabase, database.path());
    EXPECT_EQ(shownUsers, request.users);
    EXPECT_EQ(proposed, "GESELLE");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->user, "MEISTER");
    EXPECT_EQ(answer->password, "geheim");
}

TEST_F(LoginTest, ATypedUserNotInTheListIsTakenCancelRefuses)
{
    const LoginRequest request{QStringLiteral("server:/daten/tarvelo.fdb"), {"MEISTER", "GESELLE"}, {}};
    whenShown([](TFOLogin &dialog) {
        // The request proposes no user, so the box starts empty and needs no selectAll before the
        // typing.
        QTest::keyClicks(dialog.EDUser->EditControl(), "Zacher");
        dialog.EDPW->setText("x");
        dialog.BtnOk->click();
    });
    std::optional<LoginAnswer> answer = loginDialogPrompt()(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->user, "Zacher");

    // A password already entered must not turn a cancel into an answer.
    whenShown([](TFOLogin &dialog) {
        dialog.EDPW->setText("x");
        dialog.BtnCancel->click();
    });
    EXPECT_FALSE(loginDialogPrompt()(request));
    whenShown([](TFOLogin &dialog) { QTest::keyClick(dialog.EDPW, Qt::Key_Escape); });
    EXPECT_FALSE(loginDialogPrompt()(request));
}

TEST_F(LoginTest, ThePasswordAppearsInNoTextTheWindowExposes)
{
    const LoginRequest request{QStringLiteral("tarvelo.fdb"), {"MEISTER"}, QStringLiteral("MEISTER")};
    QStringList texts;
    QString shown;
    whenShown([&](TFOLogin &dialog) {
        QTest::keyClicks(dialog.EDPW, "Streng9Geheim");
        shown = dialog.EDPW->displayText();
        texts = exposedTexts(dialog);
        dialog.BtnOk->click();
    });
    const std::optional<LoginAnswer> answer = loginDialogPrompt()(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->password, "Streng9Geheim");
    // Streng9Geheim has 13 characters, seven up to the 9 and six after it, so the mask shows one
    // asterisk for each.
    EXPECT_EQ(shown, QString(13, '*'));
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains("Geheim", Qt::CaseInsensitive)) << text.toStdString();
}
