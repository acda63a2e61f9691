// Entry of every test executable: a QApplication (offscreen in CTest) so that
// widgets, timers and the event loop work, then GoogleTest.
#include "TestDatabase.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // the project's Firebird folder, also when a test program is run by hand
    TestDatabase::useProjectFirebirdConfig();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
