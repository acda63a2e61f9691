#pragma once

#include <QFlags>
#include <Qt>

class QKeyEvent;

// Key codes as the program's windows and controls name them: the Windows
// virtual-key codes, with the shift state Shift, Alt, Ctrl. Qt's keys are
// mapped to them here and nowhere else.
namespace Keys {

constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18; // Alt
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33; // Page Up
constexpr int VK_NEXT = 34;  // Page Down
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
constexpr int VK_F1 = 112; // VK_F1 + n - 1 is Fn, up to F12
constexpr int VK_F2 = 113;
constexpr int VK_F3 = 114;
constexpr int VK_F4 = 115;
constexpr int VK_F12 = 123;
// Letters and digits are their upper-case ASCII codes ('A' = 65, '0' = 48).

enum class Shift { Shift = 1, Alt = 2, Ctrl = 4 };
Q_DECLARE_FLAGS(ShiftState, Shift)

struct Key
{
    int code = 0; // 0: a key without a virtual-key code here
    ShiftState shift;
    bool keypad = false; // typed on the numeric keypad (the keypad Enter)
};

Key fromQt(int qtKey, Qt::KeyboardModifiers modifiers);
Key fromEvent(const QKeyEvent &event);

} // namespace Keys

Q_DECLARE_OPERATORS_FOR_FLAGS(Keys::ShiftState)
