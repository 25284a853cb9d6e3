// The application itself, killed as a session logout or a terminal kills it.
#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/UserDefaults.h"
#include "support/LoopbackPort.h"
#include "support/TestUtil.h"
#include "app/delegate/orvane_macosAppDelegate.h"

namespace {

// Runs once for each signal, with a home folder of its own each time. The test and the application
// share nothing but the defaults file, through which the test sets the application up and later
// sees how far it got.
class QuitSignalsTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The runtime folder is made by hand and closed to others, as a login session would
        // provide it.
        QDir().mkpath(m_home.filePath("runtime"));
        QFile::setPermissions(m_home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The update check stays on the loopback, where nothing answers.
        UserDefaults defaults(defaultsPath());
        defaults.setString(orvane_macosAppDelegate::kUpdateURLKey, m_refusing.url("/Info.plist"));
        defaults.sync();
    }
    QString defaultsPath() const { return m_home.filePath(".config/Orvane/Orvane.defaults"); }
    // Read afresh: the application writes the file meanwhile.
    bool storedInterval() const
    {
        return UserDefaults(defaultsPath())
            .doubleForKey(orvane_macosAppDelegate::kSyncTimeIntervalKey)
            .has_value();
    }
    bool storedAccounts() const
    {
        return UserDefaults(defaultsPath())
            .dataForKey(orvane_macosAppDelegate::kOrvaneAccountsKey)
            .has_value();
    }

    QTemporaryDir m_home;
    // Kept for the whole test, so the port goes on refusing while the application runs.
    LoopbackPort m_refusing{LoopbackPort::Refusing};
};

} // namespace

TEST_P(QuitSignalsTest, ASignalQuitsAsTheQuitItemDoes)
{
    QProcess application;
    // Starts from the test's own environment, so the program still finds its libraries, and then
    // points each folder it uses into the scratch home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
    environment.insert("XDG_DATA_HOME", m_home.filePath(".local/share"));
    environment.insert("XDG_CACHE_HOME", m_home.filePath(".cache"));
    environment.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    application.setProcessEnvironment(environment);
    application.start(QStringLiteral(ORVANE_APP_BINARY), {});
    ASSERT_TRUE(application.waitForStarted());
    // Start-up writes the synchronisation interval; the first account is only saved on
    // the way out.
    ASSERT_TRUE(waitUntil([&] { return storedInterval(); }, 20000))
        << application.readAllStandardError().toStdString();
    // Shows that the accounts found at the end were written because of the signal and not during
    // start-up.
    EXPECT_FALSE(storedAccounts());

    ::kill(static_cast<pid_t>(application.processId()), GetParam());
    ASSERT_TRUE(application.waitForFinished(20000));
    // A signal left to its default action would end the process as a crash. A normal exit with
    // code 0 means it was caught and the program left by its own way out.
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit)
        << "killed by signal " << application.exitCode();
    EXPECT_EQ(application.exitCode(), 0);
    EXPECT_TRUE(storedAccounts());
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             // SIGHUP is what remains after the other two, so a signal added to
                             // the values needs a branch here, or two tests would get the same
                             // name.
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });
