/*
 * Turns a stored colour number into a QColor, either by unpacking its three low bytes or by
 * looking its index up in the application's palette.
 */
#include "controls/QXColors.h"

#include <QGuiApplication>
#include <QPalette>

QColor qxColor(TColor color)
{
    // Only a top byte of exactly 0xFF leads to the palette. Otherwise red is the lowest byte:
    // clAqua, 0x00FFFF00, gives red 0, green 255 and blue 255.
    if ((color >> 24) != 0xFF)
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    const QPalette palette = QGuiApplication::palette();
    switch (color & 0xFFFFFF) {
    case 0:
        return palette.color(QPalette::Button); // scroll bar
    case 5:
        return palette.color(QPalette::Base); // window background
    case 8:
        return palette.color(QPalette::Text); // window text
    case 13:
        return palette.color(QPalette::Highlight);
    case 14:
        return palette.color(QPalette::HighlightedText);
    case 15:
        return palette.color(QPalette::Button); // button face
    case 17:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:
        return palette.color(QPalette::ButtonText);
    case 23:
        return palette.color(QPalette::ToolTipText); // info text
    case 24:
        return palette.color(QPalette::ToolTipBase); // info background
    default:
        return palette.color(QPalette::Window);
    }
}
