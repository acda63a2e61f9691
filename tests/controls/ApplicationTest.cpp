#include "controls/Application.h"
#include "platform/MessageBox.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A window whose close request can be refused, like a window asking whether
// to save.
class Window : public QWidget
{
public:
    bool refuseClose = false;
    // Runs a loop of its own before it answers, as a save prompt does.
    bool askFirst = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (askFirst) {
            QEventLoop prompt;
            QTimer::singleShot(20, &prompt, &QEventLoop::quit);
            prompt.exec();
        }
        event->setAccepted(!refuseClose);
    }
};

// Records the names of destroyed objects in order.
struct Freed
{
    QStringList names;
    template<class T>
    T *watch(T *object, const char *name)
    {
        object->setObjectName(QString::fromLatin1(name));
        QObject::connect(object, &QObject::destroyed, [this, n = object->objectName()] { names << n; });
        return object;
    }
};

} // namespace

TEST(Application, FreesWhatItOwnsInTheReverseOrderOfCreation)
{
    Freed freed;
    {
        Application app;
        EXPECT_EQ(Application::instance(), &app);
        freed.watch(app.create<QObject>(), "CTTolvane");
        freed.watch(app.create<QObject>(), "MMTarvelo");
        freed.watch(app.create<QObject>(), "DM");
        freed.watch(app.create<Window>(), "FOKonverter");
        freed.watch(app.create<Window>(), "FOHilfeKonverter");
        delete app.create<QObject>(); // freed early by someone else: not freed twice
    }
    EXPECT_EQ(Application::instance(), nullptr);
    EXPECT_EQ(freed.names, QStringList({"FOHilfeKonverter", "FOKonverter", "DM", "MMTarvelo", "CTTolvane"}));
}

TEST(Application, TheFirstWindowIsTheMainWindowThoughModulesCameFirst)
{
    QWidget outside;
    Application app;
    app.create<QObject>();
    app.create<QWidget>(&outside); // a child widget is no window
    EXPECT_EQ(app.mainWindow(), nullptr);
    auto *first = app.create<Window>();
    app.create<Window>();
    EXPECT_EQ(app.mainWindow(), first);
}

TEST(Application, RunReturnsAtOnceWithoutAMainWindow)
{
    Application app;
    app.create<QObject>();
    EXPECT_EQ(app.run(), 0);
}

TEST(Application, RunReturnsAtOnceWhenTerminateWasAskedBefore)
{
    Application app;
    Window *window = app.create<Window>();
    app.terminate();
    EXPECT_TRUE(app.isTerminated());
    EXPECT_EQ(app.run(), 0);
    EXPECT_FALSE(window->isVisible());
}

TEST(Application, TerminateEndsTheRunningLoop)
{
    Application app;
    Window *window = app.create<Window>();
    QTimer::singleShot(0, &app, [&] {
        EXPECT_TRUE(window->isVisible());
        app.terminate();
    });
    EXPECT_EQ(app.run(), 0);
}

TEST(Application, ClosingTheMainWindowEndsTheLoopUnlessTheCloseIsRefused)
{
    Application app;
    Window *main = app.create<Window>();
    Window *other = app.create<Window>();
    main->refuseClose = true;
    bool stillRunning = false;
    QTimer::singleShot(0, &app, [&] {
        other->show();
        other->close(); // another window: the loop goes on
        main->close();  // refused: the loop goes on
        QTimer::singleShot(10, &app, [&] {
            stillRunning = true;
            main->refuseClose = false;
            main->close();
        });
    });
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(main->isVisible());
}

// A close accepted after a prompt (whose loop ran while the window was still
// shown) ends the loop all the same.
TEST(Application, AClosePromptAnsweredYesOrNoEndsTheLoop)
{
    Application app;
    Window *main = app.create<Window>();
    main->askFirst = true;
    QTimer::singleShot(0, &app, [&] { main->close(); });
    bool ended = false;
    // The test's own bound: a loop that would not end is stopped here.
    QTimer::singleShot(5000, &app, [&] {
        if (!ended)
            app.terminate();
    });
    EXPECT_EQ(app.run(), 0);
    ended = true;
    EXPECT_FALSE(app.isTerminated());
    EXPECT_FALSE(main->isVisible());
}

TEST(Application, ShowsAnUnhandledExceptionAsAnErrorMessage)
{
    MessageRecorder recorder;
    Application::showException(std::runtime_error("Keine Preismaske vorhanden"));
    ASSERT_EQ(recorder.messages().size(), 1);
    EXPECT_EQ(recorder.messages()[0].kind, MsgKind::Error);
    EXPECT_EQ(recorder.messages()[0].text, QStringLiteral("Keine Preismaske vorhanden"));
}
