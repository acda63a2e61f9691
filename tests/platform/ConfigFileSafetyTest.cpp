// INI files and registry hives under a full disk, a file size limit and two
// programs writing at once: a failing write raises and leaves the old file,
// and no write loses another one's value.
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ChildProcess.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// One kind of configuration file, written and read through its own class.
struct Kind
{
    // Also the key by which kind() finds the entry, so it has to be unique in the table.
    QString fileName;
    QByteArray content; // what the file holds before the test writes to it
    // Both functions build a new object from the path on each call, so the test never reads
    // through the object that wrote.
    std::function<void(const QString &path, const QString &name, const QString &value)> write;
    std::function<QString(const QString &path, const QString &name)> read;
};

// Looks a kind up by its plain file name, without a folder. The reference points into a static
// table and stays valid until the program ends; an unknown name throws.
const Kind &kind(const QString &fileName)
{
    // The INI content has no section "Werte", so the first write must add one, while the hive
    // already holds the key that is written to. Both starting contents are small enough to fit
    // into one 4 KiB page.
    static const Kind kinds[] = {
        {QStringLiteral("Tarvelo.ini"), "[Einstellungen]\r\nDATENBANK=server:/db/tarvelo.fdb\r\n",
         [](const QString &path, const QString &name, const QString &value) {
             IniFile(path).writeString(QStringLiteral("Werte"), name, value);
         },
         [](const QString &path, const QString &name) {
             return IniFile(path).readString(QStringLiteral("Werte"), name, QStringLiteral("<default>"));
         }},
        {QStringLiteral("user.reg"),
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarvelo]\r\n\"Land\"=\"4\"\r\n\r\n",
         [](const QString &path, const QString &name, const QString &value) {
             const RegistryHive hive(path, RegistryHive::Root::CurrentUser);
             hive.writeString(QStringLiteral("Software\\Tarvelo"), name, value);
         },
         [](const QString &path, const QString &name) {
             return RegistryHive(path, RegistryHive::Root::CurrentUser)
                 .readString(QStringLiteral("Software\\Tarvelo"), name, QStringLiteral("<default>"));
         }},
    };
    for (const Kind &k : kinds)
        if (k.fileName == fileName)
            return k;
    throw std::logic_error("unknown kind of file");
}

// Keep this list in alphabetical order: the file size test compares it directly with a sorted
// directory listing.
const QStringList KindNames = {QStringLiteral("Tarvelo.ini"), QStringLiteral("user.reg")};

// A tmpfs of 64 KiB mounted on a folder for the test's lifetime.
class SmallDisk
{
public:
    // Needs the right to mount. A failure does not throw, so the caller has to check mounted()
    // before using the folder, or it would fill the real disk.
    explicit SmallDisk(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QStringList arguments = {QStringLiteral("-t"),    QStringLiteral("tmpfs"),
                                       QStringLiteral("-o"),    QStringLiteral("size=64k"),
                                       QStringLiteral("tmpfs"), folder};
        // execute() returns a negative number if the program cannot be started, so a missing mount
        // command counts as not mounted too.
        m_mounted = QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }
    ~SmallDisk()
    {
        // Only a mount that succeeded is undone; otherwise umount would be run on an ordinary
        // folder.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Fills the file system of the folder up to the last page, which a
// 4 KiB file kept free until now gives back: enough for a lock file, too
// little for a second copy of the configuration file.
void fillAllButOnePage(const QDir &folder)
{
    // The spare file has to take its page before the filler starts. A failing ASSERT here leaves
    // this helper only; the calling test goes on.
    QFile spare(folder.filePath(QStringLiteral("spare")));
    ASSERT_TRUE(spare.open(QIODevice::WriteOnly) && spare.write(QByteArray(4096, 's')) == 4096);
    spare.close();
    QFile filler(folder.filePath(QStringLiteral("filler")));
    // Unbuffered, so that each write reaches the file system at once and a full disk shows in its
    // return value. With a buffer, write() would accept bytes that do not fit.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Stops at the first write that is short or fails. Eight blocks of 512 bytes make up one 4 KiB
    // page.
    while (filler.write(QByteArray(512, 'f')) == 512) {
    }
    filler.close();
    // Comes after the filler is closed; removed earlier, the freed page would be filled as well.
    ASSERT_TRUE(spare.remove());
}

} // namespace

TEST(ConfigFileSafety, AFullDiskRaisesAndLeavesTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after the temporary folder and thus destroyed before it: the disk is unmounted
    // first, and the folder can then be deleted.
    const SmallDisk disk(dir.filePath(QStringLiteral("disk")));
    ASSERT_TRUE(disk.mounted());
    const QDir folder(dir.filePath(QStringLiteral("disk")));

    for (const QString &name : KindNames) {
        const Kind &k = kind(name);
        const QString path = folder.filePath(k.fileName);
        ASSERT_TRUE(writeFileBytes(path, k.content));
        fillAllButOnePage(folder);
        // The value has only 100 characters. It is the page already in use elsewhere, not the size
        // of the value, that makes the write fail.
        EXPECT_THROW(k.write(path, QStringLiteral("Neu"), QString(100, u'x')), FileWriteError)
            << name.toStdString();
        EXPECT_EQ(readFileBytes(path), k.content) << name.toStdString();
        // No half-written copy may stay behind under a visible name. The listing is sorted without
        // regard to case, which puts "filler" before both file names, and it leaves out names that
        // begin with a dot.
        EXPECT_EQ(folder.entryList(QDir::Files), QStringList({QStringLiteral("filler"), k.fileName}));
        // Gives the pages back, so that the next kind can write its starting content and fill the
        // disk anew.
        ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("filler"))) && QFile::remove(path));
    }
}

// Runs in two processes. The parent prepares the files and starts this same test again with the
// environment variable set; the child finds the variable and does the writing. The limit holds for
// a whole process, so setting it in the parent would also hit the tests that follow.
TEST(ConfigFileSafety, AFileSizeLimitRaisesAndLeavesTheOldFile)
{
    if (const QString folder = qEnvironmentVariable("TOLVANE_FSIZE_CHILD"); !folder.isEmpty()) {
        // the child: files of at most 1000 bytes, a write of some 2000 bytes
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal
        // would end the process before FileWriteError could be thrown.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Lowers the soft limit alone; the hard limit keeps the value just read.
        limit.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (const QString &name : KindNames)
            EXPECT_THROW(
                kind(name).write(QDir(folder).filePath(name), QStringLiteral("Neu"), QString(2000, u'x')),
                FileWriteError)
                << name.toStdString();
        // The child must stop here, or it would go on to start a child of its own.
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &name : KindNames)
        ASSERT_TRUE(writeFileBytes(dir.filePath(name), kind(name).content));
    const auto child = startThisTestAsChild({{QStringLiteral("TOLVANE_FSIZE_CHILD"), dir.path()}});
    EXPECT_TRUE(childSucceeded(*child));
    // The parent, which has no limit, checks the bytes on disk after the child has tried to write.
    for (const QString &name : KindNames)
        EXPECT_EQ(readFileBytes(dir.filePath(name)), kind(name).content) << name.toStdString();
    // Exactly the two configuration files are left, with no visible temporary file beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), KindNames);
}

TEST(ConfigFileSafety, TwoProgramsWritingAtOnceLoseNothing)
{
    // Shared by both roles: the children write this many values, and the parent looks for the same
    // number from each.
    constexpr int Count = 100;
    if (const QString path = qEnvironmentVariable("TOLVANE_WRITER_FILE"); !path.isEmpty()) {
        // one of the two programs: its own Count values
        const QString prefix = qEnvironmentVariable("TOLVANE_WRITER_NAME");
        const Kind &k = kind(QFileInfo(path).fileName());
        // Each value is a separate write to the same file, which gives the two programs 100
        // chances each to collide. A program that saved an outdated copy would drop a value the
        // other had just added.
        for (int i = 0; i < Count; ++i)
            k.write(path, prefix + QString::number(i), QString::number(i));
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &name : KindNames) {
        const Kind &k = kind(name);
        const QString path = dir.filePath(name);
        ASSERT_TRUE(writeFileBytes(path, k.content));
        const auto writer = [&](const char *prefix) {
            return startThisTestAsChild({{QStringLiteral("TOLVANE_WRITER_FILE"), path},
                                         {QStringLiteral("TOLVANE_WRITER_NAME"), QLatin1String(prefix)}});
        };
        // Both children are started before either is asked for its result, so that their writes
        // can overlap.
        const auto first = writer("A");
        const auto second = writer("B");
        EXPECT_TRUE(childSucceeded(*first));
        EXPECT_TRUE(childSucceeded(*second));
        // The prefixes keep the names apart (A0 to A99, B0 to B99), so neither program overwrites
        // the other's values on purpose. A missing value reads as "<default>", differs from its
        // number and adds one; the worst result is 200.
        int lost = 0;
        for (const QString &prefix : {QStringLiteral("A"), QStringLiteral("B")})
            for (int i = 0; i < Count; ++i)
                lost += k.read(path, prefix + QString::number(i)) != QString::number(i);
        EXPECT_EQ(lost, 0) << name.toStdString();
    }
}
