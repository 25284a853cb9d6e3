#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimeZone>

#include "AccountArchiveFixture.h"
#include "services/archive/KeyedArchive.h"
#include "services/OrvaneAccount.h"

namespace {

const QString kServer = QStringLiteral("https://store.example.org");

// Sets the running client version for its lifetime.
class ClientVersion
{
public:
    explicit ClientVersion(const QString& version)
        : m_previous(QCoreApplication::applicationVersion())
    {
        QCoreApplication::setApplicationVersion(version);
    }
    ~ClientVersion() { QCoreApplication::setApplicationVersion(m_previous); }

private:
    QString m_previous;
};

class OrvaneAccountArchiveTest : public AccountArchiveFixture
{
protected:
    ClientVersion m_version{QStringLiteral("7")};
};

} // namespace

TEST_F(OrvaneAccountArchiveTest, RecordSurvivesARoundTrip)
{
    const auto account = OrvaneAccount::orvaneAccount();
    account->setName("work");
    account->setActive(true);
    account->setSyncActive(true);
    account->setSyncDirectoryPath(m_home.documentsPath() + "/Sync");
    OrvaneSyncAccountsDictionary selection;
    selection[""]["orvane"] = {"", "notes"};
    selection["sharer"]["docs"] = {};
    account->setSyncAccountsDictionary(selection);
    account->setSyncSkipHidden(false);
    account->setServerURL(kServer);
    account->setPublicResource(QStringLiteral("public"));
    account->setVersionResource(QStringLiteral("v2"));
    account->setAuthUser(QStringLiteral("user-1"));
    account->setUserCatalogURL(QStringLiteral("https://catalog.example.org/c"));
    account->setUserCatalog({{"user-1", "Ann"}, {"user-2", "Bob"}});
    const QDateTime completed(QDate(2026, 12, 1), QTime(10, 11, 12, 345), QTimeZone::utc());
    account->setSyncLastCompleted(completed);

    const QByteArray data = OrvaneAccount::archivedDataWithAccounts({account});
    const auto back = decodeOne(data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->uniqueName(), account->uniqueName());
    EXPECT_EQ(back->name(), "work");
    EXPECT_EQ(back->clientVersion(), QStringLiteral("7"));
    EXPECT_EQ(back->syncDirectoryPath(), m_home.documentsPath() + "/Sync");
    EXPECT_EQ(back->syncAccountsDictionary(), selection);
    EXPECT_FALSE(back->syncSkipHidden());
    EXPECT_EQ(back->syncLastCompleted(), completed);
    EXPECT_EQ(back->serverURL(), kServer);
    EXPECT_EQ(back->versionResource(), "v2");
    EXPECT_EQ(back->publicResource(), QStringLiteral("public"));
    EXPECT_EQ(back->storageURLPrefix(), kServer + "/v2");
    EXPECT_EQ(back->publicURLPrefix(), kServer + "/public");
    EXPECT_EQ(back->userCatalogURL(), "https://catalog.example.org/c");
    EXPECT_EQ(back->authUser(), QStringLiteral("user-1"));
    EXPECT_EQ(back->userCatalog(), account->userCatalog());
    // Same version: the setters run while decoding leave no reset pending.
    EXPECT_FALSE(back->resetSyncDaemonLocalState());
    // No token anywhere: logged out, and so synchronisation is off, though the switch stays.
    EXPECT_FALSE(back->active());
    EXPECT_FALSE(back->syncActive());
    EXPECT_TRUE(back->archivedValue().objectKeys()->value("syncActive").toBool().value());
}

TEST_F(OrvaneAccountArchiveTest, AnotherClientVersionAsksForAReset)
{
    const auto account = OrvaneAccount::orvaneAccount();
    account->setName("v");
    const QByteArray data = OrvaneAccount::archivedDataWithAccounts({account});
    {
        ClientVersion newer(QStringLiteral("8"));
        const auto back = decodeOne(data);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->resetSyncDaemonLocalState());
        EXPECT_EQ(back->clientVersion(), QStringLiteral("8"));
    }
    const auto same = decodeOne(data);
    ASSERT_NE(same, nullptr);
    EXPECT_FALSE(same->resetSyncDaemonLocalState());

    // No version at all counts as another one.
    const auto unversioned =
        decodeOne(archiveOfKeys({{"name", KeyedArchiveValue::fromString("u")}}));
    ASSERT_NE(unversioned, nullptr);
    EXPECT_TRUE(unversioned->resetSyncDaemonLocalState());
    EXPECT_EQ(unversioned->clientVersion(), QStringLiteral("7"));
}

TEST_F(OrvaneAccountArchiveTest, MissingMistypedAndUnknownKeysFallBackToDefaults)
{
    const auto back = decodeOne(archiveOfKeys({
        {"uniqueName", KeyedArchiveValue::fromString("orvaneAccount-1.000000")},
        {"name", KeyedArchiveValue::fromBool(true)},
        {"serverURL", KeyedArchiveValue::fromInteger(5)},
        {"syncAccountsDictionary", KeyedArchiveValue::fromString("orvane")},
        {"storageURLPrefix", KeyedArchiveValue::fromString("not a url")},
        {"active", KeyedArchiveValue::fromBool(true)},
        {"aKeyOfANewerVersion", KeyedArchiveValue::fromString("x")},
    }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->uniqueName(), "orvaneAccount-1.000000");
    EXPECT_EQ(back->name(), "talmiro");
    EXPECT_EQ(back->serverURL(), OrvaneAccount::kDefaultServerURL);
    EXPECT_EQ(back->storageURLPrefix(), OrvaneAccount::kDefaultServerURL + "/v1");
    OrvaneSyncAccountsDictionary defaultSelection;
    defaultSelection[""]["orvane"] = {};
    EXPECT_EQ(back->syncAccountsDictionary(), defaultSelection);
    EXPECT_EQ(back->syncDirectoryPath(), m_home.documentsPath() + "/talmiro");
    EXPECT_FALSE(back->syncSkipHidden()); // a missing flag reads NO
    EXPECT_FALSE(back->active());
    EXPECT_EQ(back->syncLastCompleted(), std::nullopt);

    // A record without a unique name gets one rather than sharing an empty one.
    const auto unnamed = decodeOne(archiveOfKeys({}));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(unnamed->uniqueName().startsWith("orvaneAccount-"));
}

TEST_F(OrvaneAccountArchiveTest, ArchivedFolderAndSelectionGoThroughTheirSetters)
{
    m_home.makeFile("aFile");
    KeyedArchiveValue::Dictionary containers{
        {"orvane", KeyedArchiveValue::fromStringSet({})},
        {"Shared with me", KeyedArchiveValue::fromStringSet({})}};
    const auto back = decodeOne(archiveOfKeys({
        {"name", KeyedArchiveValue::fromString("n")},
        {"syncDirectoryPath", KeyedArchiveValue::fromString(m_home.documentsPath() + "/aFile")},
        {"syncAccountsDictionary", KeyedArchiveValue::fromDictionary(
                                       {{"", KeyedArchiveValue::fromDictionary(containers)},
                                        {"empty-sharer", KeyedArchiveValue::fromDictionary({})}})},
    }));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->syncDirectoryPath(), m_home.documentsPath() + "/n");
    OrvaneSyncAccountsDictionary expected;
    expected[""]["orvane"] = {};
    EXPECT_EQ(back->syncAccountsDictionary(), expected);
}

TEST_F(OrvaneAccountArchiveTest, ArchiveNamesDerivedResourcesAndNeverTheToken)
{
    const auto account = OrvaneAccount::orvaneAccount();
    account->setServerURL(kServer);
    account->orvane(); // derives the endpoints and their resources
    const auto keys = *account->archivedValue().objectKeys();
    EXPECT_EQ(keys.value("userCatalogResource").toString(), QStringLiteral("user_catalogs"));
    EXPECT_EQ(keys.value("loginResource").toString(), std::nullopt); // not derived yet
    account->loginURLPrefix();
    EXPECT_EQ(account->archivedValue().objectKeys()->value("loginResource").toString(),
              QStringLiteral("login"));
    EXPECT_FALSE(keys.contains("authToken"));
    for (const char* key : {"uniqueName",
                            "active",
                            "name",
                            "clientVersion",
                            "syncActive",
                            "syncDirectoryPath",
                            "syncAccountsDictionary",
                            "syncSkipHidden",
                            "syncLastCompleted",
                            "serverURL",
                            "versionResource",
                            "publicResource",
                            "loginResource",
                            "userCatalogResource",
                            "authUser",
                            "storageURLPrefix",
                            "authURL",
                            "publicURLPrefix",
                            "loginURLPrefix",
                            "userCatalogURL",
                            "userCatalog"}) {
        EXPECT_TRUE(keys.contains(key)) << key;
    }
}

TEST_F(OrvaneAccountArchiveTest, DataThatIsNotAnAccountListIsRefused)
{
    EXPECT_EQ(OrvaneAccount::accountsWithArchivedData("garbage"), std::nullopt);
    EXPECT_EQ(OrvaneAccount::accountsWithArchivedData(
                  KeyedArchive::archivedData(KeyedArchiveValue::fromString("x"))),
              std::nullopt);
    // Entries that are not records are skipped; the others keep their order.
    const auto first = OrvaneAccount::orvaneAccount();
    first->setName("first");
    const auto second = OrvaneAccount::orvaneAccount();
    second->setName("second");
    const auto accounts = OrvaneAccount::accountsWithArchivedData(
        KeyedArchive::archivedData(KeyedArchiveValue::fromArray(
            {first->archivedValue(), KeyedArchiveValue::fromObject("Other", {}),
             KeyedArchiveValue::fromString("x"), second->archivedValue()})));
    ASSERT_TRUE(accounts.has_value());
    ASSERT_EQ(accounts->size(), 2);
    EXPECT_EQ(accounts->at(0)->name(), "first");
    EXPECT_EQ(accounts->at(1)->name(), "second");
}
