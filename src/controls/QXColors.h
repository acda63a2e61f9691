#pragma once

#include <QColor>

#include <cstdint>

// Colours as the suite stores them: blue, green and red in the low three bytes
// (0x00BBGGRR); a high byte 0xFF marks a system colour index (clWindow is
// system colour 5). They become Qt colours here and nowhere else.
using TColor = uint32_t;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clAqua = 0x00FFFF00;
constexpr TColor clScrollBar = 0xFF000000;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clInfoText = 0xFF000017;
constexpr TColor clInfoBk = 0xFF000018;

// The Qt colour of a suite colour; system colours are read from the
// application's palette.
QColor qxColor(TColor color);
