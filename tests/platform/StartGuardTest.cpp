/*
 * Checks that one holder at a time can have a name, between processes and between two guards of
 * one process, and that the name is free again after release, destruction or the holder's death.
 * The fixture points XDG_RUNTIME_DIR at a temporary folder, where the lock file lies. For a second
 * process a test starts itself again; that child takes the guard, reports it on standard output
 * and keeps it until its standard input closes.
 */
#include "platform/StartGuard.h"

#include "ChildProcess.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kName = QStringLiteral("TarveloUpdate");

// Every test gets its own runtime folder, so no guard of a real program
// is touched.
class StartGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved); }

    // Plays the second program when this test runs as the child of startHolder():
    // takes the guard in the parent's runtime folder and holds it until its
    // standard input closes. Returns false in the parent.
    static bool holdGuardAsChild()
    {
        if (!qEnvironmentVariableIsSet("TOLVANE_CHILD_RUNTIME_DIR"))
            return false;
        // SetUp has already given the child a folder of its own; without this line the two
        // processes would lock different files.
        qputenv("XDG_RUNTIME_DIR", qgetenv("TOLVANE_CHILD_RUNTIME_DIR"));
        StartGuard guard;
        EXPECT_EQ(guard.acquire(kName), StartGuard::Result::Acquired);
        std::puts("guard held");
        // Output to a pipe is buffered, so without the flush the parent would not see the line
        // while the child waits.
        std::fflush(stdout);
        char buffer[16];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        return true;
    }

    // Starts this test once more as a second process that holds the guard.
    std::unique_ptr<QProcess> startHolder()
    {
        auto child = startThisTestAsChild({{QStringLiteral("TOLVANE_CHILD_RUNTIME_DIR"), dir.path()}}, {},
                                          QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(child->waitForStarted());
        // Waits for the report, since a started child need not hold the guard yet. A child that
        // ends early also ends the loop, which the callers notice by its state.
        while (!child->readAllStandardOutput().contains("guard held") && child->state() == QProcess::Running)
            child->waitForReadyRead(10000);
        return child;
    }

    QTemporaryDir dir;
    QByteArray saved;
};

} // namespace

TEST_F(StartGuardTest, TheLockFileLiesInTheRuntimeFolder)
{
    EXPECT_EQ(StartGuard::lockFilePath(kName), dir.filePath(kName));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(StartGuard::lockFilePath(kName).endsWith(QStringLiteral("/TarveloUpdate")));
}

TEST_F(StartGuardTest, ASecondProcessFindsTheNameTakenUntilItIsReleased)
{
    if (holdGuardAsChild())
        return;
    const auto child = startHolder();
    QProcess &holder = *child;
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
    if (holdGuardAsChild())
        return;
    const auto child = startHolder();
    QProcess &holder = *child;
    ASSERT_EQ(holder.state(), QProcess::Running);
    // A killed process runs no destructor, so its end alone has to free the name.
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
        // Taken again and not released, so that the end of the block tests the destructor.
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
