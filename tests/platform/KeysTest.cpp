/*
 * Checks the translation of Qt key presses into Windows virtual key codes with a separate shift
 * state and a keypad flag. fromQt takes a key and its modifiers, fromEvent a whole QKeyEvent; the
 * tests compare the code, shift and keypad fields of the result.
 */
#include "platform/Keys.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace Keys;

TEST(Keys, QtKeysMapToTheVirtualKeyCodes)
{
    // Several Qt keys may share a code: Return and Enter are both 13, Tab and Backtab both 9.
    // Letters and digits have their ASCII code, and the function keys count up from F1 = 112, so
    // F12 is 123. Keys without a mapping, here F13 and Menu, give 0.
    const struct
    {
        int qtKey;
        int code;
    } cases[] = {
        {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},    {Qt::Key_Escape, 27},  {Qt::Key_Tab, 9},
        {Qt::Key_Backtab, 9}, {Qt::Key_Backspace, 8}, {Qt::Key_Delete, 46},  {Qt::Key_Insert, 45},
        {Qt::Key_Up, 38},     {Qt::Key_Down, 40},     {Qt::Key_Left, 37},    {Qt::Key_Right, 39},
        {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34}, {Qt::Key_Home, 36},    {Qt::Key_End, 35},
        {Qt::Key_F1, 112},    {Qt::Key_F2, 113},      {Qt::Key_F3, 114},     {Qt::Key_F4, 115},
        {Qt::Key_F12, 123},   {Qt::Key_A, 'A'},       {Qt::Key_Z, 'Z'},      {Qt::Key_0, '0'},
        {Qt::Key_Space, 32},  {Qt::Key_Shift, 16},    {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},
        {Qt::Key_F13, 0},     {Qt::Key_Menu, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromQt(c.qtKey, Qt::NoModifier).code, c.code) << c.qtKey;
}

TEST(Keys, ModifiersBecomeTheShiftState)
{
    EXPECT_EQ(fromQt(Qt::Key_F2, Qt::NoModifier).shift, ShiftState());
    EXPECT_EQ(fromQt(Qt::Key_F3, Qt::ShiftModifier | Qt::ControlModifier).shift, Shift::Shift | Shift::Ctrl);
    EXPECT_EQ(fromQt(Qt::Key_Down, Qt::AltModifier).shift, ShiftState(Shift::Alt));
    // The Meta key has no place in the shift state and is dropped.
    EXPECT_EQ(fromQt(Qt::Key_Down, Qt::MetaModifier).shift, ShiftState());
    // Shift+Tab arrives as Backtab
    const Key backtab = fromQt(Qt::Key_Backtab, Qt::NoModifier);
    // Shift comes from the key itself here, as no modifier is passed; without it, Backtab could
    // not be told from a plain Tab.
    EXPECT_EQ(backtab.code, VK_TAB);
    EXPECT_TRUE(backtab.shift.testFlag(Shift::Shift));
}

TEST(Keys, TheKeypadEnterIsTellable)
{
    const QKeyEvent keypad(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    const QKeyEvent main(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Both Enter keys give VK_RETURN, so code that treats them differently has to look at the
    // keypad flag.
    EXPECT_EQ(fromEvent(keypad).code, VK_RETURN);
    EXPECT_TRUE(fromEvent(keypad).keypad);
    EXPECT_EQ(fromEvent(main).code, VK_RETURN);
    EXPECT_FALSE(fromEvent(main).keypad);
    EXPECT_EQ(fromEvent(keypad).shift, ShiftState()); // the keypad is no shift key
}
