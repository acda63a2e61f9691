#include "controls/Application.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QEvent>

namespace {
Application *g_instance = nullptr;
}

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
    // handled it: look once it is done.
    if (watched == m_mainWindow && event->type() == QEvent::Close)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_mainWindow || !m_mainWindow->isVisible())
                    QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
