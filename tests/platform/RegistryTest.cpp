#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// A hive as an administrator or regedit might have written it: CRLF, other
// letter case than the program uses, escapes, a DWORD, hex data over two
// lines, Windows-1252 umlauts.
const QByteArray kAdminHive =
    "REGEDIT4\r\n"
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

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name = QStringLiteral("machine.reg")) const { return dir.filePath(name); }
    RegistryHive adminHive()
    {
        EXPECT_TRUE(writeFileBytes(path(), kAdminHive));
        return RegistryHive(path(), RegistryHive::Root::LocalMachine);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(RegistryTest, ReadsValuesWithoutRegardToCase)
{
    const RegistryHive hive = adminHive();
    struct Case {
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

TEST_F(RegistryTest, ListsSubkeysSortedIncludingKeysOnlyImpliedByTheirChildren)
{
    const RegistryHive hive = adminHive();
    EXPECT_EQ(hive.subKeys("SOFTWARE\\tarvelo\\config\\"), QStringList({"Amt", "buero", "Wien"}));
    EXPECT_EQ(hive.subKeys("Software\\Tarvelo\\Config\\Wien"), QStringList());
    EXPECT_EQ(hive.subKeys("Software\\Missing"), QStringList());
    EXPECT_TRUE(hive.keyExists("Software\\Tarvelo\\Config\\Buero"));
    EXPECT_TRUE(hive.keyExists("Software\\Tarvelo"));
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

TEST_F(RegistryTest, AWriteChangesOnlyItsOwnValueAndKeepsTheRestOfTheFile)
{
    const RegistryHive hive = adminHive();
    hive.writeString("software\\tarvelo\\progdata", "datapath", QStringLiteral("E:\\Daten\\"));
    QByteArray expected = kAdminHive;
    expected.replace("\"DataPath\"=\"\"", "\"DataPath\"=\"E:\\\\Daten\\\\\"");
    EXPECT_EQ(readFileBytes(path()), expected);

    hive.writeString("Software\\Tarvelo\\Config\\Wien", "Neu", QStringLiteral("x"));
    expected.replace("\"IniPath\"=\"D:\\\\Wien\"\r\n", "\"IniPath\"=\"D:\\\\Wien\"\r\n\"Neu\"=\"x\"\r\n");
    EXPECT_EQ(readFileBytes(path()), expected);

    hive.createKey("Software\\Tarvelo\\Config"); // exists (implied): nothing written
    EXPECT_EQ(readFileBytes(path()), expected);
}

TEST_F(RegistryTest, StringsSurviveARoundTrip)
{
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    const QString values[] = {
        QStringLiteral("C:\\Pfad\\"), QStringLiteral("\"quoted\""), QStringLiteral("Grüße € ß"),
        QStringLiteral("two\r\nlines"), QStringLiteral("ends in a backslash\\"), QString(),
    };
    for (const QString &v : values) {
        hive.writeString("Software\\Tarvelo", "Value", v);
        EXPECT_EQ(hive.readString("Software\\Tarvelo", "Value", QStringLiteral("<default>")), v);
        hive.writeString("Software\\Tarvelo", "", v);
        EXPECT_EQ(hive.readString("Software\\Tarvelo", "", QStringLiteral("<default>")), v);
    }
    EXPECT_TRUE(readFileBytes(path()).contains("\"Value\"=\"\""));
}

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
    EXPECT_EQ(RegistryHive::user().filePath(), QDir::homePath() + QStringLiteral("/.config/tarvelo/user.reg"));
}

// A write that fails half way (here: the file size limit stands in for a full
// disk) raises and leaves the previous hive as it was.
TEST_F(RegistryTest, AFailedWriteLeavesTheOldHive)
{
    const RegistryHive hive = adminHive();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(hive.writeString("Software\\Tarvelo", "Big", QString(100000, u'x')), FileWriteError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readFileBytes(path()), kAdminHive);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"machine.reg"});
}

TEST_F(RegistryTest, AnUnreadableHiveIsNeverOverwritten)
{
    QDir().mkpath(path());  // a folder where the file should be: cannot be read
    const RegistryHive hive(path(), RegistryHive::Root::CurrentUser);
    EXPECT_EQ(hive.readString("Software", "x", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_THROW(hive.writeString("Software", "x", QStringLiteral("y")), FileWriteError);
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// Helper run in a child process by the next test: writes a large value into
// the hive named by the environment.
TEST(RegistryChild, DISABLED_WriteLargeHive)
{
    const RegistryHive hive(qEnvironmentVariable("TOLVANE_CHILD_HIVE"), RegistryHive::Root::CurrentUser);
    hive.writeString("Software\\Tarvelo", "Big", QString(16 * 1024 * 1024, u'x'));
}

// A process killed while it writes the hive leaves the old hive in place.
TEST_F(RegistryTest, AProcessKilledWhileWritingLeavesTheOldHive)
{
    adminHive();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_CHILD_HIVE"), path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RegistryChild.DISABLED_WriteLargeHive")});
    ASSERT_TRUE(child.waitForStarted());

    // Kill it as soon as it holds its temporary file (Qt may create it without
    // a name, so look at the child's open files).
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
    bool killedMidway = false;
    while (!killedMidway && !child.waitForFinished(1)) {
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            if (target.startsWith(dir.path()) && target != path()) {
                child.kill();
                killedMidway = true;
                break;
            }
        }
    }
    child.waitForFinished();
    ASSERT_TRUE(killedMidway) << "the child finished before it could be killed";
    EXPECT_EQ(readFileBytes(path()), kAdminHive);
}
