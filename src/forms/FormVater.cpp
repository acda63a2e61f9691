/*
 * Gives the windows derived from it a common font, layout storage, size correction and handling of
 * Escape and Enter. The corrections wait for the first showEvent, when the derived constructor has
 * already set its size and added its buttons. Losing activation leads through changeEvent to
 * FormDeactivate. The text block methods and the storage depend on MM and do without it when it is
 * null.
 */
#include "forms/FormVater.h"

#include "controls/QXCustomBox.h"
#include "controls/QXFormStorage.h"
#include "messaging/MessageModul.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>

TFOVater::TFOVater(const QString &name, QWidget *parent)
    : QDialog(parent)
    , FormStorage(new TQXFormStorage(this))
{
    setObjectName(name);
    setWindowTitle(QStringLiteral("FOVater"));
    QFont f(QStringLiteral("MS Sans Serif"));
    // A size in pixels, unlike one in points, does not grow with the screen's resolution.
    f.setPixelSize(11);
    setFont(f);
    FormStorage->setObjectName(QStringLiteral("FormStorage"));
    FormStorage->Active = false;
    FormStorage->AppStoragePath = QStringLiteral("FOVater\\");
    if (MM) {
        FormStorage->AppStorage = MM->AppStorage;
        FormStorage->AppStoragePath = name + QLatin1Char('\\');
    }
}

void TFOVater::scaleForResolution(int dpi)
{
    // Also keeps a dpi of zero out of the division. Multiplying first matters, as 96 / dpi alone
    // would be an integer division: at 120 dpi, 900 x 420 becomes 720 x 336.
    if (dpi == 96 || dpi <= 0)
        return;
    resize(size() * 96 / dpi);
}

void TFOVater::showEvent(QShowEvent *e)
{
    // Runs once per window; scaling at each show would shrink it again, from 900 to 720 to 576.
    // Buttons added after the first show keep their own autoDefault.
    if (!m_scaled) {
        m_scaled = true;
        scaleForResolution(logicalDpiY());
        // Enter clicks only the button made the default, not whichever
        // button had the focus last.
        for (QPushButton *button : findChildren<QPushButton *>())
            button->setAutoDefault(button->isDefault());
    }
    QDialog::showEvent(e);
}

void TFOVater::keyPressEvent(QKeyEvent *e)
{
    // Accepting the key here keeps it from QDialog, which would reject the dialog.
    if (e->key() == Qt::Key_Escape && !EscapeCloses) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFOVater::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // The event comes on gaining activation as well as on losing it, hence the second test. An
    // open popup does not count as leaving the window.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && !QApplication::activePopupWidget())
        qxGuard([this] { FormDeactivate(); });
}

void TFOVater::FormDeactivate()
{
    // Focus may sit in a control inside the box, so the search climbs through the parents. It
    // stops at the innermost box, at the window, or at once if no widget has focus.
    for (QWidget *w = focusWidget(); w && w != this; w = w->parentWidget()) {
        if (qobject_cast<TQXCustomBox *>(w)) {
            SendExitNotification(w);
            return;
        }
    }
}

bool TFOVater::OnMemoTextInsert(const QString &key, QString &text)
{
    if (!MM)
        return false;
    TQXMessage message;
    message.Msg = QXMsg::MemoTextInsert;
    message.Payload = key.left(20);
    message.Sender = this;
    message.Receiver = nullptr;
    // The same message carries the key out and the text back. The code starts at 0, so that
    // without an answer the result is false and `text` stays untouched.
    message.ResultCode = 0;
    MM->QX->Deliver(message);
    if (message.ResultCode != 1)
        return false;
    text = message.Payload.toString();
    return true;
}

void TFOVater::OnMemoTextStore(const QString &key, const QString &text)
{
    if (!MM)
        return;
    // Broadcast needs somewhere to put a reply, but it is not read: the caller does not learn
    // whether the text was stored.
    QVariant reply;
    MM->Broadcast(QXMsg::MemoTextStore, QVariantList{key, text}, reply, this);
}

void setupRowList(QTableView *grid)
{
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    // Uses the font the grid has now, so a different font must be set before this call. A font
    // height of 13 gives rows of 17 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->horizontalHeader()->setStretchLastSection(true);
}
