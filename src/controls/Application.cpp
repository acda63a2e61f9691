#include "controls/Application.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
Application *g_instance = nullptr;
// Written by the signal handler, read by the message loop.
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

Application::Application()
{
    g_instance = this;
    // The main window alone decides when the loop ends, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application()
{
    freeAll();
    if (g_instance == this)
        g_instance = nullptr;
}

Application *Application::instance() { return g_instance; }

void Application::add(QObject *object)
{
    m_owned.append(object);
    if (!m_mainWindow && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow()) {
        m_mainWindow = static_cast<QWidget *>(object);
        m_mainWindow->installEventFilter(this);
    }
}

int Application::run()
{
    if (m_terminated || !m_mainWindow)
        return 0;
    m_mainWindow->show();
    return QApplication::exec();
}

void Application::terminate()
{
    m_terminated = true;
    QCoreApplication::exit(0);
}

void Application::endOnTerminationSignals()
{
    if (g_signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
            return;
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
            qWarning("Ended by a signal: the program shuts down, unsaved work is not saved.");
            m_endedBySignal = true;
            terminate();
        });
    }
    // Installed before the database engine is loaded: the engine keeps this
    // handler and adds its own, which closes the engine's connections (their
    // unsaved work is lost, nothing is committed) while the loop ends.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void Application::freeAll()
{
    while (!m_owned.isEmpty())
        delete m_owned.takeLast().data();
}

void Application::showException(const std::exception &error)
{
    showMessage(MsgKind::Error, QString::fromUtf8(error.what()));
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    // Whether the close was accepted is known only after the window has
    // handled it (a save prompt may run its own loop in between): look once
    // it is done, and again when the window has gone from the screen.
    if (watched == m_mainWindow && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_mainWindow || !m_mainWindow->isVisible())
                    QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
