#include "platform/StartGuard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kName = QStringLiteral("TarveloUpdate");

// Every test gets its own runtime folder, so no guard of a real program
// is touched.
class StartGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved); }

    // Starts this test program as a second process that takes the guard and
    // holds it until its standard input closes.
    void startHolder(QProcess &child)
    {
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=StartGuardChild.DISABLED_HoldGuard")});
        ASSERT_TRUE(child.waitForStarted());
        while (!child.readAllStandardOutput().contains("held") && child.state() == QProcess::Running)
            child.waitForReadyRead(10000);
    }

    QTemporaryDir dir;
    QByteArray saved;
};

} // namespace

TEST(StartGuardChild, DISABLED_HoldGuard)
{
    StartGuard guard;
    ASSERT_EQ(guard.acquire(kName), StartGuard::Result::Acquired);
    std::puts("held");
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

TEST_F(StartGuardTest, TheLockFileLiesInTheRuntimeFolder)
{
    EXPECT_EQ(StartGuard::lockFilePath(kName), dir.filePath(kName));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(StartGuard::lockFilePath(kName).endsWith(QStringLiteral("/TarveloUpdate")));
}

TEST_F(StartGuardTest, ASecondProcessFindsTheNameTakenUntilItIsReleased)
{
    QProcess holder;
    startHolder(holder);
    ASSERT_EQ(holder.state(), QProcess::Running);

    StartGuard guard;
    EXPECT_EQ(guard.acquire(kName), StartGuard::Result::AlreadyExists);
    EXPECT_FALSE(guard.isHeld());

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_EQ(guard.acquire(kName), StartGuard::Result::Acquired);
    EXPECT_TRUE(guard.isHeld());
}

TEST_F(StartGuardTest, AKilledHolderLeavesNoStaleGuard)
{
    QProcess holder;
    startHolder(holder);
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    StartGuard guard;
    EXPECT_EQ(guard.acquire(kName), StartGuard::Result::Acquired);
}

TEST_F(StartGuardTest, AGuardIsHeldUntilReleasedOrDestroyed)
{
    StartGuard other;
    {
        StartGuard guard;
        ASSERT_EQ(guard.acquire(kName), StartGuard::Result::Acquired);
        EXPECT_EQ(other.acquire(kName), StartGuard::Result::AlreadyExists);
        guard.release();
        EXPECT_FALSE(guard.isHeld());
        EXPECT_EQ(other.acquire(kName), StartGuard::Result::Acquired);
        EXPECT_EQ(guard.acquire(kName), StartGuard::Result::AlreadyExists);
        other.release();
        ASSERT_EQ(guard.acquire(kName), StartGuard::Result::Acquired);
    }
    EXPECT_EQ(other.acquire(kName), StartGuard::Result::Acquired);
}

TEST_F(StartGuardTest, ANameThatIsNoFileNameFails)
{
    StartGuard guard;
    EXPECT_EQ(guard.acquire(QStringLiteral("a/b")), StartGuard::Result::Failed);
    EXPECT_EQ(guard.acquire(QString()), StartGuard::Result::Failed);
    EXPECT_FALSE(guard.isHeld());
}
