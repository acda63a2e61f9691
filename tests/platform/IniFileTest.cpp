/*
 * Checks how IniFile reads and changes INI files, following the rules of the Windows profile
 * functions. Most tests put exact bytes on disk through the fixture, work on them through an
 * IniFile, and compare the values read or the whole file afterwards. Reading is lenient and falls
 * back to the caller's default, while writing raises if the result could not be read back or the
 * file cannot be kept intact. The encoding is recognised by the byte order mark, with Windows-1252
 * as the rule for files without one.
 */
#include "platform/IniFile.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

namespace {

// A UTF-16LE file with its byte order mark, as Windows writes one.
QByteArray utf16(std::u16string_view text)
{
    QByteArray bytes("\xFF\xFE");
    // Low byte first: the euro sign U+20AC becomes the bytes AC 20. A character outside the BMP is
    // already two units in the view and needs no special case.
    for (char16_t c : text)
        bytes.append(char(c & 0xFF)).append(char(c >> 8));
    return bytes;
}

class IniFileTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an invalid
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // An INI file with the given bytes (Windows-1252).
    IniFile file(const QByteArray &bytes)
    {
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void. Each call replaces the same file, so an IniFile from an earlier call refers to the
        // new content as well.
        EXPECT_TRUE(writeFileBytes(path(), bytes));
        return IniFile(path());
    }
    QString path() const { return dir.filePath(QStringLiteral("Tarvelo.ini")); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(IniFileTest, ReadsWithTheWindowsProfileRules)
{
    const IniFile ini = file("; Konfiguration\r\n"
                             "lost=before any section\r\n"
                             "[Einstellungen]\r\n"
                             "DATENBANK=server:/db/tarvelo.fdb\r\n"
                             "  USERNAME  =  SYSDBA  \r\n"
                             "datenbank=second wins never\r\n"
                             "TITEL=\"  quoted  \"\r\n"
                             "Ort=K\xe4rnten\r\n"
                             "\xc4NDERUNG=umlaut key\r\n"
                             "LEER=\r\n"
                             "KEINWERT\r\n"
                             ";PASSWORT=commented out\r\n"
                             "  [ einstellungen ]  \r\n"
                             "ROLLE=in the second section of that name\r\n"
                             "[Treiber]\r\n"
                             "ZIVDATEI = C:\\Temp\\EMDat.txt\r\n"
                             "PORT=8080\r\n"
                             "HEX=$1F\r\n"
                             "BAD=12a\r\n");
    // Where a section or key occurs twice, the first one counts, even if what is sought stands
    // only in the second section: ROLLE is not found although it is in the file. A line without
    // '=' yields the default, but "LEER=" yields an empty string.
    struct Case
    {
        const char *section, *key, *expected;
    } cases[] = {
        {"Einstellungen", "DATENBANK", "server:/db/tarvelo.fdb"},
        {"EINSTELLUNGEN", "datenbank", "server:/db/tarvelo.fdb"}, // first match, any case
        {"Einstellungen", "UserName", "SYSDBA"},                  // blanks trimmed
        {"Einstellungen", "TITEL", "  quoted  "},                 // quotes removed
        {"Einstellungen", "ORT", "Kärnten"},
        {"einstellungen", "änderung", "umlaut key"}, // umlauts fold
        {"Einstellungen", "LEER", ""},
        {"Einstellungen", "KEINWERT", "<default>"}, // no '=': no key
        {"Einstellungen", "PASSWORT", "<default>"}, // comment
        {"Einstellungen", "ROLLE", "<default>"},    // duplicate section ignored
        {"Einstellungen", "lost", "<default>"},
        {"Treiber", "zivdatei", "C:\\Temp\\EMDat.txt"},
        {"Missing", "DATENBANK", "<default>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, QStringLiteral("<default>")),
                  QString::fromUtf8(c.expected))
            << c.section << " / " << c.key;

    EXPECT_EQ(ini.readInteger("Treiber", "PORT", 0), 8080);
    // A dollar sign marks a hexadecimal number: $1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(ini.readInteger("Treiber", "HEX", 0), 31);
    // "12a" is no number as a whole, so the default is returned and not the leading 12.
    EXPECT_EQ(ini.readInteger("Treiber", "BAD", -1), -1);
    EXPECT_EQ(ini.readInteger("Treiber", "MISSING", -1), -1);
    // Keys come in file order and in the spelling of the file. The repeated "datenbank", the line
    // without '=' and the commented line are left out, as is the second section of the same name.
    EXPECT_EQ(ini.readSection("einstellungen"),
              QStringList({"DATENBANK", "USERNAME", "TITEL", "Ort", "ÄNDERUNG", "LEER"}));
    EXPECT_EQ(ini.readSection("Missing"), QStringList());
    // the default loses its trailing blanks, as with Windows
    EXPECT_EQ(ini.readString("Missing", "x", QStringLiteral(" C:\\Temp  ")), QStringLiteral(" C:\\Temp"));
}

TEST_F(IniFileTest, LineEndsAndAByteOrderMarkAreNoPartOfAnyLine)
{
    // These files hold the same section and keys and must read alike. In the mixed file a CR LF, a
    // lone CR and a lone LF each end a line. A byte order mark left in place would hide the
    // section, as its line would not begin with '['.
    struct Case
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"CR LF", "[A]\r\nk=1\r\nz=2\r\n"},
        {"LF", "[A]\nk=1\nz=2"},
        {"lone CR, as old Windows programs write", "[A]\rk=1\rz=2\r"},
        {"mixed", "[A]\r\nk=1\rz=2\n"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[A]\r\nk=1\r\nz=2\r\n"},
    };
    for (const Case &c : cases) {
        const IniFile ini = file(c.bytes);
        EXPECT_EQ(ini.readSection("a"), QStringList({"k", "z"})) << c.name;
        EXPECT_EQ(ini.readString("a", "z", QString()), QStringLiteral("2")) << c.name;
    }
    // The mark also selects the encoding: C3 A4 is one ä in UTF-8, but would be two characters in
    // Windows-1252.
    const IniFile utf8 = file("\xEF\xBB\xBF[A]\r\nOrt=K\xC3\xA4rnten\r\n");
    EXPECT_EQ(utf8.readString("A", "Ort", QString()), QStringLiteral("Kärnten"));
}

// Compared with another implementation of the profile functions.
TEST_F(IniFileTest, ReadsUnicodeProfilesAndKeepsNoBreakSpaces)
{
    // The no-break space is A0 in Windows-1252 and C2 A0 in UTF-8. It belongs to the value or key
    // name, while spaces and tabs around them are trimmed. QString::trimmed() removes it as well,
    // so using that for trimming would break these cases.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *section, *key, *expected;
    } cases[] = {
        {"UTF-16LE", utf16(u"[S]\r\nk=v\r\n"), "S", "k", "v"},
        {"UTF-16LE umlauts and the euro", utf16(u"[\u00c4mter]\r\nOrt=K\u00e4rnten \u20ac\r\n"),
         "\xc3\xa4mter", "ort", "K\xc3\xa4rnten \xe2\x82\xac"},
        {"UTF-16LE lone line feeds", utf16(u"[S]\nk=1\nz=2"), "s", "Z", "2"},
        {"UTF-16LE without the key", utf16(u"[S]\r\nk=v\r\n"), "S", "x", "<default>"},
        {"no-break space around a value", "[S]\r\nk=\xa0x\xa0\r\n", "S", "k", "\xc2\xa0x\xc2\xa0"},
        {"no-break space inside blanks", "[S]\r\nk= \xa0x \r\n", "S", "k", "\xc2\xa0x"},
        {"tabs are trimmed", "[S]\r\n\tk\t=\tx\t\r\n", "S", "k", "x"},
        {"a key name with a no-break space is another key", "[S]\r\nk\xa0=x\r\n", "S", "k", "<default>"},
    };
    for (const Case &c : cases) {
        const IniFile ini = file(c.bytes);
        EXPECT_EQ(ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QStringLiteral("<default>")),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
    // a UTF-16LE file cut in the middle of a character is read, never written
    const QByteArray cut = utf16(u"[S]\r\nk=v") + 'x';
    const IniFile ini = file(cut);
    // Only the first character is compared; what becomes of the single leftover byte is not laid
    // down here.
    EXPECT_EQ(ini.readString("S", "k", QString()).left(1), QStringLiteral("v"));
    // Writing would have to decode and encode the whole file, and the odd byte has no faithful
    // form in that. The write is refused, and the bytes stay as they were.
    EXPECT_THROW(ini.writeString("S", "n", QStringLiteral("1")), FileWriteError);
    EXPECT_EQ(readFileBytes(path()), cut);
}

TEST_F(IniFileTest, ReadsAndWritesLongValues)
{
    // The last of the 65001 characters differs from the rest, so a value cut short by even one
    // character is noticed.
    const QString value = QString(65000, u'x') + u'!';
    const IniFile ini = file("[A]\r\n");
    ini.writeString("A", "Lang", value);
    EXPECT_EQ(ini.readString("a", "lang", QString()), value);
}

TEST_F(IniFileTest, AMissingFileReadsAsDefaults)
{
    // The file does not exist. Reading gives the defaults and an empty key list without raising.
    const IniFile ini(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(ini.readString("Settings", "REGISTRYBASE", QStringLiteral("*")), QStringLiteral("*"));
    EXPECT_EQ(ini.readInteger("Settings", "PORT", 7), 7);
    EXPECT_TRUE(ini.readSection("Settings").isEmpty());
}

TEST_F(IniFileTest, AWriteChangesOnlyWhatItMust)
{
    // The expected result is the whole file, so a change to any other line shows. An existing line
    // is kept up to its value: "  key =  old  " becomes "  key =  new", losing the blanks after
    // the old value. A new key goes behind the section's last line with content, before the blank
    // lines that separate it from the next section. A missing final line break is added first, and
    // new lines take the line ending the file already uses.
    struct Case
    {
        const char *name;
        QByteArray before;
        const char *section, *key, *value;
        QByteArray after;
    } cases[] = {
        {"existing key, CRLF kept",
         "; head\r\n[Einstellungen]\r\nSERIENBRIEFE=*\r\nTEMP = x \r\n\r\n[Other]\r\nSERIENBRIEFE=*\r\n",
         "einstellungen", "serienbriefe", "D:\\Daten\\Serienbriefe\\",
         "; head\r\n[Einstellungen]\r\nSERIENBRIEFE=D:\\Daten\\Serienbriefe\\\r\nTEMP = x \r\n\r\n[Other]\r\nSERIENBRIEFE=*\r\n"},
        {"blanks before the value kept", "[A]\n  key =  old  \nz=1\n", "A", "KEY", "new",
         "[A]\n  key =  new\nz=1\n"},
        {"first of two keys", "[A]\nk=1\nk=2\n", "a", "K", "3", "[A]\nk=3\nk=2\n"},
        {"new key after the section's last line", "[A]\nx=1\n\n[B]\ny=2\n", "A", "NEU", "v",
         "[A]\nx=1\nNEU=v\n\n[B]\ny=2\n"},
        {"new key in a last section without final line break", "[A]\r\nx=1", "A", "NEU", "v",
         "[A]\r\nx=1\r\nNEU=v\r\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "Einstellungen", "STEUERDATEI", "C:\\Steuerdat.rtf",
         "[A]\r\nx=1\r\n[Einstellungen]\r\nSTEUERDATEI=C:\\Steuerdat.rtf\r\n"},
        {"empty file: CR LF as Windows writes it", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"new section right after the last line", "[A]\r\nx=1", "B", "k", "v",
         "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"lone CR line ends", "[A]\rk=1\rz=2\r", "a", "K", "3", "[A]\rk=3\rz=2\r"},
        {"mixed line ends", "[A]\r\nk=1\rz=2\n", "A", "z", "3", "[A]\r\nk=1\rz=3\n"},
        {"a line with the bare key name gets the value", "[A]\nk\nz=1\n", "A", "k", "v", "[A]\nk=v\nz=1\n"},
        {"the bare name before a later key line", "[A]\n  K  \nk=1\n", "a", "k", "v", "[A]\nK=v\nk=1\n"},
        {"a bare name in a comment is none", "[A]\n;k\n", "A", "k", "v", "[A]\n;k\nk=v\n"},
        {"UTF-16LE stays UTF-16LE", utf16(u"[A]\r\nOrt=Wien\r\n"), "a", "ort", "Kärnten",
         utf16(u"[A]\r\nOrt=K\u00e4rnten\r\n")},
        {"UTF-16LE gets its new lines in UTF-16LE", utf16(u"[A]\nx=1"), "A", "Neu", "\xe2\x82\xac",
         utf16(u"[A]\nx=1\nNeu=\u20ac\n")},
        {"UTF-16LE new section", utf16(u"[A]\r\n"), "B", "k", "v", utf16(u"[A]\r\n[B]\r\nk=v\r\n")},
        {"a no-break space is kept", "[A]\nk=1\n", "A", "k", "\xc2\xa0x\xc2\xa0", "[A]\nk=\xa0x\xa0\n"},
        {"tabs are blanks", "[A]\n\tk\t=\t1\n", "A", "k", "2", "[A]\n\tk\t=\t2\n"},
        {"UTF-8 with byte order mark stays so", "\xEF\xBB\xBF[A]\r\nOrt=Wien\r\n", "a", "ort", "Kärnten",
         "\xEF\xBB\xBF[A]\r\nOrt=K\xC3\xA4rnten\r\n"},
        {"outer blanks kept in quotes", "[A]\n", "A", "k", "  x  ", "[A]\nk=\"  x  \"\n"},
        {"own quotes kept in quotes", "[A]\nk=1\n", "A", "k", "'x'", "[A]\nk=\"'x'\"\n"},
        {"umlauts stay Windows-1252", "[A]\nOrt=Wien\n", "a", "ort", "Kärnten", "[A]\nOrt=K\xe4rnten\n"},
    };
    for (const Case &c : cases) {
        const IniFile ini = file(c.before);
        // With two keys of the same name the first is changed, because that is the one readString
        // finds; changing the second would leave the old value in effect.
        ini.writeString(c.section, c.key, QString::fromUtf8(c.value));
        EXPECT_EQ(readFileBytes(path()), c.after) << c.name;
        // Reading back must give the value exactly as passed in. Reading strips outer blanks and
        // one pair of quotes, so "  x  " and 'x' are stored inside double quotes and come back
        // whole.
        EXPECT_EQ(ini.readString(c.section, c.key, QString()), QString::fromUtf8(c.value)) << c.name;
    }
}

TEST_F(IniFileTest, AWriteCreatesAMissingFile)
{
    // There is no file yet whose encoding or line ends could be kept, so the new one gets CR LF
    // and no byte order mark.
    const IniFile ini(dir.filePath(QStringLiteral("new.ini")));
    ini.writeString("Einstellungen", "SERIENBRIEFE", QStringLiteral("x\\"));
    EXPECT_EQ(readFileBytes(ini.fileName()), QByteArray("[Einstellungen]\r\nSERIENBRIEFE=x\\\r\n"));
}

TEST_F(IniFileTest, RefusesLineBreaksAndLeavesAnUnreadableFileAlone)
{
    // Each refused argument would change the structure of the file. The line break in the first
    // value, for instance, would end the line and turn "[B]" into a section header.
    const IniFile ini = file("[A]\nk=1\n");
    // what could not be read back as written
    EXPECT_THROW(ini.writeString("A", "k", QStringLiteral("1\r\n[B]")), std::invalid_argument);
    // A lone CR ends a line too, so it is refused just like CR LF.
    EXPECT_THROW(ini.writeString("A", "k\rx", QStringLiteral("1")), std::invalid_argument);
    EXPECT_THROW(ini.writeString("A]", "k", QStringLiteral("1")), std::invalid_argument);
    // This line would read back as key "k" with a value beginning with "x=".
    EXPECT_THROW(ini.writeString("A", "k=x", QStringLiteral("1")), std::invalid_argument);
    // A leading semicolon would make the line a comment, and the value could not be found again.
    EXPECT_THROW(ini.writeString("A", ";k", QStringLiteral("1")), std::invalid_argument);
    // The arguments are checked before the file is touched: after five refused writes it still has
    // its old bytes.
    EXPECT_EQ(readFileBytes(path()), QByteArray("[A]\nk=1\n"));

    // A folder in the file's place is a path that exists but cannot be read as a file, even for
    // root, whom file permissions would not stop.
    QDir().mkpath(dir.filePath(QStringLiteral("folder.ini")));
    const IniFile folder(dir.filePath(QStringLiteral("folder.ini")));
    EXPECT_EQ(folder.readString("A", "k", QStringLiteral("d")), QStringLiteral("d"));
    // Reading falls back to the default, but writing must raise: treating the unreadable content
    // as empty would replace it with a file holding just the new key.
    EXPECT_THROW(folder.writeString("A", "k", QStringLiteral("v")), FileWriteError);
}

TEST_F(IniFileTest, TellsAnUnreadableFileFromAMissingOne)
{
    const IniFile readable = file("[A]\nk=1\n");
    EXPECT_EQ(readable.status(), IniFile::Status::Readable);
    EXPECT_EQ(readable.readError(), QString());

    // A missing file is a normal state: it has its own status and gives no error text, so callers
    // can tell it from a file that is there but fails to open.
    const IniFile missing(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(missing.status(), IniFile::Status::Missing);
    EXPECT_EQ(missing.readError(), QString());

    QDir().mkpath(dir.filePath(QStringLiteral("folder.ini")));
    const IniFile folder(dir.filePath(QStringLiteral("folder.ini")));
    EXPECT_EQ(folder.status(), IniFile::Status::Unreadable);
    // Only the beginning, up to the colon, is compared; the reason that follows is left open.
    EXPECT_TRUE(folder.readError().startsWith(
        QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: ").arg(folder.fileName())))
        << folder.readError().toStdString();
}
