#pragma once

#include <exception>
#include <functional>

// What the database layer shows the user, supplied by the program: a wait
// cursor while a long database step runs, and an error caught at a Qt slot or
// timer, where no caller is left to take it. Without them nothing is shown;
// such an error is then only logged.
struct QXUserFeedback
{
    std::function<void()> beginWait;
    std::function<void()> endWait;
    std::function<void(const std::exception &)> showError;
};

// Installs `feedback` and returns the one installed before.
QXUserFeedback setUserFeedback(QXUserFeedback feedback);

// Reports an error that nobody else can take.
void showUnhandledError(const std::exception &error);

// Shows the wait cursor for its lifetime.
class QXWaitCursor
{
public:
    QXWaitCursor();
    ~QXWaitCursor();
    QXWaitCursor(const QXWaitCursor &) = delete;
    QXWaitCursor &operator=(const QXWaitCursor &) = delete;

private:
    std::function<void()> m_end;
};
