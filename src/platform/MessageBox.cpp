#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

MessagePresenter *g_presenter = nullptr;

MessagePresenter &currentPresenter()
{
    static GuiMessagePresenter gui;
    static StderrMessagePresenter headless;
    if (g_presenter)
        return *g_presenter;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return gui;
    return headless;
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
    case MsgKind::Error: return QStringLiteral("Fehler");
    case MsgKind::Warning: return QStringLiteral("Warnung");
    case MsgKind::Information: return QStringLiteral("Information");
    case MsgKind::Confirmation: return QStringLiteral("Bestätigen");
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
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\r|\n"));
    return QString(text).replace(lineBreak, QStringLiteral("\n"));
}

MsgResult GuiMessagePresenter::present(const Message &message)
{
    static const QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Warning,
                                              QMessageBox::Information, QMessageBox::Question};
    QMessageBox::StandardButtons buttons;
    switch (message.buttons) {
    case MsgButtons::OK: buttons = QMessageBox::Ok; break;
    case MsgButtons::OKCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case MsgButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    QMessageBox box(icons[static_cast<int>(message.kind)], message.title, messageDisplayText(message.text), buttons,
                    QApplication::activeWindow());
    switch (box.exec()) {
    case QMessageBox::Ok: return MsgResult::OK;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    default: return MsgResult::Cancel;
    }
}

MsgResult StderrMessagePresenter::present(const Message &message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(message.title), qPrintable(messageDisplayText(message.text)));
    std::fflush(stderr);
    return firstButton(message.buttons);
}

MessageRecorder::MessageRecorder() : m_previous(setMessagePresenter(this)) {}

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
    if (!m_script.isEmpty())
        return m_script.takeFirst();
    return m_hasDefault ? m_default : firstButton(message.buttons);
}
