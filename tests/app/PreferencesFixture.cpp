/*
 * Brings up the application around a loopback service and takes it down again. SetUp seeds and
 * starts the service and installs the node factory; a test can then store accounts, start the
 * delegate on those defaults and drive the preferences window. storeAccounts has to come before
 * startDelegate if the delegate is to find the accounts at launch. TearDown collects the account
 * names while the delegate still exists, destroys it, and then restores the tree factory and
 * removes the keyring items.
 */
#include "PreferencesFixture.h"

#include "app/preferences/OrvanePreferencesController.h"
#include "platform/CredentialStore.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneTreeRootFactory.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneTreeNodeFactory.h"

void PreferencesFixture::SetUp()
{
    m_defaults = std::make_unique<UserDefaults>(m_home.defaultsPath());
    m_service.seedDemo();
    ASSERT_TRUE(m_service.start());
    // Every request stays on the loopback: the update check finds nothing here.
    m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey,
                          server() + QStringLiteral("/no-update-here"));
    // Read before the install below, so that TearDown puts back the factory that was there first.
    m_previousTreeFactory = OrvaneTreeRootFactory::instance();
    OrvaneTreeNodeFactory::install();
}

void PreferencesFixture::TearDown()
{
    if (m_delegate) {
        for (const auto& account : m_delegate->orvaneAccounts())
            forgetCredentialLater(account);
    }
    m_delegate.reset();
    // Replies still on their way land on nodes that are gone.
    processEventsFor(50);
    OrvaneTreeRootFactory::setInstance(m_previousTreeFactory);
    for (const QString& name : m_uniqueNames)
        CredentialStore::shared().removeSecret(name);
}

void PreferencesFixture::forgetCredentialLater(const std::shared_ptr<OrvaneAccount>& account)
{
    // An account can come here from storeAccounts and again from TearDown, so its name is filed
    // once.
    if (!m_uniqueNames.contains(account->uniqueName())) m_uniqueNames.append(account->uniqueName());
}

void PreferencesFixture::storeAccounts(const QList<Login>& logins)
{
    QList<std::shared_ptr<OrvaneAccount>> accounts;
    for (const Login& login : logins) {
        auto account = OrvaneAccount::orvaneAccount();
        forgetCredentialLater(account);
        // The size is read before the append, so the first account is "account1".
        account->setName(QStringLiteral("account%1").arg(accounts.size() + 1));
        account->setServerURL(server());
        if (!login.user.isEmpty())
            account->authenticateWithServerURL(server(), login.user, login.token);
        accounts.append(account);
    }
    m_defaults->setData(orvane_macosAppDelegate::kOrvaneAccountsKey,
                        OrvaneAccount::archivedDataWithAccounts(accounts));
    m_defaults->sync();
}

void PreferencesFixture::startDelegate()
{
    orvane_macosAppDelegate::Environment environment;
    environment.userDefaults = m_defaults.get();
    environment.useSystemTray = false;
    environment.installFactories = false;
    environment.makeBrowser = [this] {
        auto browser = std::make_unique<RecordingBrowser>();
        // The raw pointer is taken before the return hands over ownership; it is valid while the
        // delegate keeps the browser.
        m_browser = browser.get();
        return browser;
    };
    m_delegate = std::make_unique<orvane_macosAppDelegate>(std::move(environment));
    m_delegate->awakeFromNib();
    m_delegate->applicationDidFinishLaunching();
    m_delegate->orvaneBrowserController();
    m_preferences =
        dynamic_cast<OrvanePreferencesController*>(m_delegate->orvanePreferencesController());
    ASSERT_NE(m_preferences, nullptr);
}

void PreferencesFixture::waitForLogin()
{
    // A fatal assertion returns from this function alone; the calling test goes on.
    ASSERT_TRUE(waitUntil([this] { return !m_preferences->loginInProgress(); }, 15000));
}

void PreferencesFixture::loginDemoManually()
{
    OrvanePreferencesController& window = preferences();
    window.setServerURL(server());
    window.setManual(true);
    window.setAuthUser(demoUser());
    window.setAuthToken(demoToken());
    ASSERT_TRUE(window.loginEnable());
    window.login();
    waitForLogin();
}
