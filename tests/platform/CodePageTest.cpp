/*
 * Checks the conversions between QString, Windows-1252 ("ANSI") bytes and OEM bytes against tables
 * of literal pairs. fromAnsi and toAnsi are tested as inverses over the full byte range and then
 * with known characters. The remaining cases cover what has no Windows-1252 counterpart, which
 * becomes a question mark instead of vanishing.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace CodePage;

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    // The counter is an int because a char could not reach 256. Windows-1252 assigns no character
    // to a few bytes, such as 0x81; fromAnsi still has to give those a character of their own, or
    // toAnsi could not find the byte again.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = fromAnsi(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
}

TEST(CodePage, AnsiCharactersMapBothWays)
{
    // A hex escape takes in as many hex digits as follow it. "\x84" and "Anf" are therefore
    // separate literals: written as one, the A would become part of the number.
    const struct
    {
        const char *ansi;
        const char *utf8;
    } cases[] = {
        {"\xe4\xf6\xfc\xc4\xd6\xdc\xdf", "äöüÄÖÜß"},
        {"\x80", "€"},
        {"\x84"
         "Anf\xfchrung\x93",
         "„Anführung“"},
        {"Stra\xdf"
         "e 1/2",
         "Straße 1/2"},
        {"\x96\x97\x85", "–—…"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fromAnsi(c.ansi), QString::fromUtf8(c.utf8)) << c.utf8;
        EXPECT_EQ(toAnsi(QString::fromUtf8(c.utf8)), QByteArray(c.ansi)) << c.utf8;
    }
}

TEST(CodePage, ACharacterWindows1252CannotHoldBecomesAQuestionMark)
{
    // One character gives one question mark, however many UTF-16 units it takes: "a\U0001F600b"
    // has four units and becomes the three bytes "a?b". An unpaired surrogate counts as a
    // character of its own and must not swallow the x after it.
    const struct
    {
        const char *name;
        QString text;
        QByteArray ansi;
    } cases[] = {
        {"Polish letters", QString::fromUtf8("Łódź"),
         "?\xf3"
         "d?"},
        {"a CJK character", QString::fromUtf8("中"), "?"},
        {"a character outside the BMP is one character", QString::fromUtf8("a\U0001F600b"), "a?b"},
        {"two of them", QString::fromUtf8("\U0001F600\U00010348"), "??"},
        {"a lone high surrogate", QString(QChar(0xD83D)) + u'x', "?x"},
        {"a lone low surrogate", QString(QChar(0xDE00)) + u'x', "?x"},
        {"a high surrogate at the end", QStringLiteral("x") + QChar(0xD83D), "x?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toAnsi(c.text), c.ansi) << c.name;
}

TEST(CodePage, OemBytesBecomeTheirAnsiCounterparts)
{
    // The same byte means different things in the two sets: 0x84 is ä as OEM input, but a low
    // opening quote in the ANSI table above.
    const struct
    {
        QByteArray oem;
        QByteArray ansi;
    } cases[] = {
        {"\x84\x94\x81\x8e\x99\x9a\xe1", "\xe4\xf6\xfc\xc4\xd6\xdc\xdf"}, // äöüÄÖÜß
        {"\x82\x87\xa4", "\xe9\xe7\xf1"},                                 // éçñ
        {"\x9c\xf8", "\xa3\xb0"},                                         // £°
        {"plain ASCII 123", "plain ASCII 123"},
        {"\xc4\xb3", "??"}, // box drawing has no Windows-1252 character
    };
    // The input is reported in hex, since raw OEM bytes would be unreadable in the test output.
    for (const auto &c : cases)
        EXPECT_EQ(oemToAnsi(c.oem), c.ansi) << c.oem.toHex().constData();
}
