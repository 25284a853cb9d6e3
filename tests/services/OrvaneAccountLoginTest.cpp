#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FakeAccountsDelegate.h"
#include "support/OpenedUrlRecorder.h"
#include "RecordingSyncDaemon.h"
#include "RecordingSyncDaemonFactory.h"
#include "RecordingTreeRoot.h"
#include "RecordingTreeRootFactory.h"
#include "ScratchHome.h"
#include "support/ScriptedPrompt.h"
#include "TestService.h"
#include "support/TestUtil.h"
#include "platform/CredentialStore.h"
#include "services/OrvaneAccount.h"

// The login runs a user-catalog refresh against the loopback service and writes the token
// to the keyring of the test session (scripts/test).
namespace {

const std::string kUser = "3f7c2a10-0000-4000-8000-0000000000a1";
const std::string kToken = "token-a1";

class OrvaneAccountLoginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_service.addUser(kUser, kToken, "Ann");
        ASSERT_TRUE(m_service.start());
        m_server = QString::fromStdString(m_service.url());
    }

    void TearDown() override
    {
        for (const QString& name : m_uniqueNames)
            CredentialStore::shared().removeSecret(name);
    }

    OrvaneAccountPtr newAccount()
    {
        auto account = OrvaneAccount::orvaneAccount();
        m_uniqueNames.append(account->uniqueName());
        return account;
    }

    OrvaneAccountPtr loggedInAccount()
    {
        auto account = newAccount();
        account->authenticateWithServerURL(m_server, QString::fromStdString(kUser),
                                           QString::fromStdString(kToken));
        return account;
    }

    ScratchHome m_home;
    FakeAccountsDelegate m_delegate;
    RecordingSyncDaemonFactory m_daemons;
    RecordingTreeRootFactory m_roots;
    ScriptedPrompt::Installer m_prompt;
    TestService m_service;
    QString m_server;
    QStringList m_uniqueNames;
};

} // namespace

TEST_F(OrvaneAccountLoginTest, LoginTakesTheCredentialsAndFillsTheOwnCatalogEntry)
{
    const auto account = loggedInAccount();
    EXPECT_TRUE(account->active());
    EXPECT_EQ(account->serverURL(), m_server);
    EXPECT_EQ(account->authUser(), QString::fromStdString(kUser));
    EXPECT_EQ(account->authToken(), QString::fromStdString(kToken));
    EXPECT_EQ(account->displaynameForUUID(QString::fromStdString(kUser)), QStringLiteral("Ann"));
    EXPECT_EQ(m_service.requestCount("POST", "/user_catalogs"), 1u);
    processEventsFor(50);
    EXPECT_EQ(m_prompt->alertCount(), 0);
    // Nothing is made by a login.
    EXPECT_TRUE(m_daemons.creations().empty());
    EXPECT_TRUE(m_roots.accountNodes().empty());
}

TEST_F(OrvaneAccountLoginTest, LoginWithUnchangedValuesKeepsTheSettingsAndResetsNothing)
{
    const auto account = loggedInAccount();
    account->setSyncActive(true);
    const auto daemon = std::dynamic_pointer_cast<RecordingSyncDaemon>(account->syncDaemon());
    ASSERT_NE(daemon, nullptr);
    const auto accountRoot = std::dynamic_pointer_cast<RecordingTreeRoot>(account->accountNode());
    const auto sharingRoot =
        std::dynamic_pointer_cast<RecordingTreeRoot>(account->sharingAccountsNode());
    ASSERT_NE(accountRoot, nullptr);
    ASSERT_NE(sharingRoot, nullptr);
    const QelOrvanePtr settings = account->orvane();
    EXPECT_FALSE(account->resetSyncDaemonLocalState());
    daemon->clearCalls();
    accountRoot->clearCalls();
    sharingRoot->clearCalls();

    account->authenticateWithServerURL(m_server, QString::fromStdString(kUser),
                                       QString::fromStdString(kToken));
    EXPECT_EQ(account->orvane(), settings);
    EXPECT_FALSE(account->resetSyncDaemonLocalState());
    EXPECT_EQ(daemon->calls(), QStringList({"setOrvane:", "startDaemon"}));
    EXPECT_EQ(daemon->orvane(), settings);
    EXPECT_EQ(accountRoot->calls(), QStringList({"setOrvane:", "requestChildren", "refreshInfo"}));
    EXPECT_EQ(sharingRoot->calls(), QStringList({"setOrvane:", "requestChildren"}));
    EXPECT_EQ(accountRoot->orvane(), settings);

    // A new token makes new settings with the same endpoints.
    account->authenticateWithServerURL(std::nullopt, std::nullopt, QStringLiteral("token-2"));
    const QelOrvanePtr renewed = account->orvane();
    EXPECT_NE(renewed, settings);
    EXPECT_EQ(renewed->authToken(), QStringLiteral("token-2"));
    EXPECT_EQ(renewed->storageURLPrefix(), settings->storageURLPrefix());
    EXPECT_EQ(daemon->orvane(), renewed);
    EXPECT_EQ(sharingRoot->orvane(), renewed);
}

TEST_F(OrvaneAccountLoginTest, EmptyTokenLogsInWithTheHeldTokenOrLogsOut)
{
    const auto held = loggedInAccount();
    held->authenticateWithServerURL(m_server, QString::fromStdString(kUser), QString(""));
    EXPECT_TRUE(held->active());
    EXPECT_EQ(held->authToken(), QString::fromStdString(kToken));

    const auto without = newAccount();
    without->setActive(true);
    without->setSyncActive(true);
    without->authenticateWithServerURL(m_server, QString::fromStdString(kUser), QString(""));
    EXPECT_FALSE(without->active());
    EXPECT_FALSE(without->archivedValue().objectKeys()->value("syncActive").toBool().value());
    // Both logins of the first record asked; the logged-out one did not.
    EXPECT_EQ(m_service.requestCount("POST", "/user_catalogs"), 2u);
}

TEST_F(OrvaneAccountLoginTest, FailedCatalogRefreshDoesNotStopTheLogin)
{
    m_service.addFault({.method = "POST", .path = "/user_catalogs", .status = 500});
    const auto account = loggedInAccount();
    EXPECT_TRUE(account->active());
    ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
    EXPECT_EQ(m_prompt->alerts().at(0).title, QStringLiteral("HTTP Request Error"));
}

TEST_F(OrvaneAccountLoginTest, DaemonIsMadeOnlyWhileSyncIsOnAndThenKept)
{
    const auto account = newAccount();
    account->setSyncActive(true);
    EXPECT_EQ(account->syncDaemon(), nullptr); // logged out
    account->setActive(true);
    account->setSyncActive(false);
    EXPECT_EQ(account->syncDaemon(), nullptr); // switch off
    EXPECT_TRUE(m_daemons.creations().empty());

    // A reset raised while no daemon exists waits for the daemon made later.
    account->setSyncDirectoryPath(m_home.documentsPath() + "/elsewhere");
    ASSERT_TRUE(account->resetSyncDaemonLocalState());
    account->setSyncActive(true);
    const auto daemon = account->syncDaemon();
    ASSERT_NE(daemon, nullptr);
    ASSERT_EQ(m_daemons.creations().size(), 1u);
    const auto creation = m_daemons.creations().at(0);
    EXPECT_TRUE(creation.resetLocalState);
    EXPECT_EQ(creation.directoryPath, m_home.documentsPath() + "/elsewhere");
    EXPECT_EQ(creation.orvaneAccount.lock(), account);
    EXPECT_TRUE(creation.skipHidden);
    EXPECT_FALSE(account->resetSyncDaemonLocalState());

    account->setSyncActive(false);
    EXPECT_EQ(account->syncDaemon(), daemon);
    account->setSyncActive(true);
    EXPECT_EQ(account->syncDaemon(), daemon);
    EXPECT_EQ(m_daemons.creations().size(), 1u);
}

TEST_F(OrvaneAccountLoginTest, LastCompletedComesFromTheDaemon)
{
    const auto account = newAccount();
    const QDateTime stored = QDateTime::fromSecsSinceEpoch(1000);
    account->setSyncLastCompleted(stored);
    EXPECT_EQ(account->syncLastCompleted(), stored); // no daemon: the stored date
    account->setActive(true);
    account->setSyncActive(true);
    const auto daemon = std::dynamic_pointer_cast<RecordingSyncDaemon>(account->syncDaemon());
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(account->syncLastCompleted(), stored); // the daemon has none
    const QDateTime newer = QDateTime::fromSecsSinceEpoch(2000);
    daemon->setLastCompletedSync(newer);
    EXPECT_EQ(account->syncLastCompleted(), newer);
    EXPECT_EQ(account->archivedValue().objectKeys()->value("syncLastCompleted").toDate(), newer);
}

TEST_F(OrvaneAccountLoginTest, RootsAreMadeOnceWithoutANotificationName)
{
    auto account = newAccount();
    const auto root = std::dynamic_pointer_cast<RecordingTreeRoot>(account->accountNode());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(account->accountNode(), root);
    EXPECT_EQ(m_roots.accountNodes().size(), 1u);
    EXPECT_EQ(root->calls(), QStringList({"setChildrenUpdatedNotificationName:(none)",
                                          "setInheritChildrenUpdatedNotificationName:1"}));
    EXPECT_EQ(root->orvane(), account->orvane());
    EXPECT_EQ(root->manager().lock(), account);
    EXPECT_NE(account->sharingAccountsNode(), nullptr);
    EXPECT_EQ(m_roots.sharingAccountsNodes().size(), 1u);

    // The roots do not keep the record alive.
    const std::weak_ptr<OrvaneAccount> weak = account;
    account.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(OrvaneAccountLoginTest, UpdateSyncAppliesSettingsThenDrivesTheDaemon)
{
    const auto account = loggedInAccount();
    account->setSyncActive(true);
    const auto daemon = std::dynamic_pointer_cast<RecordingSyncDaemon>(account->syncDaemon());
    ASSERT_NE(daemon, nullptr);
    daemon->clearCalls();

    OrvaneSyncAccountsDictionary selection;
    selection[""]["orvane"] = {};
    selection[""]["shared with me"] = {};
    selection["sharer"]["docs"] = {"a"};
    const QString folder = m_home.documentsPath() + "/Sync";
    account->updateSyncWithSyncActive(true, folder, selection, false);
    EXPECT_EQ(daemon->calls(), QStringList({"setAccountsDictionary:", "setDirectoryPath:" + folder,
                                            "setSkipHidden:0", "startDaemon"}));
    OrvaneSyncAccountsDictionary normalised = selection;
    normalised[""].remove("shared with me");
    EXPECT_EQ(daemon->accountsDictionary(), normalised);

    daemon->clearCalls();
    account->updateSyncWithSyncActive(false, folder, selection, false);
    EXPECT_EQ(daemon->calls(), QStringList({"resetDaemon", "setAccountsDictionary:",
                                            "setDirectoryPath:" + folder, "setSkipHidden:0"}));
}

TEST_F(OrvaneAccountLoginTest, WebLoginOpensTheLoginPageAndIsAcceptedOnceWithinItsTime)
{
    OpenedUrlRecorder browser(QStringLiteral("http"));
    const auto account = newAccount();
    account->setName("a b");
    EXPECT_FALSE(account->consumePendingWebLogin());

    account->loginWithServerURL(m_server);
    const QString expected = QStringLiteral("%1/login?next=orvane://%2/a%20b&force=")
                                 .arg(m_server)
                                 .arg(QCoreApplication::applicationPid());
    EXPECT_EQ(account->webLoginURL(), expected);
    ASSERT_EQ(browser.urls().size(), 1);
    EXPECT_EQ(browser.urls().at(0).toString(QUrl::FullyEncoded), expected);
    EXPECT_TRUE(account->hasPendingWebLogin());
    EXPECT_TRUE(account->consumePendingWebLogin());
    EXPECT_FALSE(account->consumePendingWebLogin());

    // An invalid server keeps the stored one.
    account->loginWithServerURL(QStringLiteral("not a url"));
    EXPECT_EQ(browser.urls().size(), 2);
    EXPECT_EQ(browser.urls().at(1).toString(QUrl::FullyEncoded), expected);
    const auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(account->consumePendingWebLogin(now + OrvaneAccount::kWebLoginLifetime +
                                                 std::chrono::seconds(1)));
    EXPECT_FALSE(account->hasPendingWebLogin());
    account->loginWithServerURL(m_server);
    EXPECT_TRUE(account->consumePendingWebLogin(now + std::chrono::minutes(14)));
}

TEST_F(OrvaneAccountLoginTest, DaemonIsCalledWithoutTheAccountLockHeld)
{
    const auto account = loggedInAccount();
    account->setSyncActive(true);
    const auto daemon = std::dynamic_pointer_cast<RecordingSyncDaemon>(account->syncDaemon());
    ASSERT_NE(daemon, nullptr);
    std::atomic<int> answered{0};
    std::atomic<int> blocked{0};
    // Each call waits for another thread to read the account, as a daemon does when one of
    // its callback threads holds the daemon's lock and needs the account.
    daemon->setOnCall([&](const QString&) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> future = done->get_future();
        std::thread([account, done] {
            account->syncActive();
            account->name();
            done->set_value();
        }).detach();
        ++(future.wait_for(std::chrono::seconds(3)) == std::future_status::ready ? answered
                                                                                 : blocked);
    });
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"login",
         [&] {
             account->authenticateWithServerURL(m_server, QString::fromStdString(kUser),
                                                QString::fromStdString(kToken));
         }},
        {"sync settings",
         [&] {
             account->updateSyncWithSyncActive(true, m_home.documentsPath() + "/other",
                                               account->syncAccountsDictionary(), true);
         }},
        {"last completed", [&] { account->syncLastCompleted(); }},
        {"switch off", [&] { account->setSyncActive(false); }},
    };
    for (const auto& [label, operation] : operations) {
        SCOPED_TRACE(label);
        answered = 0;
        blocked = 0;
        operation();
        EXPECT_GT(answered.load(), 0);
        EXPECT_EQ(blocked.load(), 0);
    }
    daemon->setOnCall(nullptr);
}
