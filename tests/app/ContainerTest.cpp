/*
 * Checks the start sequence of TCTBasis: a named guard is held while the data modules are created,
 * then the connection is asked for, and the forms come last. TestController replaces these steps
 * and records them in the order they run, so a test can compare the whole sequence.
 * BasisController keeps the inherited guard name and connection check and makes them callable. The
 * constructor takes the configuration name from the command line of its process, so that test
 * starts itself again as a child with an argument of its own.
 */
#include "app/ContainerBasis.h"
#include "modulebase/DatenDBConnect.h"
#include "platform/StartGuard.h"

#include "ChildProcess.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A controller of the tests' own, with a guard name no other test uses.
class TestController : public TCTBasis
{
public:
    QStringList calls;
    bool connected = true;
    bool failModules = false;
    bool guardHeldWhileCreating = false;

    static QString guardName()
    {
        // The process ID keeps two test processes that run at the same time from blocking each
        // other.
        return QStringLiteral("TolvaneTestGuard-%1").arg(QCoreApplication::applicationPid());
    }

protected:
    void GetMutexName(QString &name) override { name = guardName(); }
    void CreateDataModules() override
    {
        calls << QStringLiteral("modules");
        StartGuard probe;
        // A second guard of the same name is refused even within one process, so AlreadyExists
        // here shows that Start holds the name at this moment.
        guardHeldWhileCreating = probe.acquire(guardName()) == StartGuard::Result::AlreadyExists;
        if (failModules)
            throw std::runtime_error("modules failed");
    }
    bool IsConnected() override
    {
        calls << QStringLiteral("connected?");
        return connected;
    }
    void CreateForms() override { calls << QStringLiteral("forms"); }
};

class BasisController : public TCTBasis
{
public:
    using TCTBasis::GetMutexName;
    using TCTBasis::IsConnected;

protected:
    void CreateDataModules() override {}
    void CreateForms() override {}
};

bool guardFree()
{
    StartGuard probe;
    return probe.acquire(TestController::guardName()) == StartGuard::Result::Acquired;
}

} // namespace

TEST(TCTInit, StartHoldsTheGuardOnlyWhileTheModulesAreCreated)
{
    TestController controller;
    controller.Start();
    EXPECT_EQ(controller.calls, (QStringList{"modules", "connected?", "forms"}));
    EXPECT_TRUE(controller.guardHeldWhileCreating);
    EXPECT_TRUE(guardFree());
}

TEST(TCTInit, StartCreatesNothingWhileAnotherHoldsTheGuard)
{
    StartGuard other;
    ASSERT_EQ(other.acquire(TestController::guardName()), StartGuard::Result::Acquired);
    TestController controller;
    controller.Start();
    EXPECT_TRUE(controller.calls.isEmpty());
}

TEST(TCTInit, WithoutConnectionNoWindowIsCreated)
{
    TestController controller;
    controller.connected = false;
    controller.Start();
    EXPECT_EQ(controller.calls, (QStringList{"modules", "connected?"}));
}

TEST(TCTInit, AnExceptionFromTheModulesLeavesStartWithTheGuardReleased)
{
    TestController controller;
    controller.failModules = true;
    // The exception has to reach the caller of Start, and the guard has to be free again although
    // the connection and form steps were not reached.
    EXPECT_THROW(controller.Start(), std::runtime_error);
    EXPECT_EQ(controller.calls, (QStringList{"modules"}));
    EXPECT_TRUE(guardFree());
}

TEST(TCTBasis, NamesTheSuitesGuardAndReadsTheConfigurationName)
{
    BasisController controller;
    QString name;
    controller.GetMutexName(name);
    EXPECT_EQ(name, QStringLiteral("TarveloUpdate"));
    // Blanks around the name are cut and a second plain name is ignored. An option beats a plain
    // name: "Demo --config Nord" gives "Nord".
    const struct
    {
        QStringList arguments;
        QString expected;
    } cases[] = {
        {{"tolvane"}, ""},
        {{"tolvane", "  Filiale Nord \t"}, "Filiale Nord"},
        {{"tolvane", "Demo", "Other"}, "Demo"},
        {{"tolvane", "--config", " Filiale Nord"}, "Filiale Nord"},
        {{"tolvane", "--config=Süd"}, "Süd"},
        {{"tolvane", "Demo", "--config", "Nord"}, "Nord"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TCTBasis::ConfigNameFromArguments(c.arguments), c.expected)
            << qPrintable(c.arguments.join(u' '));
}

TEST(TCTBasis, TheConstructorTakesTheConfigurationNameFromTheCommandLine)
{
    // The variable is set for the child alone; without this branch the child would start a child
    // again.
    if (qEnvironmentVariableIsSet("TOLVANE_CHILD_CONFIG_NAME")) {
        // the child: a program started with a configuration name
        ConfigName = QStringLiteral("unchanged");
        BasisController controller;
        std::printf("[%s]\n", qPrintable(ConfigName));
        return;
    }
    const auto child =
        startThisTestAsChild({{QStringLiteral("TOLVANE_CHILD_CONFIG_NAME"), QStringLiteral("1")}},
                             {QStringLiteral("  Filiale Nord \t")}, QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(childSucceeded(*child));
    // The test runner prints lines of its own to the same output, so the name is searched for in
    // brackets, which also show that the blanks are gone.
    EXPECT_TRUE(child->readAllStandardOutput().contains("[Filiale Nord]"));
}

TEST(TCTBasis, IsConnectedAsksTheConnectionModule)
{
    BasisController controller;
    EXPECT_FALSE(controller.IsConnected()); // no connection module
    TestDatabase database;
    // The controller is not handed the module: creating it leaves the answer false, opening its
    // connection turns it to true.
    TDMDBConnect module;
    module.DB->SetDBName(database.path());
    module.DB->DBParams() << QStringLiteral("user_name=SYSDBA");
    EXPECT_FALSE(controller.IsConnected());
    ASSERT_TRUE(module.OpenConnection());
    EXPECT_TRUE(controller.IsConnected());
}
