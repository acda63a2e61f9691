#include "platform/Keys.h"

#include <QKeyEvent>

namespace Keys {

namespace {

int codeOf(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // same ASCII codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

} // namespace

Key fromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    Key key;
    key.code = codeOf(qtKey);
    if (modifiers & Qt::ShiftModifier || qtKey == Qt::Key_Backtab)
        key.shift |= Shift::Shift;
    if (modifiers & Qt::AltModifier)
        key.shift |= Shift::Alt;
    if (modifiers & Qt::ControlModifier)
        key.shift |= Shift::Ctrl;
    key.keypad = qtKey == Qt::Key_Enter || modifiers & Qt::KeypadModifier;
    return key;
}

Key fromEvent(const QKeyEvent &event) { return fromQt(event.key(), event.modifiers()); }

} // namespace Keys
