#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <utility>

// The application object over QApplication: it owns the program's modules and
// windows, remembers the order in which they were created and frees them in
// the reverse order. The first window it is given is the main window; closing
// that window ends the message loop. A terminate request ends the loop at
// once, or keeps it from starting. One instance per process, created after the
// QApplication.
class Application : public QObject
{
    Q_OBJECT
public:
    Application();
    ~Application() override; // frees everything it owns, newest first

    // The instance, or nullptr when none exists.
    static Application *instance();

    // Creates an object (module or window) that the application owns.
    template<class T, class... Args>
    T *create(Args &&...args)
    {
        T *object = new T(std::forward<Args>(args)...);
        add(object);
        return object;
    }
    // Takes over an object created elsewhere.
    void add(QObject *object);

    QWidget *mainWindow() const { return m_mainWindow; }

    // Shows the main window and runs the message loop until the main window
    // closes or terminate() is asked. Returns at once when there is no main
    // window or terminate() was asked before.
    int run();
    void terminate();
    bool isTerminated() const { return m_terminated; }

    // Frees all owned objects in the reverse order of creation.
    void freeAll();

    // SIGTERM, SIGINT and SIGHUP (the desktop session or the system ending
    // the program) end the message loop as terminate() does, so that the
    // program shuts down in order instead of staying with its window gone.
    // Call it before the database engine is loaded.
    void endOnTerminationSignals();
    // Whether such a signal ended it: nobody is there to read a message.
    bool endedBySignal() const { return m_endedBySignal; }

    // The standard report of an exception that nobody handled: an error box
    // with the exception's message.
    static void showException(const std::exception &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QObject>> m_owned;
    QPointer<QWidget> m_mainWindow;
    bool m_terminated = false;
    bool m_endedBySignal = false;
};
