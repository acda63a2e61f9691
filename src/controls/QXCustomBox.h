#pragma once

#include "controls/QXColors.h"
#include "platform/Keys.h"

#include <QFont>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTableView>
#include <QToolButton>

#include <functional>

class QHBoxLayout;

// Runs an event handler's work; an error is shown with the standard error
// box instead of leaving the handler.
void qxGuard(const std::function<void()> &work);

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TKeyExitEvent = std::function<void(QObject *Sender, bool Back)>;
using TKeyEvent = std::function<void(QObject *Sender, int &Key, Keys::ShiftState Shift)>;
using TKeyPressEvent = std::function<void(QObject *Sender, QChar &Key)>;

// The suite's single-line edit: leaving by Tab, Shift+Tab or the keypad Enter
// raises the keyboard leave events; the first click into a freshly focused
// edit selects its text.
class TQXCustomEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum class TExitDirection { None, Back, Forward };

    explicit TQXCustomEdit(QWidget *parent = nullptr);

    TNotifyEvent OnNextCtrl;
    TNotifyEvent OnPrevCtrl;
    TKeyExitEvent OnKeyExit;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    // Key handlers: setting Key to 0 (or the character to 0) swallows the key.
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;
    // Runs after a key press has been fully processed (text changed, caret
    // and selection set).
    std::function<void()> AfterKeyPress;

    bool AutoSelect = true;
    bool processingKey() const { return m_processingKey; }
    bool ExitByKey() const { return m_exitByKey; }
    TExitDirection ExitDirection() const { return m_exitDirection; }

    // The leave processing, as when the focus leaves the edit.
    void exitNotification()
    {
        qxGuard([this] { DoExit(); });
    }

protected:
    bool event(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

    virtual void DoEnter();
    virtual void DoExit();
    // The typed character after OnKeyPress; set it to 0 to drop it.
    virtual void KeyPress(QChar &key);

private:
    bool m_exitByKey = false;
    bool m_processingKey = false;
    bool m_selectOnClick = false;
    TExitDirection m_exitDirection = TExitDirection::None;
};

// The flat button of a box.
class TQXBoxButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TQXBoxButton(QWidget *parent = nullptr);
};

// Settings of a box's inner edit; every change is passed on to the box.
class TQXCustomEditOptions
{
public:
    std::function<void()> OptionsChanged;

    const QString &Text() const { return m_text; }
    void SetText(const QString &v) { set(m_text, v); }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { set(m_readOnly, v); }
    const QFont &Font() const { return m_font; }
    void SetFont(const QFont &v) { set(m_font, v); }
    const QString &Hint() const { return m_hint; }
    void SetHint(const QString &v) { set(m_hint, v); }
    bool Ctl3d() const { return m_ctl3d; }
    void SetCtl3d(bool v) { set(m_ctl3d, v); }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v) { set(m_showHint, v); }
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int v) { set(m_maxLength, v); }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v) { set(m_enabled, v); }
    int Cursor() const { return m_cursor; }
    void SetCursor(int v) { set(m_cursor, v); }
    TColor Color() const { return m_color; }
    void SetColor(TColor v) { set(m_color, v); }

private:
    template<class T>
    void set(T &field, const T &value)
    {
        field = value;
        if (OptionsChanged)
            OptionsChanged();
    }

    QString m_text;
    bool m_readOnly = false;
    QFont m_font;
    QString m_hint;
    bool m_ctl3d = true;
    bool m_showHint = false;
    int m_maxLength = 0;
    bool m_enabled = true;
    int m_cursor = 0;
    TColor m_color = clWindow;
};

enum TQXPosition { alLeft = 3, alRight = 4 };

// Settings of a box's inner button.
class TQXCustomButtonOptions
{
public:
    std::function<void()> OptionsChanged;

    bool Flat() const { return m_flat; }
    void SetFlat(bool v) { set(m_flat, v); }
    const QString &Hint() const { return m_hint; }
    void SetHint(const QString &v) { set(m_hint, v); }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v) { set(m_showHint, v); }
    const QFont &Font() const { return m_font; }
    void SetFont(const QFont &v) { set(m_font, v); }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v) { set(m_enabled, v); }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { set(m_visible, v); }
    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &v) { set(m_caption, v); }
    const QPixmap &Glyph() const { return m_glyph; }
    void SetGlyph(const QPixmap &v) { set(m_glyph, v); }
    TQXPosition Position() const { return m_position; }
    void SetPosition(TQXPosition v) { set(m_position, v); }
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v) { set(m_transparent, v); }
    int Width() const { return m_width; }
    void SetWidth(int v) { set(m_width, v); }
    int Cursor() const { return m_cursor; }
    void SetCursor(int v) { set(m_cursor, v); }

private:
    template<class T>
    void set(T &field, const T &value)
    {
        field = value;
        if (OptionsChanged)
            OptionsChanged();
    }

    bool m_flat = true;
    QString m_hint;
    bool m_showHint = false;
    QFont m_font;
    bool m_enabled = true;
    bool m_visible = true;
    QString m_caption;
    QPixmap m_glyph;
    TQXPosition m_position = alRight;
    bool m_transparent = true;
    int m_width = 16;
    int m_cursor = 0;
};

// An edit with a button beside it. Edit.Text is the box's copy of the text;
// Color paints the text area.
class TQXCustomBox : public QFrame
{
    Q_OBJECT
public:
    explicit TQXCustomBox(QWidget *parent = nullptr);
    ~TQXCustomBox() override;

    TQXCustomEditOptions Edit;
    TQXCustomButtonOptions Button;
    TNotifyEvent OnChange;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

    TQXCustomEdit *EditControl() const { return m_edit; }
    TQXBoxButton *ButtonControl() const { return m_button; }

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    void SetEnabled(bool enabled);

    // The leave processing, as when the focus leaves the box.
    void exitNotification()
    {
        qxGuard([this] { DoExit(); });
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    virtual void ButtonClick(QObject *Sender);
    virtual void EditChange(QObject *Sender);
    virtual void EditKeyDown(int &key, Keys::ShiftState shift);
    virtual void EditKeyPress(QChar &key);
    virtual void EditKeyUp(int &key, Keys::ShiftState shift);
    virtual void DoEnter();
    virtual void DoExit();
    // Whether the widget (the new focus) lies inside the control, its
    // drop-down included.
    virtual bool ownsWidget(const QWidget *widget) const;

    void ApplyEditOptions();
    void ApplyButtonOptions();
    void changeEvent(QEvent *e) override;

private:
    void editFocusIn(Qt::FocusReason reason);
    void editFocusOut(Qt::FocusReason reason);

    TQXCustomEdit *m_edit;
    TQXBoxButton *m_button;
    bool m_changePending = false;
    QHBoxLayout *m_layout;
    TColor m_color = clWindow;
    bool m_inside = false;
    friend class TQXCustomEdit;
};

// A box whose button raises OnButtonClick; the button shows the combo arrow.
class TQXButtonBox : public TQXCustomBox
{
    Q_OBJECT
public:
    explicit TQXButtonBox(QWidget *parent = nullptr);

    TNotifyEvent OnButtonClick;
    TNotifyEvent &OnNextCtrl() { return EditControl()->OnNextCtrl; }
    TNotifyEvent &OnPrevCtrl() { return EditControl()->OnPrevCtrl; }

    // Selects the part of Full that follows Typed (compared without regard to
    // case) in the inner edit.
    void SelectCompletion(const QString &Typed, const QString &Full);

protected:
    void ButtonClick(QObject *Sender) override;
};

// Makes the control finish its input as when the focus leaves it.
void SendExitNotification(QWidget *control);

// The drop-down grid of a lookup edit.
class TQXLookupGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TQXLookupGrid(QWidget *parent = nullptr);

    bool DeleteEnable = true;
    // Keys the grid passes to its control (Enter, Escape, Delete) and typed
    // characters.
    std::function<void(int key)> OnPopupKeyDown;
    std::function<void(QChar key)> OnTypeAhead;
    std::function<void()> OnDeleteRecord;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void fitRowHeight();
};

// The drop-down list of a combo box.
class TQXCustomListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TQXCustomListBox(QWidget *parent = nullptr);

    std::function<void()> OnItemClick;
    std::function<void(int key)> OnPopupKeyDown;
    std::function<void(QChar key)> OnTypeAhead;

    void SelectNext();
    void SelectPrior();
    QString SelectedText() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
};

// The character a key event types, with Ctrl+letter as its control character
// (Ctrl+V is 22); 0 when the key types none.
QChar typedChar(const QKeyEvent &e);
