#include "db/QXUserFeedback.h"

#include "db/QXError.h"

#include <QtGlobal>

#include <utility>

namespace {
QXUserFeedback g_feedback;
} // namespace

QXUserFeedback setUserFeedback(QXUserFeedback feedback)
{
    return std::exchange(g_feedback, std::move(feedback));
}

void showUnhandledError(const std::exception &error)
{
    if (g_feedback.showError)
        g_feedback.showError(error);
    else
        qWarning("%s", error.what());
}

// The cursor is taken back by the end that belongs to the begin, even when
// other feedback was installed in between.
QXWaitCursor::QXWaitCursor()
{
    if (g_feedback.beginWait && g_feedback.endWait) {
        g_feedback.beginWait();
        m_end = g_feedback.endWait;
    }
}

QXWaitCursor::~QXWaitCursor()
{
    if (!m_end)
        return;
    try {
        m_end();
    } catch (...) {
        logDroppedError(nullptr, "Ending the wait cursor");
    }
}
