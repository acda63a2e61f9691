#include "LayerDatabase.h"

#include "db/QXClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv
{
public:
    explicit ScopedEnv(const char *name)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace

// With FIREBIRD pointing at the program's folder the engine loads its
// character-set module from intl/ there; without it, it logs "Can't load INTL
// module" on every attachment.
TEST(FirebirdFolder, ProvidesTheCharacterSetModuleTheEngineLooksFor)
{
    const QString module = firebirdConfigDir() + QStringLiteral("/intl/libfbintl.so");
    ASSERT_TRUE(QFileInfo(module).exists()) << qPrintable(module);
    void *handle = dlopen(QFile::encodeName(module).constData(), RTLD_LAZY | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (handle)
        dlclose(handle);
}

// The program needs neither the project's scripts nor its source tree: its
// Firebird folder lies next to it, or in ../lib/tolvane when it is installed;
// what the environment names wins.
TEST(FirebirdFolder, TheProgramFindsItsFolderNextToItself)
{
    ScopedEnv firebird("FIREBIRD");
    QTemporaryDir programDir;
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("firebird")));
    QFile conf(programDir.filePath(QStringLiteral("firebird/firebird.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.close();

    qunsetenv("FIREBIRD");
    qx::prepareFirebirdEnvironment(programDir.path());
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), programDir.filePath(QStringLiteral("firebird")));

    qputenv("FIREBIRD", "/somewhere/else");
    qx::prepareFirebirdEnvironment(programDir.path());
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), QStringLiteral("/somewhere/else"));

    // installed: <prefix>/bin/tolvane and <prefix>/lib/tolvane/firebird
    qunsetenv("FIREBIRD");
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("lib/tolvane/firebird")));
    ASSERT_TRUE(
        QFile::copy(conf.fileName(), prefix.filePath(QStringLiteral("lib/tolvane/firebird/firebird.conf"))));
    qx::prepareFirebirdEnvironment(prefix.filePath(QStringLiteral("bin")));
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), prefix.filePath(QStringLiteral("lib/tolvane/firebird")));

    qunsetenv("FIREBIRD");
    QTemporaryDir bare; // no folder of its own: the engine's defaults
    qx::prepareFirebirdEnvironment(bare.path());
    EXPECT_FALSE(qEnvironmentVariableIsSet("FIREBIRD"));
}
