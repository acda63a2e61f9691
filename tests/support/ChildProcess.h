#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

// Runs the current test once more in a child process of this test program,
// with the given environment variables added: the test finds them there and
// plays the child's part (a second program, a process with a file size limit).
// `arguments` come first on the child's command line, where a program's own
// arguments stand. The child's output goes to this program's, or, with other
// `channels`, is read from the process.
inline std::unique_ptr<QProcess>
startThisTestAsChild(const QMap<QString, QString> &variables, const QStringList &arguments = {},
                     QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(channels);
    child->start(QCoreApplication::applicationFilePath(),
                 QStringList(arguments)
                     << QStringLiteral("--gtest_filter=%1.%2")
                            .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name())));
    return child;
}

// True when the child ran its part without a failure.
inline bool childSucceeded(QProcess &child)
{
    return child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit
           && child.exitCode() == 0;
}
