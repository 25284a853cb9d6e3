// The whole application as a new user meets it: a fresh home, the loopback service with its
// demo account, the real browser, tree, sync engine and preferences window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ScratchAppHome.h"
#include "UserInput.h"
#include "TestService.h"
#include "app/delegate/OrvaneBrowserAccess.h"
#include "app/preferences/OrvanePreferencesController.h"
#include "app/delegate/orvane_macosAppDelegate.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "browser/models/OrvaneSidebarModel.h"
#include "platform/CredentialStore.h"
#include "platform/UserDefaults.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneSyncDaemonFactory.h"
#include "services/OrvaneSyncDaemonInterface.h"
#include "services/OrvaneTreeRootFactory.h"
#include "support/ScriptedPrompt.h"
#include "support/TestUtil.h"

namespace {

class ApplicationEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<UserDefaults>(m_home.defaultsPath());
        m_service.seedDemo();
        ASSERT_TRUE(m_service.start());
        m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey,
                              server() + QStringLiteral("/no-update-here"));
        m_previousDaemons = OrvaneSyncDaemonFactory::instance();
        m_previousRoots = OrvaneTreeRootFactory::instance();
    }
    void TearDown() override
    {
        if (m_delegate)
            for (const auto& account : m_delegate->orvaneAccounts())
                m_keys.append(account->uniqueName());
        m_delegate.reset();
        processEventsFor(100);
        OrvaneSyncDaemonFactory::setInstance(m_previousDaemons);
        OrvaneTreeRootFactory::setInstance(m_previousRoots);
        for (const QString& key : m_keys)
            CredentialStore::shared().removeSecret(key);
    }

    // Starts the application as its entry point does, with nothing replaced but the
    // defaults file and the tray.
    void startApplication()
    {
        orvane_macosAppDelegate::Environment environment;
        environment.userDefaults = m_defaults.get();
        environment.useSystemTray = false;
        m_delegate = std::make_unique<orvane_macosAppDelegate>(std::move(environment));
        m_delegate->awakeFromNib();
        m_delegate->applicationDidFinishLaunching();
    }
    OrvanePreferencesController& preferences() const
    {
        return *dynamic_cast<OrvanePreferencesController*>(
            m_delegate->orvanePreferencesController());
    }
    template <typename T> T* widget(const char* name) const
    {
        T* found = preferences().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList sidebarNames() const
    {
        QStringList names;
        OrvaneBrowserController* browser = m_delegate->orvaneBrowserController()->controller();
        const OrvaneSidebarModel* model = browser ? browser->sidebarModel() : nullptr;
        if (!model) return names;
        for (int group = 0; group < model->rowCount(); ++group) {
            const QModelIndex heading = model->index(group, 0);
            for (int row = 0; row < model->rowCount(heading); ++row)
                names.append(model->index(row, 0, heading).data().toString());
        }
        return names;
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString server() const { return QString::fromStdString(m_service.url()); }

    ScratchAppHome m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    TestService m_service;
    ScriptedPrompt::Installer m_prompt;
    std::unique_ptr<orvane_macosAppDelegate> m_delegate;
    OrvaneSyncDaemonFactory* m_previousDaemons = nullptr;
    OrvaneTreeRootFactory* m_previousRoots = nullptr;
    QStringList m_keys;
};

TEST_F(ApplicationEndToEndTest, ANewUserLogsInSynchronisesAndComesBackLoggedIn)
{
    const std::string demo = TestService::kDemoUser;
    startApplication();
    ASSERT_FALSE(m_delegate->activated());
    OrvanePreferencesController& window = preferences();
    ASSERT_TRUE(window.isVisible()) << "a first start asks for a login";

    // Log in by hand through the login form.
    widget<QTabWidget>("formsTabs")->setCurrentIndex(0);
    typeInto(widget<QLineEdit>("serverURLEdit"), server());
    QTest::mouseClick(widget<QCheckBox>("manualCheckBox"), Qt::LeftButton);
    typeInto(widget<QLineEdit>("authUserEdit"), QString::fromLatin1(TestService::kDemoUser));
    typeInto(widget<QLineEdit>("authTokenEdit"), QString::fromLatin1(TestService::kDemoToken));
    QTest::mouseClick(widget<QPushButton>("loginButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window.loginInProgress(); }, 15000));
    const auto account = window.selectedOrvaneAccount();
    ASSERT_TRUE(account->active());
    EXPECT_TRUE(m_delegate->activated());

    // The browser lists the demo containers.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList names = sidebarNames();
            return names.contains(QStringLiteral("orvane")) &&
                   names.contains(QStringLiteral("photos")) &&
                   names.contains(QStringLiteral("trash"));
        },
        15000))
        << sidebarNames().join(QLatin1Char(',')).toStdString();

    // Synchronise "orvane" (the default selection) into a new folder.
    QTemporaryDir scratch(m_home.path() + QStringLiteral("/sync-XXXXXX"));
    const QString folder = scratch.filePath(QStringLiteral("Orvane"));
    widget<QTabWidget>("formsTabs")->setCurrentIndex(1);
    QTest::mouseClick(widget<QCheckBox>("syncActiveCheckBox"), Qt::LeftButton);
    typeInto(widget<QLineEdit>("syncDirectoryPathEdit"), folder);
    ASSERT_TRUE(widget<QPushButton>("syncApplyButton")->isEnabled());
    QTest::mouseClick(widget<QPushButton>("syncApplyButton"), Qt::LeftButton);
    ASSERT_TRUE(account->syncActive());
    const QString local = folder + QStringLiteral("/orvane");
    for (const char* name :
         {"README.txt", "notes/monday.txt", "notes/tuesday.txt", "public-note.txt"}) {
        SCOPED_TRACE(name);
        const QByteArray remote = QByteArray::fromStdString(
            m_service.objectBytes(demo, "orvane", name).value_or("<none>"));
        EXPECT_TRUE(
            waitUntil([&] { return contents(local + QLatin1Char('/') + name) == remote; }, 20000))
            << contents(local + QLatin1Char('/') + name).toStdString();
    }
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/photos"))) << "not selected";

    // A file added locally reaches the service on the next tick.
    ASSERT_TRUE(waitUntil([&] { return !account->syncDaemon()->isSyncing(); }, 20000));
    {
        QFile added(local + QStringLiteral("/added.txt"));
        ASSERT_TRUE(added.open(QIODevice::WriteOnly));
        added.write("Written on this machine.\n");
    }
    m_delegate->sync();
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_service.objectBytes(demo, "orvane", "added.txt") ==
                   std::optional<std::string>("Written on this machine.\n");
        },
        20000));
    ASSERT_TRUE(waitUntil([&] { return !account->syncDaemon()->isSyncing(); }, 20000));

    // Quitting saves the account list; the next start comes back logged in.
    ASSERT_TRUE(m_delegate->applicationShouldTerminate());
    m_keys.append(account->uniqueName());
    m_delegate.reset();
    processEventsFor(100);
    startApplication();
    ASSERT_EQ(m_delegate->orvaneAccounts().size(), 1);
    const auto restored = m_delegate->currentOrvaneAccount();
    EXPECT_TRUE(restored->active());
    EXPECT_TRUE(m_delegate->activated());
    EXPECT_EQ(restored->authUser(), QString::fromLatin1(TestService::kDemoUser));
    EXPECT_EQ(restored->authToken(), QString::fromLatin1(TestService::kDemoToken));
    EXPECT_TRUE(restored->syncActive());
    EXPECT_EQ(restored->syncDirectoryPath(), folder);
    EXPECT_TRUE(
        waitUntil([&] { return sidebarNames().contains(QStringLiteral("orvane")); }, 15000));
}

} // namespace
