/*
 * Passes each message to one process-wide presenter and returns the button it answers with.
 * Showing a message fills in a missing title and calls the installed presenter, or a built-in one
 * writing to standard error while none is set. A recorder installs itself and puts its predecessor
 * back when destroyed, so nested recorders must end in reverse order.
 */
#include "platform/MessageBox.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <utility>

namespace {

// Not owned: whoever installs a presenter must keep it alive until another one, or nullptr,
// replaces it.
MessagePresenter *g_presenter = nullptr;

MessagePresenter &currentPresenter()
{
    static StderrMessagePresenter headless;
    return g_presenter ? *g_presenter : headless;
}

MsgResult firstButton(MsgButtons buttons)
{
    return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                              : MsgResult::OK;
}

} // namespace

QString messageTitle(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error:
        return QStringLiteral("Fehler");
    case MsgKind::Warning:
        return QStringLiteral("Warnung");
    case MsgKind::Information:
        return QStringLiteral("Information");
    case MsgKind::Confirmation:
        return QStringLiteral("Bestätigen");
    }
    return {};
}

MsgResult showMessage(MsgKind kind, const QString &text, MsgButtons buttons, const QString &title)
{
    return currentPresenter().present({kind, text, title.isEmpty() ? messageTitle(kind) : title, buttons});
}

MessagePresenter *setMessagePresenter(MessagePresenter *presenter)
{
    return std::exchange(g_presenter, presenter);
}

QString messageDisplayText(const QString &text)
{
    // The two-character breaks come first in the pattern; otherwise CR LF would match as CR and
    // then LF and give two line breaks.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\r|\n"));
    return QString(text).replace(lineBreak, QStringLiteral("\n"));
}

MsgResult StderrMessagePresenter::present(const Message &message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(message.title), qPrintable(messageDisplayText(message.text)));
    std::fflush(stderr);
    return firstButton(message.buttons);
}

MessageRecorder::MessageRecorder()
    : m_previous(setMessagePresenter(this))
{
}

MessageRecorder::~MessageRecorder() { setMessagePresenter(m_previous); }

QStringList MessageRecorder::texts() const
{
    QStringList out;
    for (const Message &m : m_messages)
        out << m.text;
    return out;
}

MsgResult MessageRecorder::present(const Message &message)
{
    m_messages.append(message);
    // Scripted answers are used up in the order they were added, whichever buttons the message
    // offers.
    if (!m_script.isEmpty())
        return m_script.takeFirst();
    return m_hasDefault ? m_default : firstButton(message.buttons);
}
