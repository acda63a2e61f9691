/*
 * Connects the program's message and feedback hooks to Qt widgets. After installWindowFeedback has
 * run, a message handed to the presenter becomes a modal QMessageBox, and the button pressed
 * travels back as a MsgResult.
 */
#include "controls/WindowFeedback.h"

#include "controls/Application.h"
#include "db/QXUserFeedback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MsgResult GuiMessagePresenter::present(const Message &message)
{
    // Indexed by the numeric value of message.kind, so the order here must match that enum: value
    // 1 picks Warning.
    static const QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Warning,
                                              QMessageBox::Information, QMessageBox::Question};
    QMessageBox::StandardButtons buttons;
    switch (message.buttons) {
    case MsgButtons::OK:
        buttons = QMessageBox::Ok;
        break;
    case MsgButtons::OKCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MsgButtons::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case MsgButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    QMessageBox box(icons[static_cast<int>(message.kind)], message.title, messageDisplayText(message.text),
                    buttons, QApplication::activeWindow());
    // The suite's button texts; J and N answer without the mouse.
    static const QList<QPair<QMessageBox::StandardButton, const char *>> texts{
        {QMessageBox::Ok, "OK"},
        {QMessageBox::Yes, "&Ja"},
        {QMessageBox::No, "&Nein"},
        {QMessageBox::Cancel, "Abbrechen"}};
    // button() returns null for a button the box lacks, so a YesNo box gets only its Yes and No
    // renamed.
    for (const auto &[button, text] : texts)
        if (QAbstractButton *shown = box.button(button))
            shown->setText(QString::fromUtf8(text));
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MsgResult::OK;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    // Reached for Cancel, which Escape also yields when that button is present.
    default:
        return MsgResult::Cancel;
    }
}

void installWindowFeedback()
{
    // Static, so the address passed on stays valid after this function returns.
    static GuiMessagePresenter gui;
    setMessagePresenter(&gui);
    // Qt stacks override cursors, so each set needs its own restore.
    setUserFeedback({[] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                     [] { QApplication::restoreOverrideCursor(); }, &Application::showException});
}
