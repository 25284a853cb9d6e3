#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "FakeAccountsDelegate.h"
#include "RecordingSyncDaemon.h"
#include "RecordingSyncDaemonFactory.h"
#include "ScratchHome.h"
#include "platform/Workspace.h"
#include "services/OrvaneAccount.h"

namespace {

const QString kServer = QStringLiteral("https://store.example.org");

class OrvaneAccountTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QDir(Workspace::documentsDirectory()).canonicalPath(),
                  QDir(m_home.documentsPath()).canonicalPath());
    }

    ScratchHome m_home;
    FakeAccountsDelegate m_delegate;
};

OrvaneSyncAccountsDictionary
selection(std::initializer_list<std::pair<QString, QMap<QString, QSet<QString>>>> accounts)
{
    OrvaneSyncAccountsDictionary dictionary;
    for (const auto& [key, containers] : accounts)
        dictionary.insert(key, containers);
    return dictionary;
}

} // namespace

TEST_F(OrvaneAccountTest, UniqueNameIsSecondsSinceReferenceDateWithSixDecimals)
{
    // A locale with a decimal comma must not reach the name.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto first = OrvaneAccount::orvaneAccount();
    const auto second = OrvaneAccount::orvaneAccount();
    QLocale::setDefault(previous);
    const QRegularExpression format(QStringLiteral("^orvaneAccount-(\\d+)\\.\\d{6}$"));
    const auto match = format.match(first->uniqueName());
    ASSERT_TRUE(match.hasMatch()) << first->uniqueName().toStdString();
    const qint64 expected =
        QDateTime::currentSecsSinceEpoch() -
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    EXPECT_NEAR(match.captured(1).toLongLong(), expected, 5);
    EXPECT_NE(first->uniqueName(), second->uniqueName());

    EXPECT_TRUE(first->syncSkipHidden());
    EXPECT_FALSE(first->active());
    EXPECT_FALSE(first->syncActive());
    EXPECT_FALSE(first->resetSyncDaemonLocalState());
}

TEST_F(OrvaneAccountTest, DefaultNameSkipsFiledAccountsAndDocumentsEntries)
{
    struct Case
    {
        const char* label;
        QStringList filed;
        std::function<void(const ScratchHome&)> documents;
        bool withDictionary;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"nothing taken", {}, [](const ScratchHome&) {}, true, "talmiro"},
        {"filed and a folder",
         {"talmiro"},
         [](const ScratchHome& home) { home.makeFolder("talmiro2"); },
         true,
         "talmiro3"},
        {"no dictionary yet: only Documents counts",
         {},
         [](const ScratchHome& home) { home.makeFile("talmiro"); },
         false,
         "talmiro2"},
        {"a dangling link takes the name",
         {},
         [](const ScratchHome& home) { home.makeDanglingLink("talmiro"); },
         true,
         "talmiro2"},
        {"gaps are filled", {"talmiro", "talmiro3"}, [](const ScratchHome&) {}, true, "talmiro2"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        ScratchHome home;
        FakeAccountsDelegate delegate(testCase.withDictionary);
        for (const QString& name : testCase.filed)
            delegate.dictionary().setAccount(name, OrvaneAccount::orvaneAccount());
        testCase.documents(home);
        const auto account = OrvaneAccount::orvaneAccount();
        EXPECT_EQ(account->name(), testCase.expected);
        // The getter stores its pick; it does not file the account.
        home.makeFolder(testCase.expected);
        EXPECT_EQ(account->name(), testCase.expected);
        if (testCase.withDictionary) {
            EXPECT_FALSE(delegate.dictionary().contains(testCase.expected));
        }
    }
}

TEST_F(OrvaneAccountTest, SetNameMovesTheEntryOnlyWhenTheNameIsFree)
{
    const auto other = OrvaneAccount::orvaneAccount();
    other->setName("b");
    m_delegate.dictionary().setAccount("b", other);
    const auto account = OrvaneAccount::orvaneAccount();
    account->setName("a");
    m_delegate.dictionary().setAccount("a", account);
    const QString folder = account->syncDirectoryPath();

    for (const QString& refused : {QString(), QStringLiteral("a"), QStringLiteral("b")}) {
        account->setName(refused);
        EXPECT_EQ(account->name(), "a");
        EXPECT_EQ(m_delegate.dictionary().names(), QStringList({"a", "b"}));
    }

    account->setName("c");
    EXPECT_EQ(account->name(), "c");
    EXPECT_EQ(m_delegate.dictionary().names(), QStringList({"b", "c"}));
    EXPECT_EQ(m_delegate.dictionary().account("c"), account);
    EXPECT_EQ(account->syncDirectoryPath(), folder);
}

TEST_F(OrvaneAccountTest, DefaultSyncFolderIsOneComponentBelowDocuments)
{
    struct Case
    {
        QString name;
        QString component;
    };
    const Case cases[] = {
        {"Work", "Work"},  {"/", ":"},       {"/etc", ":etc"},   {"a/b", "a:b"},
        {"..", "talmiro"}, {".", "talmiro"}, {"../..", "..:.."}, {"..a", "..a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto account = OrvaneAccount::orvaneAccount();
        account->setName(c.name);
        m_delegate.dictionary().removeAccount(c.name);
        EXPECT_EQ(account->syncDirectoryPath(), m_home.documentsPath() + "/" + c.component);
    }
}

TEST_F(OrvaneAccountTest, RenamingAnUnfiledRecordLeavesTheAccountFiledUnderItsOldName)
{
    const auto filed = OrvaneAccount::orvaneAccount();
    m_delegate.dictionary().setAccount("x", filed);
    const auto unfiled = OrvaneAccount::orvaneAccount();
    unfiled->setName("y"); // not filed: stored only
    m_delegate.dictionary().removeAccount("y");
    unfiled->setName("x"); // refused: taken
    EXPECT_EQ(unfiled->name(), "y");

    const auto decoy = OrvaneAccount::orvaneAccount();
    decoy->setName("z");
    m_delegate.dictionary().removeAccount("z");
    m_delegate.dictionary().setAccount("z", filed);
    decoy->setName("w");
    EXPECT_EQ(m_delegate.dictionary().account("z"), filed);
    EXPECT_EQ(m_delegate.dictionary().account("w"), decoy);
}

TEST_F(OrvaneAccountTest, SettersStoreAndRaiseFlagsAsTheirGuardsSay)
{
    using Account = OrvaneAccount;
    struct Case
    {
        const char* label;
        // Calls the setter; returns whether the record now holds the value given.
        std::function<bool(const ScratchHome&, Account&)> setAndCheck;
        bool stored;
        bool resetRaised;
        bool updateRaised;
    };
    const auto folder = [](const QString& path) {
        return [path](const ScratchHome& home, Account& account) {
            const QString full = path.isEmpty() ? path : home.documentsPath() + path;
            account.setSyncDirectoryPath(full);
            return account.syncDirectoryPath() == full;
        };
    };
    const auto server = [](const std::optional<QString>& url) {
        return [url](const ScratchHome&, Account& account) {
            account.setServerURL(url);
            return account.serverURL() == url;
        };
    };
    const auto user = [](const std::optional<QString>& authUser) {
        return [authUser](const ScratchHome&, Account& account) {
            account.setAuthUser(authUser);
            return account.authUser() == authUser;
        };
    };
    const auto select = [](const OrvaneSyncAccountsDictionary& dictionary) {
        return [dictionary](const ScratchHome&, Account& account) {
            account.setSyncAccountsDictionary(dictionary);
            return account.syncAccountsDictionary() == dictionary;
        };
    };
    const std::vector<Case> cases = {
        {"folder: existing plain file",
         [&](const ScratchHome& home, Account& account) {
             home.makeFile("plain");
             return folder("/plain")(home, account);
         },
         false, false, false},
        {"folder: not there yet", folder("/new/place"), true, true, false},
        {"folder: existing folder",
         [&](const ScratchHome& home, Account& account) {
             home.makeFolder("there");
             return folder("/there")(home, account);
         },
         true, true, false},
        {"folder: empty", folder(QString()), false, false, false},
        {"folder: the default itself", folder("/n"), true, false, false},
        {"server: new valid URL", server(kServer), true, true, true},
        {"server: the default itself", server(OrvaneAccount::kDefaultServerURL), true, false,
         false},
        {"server: no scheme", server(QStringLiteral("store.example.org/v1")), false, false, false},
        {"server: none", server(std::nullopt), false, false, false},
        {"user: new", user(QStringLiteral("u")), true, true, true},
        {"user: empty", user(QString("")), false, false, false},
        {"selection: a different one", select(selection({{"", {{"photos", {}}}}})), true, true,
         false},
        {"selection: equal to the default", select(selection({{"", {{"orvane", {}}}}})), true,
         false, false},
        {"derived URL: valid",
         [](const ScratchHome&, Account& account) {
             account.setStorageURLPrefix(QStringLiteral("https://elsewhere.example/s"));
             return account.storageURLPrefix() == QStringLiteral("https://elsewhere.example/s");
         },
         true, false, false},
        {"derived URL: invalid",
         [](const ScratchHome&, Account& account) {
             account.setAuthURL(QStringLiteral("nowhere"));
             return account.authURL() == QStringLiteral("nowhere");
         },
         false, false, false},
        {"skip hidden: plain store",
         [](const ScratchHome&, Account& account) {
             account.setSyncSkipHidden(false);
             return !account.syncSkipHidden();
         },
         true, false, false},
    };
    const QDateTime completed = QDateTime::fromSecsSinceEpoch(1000000, QTimeZone::utc());
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const auto account = OrvaneAccount::orvaneAccount();
        account->setName("n");
        account->setSyncLastCompleted(completed);
        EXPECT_EQ(testCase.setAndCheck(m_home, *account), testCase.stored);
        EXPECT_EQ(account->resetSyncDaemonLocalState(), testCase.resetRaised);
        EXPECT_EQ(account->updateOrvane(), testCase.updateRaised);
        EXPECT_EQ(account->syncLastCompleted().has_value(), !testCase.resetRaised);
        m_delegate.dictionary().removeAccount("n");
    }
}

TEST_F(OrvaneAccountTest, SelectionDropsOwnSharedWithMeAndEmptyAccounts)
{
    const auto account = OrvaneAccount::orvaneAccount();
    account->setSyncAccountsDictionary(selection({
        {"", {{"orvane", {}}, {"Shared With Me", {"x"}}}},
        {"sharer-1", {}},
        {"sharer-2", {{"shared with me", {"a:b"}}, {"docs", {"", "notes"}}}},
    }));
    EXPECT_EQ(account->syncAccountsDictionary(),
              selection({
                  {"", {{"orvane", {}}}},
                  {"sharer-2", {{"shared with me", {"a:b"}}, {"docs", {"", "notes"}}}},
              }));
    EXPECT_TRUE(account->resetSyncDaemonLocalState());

    // Only the own account's "shared with me": its other containers stay, and when nothing
    // is left the own account goes too.
    account->setSyncAccountsDictionary(selection({{"", {{"SHARED WITH ME", {}}}}}));
    EXPECT_EQ(account->syncAccountsDictionary(), OrvaneSyncAccountsDictionary());
}

TEST_F(OrvaneAccountTest, DerivedUrlsFollowTheServerAndResources)
{
    const auto account = OrvaneAccount::orvaneAccount();
    EXPECT_EQ(account->serverURL(), OrvaneAccount::kDefaultServerURL);
    account->setServerURL(kServer);
    EXPECT_EQ(account->storageURLPrefix(), kServer + "/v1");
    EXPECT_EQ(account->authURL(), kServer + "/v1");
    EXPECT_EQ(account->loginURLPrefix(), kServer + "/login");
    EXPECT_EQ(account->publicURLPrefix(), kServer);
    EXPECT_EQ(account->userCatalogURL(), kServer + "/user_catalogs");

    const auto withPublic = OrvaneAccount::orvaneAccount();
    withPublic->setServerURL(kServer);
    withPublic->setPublicResource(QStringLiteral("public"));
    EXPECT_EQ(withPublic->publicURLPrefix(), kServer + "/public");

    // An explicit endpoint lasts until the server changes.
    account->setAuthURL(QStringLiteral("https://auth.example.org/a"));
    account->setLoginURLPrefix(QStringLiteral("not a url"));
    EXPECT_EQ(account->authURL(), "https://auth.example.org/a");
    EXPECT_EQ(account->loginURLPrefix(), kServer + "/login");
    const QString next = QStringLiteral("http://127.0.0.1:8080");
    account->setServerURL(next);
    EXPECT_EQ(account->authURL(), next + "/v1");
    EXPECT_EQ(account->storageURLPrefix(), next + "/v1");
    EXPECT_EQ(account->loginURLPrefix(), next + "/login");
    EXPECT_EQ(account->publicURLPrefix(), next);
    EXPECT_EQ(account->userCatalogURL(), next + "/user_catalogs");

    // An empty resource stays empty rather than taking its default.
    account->setVersionResource(QString(""));
    account->setServerURL(kServer);
    EXPECT_EQ(account->storageURLPrefix(), kServer + "/");
}

TEST_F(OrvaneAccountTest, UrlIsValidNeedsSchemeAndHost)
{
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, false},
        {QString(""), false},
        {QStringLiteral("word"), false},
        {QStringLiteral("/absolute/path"), false},
        {QStringLiteral("file:///absolute/path"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("https://host name"), false},
        {QStringLiteral("https://host"), true},
        {QStringLiteral("http://127.0.0.1:8080/v1"), true},
        {QStringLiteral("orvane://12/a%20b"), true},
    };
    for (const auto& [url, valid] : cases)
        EXPECT_EQ(OrvaneAccount::urlIsValid(url), valid) << url.value_or("(none)").toStdString();
}

TEST_F(OrvaneAccountTest, SyncActiveNeedsALoggedInAccountAndSwitchingOffStopsTheDaemon)
{
    RecordingSyncDaemonFactory factory;
    const auto account = OrvaneAccount::orvaneAccount();
    account->setSyncActive(true);
    EXPECT_FALSE(account->syncActive());
    EXPECT_EQ(account->syncDaemon(), nullptr);
    EXPECT_TRUE(account->archivedValue().objectKeys()->value("syncActive").toBool().value());

    account->setActive(true);
    EXPECT_TRUE(account->syncActive());
    ASSERT_NE(account->syncDaemon(), nullptr);
    const auto daemon = factory.creations().at(0).daemon;

    account->setSyncActive(true);
    EXPECT_TRUE(daemon->calls().isEmpty());
    account->setSyncActive(false);
    EXPECT_EQ(daemon->calls(), QStringList({"resetDaemon"}));
    EXPECT_EQ(account->syncDaemon(), daemon);
    EXPECT_EQ(factory.creations().size(), 1u);
}

TEST_F(OrvaneAccountTest, DaemonIsMadeWithoutTheAccountLockHeld)
{
    RecordingSyncDaemonFactory factory;
    const auto account = OrvaneAccount::orvaneAccount();
    account->setActive(true);
    account->setSyncActive(true);
    // A daemon that reads the account from one of its own threads while it is being made.
    // The reader outlives the hook, so that a lock held around it only delays the read.
    std::future<QString> reader;
    bool readFromAnotherThread = false;
    factory.setBeforeMaking([&](const std::shared_ptr<OrvaneAccount>& made) {
        reader = std::async(std::launch::async, [made] { return made->name(); });
        readFromAnotherThread =
            reader.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    });
    EXPECT_NE(account->syncDaemon(), nullptr);
    EXPECT_TRUE(readFromAnotherThread);
    reader.wait();
}

TEST_F(OrvaneAccountTest, RacingCallersGetTheFirstDaemonFiled)
{
    RecordingSyncDaemonFactory factory;
    const auto account = OrvaneAccount::orvaneAccount();
    account->setActive(true);
    account->setSyncActive(true);
    // Both callers are held inside the factory until the other one has arrived too.
    std::mutex mutex;
    std::condition_variable arrived;
    int inside = 0;
    bool bothInside = false;
    factory.setBeforeMaking([&](const std::shared_ptr<OrvaneAccount>&) {
        std::unique_lock lock(mutex);
        ++inside;
        arrived.notify_all();
        if (arrived.wait_for(lock, std::chrono::seconds(3), [&] { return inside == 2; }))
            bothInside = true;
    });
    std::shared_ptr<OrvaneSyncDaemonInterface> first;
    std::shared_ptr<OrvaneSyncDaemonInterface> second;
    std::thread other([&] { second = account->syncDaemon(); });
    first = account->syncDaemon();
    other.join();

    EXPECT_TRUE(bothInside);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(account->syncDaemon(), first);
    EXPECT_EQ(factory.creations().size(), 2u);
}

TEST_F(OrvaneAccountTest, ConnectionSettingsStayTheSameObjectUntilSomethingChanges)
{
    const auto account = OrvaneAccount::orvaneAccount();
    account->setServerURL(kServer);
    account->setAuthUser(QStringLiteral("user-1"));
    const QelOrvanePtr first = account->orvane();
    EXPECT_FALSE(account->updateOrvane());
    EXPECT_EQ(first->authUser(), QStringLiteral("user-1"));
    EXPECT_EQ(first->authToken(), std::nullopt);
    EXPECT_EQ(first->storageURLPrefix(), kServer + "/v1");
    EXPECT_EQ(first->authURL(), kServer + "/v1");
    EXPECT_EQ(first->publicURLPrefix(), kServer);
    EXPECT_EQ(first->userCatalogURL(), kServer + "/user_catalogs");
    EXPECT_EQ(account->orvane(), first);

    // Unchanged or refused values rebuild nothing.
    account->setServerURL(kServer);
    account->setServerURL(QStringLiteral("bad"));
    account->setAuthUser(QStringLiteral("user-1"));
    account->setStorageURLPrefix(QStringLiteral("https://elsewhere.example/s"));
    EXPECT_EQ(account->orvane(), first);

    account->setAuthUser(QStringLiteral("user-2"));
    const QelOrvanePtr second = account->orvane();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->authUser(), QStringLiteral("user-2"));
    EXPECT_EQ(second->storageURLPrefix(), QStringLiteral("https://elsewhere.example/s"));
    // The object handed out before is left as it was.
    EXPECT_EQ(first->authUser(), QStringLiteral("user-1"));
}

TEST_F(OrvaneAccountTest, DescriptionListsFieldsWithFlagsAsDigits)
{
    const auto account = OrvaneAccount::orvaneAccount();
    account->setName("desc");
    const QString description = account->description();
    EXPECT_TRUE(description.contains("uniqueName: " + account->uniqueName() + ", active: 0"));
    EXPECT_TRUE(description.contains("name: desc"));
    EXPECT_TRUE(description.contains("syncSkipHidden: 1"));
}
