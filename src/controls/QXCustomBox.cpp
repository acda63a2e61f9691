/*
 * Builds a framed single-line edit with a button beside it, and the grid and list used as
 * drop-downs, and turns their Qt events into std::function callbacks. A key press first passes
 * event(), which notes whether it leaves the edit, then keyPressEvent(), where callbacks may
 * cancel it before QLineEdit acts on it. The box handles the resulting text change only after the
 * key is done. Focus changes go from the edit to its parent box, which treats edit and button as
 * one control. The option objects push their values into the widgets, and the edit's text is
 * copied back.
 */
#include "controls/QXCustomBox.h"

#include "controls/Application.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

void qxGuard(const std::function<void()> &work)
{
    // Qt does not support exceptions passing through its event delivery, so they end here. Work
    // that throws is cut short at that point, while the code after the qxGuard() call still runs.
    try {
        work();
    } catch (const std::exception &e) {
        Application::showException(e);
    } catch (...) {
        showMessage(MsgKind::Error, QStringLiteral("Unbekannter Fehler"));
    }
}

QChar typedChar(const QKeyEvent &e)
{
    // The Delete key can carry character 127 as its text, which would otherwise count as typed.
    if (e.key() == Qt::Key_Delete)
        return {};
    // Worked out from the key code, so it does not depend on the event's text: Ctrl+C gives 67 -
    // 65 + 1 = 3.
    if (e.modifiers() & Qt::ControlModifier && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
        return QChar(e.key() - Qt::Key_A + 1);
    // Text of several UTF-16 units, such as a surrogate pair, gives a null character; the edit
    // then inserts it without asking the character callbacks.
    const QString text = e.text();
    return text.size() == 1 ? text.front() : QChar();
}

// ---------------------------------------------------------------- TQXCustomEdit

TQXCustomEdit::TQXCustomEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

bool TQXCustomEdit::event(QEvent *e)
{
    // Tab and Backtab have to be noted here, because QWidget::event() uses them to move the focus
    // before keyPressEvent() would see them.
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        m_exitDirection = TExitDirection::None;
        const bool keypadEnter = key->key() == Qt::Key_Enter;
        if (keypadEnter || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const bool back = key->key() == Qt::Key_Backtab || key->modifiers() & Qt::ShiftModifier;
            m_exitDirection = back ? TExitDirection::Back : TExitDirection::Forward;
            // Set before the focus moves: focusOutEvent() runs inside focusNextChild(), and
            // DoExit() reads the flag there. If the focus stays, no DoExit() has used it up, so it
            // is taken back below.
            m_exitByKey = true;
            if (keypadEnter) {
                focusNextChild();
                if (hasFocus()) // nothing to move to
                    m_exitByKey = false;
                return true;
            }
        }
    }
    return QLineEdit::event(e);
}

void TQXCustomEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    // Focus coming back from a popup, such as the context menu, is no new entry. Without this test
    // OnEnter would run again and the next click would select the whole text.
    if (e->reason() == Qt::PopupFocusReason)
        return;
    qxGuard([this] { DoEnter(); });
    // Null for an edit that stands alone; then only its own handlers run.
    if (auto *box = qobject_cast<TQXCustomBox *>(parentWidget()))
        box->editFocusIn(e->reason());
}

void TQXCustomEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    qxGuard([this] { DoExit(); });
    if (auto *box = qobject_cast<TQXCustomBox *>(parentWidget()))
        box->editFocusOut(e->reason());
}

void TQXCustomEdit::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
    m_exitByKey = false;
    // Armed on entry and disarmed by the first click or key press handled, so a click after typing
    // just places the caret.
    m_selectOnClick = true;
    m_exitDirection = TExitDirection::None;
}

void TQXCustomEdit::DoExit()
{
    // OnExit can still ask ExitByKey(). The flag is cleared before the key callbacks, so a second
    // DoExit() started from one of them reports no key exit. Shift+Tab gives OnExit, OnKeyExit
    // with true, then OnPrevCtrl.
    if (OnExit)
        OnExit(this);
    const bool byKey = m_exitByKey;
    m_exitByKey = false;
    if (byKey && OnKeyExit)
        OnKeyExit(this, m_exitDirection == TExitDirection::Back);
    if (byKey && m_exitDirection == TExitDirection::Back && OnPrevCtrl)
        OnPrevCtrl(this);
    if (byKey && m_exitDirection == TExitDirection::Forward && OnNextCtrl)
        OnNextCtrl(this);
}

void TQXCustomEdit::KeyPress(QChar &) {}

void TQXCustomEdit::keyPressEvent(QKeyEvent *e)
{
    // Stays false when a callback throws, so after the error box the key still reaches the edit.
    bool swallowed = false;
    qxGuard([&] {
        const Keys::Key key = Keys::fromEvent(*e);
        int code = key.code;
        if (OnKeyDown && code != 0)
            OnKeyDown(this, code, key.shift);
        m_selectOnClick = false;
        // Swallowed only if OnKeyDown turned a nonzero code into 0; a key whose code was 0 from
        // the start goes on to the character callbacks.
        if (key.code != 0 && code == 0) {
            swallowed = true;
            return;
        }
        QChar ch = typedChar(*e);
        if (ch.isNull())
            return;
        if (OnKeyPress)
            OnKeyPress(this, ch);
        if (!ch.isNull())
            KeyPress(ch);
        // Only a null character matters here: QLineEdit gets the original event, so another
        // character put into ch is not what it inserts.
        swallowed = ch.isNull();
    });
    if (swallowed) {
        e->accept();
        return;
    }
    {
        // While this is set, the box merely notes text changes. It is reset at the end of the
        // block, before AfterKeyPress delivers the noted change.
        const QScopedValueRollback processing(m_processingKey, true);
        QLineEdit::keyPressEvent(e);
    }
    if (AfterKeyPress)
        qxGuard(AfterKeyPress);
}

void TQXCustomEdit::keyReleaseEvent(QKeyEvent *e)
{
    QLineEdit::keyReleaseEvent(e);
    qxGuard([&] {
        const Keys::Key key = Keys::fromEvent(*e);
        // A local copy: the edit has already handled the release, so changing the code in OnKeyUp
        // cancels nothing.
        int code = key.code;
        if (OnKeyUp && code != 0)
            OnKeyUp(this, code, key.shift);
    });
}

void TQXCustomEdit::mousePressEvent(QMouseEvent *e)
{
    QLineEdit::mousePressEvent(e);
    // Must follow the base class call, which places the caret and would drop the selection.
    if (m_selectOnClick && AutoSelect)
        selectAll();
    m_selectOnClick = false;
}

// ----------------------------------------------------------------- TQXBoxButton

TQXBoxButton::TQXBoxButton(QWidget *parent)
    : QToolButton(parent)
{
    // A click on the button leaves the focus in the edit, so it does not count as leaving the box.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
}

// ----------------------------------------------------------------- TQXCustomBox

TQXCustomBox::TQXCustomBox(QWidget *parent)
    : QFrame(parent)
    , m_edit(new TQXCustomEdit(this))
    , m_button(new TQXBoxButton(this))
    , m_layout(new QHBoxLayout(this))
{
    setFrameStyle(QFrame::Box | QFrame::Plain); // flat bevel
    setLineWidth(1);
    m_layout->setContentsMargins(1, 1, 1, 1); // BorderWidth
    m_layout->setSpacing(0);
    m_edit->setFrame(false);
    m_layout->addWidget(m_edit, 1);
    m_layout->addWidget(m_button);
    m_button->setCursor(Qt::ArrowCursor);
    // The box takes the focus for its edit: a click into the text, Tab and
    // the window's tab order reach the edit. (The policy is handed on to the
    // proxy, so the box must not say NoFocus.)
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    resize(150, sizeHint().height());

    connect(m_button, &QToolButton::clicked, this, [this] { qxGuard([this] { ButtonClick(this); }); });
    // A change typed into the edit is handled once the edit has finished the
    // key, so that a completion's selection stays.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        // Several changes within one key merge into one EditChange(). Changes made outside key
        // handling, such as by setText(), are handled at once.
        if (m_edit->processingKey())
            m_changePending = true;
        else
            qxGuard([this] { EditChange(this); });
    });
    m_edit->AfterKeyPress = [this] {
        // The flag is cleared before EditChange() runs, so an exception there leaves no stale
        // change for the next key.
        if (std::exchange(m_changePending, false))
            EditChange(this);
    };
    // The box occupies these callbacks of its inner edit. Replacing them through EditControl()
    // would cut off the virtual handlers and the box's own callbacks.
    m_edit->OnKeyDown = [this](QObject *, int &key, Keys::ShiftState shift) { EditKeyDown(key, shift); };
    m_edit->OnKeyPress = [this](QObject *, QChar &key) { EditKeyPress(key); };
    m_edit->OnKeyUp = [this](QObject *, int &key, Keys::ShiftState shift) { EditKeyUp(key, shift); };

    Edit.OptionsChanged = [this] { ApplyEditOptions(); };
    Button.OptionsChanged = [this] { ApplyButtonOptions(); };
    ApplyEditOptions();
    ApplyButtonOptions();
}

TQXCustomBox::~TQXCustomBox()
{
    // The callbacks capture this, so they are removed before the box's members are destroyed.
    Edit.OptionsChanged = nullptr;
    Button.OptionsChanged = nullptr;
}

QSize TQXCustomBox::sizeHint() const
{
    // At least the suite's 18 pixels, and room for the text of the font.
    const int height = std::max(18, m_edit->fontMetrics().height() + 2 * frameWidth() + 4);
    // With a frame width of 1, a font 16 pixels high gives 16 + 2 + 4 = 22; one 10 high would give
    // 16 and is raised to 18.
    return {150, height};
}

QSize TQXCustomBox::minimumSizeHint() const
{
    // Keeps 20 pixels for the edit: with the default button width of 16 that makes 36 while the
    // button is on screen.
    return {m_button->isVisible() ? Button.Width() + 20 : 20, sizeHint().height()};
}

void TQXCustomBox::SetColor(TColor color)
{
    m_color = color;
    QPalette p = palette();
    // The Window role fills the margin around the edit; the text area gets its colour through
    // Edit.SetColor() and ApplyEditOptions().
    p.setColor(QPalette::Window, qxColor(color));
    setPalette(p);
    Edit.SetColor(color);
}

void TQXCustomBox::SetEnabled(bool enabled)
{
    setEnabled(enabled);
    Button.SetEnabled(enabled);
    m_edit->setEnabled(enabled);
}

void TQXCustomBox::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        Edit.SetFont(font()); // the inner edit follows the box's font by itself
}

void TQXCustomBox::ApplyEditOptions()
{
    // Only what differs is set: setting an edit's length limit, for one,
    // drops its selection.
    if (m_edit->text() != Edit.Text())
        m_edit->setText(Edit.Text());
    if (m_edit->isReadOnly() != Edit.ReadOnly())
        m_edit->setReadOnly(Edit.ReadOnly());
    m_edit->setToolTip(Edit.ShowHint() ? Edit.Hint() : QString());
    // Zero or less means no limit; 32767 is QLineEdit's own default.
    const int maxLength = Edit.MaxLength() > 0 ? Edit.MaxLength() : 32767;
    if (m_edit->maxLength() != maxLength)
        m_edit->setMaxLength(maxLength);
    if (m_edit->isEnabled() != Edit.Enabled())
        m_edit->setEnabled(Edit.Enabled());
    // A system colour is looked up again on each call, so an option change after a palette change
    // picks up the new colour.
    const QColor color = qxColor(Edit.Color());
    if (m_edit->palette().color(QPalette::Base) != color) {
        QPalette p = m_edit->palette();
        p.setColor(QPalette::Base, color);
        m_edit->setPalette(p);
    }
    if (Edit.Cursor() == 0)
        m_edit->unsetCursor();
}

void TQXCustomBox::ApplyButtonOptions()
{
    m_button->setFont(Button.Font());
    if (!Button.Glyph().isNull())
        m_button->setIcon(Button.Glyph());
    m_button->setAutoRaise(Button.Flat());
    m_button->setToolTip(Button.ShowHint() ? Button.Hint() : QString());
    m_button->setVisible(Button.Visible());
    m_button->setEnabled(Button.Enabled());
    m_button->setText(Button.Caption());
    m_button->setFixedWidth(Button.Width());
    // Taken out and put back so that a new Position takes effect. The edit is then alone at index
    // 0, so inserting at 0 puts the button left of it and at 1 right of it.
    m_layout->removeWidget(m_button);
    m_layout->insertWidget(Button.Position() == alLeft ? 0 : 1, m_button);
}

void TQXCustomBox::ButtonClick(QObject *) {}

void TQXCustomBox::EditChange(QObject *)
{
    // Storing the text calls ApplyEditOptions(), which finds the edit already equal and leaves it
    // alone; that comparison ends the loop between option and widget. Setting a different text
    // through Edit.SetText() comes through here too and raises OnChange.
    Edit.SetText(m_edit->text());
    if (OnChange)
        OnChange(this);
}

// The reference leads back to the local code in the edit's keyPressEvent(), so a 0 set by
// OnKeyDown swallows the key. An override has to call this method to keep OnKeyDown working.
void TQXCustomBox::EditKeyDown(int &key, Keys::ShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TQXCustomBox::EditKeyPress(QChar &key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TQXCustomBox::EditKeyUp(int &key, Keys::ShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TQXCustomBox::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TQXCustomBox::DoExit()
{
    if (OnExit)
        OnExit(this);
}

bool TQXCustomBox::ownsWidget(const QWidget *widget) const
{
    // isAncestorOf() stops at window borders, so a drop-down that is a window of its own is not
    // found here and needs an override.
    return widget && (widget == this || isAncestorOf(widget));
}

void TQXCustomBox::editFocusIn(Qt::FocusReason)
{
    if (m_inside)
        return;
    m_inside = true;
    qxGuard([this] { DoEnter(); });
}

void TQXCustomBox::editFocusOut(Qt::FocusReason)
{
    // Qt has already switched focusWidget() to the new widget at this point. Null, as when the
    // application loses the focus, counts as having left the box.
    if (!m_inside || ownsWidget(QApplication::focusWidget()))
        return;
    // Cleared before DoExit(), so a focus change caused by an exit handler is not reported as a
    // second exit.
    m_inside = false;
    qxGuard([this] { DoExit(); });
}

// ----------------------------------------------------------------- TQXButtonBox

TQXButtonBox::TQXButtonBox(QWidget *parent)
    : TQXCustomBox(parent)
{
    ButtonControl()->setArrowType(Qt::DownArrow); // the combo-box arrow
}

void TQXButtonBox::ButtonClick(QObject *)
{
    if (OnButtonClick)
        OnButtonClick(this);
}

void TQXButtonBox::SelectCompletion(const QString &Typed, const QString &Full)
{
    // The edit must already show Full. Typed "ab" and Full "Abel" select 2 characters from
    // position 2, so the next key typed replaces "el". Without a matching start the selection
    // stays as it is.
    if (Full.toLower().startsWith(Typed.toLower()))
        EditControl()->setSelection(static_cast<int>(Typed.size()),
                                    static_cast<int>(Full.size() - Typed.size()));
}

void SendExitNotification(QWidget *control)
{
    // The focus does not move and m_inside is not touched here, so the exit handlers run again
    // when the focus really leaves. Other widgets and null are ignored.
    if (auto *box = qobject_cast<TQXCustomBox *>(control))
        box->exitNotification();
    else if (auto *edit = qobject_cast<TQXCustomEdit *>(control))
        edit->exitNotification();
}

// Enter, Escape and (unless the caller handled it) Delete go to keyDown,
// typed characters to typeAhead; false for keys the view handles itself.
static bool dispatchPopupKey(const QKeyEvent &e, const std::function<void(int)> &keyDown,
                             const std::function<void(QChar)> &typeAhead)
{
    const Keys::Key key = Keys::fromEvent(e);
    if (key.code == Keys::VK_RETURN || key.code == Keys::VK_ESCAPE || key.code == Keys::VK_DELETE) {
        if (keyDown)
            keyDown(key.code);
        // True even without a callback, so the view does not act on these keys itself.
        return true;
    }
    const QChar ch = typedChar(e);
    // Space (32) is the lowest character passed on. Backspace (8) and combinations with Ctrl stay
    // with the view.
    if (!ch.isNull() && ch.unicode() >= 32 && !(key.shift & Keys::Shift::Ctrl)) {
        if (typeAhead)
            typeAhead(ch);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- TQXLookupGrid

TQXLookupGrid::TQXLookupGrid(QWidget *parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid instead of stepping through its cells.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    fitRowHeight();
}

// The height is computed from the current font, so changeEvent() calls this again for a new one. A
// font 15 pixels high gives rows of 19.
void TQXLookupGrid::fitRowHeight()
{
    // Rows as high as the text needs, not the style's roomy default.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TQXLookupGrid::changeEvent(QEvent *e)
{
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        fitRowHeight();
}

void TQXLookupGrid::keyPressEvent(QKeyEvent *e)
{
    // Starts as true so that a key whose callback throws is not also handled by the view.
    bool handled = true;
    qxGuard([&] {
        const Keys::Key key = Keys::fromEvent(*e);
        // With DeleteEnable off, plain Delete fails this test and reaches OnPopupKeyDown through
        // dispatchPopupKey().
        if (key.code == Keys::VK_DELETE && (DeleteEnable || key.shift & Keys::Shift::Ctrl)) {
            // Delete is the grid's delete-record key (Ctrl+Delete) while
            // deleting is enabled; Ctrl+Delete is swallowed otherwise.
            if (DeleteEnable && OnDeleteRecord)
                OnDeleteRecord();
            return;
        }
        handled = dispatchPopupKey(*e, OnPopupKeyDown, OnTypeAhead);
    });
    if (!handled)
        QTableView::keyPressEvent(e);
}

// ------------------------------------------------------------- TQXCustomListBox

TQXCustomListBox::TQXCustomListBox(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TQXCustomListBox::SelectNext()
{
    // Without a current row currentRow() is -1, and the first row is taken. On the last row, or in
    // an empty list, nothing changes.
    if (currentRow() < 0 && count() > 0)
        setCurrentRow(0);
    else if (currentRow() < count() - 1)
        setCurrentRow(currentRow() + 1);
}

void TQXCustomListBox::SelectPrior()
{
    if (currentRow() > 0)
        setCurrentRow(currentRow() - 1);
}

QString TQXCustomListBox::SelectedText() const
{
    // item() returns null for row -1, hence the test first.
    return currentRow() >= 0 ? item(currentRow())->text() : QString();
}

void TQXCustomListBox::keyPressEvent(QKeyEvent *e)
{
    bool handled = true;
    qxGuard([&] { handled = dispatchPopupKey(*e, OnPopupKeyDown, OnTypeAhead); });
    if (!handled)
        QListWidget::keyPressEvent(e);
}

void TQXCustomListBox::mouseReleaseEvent(QMouseEvent *e)
{
    // The base class finishes the click before OnItemClick runs. A release below the last item
    // finds no item and raises nothing.
    QListWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && itemAt(e->position().toPoint()) && OnItemClick)
        qxGuard([this] { OnItemClick(); });
}
