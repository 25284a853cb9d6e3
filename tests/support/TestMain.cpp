// Test main: tests that need an event loop or widgets share one QApplication on the main
// thread, which is the GUI thread of the process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // ctest runs test processes side by side: each keeps its user defaults in a folder of
    // its own, so that a setting one test makes for a while reaches no other process.
    // Below the given config home when there is one, which the test run removes whole.
    const QString parent = qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")
                               ? QDir::tempPath()
                               : qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir().mkpath(parent);
    QTemporaryDir configHome(parent + QStringLiteral("/orvane-test-config-XXXXXX"));
    if (configHome.isValid()) qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("OrvaneTests");
    QCoreApplication::setApplicationName("orvane-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
