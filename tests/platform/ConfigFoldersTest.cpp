// Where an installed program looks for the machine-wide files: the folders of
// XDG_CONFIG_DIRS, then /etc/tarvelo; the first that holds the file wins.
#include "platform/ConfigFolders.h"
#include "platform/Registry.h"

#include "FileBytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Saves the two environment variables that decide the search and puts them back after each test,
// since they belong to the whole process and would otherwise change later tests.
class ConfigFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dirs = qgetenv("XDG_CONFIG_DIRS");
        // qgetenv() gives an empty array both for an empty variable and for one that is not set;
        // this flag keeps the two apart for restore().
        m_dirsSet = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
        m_hive = qgetenv("TARVELO_MACHINE_REG");
        m_hiveSet = qEnvironmentVariableIsSet("TARVELO_MACHINE_REG");
        // A value from the caller's environment would override the folder search that the tests
        // are about.
        qunsetenv("TARVELO_MACHINE_REG");
    }
    void TearDown() override
    {
        restore("XDG_CONFIG_DIRS", m_dirs, m_dirsSet);
        restore("TARVELO_MACHINE_REG", m_hive, m_hiveSet);
    }
    static void restore(const char *name, const QByteArray &value, bool set)
    {
        // An unset variable has to be removed again; putting back an empty value would leave it
        // set.
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QString path(const QString &relative) const { return dir.path() + u'/' + relative; }

    QTemporaryDir dir;

private:
    QByteArray m_dirs;
    QByteArray m_hive;
    bool m_dirsSet = false;
    bool m_hiveSet = false;
};

TEST_F(ConfigFoldersTest, TheFoldersFollowXdgConfigDirsAndEndInEtcTarvelo)
{
    // An empty variable counts like one that is not set, and both fall back to /etc/xdg. A slash
    // at the end of an entry is not doubled: "/opt/b/" gives "/opt/b/tarvelo/".
    const struct
    {
        const char *dirs; // nullptr: not set
        QStringList folders;
    } cases[] = {
        {nullptr, {"/etc/xdg/tarvelo/", "/etc/tarvelo/"}},
        {"", {"/etc/xdg/tarvelo/", "/etc/tarvelo/"}},
        {"/opt/a:/opt/b/", {"/opt/a/tarvelo/", "/opt/b/tarvelo/", "/etc/tarvelo/"}},
        // relative and empty entries are not XDG folders; /etc is not listed twice
        {"relative:/opt/a::/etc", {"/opt/a/tarvelo/", "/etc/tarvelo/"}},
    };
    for (const auto &c : cases) {
        if (c.dirs)
            qputenv("XDG_CONFIG_DIRS", c.dirs);
        else
            qunsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(systemConfigFolders(), c.folders) << (c.dirs ? c.dirs : "(not set)");
    }
}

TEST_F(ConfigFoldersTest, TheMachineHiveIsTheFirstFoundAndTheEnvironmentWins)
{
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path("first") + u':' + path("second")));
    // none there: the place the documentation names
    EXPECT_EQ(RegistryHive::machine().filePath(), QStringLiteral("/etc/tarvelo/machine.reg"));
    // The second folder gets its file before the first does. So the first result shows that a
    // folder without the file is passed over, and the next that the earlier folder wins once it
    // has one. It also shows that machine() searches again on each call.
    ASSERT_TRUE(QDir().mkpath(path("second/tarvelo")));
    ASSERT_TRUE(writeFileBytes(path("second/tarvelo/machine.reg"), "REGEDIT4\r\n"));
    EXPECT_EQ(RegistryHive::machine().filePath(), path("second/tarvelo/machine.reg"));
    ASSERT_TRUE(QDir().mkpath(path("first/tarvelo")));
    ASSERT_TRUE(writeFileBytes(path("first/tarvelo/machine.reg"), "REGEDIT4\r\n"));
    EXPECT_EQ(RegistryHive::machine().filePath(), path("first/tarvelo/machine.reg"));
    // The candidates are the places to look, in order, whether or not a file exists there; the
    // last one is still listed.
    EXPECT_EQ(systemConfigCandidates(QStringLiteral("machine.reg")),
              (QStringList{path("first/tarvelo/machine.reg"), path("second/tarvelo/machine.reg"),
                           QStringLiteral("/etc/tarvelo/machine.reg")}));
    // This file is never created: the variable decides the path without a search and without a
    // check that the file exists.
    qputenv("TARVELO_MACHINE_REG", QFile::encodeName(path("own.reg")));
    EXPECT_EQ(RegistryHive::machine().filePath(), path("own.reg"));
}

} // namespace
