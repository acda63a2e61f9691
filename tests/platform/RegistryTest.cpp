/*
 * Checks how RegistryHive reads and changes REGEDIT4 text files, and what stays on disk when a
 * write cannot finish. A test puts exact bytes into a temporary folder, or starts without a file,
 * opens a hive on that path for one root and compares the returned values or the bytes after a
 * write. The hive works on the file at its path, so the bytes have to be there before the reads
 * that depend on them. The last test runs itself again as a child process and kills it during a
 * write.
 */
#include "platform/Registry.h"
#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "ChildProcess.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// A hive as an administrator or regedit might have written it: CRLF, other
// letter case than the program uses, escapes, a DWORD, hex data over two
// lines, Windows-1252 umlauts.
const QByteArray kAdminHive = "REGEDIT4\r\n"
                              "\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvelo\\ProgData]\r\n"
                              "\"ApplicationPath\"=\"C:\\\\Tarvelo\\\\\"\r\n"
                              "\"DataPath\"=\"\"\r\n"
                              "\"Zitat\"=\"Er sagte \\\"ja\\\"\"\r\n"
                              "@=\"Standard\"\r\n"
                              "\"Anzahl\"=dword:0000002a\r\n"
                              "\"Bin\"=hex:01,02,\\\r\n"
                              "  03\r\n"
                              "\"Ort\"=\"K\xe4rnten\"\r\n"
                              "\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvelo\\Config\\Wien]\r\n"
                              "\"IniPath\"=\"D:\\\\Wien\"\r\n"
                              "\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvelo\\Config\\buero\\Sub]\r\n"
                              "\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvelo\\Config\\Amt]\r\n"
                              "\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                              "\"IniPath\"=\"not the machine's\"\r\n"
                              "\r\n";

// Gives each test a folder of its own, which QTemporaryDir removes afterwards, so no test finds a
// hive left by another.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name = QStringLiteral("machine.reg")) const { return dir.filePath(name); }
    // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
    // returns a hive. Each call puts the bytes of kAdminHive back into the file.
    RegistryHive adminHive()
    {
        EXPECT_TRUE(writeFileBytes(path(), kAdminHive));
        return RegistryHive(path(), RegistryHive::Root::LocalMachine);
    }
    QTemporaryDir dir;
};

} // namespace

// Keys and names match in any letter case, a backslash before or after the key is ignored, and an
// empty name means the @ line. A DWORD read as a string comes back in decimal: dword:0000002a is 2
// * 16 + 10 = 42. Bin is hex data and no string, so readString gives the default although the
// value exists.
TEST_F(RegistryTest, ReadsValuesWithoutRegardToCase)
{
    const RegistryHive hive = adminHive();
    struct Case
    {
        const char *key, *name, *expected;
    } cases[] = {
        {"Software\\Tarvelo\\ProgData", "ApplicationPath", "C:\\Tarvelo\\"},
        {"\\software\\TARVELO\\progdata\\", "applicationpath", "C:\\Tarvelo\\"},
        {"Software\\Tarvelo\\ProgData", "DataPath", ""},
        {"Software\\Tarvelo\\ProgData", "Zitat", "Er sagte \"ja\""},
        {"Software\\Tarvelo\\ProgData", "", "Standard"},
        {"Software\\Tarvelo\\ProgData", "Anzahl", "42"},
        {"Software\\Tarvelo\\ProgData", "ORT", "Kärnten"},
        {"Software\\Tarvelo\\Config\\WIEN", "IniPath", "D:\\Wien"},
        // missing value, missing key, a value of another root, hex data
        {"Software\\Tarvelo\\ProgData", "ProgPath", "<default>"},
        {"Software\\Tarvelo\\Nothing", "IniPath", "<default>"},
        {"Software\\Other", "IniPath", "<default>"},
        {"Software\\Tarvelo\\ProgData", "Bin", "<default>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hive.readString(c.key, c.name, QStringLiteral("<default>")), QString::fromUtf8(c.expected))
            << c.key << " / " << c.name;

    EXPECT_EQ(hive.readInteger("Software\\Tarvelo\\ProgData", "anzahl", -1), 42);
    EXPECT_EQ(hive.readInteger("Software\\Tarvelo\\ProgData", "Zitat", -1), -1);
    EXPECT_EQ(hive.readInteger("Software\\Tarvelo\\ProgData", "missing", -1), -1);
    EXPECT_TRUE(hive.valueExists("software\\tarvelo\\progdata", "BIN"));
    EXPECT_FALSE(hive.valueExists("software\\tarvelo\\progdata", "ProgPath"));
}

// What regedit would make of a hand-edited hive: blocks of one key add up,
// the last line of a value wins, "name"=- removes it, malformed lines are no
// values.
TEST_F(RegistryTest, ReadsWhatImportingTheFileWouldGive)
{
    // The last continuation line of Bin ends in a comma and a backslash, so joining lines blindly
    // would swallow Danach. The second block names the same key in other letter case and has to be
    // merged with the first.
    ASSERT_TRUE(writeFileBytes(path(), "REGEDIT4\r\n"
                                       "\r\n"
                                       "[HKEY_CURRENT_USER\\Software\\Tarvelo]\r\n"
                                       "\"Geloescht\"=\"alt\"\r\n"
                                       "\"Geloescht\"=-\r\n"
                                       "\"Zweimal\"=\"erst\"\r\n"
                                       "\"Bin\"=hex:01,02,\\\r\n"
                                       "  03,\\\r\n"
                                       "\"Danach\"=\"nicht verschluckt\"\r\n"
                                       "\"Dw0x\"=dword:0x2a\r\n"
                                       "\"Dw9\"=dword:00000002a\r\n"
                                       "\"DwPlus\"=dword:+2a\r\n"
                                       "\"DwBlank\"=dword: 2a\r\n"
                                       "\"DwLeer\"=dword:\r\n"
                                       "\"Dw\"=dword:2A\r\n"
                                       "\"Offen\"=\"ohne Ende\r\n"
                                       "\"Zeilen\"=hex(1):61,0d,0a,00,62,00\r\n"
                                       "\r\n"
                                       "[hkey_current_user\\software\\TARVELO]\r\n"
                                       "\"Zweimal\"=\"dann\"\r\n"
                                       "\"Neu\"=\"aus dem zweiten Block\"\r\n"
                                       "\r\n"));
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    // Dw9 has nine digits, one more than a DWORD can have, and is no value, while 2A with two
    // digits is 42. Zeilen loses its final NUL but keeps the inner one, giving a, CR, LF, NUL, b;
    // a plain C string would end at that NUL, so the expected text is a QString.
    struct Case
    {
        const char *name;
        QString expected;
    } cases[] = {
        {"Geloescht", "<default>"},
        {"Zweimal", "dann"},
        {"Neu", "aus dem zweiten Block"},
        {"Danach", "nicht verschluckt"},
        {"Dw0x", "<default>"},
        {"Dw9", "<default>"},
        {"DwPlus", "<default>"},
        {"DwBlank", "<default>"},
        {"DwLeer", "<default>"},
        {"Dw", "42"},
        {"Offen", "<default>"},
        {"Zeilen", QStringLiteral("a\r\n") + QChar(0) + u'b'},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hive.readString("Software\\Tarvelo", c.name, QStringLiteral("<default>")), c.expected)
            << c.name;
    EXPECT_EQ(hive.readInteger("Software\\Tarvelo", "Dw0x", -1), -1);
    EXPECT_EQ(hive.readInteger("Software\\Tarvelo", "Dw", -1), 42);
    // Names come in the order of the lines that count: Zweimal stands behind Zeilen because its
    // winning line is in the second block. Geloescht and the malformed lines are missing.
    EXPECT_EQ(hive.valueNames("software\\tarvelo"),
              QStringList({"Bin", "Danach", "Dw", "Zeilen", "Zweimal", "Neu"}));
    EXPECT_EQ(hive.subKeys("Software"), QStringList({"Tarvelo"}));

    // a write goes to the line that counts and keeps every other byte
    const QByteArray before = readFileBytes(path());
    // The new text replaces "dann" in the second block; changing "erst" would have no effect,
    // since the later line wins. For Geloescht the =- line itself is replaced, because a value set
    // above it would still be removed. Both names keep the spelling they have in the file.
    hive.writeString("Software\\Tarvelo", "zweimal", QStringLiteral("neu"));
    hive.writeString("Software\\Tarvelo", "GELOESCHT", QStringLiteral("wieder"));
    QByteArray expected = before;
    expected.replace("\"Zweimal\"=\"dann\"", "\"Zweimal\"=\"neu\"")
        .replace("\"Geloescht\"=-", "\"Geloescht\"=\"wieder\"");
    EXPECT_EQ(readFileBytes(path()), expected);
    EXPECT_EQ(hive.readString("Software\\Tarvelo", "Zweimal", QString()), QStringLiteral("neu"));
    EXPECT_EQ(hive.readString("Software\\Tarvelo", "Geloescht", QString()), QStringLiteral("wieder"));
}

// Files compared with an import: a [-key] line removes the key and its
// subkeys as they stand there, a line with anything after its data is no
// value, and a DWORD may come as four hex bytes.
TEST_F(RegistryTest, KeyDeletionsMalformedLinesAndHexDwordsReadAsAnImportWould)
{
    // Without a valid first line the hive would be refused as a whole, and no row would test its
    // own subject.
    const QByteArray head = "REGEDIT4\r\n\r\n";
    // The last row expects the text "<default>" and not nullptr: three bytes make no DWORD, so a
    // read gives the default, yet the line still counts as a value for valueExists. In hex(4) the
    // lowest byte comes first, so 2a,00,00,00 is 42.
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *key, *value, *expected; // expected nullptr: no such value
        bool keyExists;
    } cases[] = {
        {"a deleted key loses its values before the deletion",
         "[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n\"a\"=\"x\"\r\n[-HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n"
         "[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n\"c\"=\"3\"\r\n",
         "Software\\T\\Sub", "a", nullptr, true},
        {"and keeps those set after it",
         "[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n\"a\"=\"x\"\r\n[-HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n"
         "[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n\"c\"=\"3\"\r\n",
         "Software\\T\\Sub", "c", "3", true},
        {"deleting a parent deletes its subkeys",
         "[HKEY_CURRENT_USER\\Software\\T\\Sub\\Tief]\r\n\"a\"=\"x\"\r\n"
         "[-HKEY_CURRENT_USER\\software\\t]\r\n",
         "Software\\T\\Sub\\Tief", "a", nullptr, false},
        {"the parent of a deleted key stays",
         "[HKEY_CURRENT_USER\\Software\\T]\r\n\"p\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n"
         "[-HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n",
         "Software\\T", "p", "1", true},
        {"a deleted subkey is no subkey",
         "[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n[-HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n",
         "Software\\T\\Sub", "", nullptr, false},
        {"lines after a deletion set nothing", "[-HKEY_CURRENT_USER\\Software\\T]\r\n\"a\"=\"x\"\r\n",
         "Software\\T", "a", nullptr, false},
        {"a deletion before the key does not touch it",
         "[-HKEY_CURRENT_USER\\Software\\T]\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"a\"=\"x\"\r\n",
         "Software\\T", "a", "x", true},
        {"text after the closing quote", "[HKEY_CURRENT_USER\\T]\r\n\"a\"=\"x\" junk\r\n", "T", "a", nullptr,
         true},
        {"a quote left over", "[HKEY_CURRENT_USER\\T]\r\n\"b\"=\"y\"z\"\r\n", "T", "b", nullptr, true},
        {"an escaped quote is no left over one", "[HKEY_CURRENT_USER\\T]\r\n\"b\"=\"y\\\"z\"\r\n", "T", "b",
         "y\"z", true},
        {"blanks after the data are no junk", "[HKEY_CURRENT_USER\\T]\r\n\"b\"=\"y\"  \r\n", "T", "b", "y",
         true},
        {"a hex byte that is none", "[HKEY_CURRENT_USER\\T]\r\n\"h\"=hex(1):61,zz,00\r\n", "T", "h", nullptr,
         true},
        {"a malformed line leaves the earlier value",
         "[HKEY_CURRENT_USER\\T]\r\n\"a\"=\"alt\"\r\n\"a\"=\"neu\" junk\r\n", "T", "a", "alt", true},
        {"a DWORD written as hex(4)", "[HKEY_CURRENT_USER\\T]\r\n\"d\"=hex(4):2a,00,00,00\r\n", "T", "d",
         "42", true},
        {"hex(4) with other than four bytes", "[HKEY_CURRENT_USER\\T]\r\n\"d\"=hex(4):2a,00,00\r\n", "T", "d",
         "<default>", true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFileBytes(path(), head + c.body));
        const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
        const QString name = QString::fromUtf8(c.value);
        const QString read = hive.readString(c.key, name, QStringLiteral("<default>"));
        if (c.expected) {
            EXPECT_EQ(read, QString::fromUtf8(c.expected)) << c.name;
            EXPECT_TRUE(hive.valueExists(c.key, name)) << c.name;
        } else {
            EXPECT_EQ(read, QStringLiteral("<default>")) << c.name;
            EXPECT_FALSE(hive.valueExists(c.key, name)) << c.name;
            EXPECT_FALSE(hive.valueNames(c.key).contains(name, Qt::CaseInsensitive)) << c.name;
        }
        EXPECT_EQ(hive.keyExists(c.key), c.keyExists) << c.name;
        // Splits the key at its last backslash: Software\T\Sub gives Software\T and Sub. For a key
        // of one part such as T the parent is empty, and subKeys("") lists the keys directly below
        // the root.
        const QString parent = QString::fromUtf8(c.key).section(u'\\', 0, -2);
        const QString child = QString::fromUtf8(c.key).section(u'\\', -1);
        EXPECT_EQ(hive.subKeys(parent).contains(child, Qt::CaseInsensitive), c.keyExists) << c.name;
    }
    // hex(4) also as an integer; a write after a deletion lands where it counts
    ASSERT_TRUE(writeFileBytes(path(), head
                                           + "[HKEY_CURRENT_USER\\T]\r\n\"d\"=hex(4):ff,ff,ff,ff\r\n"
                                             "[HKEY_CURRENT_USER\\T\\Sub]\r\n\"a\"=\"x\"\r\n"
                                             "[-HKEY_CURRENT_USER\\T\\Sub]\r\n"));
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    // Four ff bytes are 0xffffffff, which is -1 as a signed 32-bit number. The default is 0, so
    // the result cannot come from the fallback.
    EXPECT_EQ(hive.readInteger("T", "d", 0), -1);
    // The old line for "a" stands before the deletion, so changing it there would store a value
    // that no read returns. The write has to take effect after the [-key] line and bring the key
    // back.
    hive.writeString("T\\Sub", "a", QStringLiteral("y"));
    EXPECT_EQ(hive.readString("T\\Sub", "a", QString()), QStringLiteral("y"));
    EXPECT_EQ(hive.valueNames("T\\Sub"), QStringList({"a"}));
    EXPECT_EQ(hive.readInteger("T", "d", 0), -1);
}

// A write keeps the line ending the file already uses: x is replaced within its line, and the new
// z is added behind y with a single carriage return.
TEST_F(RegistryTest, LoneCarriageReturnsEndLines)
{
    ASSERT_TRUE(writeFileBytes(path(), "REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"x\"=\"1\"\r\"y\"=\"2\"\r"));
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    EXPECT_EQ(hive.readString("A", "y", QString()), QStringLiteral("2"));
    hive.writeString("A", "x", QStringLiteral("3"));
    hive.writeString("A", "z", QStringLiteral("4"));
    EXPECT_EQ(readFileBytes(path()),
              QByteArray("REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"x\"=\"3\"\r\"y\"=\"2\"\r\"z\"=\"4\"\r"));
}

// The first line has to be exactly REGEDIT4. Otherwise reads give the default, readError holds the
// message, and a write throws the same message and leaves the bytes as they are.
TEST_F(RegistryTest, AFileThatIsNoREGEDIT4HiveIsNamedAndNeverWritten)
{
    const QByteArray body = "\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n";
    // Each entry misses the required line in another way: format name, number, lower case,
    // trailing blank, UTF-8 byte order mark, UTF-16 text, no such line at all. The UTF-16 bytes
    // need the explicit length 8, because a plain literal would be cut at the first NUL. mid(4)
    // drops the two line ends at the start of body.
    const QByteArray files[] = {
        "Windows Registry Editor Version 5.00" + body,
        "REGEDIT5" + body,
        "regedit4" + body,
        "REGEDIT4 " + body,
        "\xEF\xBB\xBFREGEDIT4" + body,
        QByteArray("\xFF\xFER\0E\0G\0", 8),
        body.mid(4),
    };
    for (const QByteArray &bytes : files) {
        ASSERT_TRUE(writeFileBytes(path(), bytes));
        const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
        const QString error = QStringLiteral("Die Datei \"%1\" ist keine Registrierungsdatei: "
                                             "ihre erste Zeile muss \"REGEDIT4\" lauten.")
                                  .arg(path());
        EXPECT_EQ(hive.readError(), error) << bytes.toStdString();
        EXPECT_EQ(hive.readString("A", "x", QStringLiteral("<default>")), QStringLiteral("<default>"));
        // A try block and not EXPECT_THROW, because the text of the exception is compared too;
        // ADD_FAILURE reports a write that returns normally.
        try {
            hive.writeString("A", "x", QStringLiteral("2"));
            ADD_FAILURE() << "written: " << bytes.toStdString();
        } catch (const FileWriteError &e) {
            EXPECT_EQ(QString::fromStdString(e.what()), error);
        }
        EXPECT_EQ(readFileBytes(path()), bytes);
    }
    // an empty file is an empty hive
    ASSERT_TRUE(writeFileBytes(path(), QByteArray()));
    const RegistryHive empty(path(), RegistryHive::Root::CurrentUser);
    EXPECT_EQ(empty.readError(), QString());
    empty.writeString("A", "x", QStringLiteral("2"));
    EXPECT_EQ(empty.readString("A", "x", QString()), QStringLiteral("2"));
}

// Every value of a key with many values reads back (the window layouts keep
// a few hundred in one key).
TEST_F(RegistryTest, ManyValuesInOneKeyReadBack)
{
    QByteArray bytes = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tarvelo\\FormStorage]\n";
    for (int i = 0; i < 500; ++i)
        bytes += QStringLiteral("\"Wert%1\"=\"Inhalt des Werts %1\"\n").arg(i).toLatin1();
    ASSERT_TRUE(writeFileBytes(path(), bytes));
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    // Counting the mismatches makes a general failure print one number instead of 500 messages.
    int wrong = 0;
    for (int i = 0; i < 500; ++i)
        wrong += hive.readString("Tarvelo\\FormStorage", QStringLiteral("Wert%1").arg(i), QString())
                 != QStringLiteral("Inhalt des Werts %1").arg(i);
    EXPECT_EQ(wrong, 0);
}

// Config has no header of its own and buero appears just in buero\Sub, yet both count as keys.
// Sorting ignores letter case; by character code buero would come after Wien.
TEST_F(RegistryTest, ListsSubkeysSortedIncludingKeysOnlyImpliedByTheirChildren)
{
    const RegistryHive hive = adminHive();
    EXPECT_EQ(hive.subKeys("SOFTWARE\\tarvelo\\config\\"), QStringList({"Amt", "buero", "Wien"}));
    EXPECT_EQ(hive.subKeys("Software\\Tarvelo\\Config\\Wien"), QStringList());
    EXPECT_EQ(hive.subKeys("Software\\Missing"), QStringList());
    EXPECT_TRUE(hive.keyExists("Software\\Tarvelo\\Config\\Buero"));
    EXPECT_TRUE(hive.keyExists("Software\\Tarvelo"));
    // Keys match by whole parts: Conf is the start of Config, but no key.
    EXPECT_FALSE(hive.keyExists("Software\\Tarvelo\\Conf"));
    EXPECT_FALSE(hive.keyExists("Software\\Other"));
}

TEST_F(RegistryTest, AMissingFileIsAnEmptyHive)
{
    const RegistryHive hive(path(QStringLiteral("none.reg")), RegistryHive::Root::CurrentUser);
    EXPECT_EQ(hive.readString("Software\\Tarvelo", "Land", QStringLiteral("-1")), QStringLiteral("-1"));
    EXPECT_EQ(hive.readInteger("Software\\Tarvelo", "Land", 7), 7);
    EXPECT_FALSE(hive.keyExists("Software"));
    EXPECT_TRUE(hive.subKeys("").isEmpty());
}

// Neither file nor folder exists at the start; writing creates both. Blocks follow the order in
// which their keys were first written, so Options comes last although it lies below the first key.
// A new file gets plain line feeds, and an integer is written as eight hex digits.
TEST_F(RegistryTest, WritesANewHiveAnAdministratorCanRead)
{
    const RegistryHive hive(path(QStringLiteral("tarvelo/user.reg")), RegistryHive::Root::CurrentUser);
    hive.writeString("SOFTWARE\\Tarvelo\\Version\\2.0\\", "Land", QStringLiteral("4"));
    hive.writeInteger("Tarvelo\\FormStorage\\FOKonverter", "ShowCmd", 1);
    hive.writeString("Tarvelo\\FormStorage\\FOKonverter", "NormPos", QStringLiteral("471,378,1121,1074"));
    hive.createKey("SOFTWARE\\Tarvelo\\Version\\2.0\\Options");

    EXPECT_EQ(readFileBytes(hive.filePath()),
              QByteArray("REGEDIT4\n"
                         "\n"
                         "[HKEY_CURRENT_USER\\SOFTWARE\\Tarvelo\\Version\\2.0]\n"
                         "\"Land\"=\"4\"\n"
                         "\n"
                         "[HKEY_CURRENT_USER\\Tarvelo\\FormStorage\\FOKonverter]\n"
                         "\"ShowCmd\"=dword:00000001\n"
                         "\"NormPos\"=\"471,378,1121,1074\"\n"
                         "\n"
                         "[HKEY_CURRENT_USER\\SOFTWARE\\Tarvelo\\Version\\2.0\\Options]\n"
                         "\n"));
    EXPECT_EQ(hive.readInteger("tarvelo\\formstorage\\fokonverter", "showcmd", 0), 1);
    EXPECT_TRUE(hive.keyExists("Software\\Tarvelo\\Version\\2.0\\Options"));
    // the user's own folder is created private
    EXPECT_EQ(QFileInfo(dir.filePath("tarvelo")).permissions() & 0x0777, QFile::Permissions(0x0700));
}

// The file keeps its own spelling of key and name, whatever case the caller uses. Comparing the
// whole file also covers parts these calls have no business with, such as the other root's block
// and the hex data over two lines.
TEST_F(RegistryTest, AWriteChangesOnlyItsOwnValueAndKeepsTheRestOfTheFile)
{
    const RegistryHive hive = adminHive();
    hive.writeString("software\\tarvelo\\progdata", "datapath", QStringLiteral("E:\\Daten\\"));
    QByteArray expected = kAdminHive;
    expected.replace("\"DataPath\"=\"\"", "\"DataPath\"=\"E:\\\\Daten\\\\\"");
    EXPECT_EQ(readFileBytes(path()), expected);

    // A new value goes right after the last line of its block, before the blank line, and takes
    // over the CRLF of the file.
    hive.writeString("Software\\Tarvelo\\Config\\Wien", "Neu", QStringLiteral("x"));
    expected.replace("\"IniPath\"=\"D:\\\\Wien\"\r\n", "\"IniPath\"=\"D:\\\\Wien\"\r\n\"Neu\"=\"x\"\r\n");
    EXPECT_EQ(readFileBytes(path()), expected);

    hive.createKey("Software\\Tarvelo\\Config"); // exists (implied): nothing written
    EXPECT_EQ(readFileBytes(path()), expected);
}

// The strings include what a quoted line cannot hold as it stands: quotes, a backslash at the end,
// line breaks and NULs. Two NULs must come back as two, so a terminator may not be confused with
// content. Each string is stored under a name and as the key's default value.
TEST_F(RegistryTest, StringsSurviveARoundTrip)
{
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    const QString values[] = {
        QStringLiteral("C:\\Pfad\\"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("Grüße € ß"),
        QStringLiteral("two\r\nlines"),
        QStringLiteral("ends in a backslash\\"),
        QStringLiteral("line\nbreak, NUL ") + QChar(0) + QStringLiteral(" and more"),
        QString(2, QChar(0)),
        QString(),
    };
    for (const QString &v : values) {
        hive.writeString("Software\\Tarvelo", "Value", v);
        EXPECT_EQ(hive.readString("Software\\Tarvelo", "Value", QStringLiteral("<default>")), v);
        hive.writeString("Software\\Tarvelo", "", v);
        EXPECT_EQ(hive.readString("Software\\Tarvelo", "", QStringLiteral("<default>")), v);
    }
    // The last string written is a null QString, which is stored as empty text. Qt treats the two
    // as equal, so the comparisons above hold for it.
    EXPECT_TRUE(readFileBytes(path()).contains("\"Value\"=\"\""));

    // names that could not be read back are refused
    const QByteArray before = readFileBytes(path());
    // A line break in a name would split its line in the file. Value names and key names are both
    // checked before anything is written.
    EXPECT_THROW(hive.writeString("Software\\Tarvelo", "two\nlines", QStringLiteral("x")),
                 std::invalid_argument);
    EXPECT_THROW(hive.writeInteger("Software\\Tar\rvelo", "Value", 1), std::invalid_argument);
    EXPECT_EQ(readFileBytes(path()), before);
}

// The values are added one at a time, so each write has to carry over all the earlier ones. The
// default "*" equals no stored number, so a lost value shows.
TEST_F(RegistryTest, ManyValuesOfOneKeyReadBackAfterEachOther)
{
    // Each read parses the file afresh; the value found must outlive that parse.
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    const QString key = QStringLiteral("Software\\Tarvelo\\Options");
    for (int i = 0; i < 100; ++i)
        hive.writeString(key, QStringLiteral("REP_VALUE_%1").arg(i), QString::number(i));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(hive.readString(key, QStringLiteral("REP_VALUE_%1").arg(i), "*"), QString::number(i)) << i;
}

// TARVELO_MACHINE_REG names the file itself, XDG_CONFIG_HOME a folder to which tarvelo/user.reg is
// added. Once they are unset the same calls give the default paths, so the location may not be
// remembered from an earlier call.
TEST_F(RegistryTest, HiveLocationsFollowTheEnvironment)
{
    qputenv("TARVELO_MACHINE_REG", QFile::encodeName(path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(RegistryHive::machine().filePath(), path());
    EXPECT_EQ(RegistryHive::machine().root(), RegistryHive::Root::LocalMachine);
    EXPECT_EQ(RegistryHive::user().filePath(), dir.path() + QStringLiteral("/tarvelo/user.reg"));
    EXPECT_EQ(RegistryHive::user().root(), RegistryHive::Root::CurrentUser);
    qunsetenv("TARVELO_MACHINE_REG");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryHive::machine().filePath(), QStringLiteral("/etc/tarvelo/machine.reg"));
    EXPECT_EQ(RegistryHive::user().filePath(),
              QDir::homePath() + QStringLiteral("/.config/tarvelo/user.reg"));
}

// A write that fails half way (here: the file size limit stands in for a full
// disk) raises and leaves the previous hive as it was.
TEST_F(RegistryTest, AFailedWriteLeavesTheOldHive)
{
    const RegistryHive hive = adminHive();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the system's write call fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone, which may be raised again up to the hard one. The 100000
    // characters of Big do not fit into 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // EXPECT and not ASSERT: a failure here must not skip the two calls that restore the limit and
    // the handler for later tests.
    EXPECT_THROW(hive.writeString("Software\\Tarvelo", "Big", QString(100000, u'x')), FileWriteError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readFileBytes(path()), kAdminHive);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"machine.reg"});
}

// Unlike a missing file, a path that exists but cannot be read is no empty hive for a write: it
// has to throw, or it would replace something whose content is unknown. Reads still give the
// default.
TEST_F(RegistryTest, AnUnreadableHiveIsNeverOverwritten)
{
    QDir().mkpath(path()); // a folder where the file should be: cannot be read
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    EXPECT_EQ(hive.readString("Software", "x", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_THROW(hive.writeString("Software", "x", QStringLiteral("y")), FileWriteError);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// A process killed while it writes the hive leaves the old hive in place.
TEST_F(RegistryTest, AProcessKilledWhileWritingLeavesTheOldHive)
{
    // The variable is set for the child, which runs this same test and returns before the part
    // that would start another child.
    if (const QString hivePath = qEnvironmentVariable("TOLVANE_CHILD_HIVE"); !hivePath.isEmpty()) {
        // the child: writes a large value
        const RegistryHive hive(hivePath, RegistryHive::Root::CurrentUser);
        // 16 Mi characters keep the write going long enough for the parent to notice the open
        // temporary file.
        hive.writeString("Software\\Tarvelo", "Big", QString(16 * 1024 * 1024, u'x'));
        return;
    }
    adminHive();
    const auto started = startThisTestAsChild({{QStringLiteral("TOLVANE_CHILD_HIVE"), path()}});
    QProcess &child = *started;
    ASSERT_TRUE(child.waitForStarted());

    // Kill it as soon as it holds its temporary file (Qt may create it without
    // a name, so look at the child's open files; the lock file does not count).
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
    bool killedMidway = false;
    // Each round waits up to one millisecond; the loop also ends when the child finishes by
    // itself.
    while (!killedMidway && !child.waitForFinished(1)) {
        // The System filter makes Qt list links whose target does not exist, as happens for an
        // open file without a name.
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            const bool lockFile = target.endsWith(QLatin1String(".lock"));
            // An open hive or lock file does not show that new data is being written, so neither
            // triggers the kill.
            if (target.startsWith(dir.path()) && target != path() && !lockFile) {
                child.kill();
                killedMidway = true;
                break;
            }
        }
    }
    child.waitForFinished();
    // A child that was too fast fails the test, which would otherwise pass without any kill.
    ASSERT_TRUE(killedMidway) << "the child finished before it could be killed";
    EXPECT_EQ(readFileBytes(path()), kAdminHive);
}
