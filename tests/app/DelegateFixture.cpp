/*
 * Builds an application delegate over a scratch home so that tests can drive it and read back what
 * it did. Accounts are stored first, then the delegate is made on the same user defaults, so its
 * start-up finds them. The environment handed to it holds callbacks and a defaults pointer into
 * the fixture, so a delegate must not outlive the fixture. Lookups by name go through the delegate
 * made last and need it alive.
 */
#include "DelegateFixture.h"

#include <QAction>
#include <QMenu>

#include "platform/CredentialStore.h"
#include "services/OrvaneAccount.h"

void DelegateFixture::SetUp()
{
    m_defaults = std::make_unique<UserDefaults>(m_home.defaultsPath());
    // Indices 1 to 3 match the positions storeAccounts() counts, so a logged-in account must be
    // among the first three stored.
    for (int index = 1; index <= 3; ++index)
        m_service.addUser(userOf(index).toStdString(), tokenOf(index).toStdString(),
                          QStringLiteral("User %1").arg(index).toStdString());
    ASSERT_TRUE(m_service.start());
    // Every request stays on the loopback: the update check finds nothing here.
    m_defaults->setString(orvane_macosAppDelegate::kUpdateURLKey,
                          server() + QStringLiteral("/no-update-here"));
}

void DelegateFixture::TearDown()
{
    // The names were noted before any login, so accounts whose login failed are covered too.
    for (const QString& name : m_uniqueNames)
        CredentialStore::shared().removeSecret(name);
}

void DelegateFixture::storeAccounts(const QList<StoredAccount>& accounts)
{
    QList<OrvaneAccountPtr> list;
    int index = 0;
    for (const StoredAccount& stored : accounts) {
        // Logged-out accounts count too: with {one, false}, {two, true} the second logs in as
        // user-2 with token-2.
        ++index;
        auto account = OrvaneAccount::orvaneAccount();
        m_uniqueNames.append(account->uniqueName());
        account->setName(stored.name);
        account->setServerURL(server());
        if (stored.loggedIn) {
            account->authenticateWithServerURL(server(), userOf(index), tokenOf(index));
            EXPECT_TRUE(account->active());
            account->setSyncActive(stored.syncOn);
        }
        list.append(account);
    }
    m_defaults->setData(orvane_macosAppDelegate::kOrvaneAccountsKey,
                        OrvaneAccount::archivedDataWithAccounts(list));
    m_defaults->sync();
}

std::unique_ptr<orvane_macosAppDelegate> DelegateFixture::makeDelegate()
{
    orvane_macosAppDelegate::Environment environment;
    environment.userDefaults = m_defaults.get();
    environment.useSystemTray = bool(m_systemTrayAvailable);
    environment.systemTrayAvailable = m_systemTrayAvailable;
    environment.installFactories = false;
    environment.allowLoopbackUpdateURL = true;
    // Reads m_clockOffset on each call, so a test can move the clock after the delegate is made.
    environment.now = [this] { return std::chrono::steady_clock::now() + m_clockOffset; };
    if (!m_realBrowser)
        environment.makeBrowser = [this] {
            auto browser = std::make_unique<RecordingBrowser>();
            // Noted before ownership passes to the caller; the pointer dangles once the browser is
            // destroyed.
            m_browser = browser.get();
            return browser;
        };
    environment.makePreferences = [this] {
        auto preferences = std::make_unique<RecordingPreferences>();
        m_preferences = preferences.get();
        return preferences;
    };
    auto delegate = std::make_unique<orvane_macosAppDelegate>(std::move(environment));
    delegate->awakeFromNib();
    // Created up front, so tests can read them whether or not start-up asked for them.
    delegate->orvaneBrowserController();
    delegate->orvanePreferencesController();
    m_delegate = delegate.get();
    return delegate;
}

std::unique_ptr<orvane_macosAppDelegate> DelegateFixture::startDelegate()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    return delegate;
}

std::shared_ptr<OrvaneAccount> DelegateFixture::accountNamed(const QString& name) const
{
    // The first match in list order wins, and no match gives null.
    for (const auto& account : m_delegate->orvaneAccounts())
        if (account->name() == name) return account;
    return nullptr;
}

QStringList DelegateFixture::titles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return titles;
}

std::shared_ptr<JournalSyncDaemon> DelegateFixture::daemonOf(const QString& name) const
{
    const auto account = accountNamed(name);
    // Null for an unknown name, an account without a daemon, or a daemon of another type.
    return account ? std::dynamic_pointer_cast<JournalSyncDaemon>(account->syncDaemon()) : nullptr;
}
