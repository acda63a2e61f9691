#pragma once

#include <QByteArray>
#include <QString>

// Conversion of text at the program's edges. Inside the program all text is
// QString; the database (character set NONE), INI, .reg, log and import files
// hold single-byte Windows-1252 text.
namespace CodePage {

// Windows-1252 bytes to QString. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same
// value, so every byte string survives a round trip.
QString fromAnsi(QByteArrayView bytes);

// QString to Windows-1252 bytes. A character that Windows-1252 cannot hold
// becomes one '?' (also one outside the Basic Multilingual Plane, which takes
// two UTF-16 units).
QByteArray toAnsi(QStringView text);

// OEM (code page 850) bytes to Windows-1252 bytes.
QByteArray oemToAnsi(QByteArrayView oem);

} // namespace CodePage
