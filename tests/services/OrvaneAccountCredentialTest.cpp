#include <optional>

#include <gtest/gtest.h>

#include "AccountArchiveFixture.h"
#include "platform/CredentialStore.h"
#include "services/OrvaneAccount.h"
#include "services/archive/KeyedArchive.h"
#include "support/ScriptedPrompt.h"
#include "support/TestUtil.h"

// These run against the Secret Service keyring of the test session (scripts/test).
namespace {

const QString kServer = QStringLiteral("https://store.example.org");

class OrvaneAccountCredentialTest : public AccountArchiveFixture
{
protected:
    void TearDown() override
    {
        for (const QString& name : m_uniqueNames)
            CredentialStore::shared().removeSecret(name);
    }

    // An active record of user-1; without a token, one that never logged in.
    OrvaneAccountPtr activeAccount(const std::optional<QString>& token)
    {
        auto account = OrvaneAccount::orvaneAccount();
        m_uniqueNames.append(account->uniqueName());
        account->setServerURL(kServer);
        account->setAuthUser(QStringLiteral("user-1"));
        if (token) account->setAuthToken(*token);
        account->setActive(true);
        return account;
    }

    // The record as an earlier version archived it: with its token inside.
    static QByteArray legacyArchive(const OrvaneAccount& account, const QString& token)
    {
        KeyedArchiveValue::Dictionary keys = *account.archivedValue().objectKeys();
        keys.insert(QStringLiteral("authToken"), KeyedArchiveValue::fromString(token));
        return archiveOfKeys(keys);
    }

    QStringList m_uniqueNames;
};

} // namespace

TEST_F(OrvaneAccountCredentialTest, TokenGoesToTheStoreAndNeverIntoArchiveOrDescription)
{
    const QString token = QStringLiteral("secret-token-1");
    const auto account = activeAccount(token);
    EXPECT_TRUE(account->updateOrvane());
    const CredentialStore::Result stored = CredentialStore::shared().secret(account->uniqueName());
    ASSERT_EQ(stored.status, CredentialStore::Status::Ok) << stored.description.toStdString();
    EXPECT_EQ(stored.secret, token);

    EXPECT_FALSE(OrvaneAccount::archivedDataWithAccounts({account}).contains(token.toUtf8()));
    EXPECT_FALSE(account->description().contains(token));
    EXPECT_EQ(account->orvane()->authToken(), token);

    // Decoding takes the token back from the store and stays logged in.
    const auto back = decodeOne(OrvaneAccount::archivedDataWithAccounts({account}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->authToken(), token);
    EXPECT_TRUE(back->active());

    EXPECT_TRUE(account->removeStoredCredential());
    EXPECT_EQ(CredentialStore::shared().secret(account->uniqueName()).status,
              CredentialStore::Status::NotFound);
}

TEST_F(OrvaneAccountCredentialTest, LegacyArchivedTokenMovesIntoTheStore)
{
    const auto account = activeAccount(std::nullopt);
    const QString token = QStringLiteral("legacy-token");

    const auto back = decodeOne(legacyArchive(*account, token));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->authToken(), token);
    EXPECT_TRUE(back->active());
    EXPECT_EQ(CredentialStore::shared().secret(account->uniqueName()).secret, token);

    const QByteArray rewritten = OrvaneAccount::archivedDataWithAccounts({back});
    EXPECT_FALSE(rewritten.contains("authToken"));
    EXPECT_FALSE(rewritten.contains(token.toUtf8()));
}

TEST_F(OrvaneAccountCredentialTest, UnreadableDataDropsTheTokensTheStoreHolds)
{
    // Three records of an earlier version, each with its token inside: the store holds
    // nothing for the first, another token for the second, the same one for the third.
    struct Record
    {
        QString token;
        std::optional<QString> held;
        bool dropped;
    };
    const Record records[] = {{"token-a", std::nullopt, true},
                              {"token-b", QStringLiteral("newer-token-b"), false},
                              {"token-c", QStringLiteral("token-c"), true}};
    KeyedArchiveValue::Array list;
    QStringList names;
    for (const Record& r : records) {
        const auto account = activeAccount(std::nullopt);
        names.append(account->uniqueName());
        if (r.held) CredentialStore::shared().setSecret(account->uniqueName(), *r.held);
        KeyedArchiveValue::Dictionary keys = *account->archivedValue().objectKeys();
        keys.insert(QStringLiteral("authToken"), KeyedArchiveValue::fromString(r.token));
        list.append(KeyedArchiveValue::fromObject(OrvaneAccount::kClassName, keys));
    }
    const QByteArray whole = KeyedArchive::archivedData(KeyedArchiveValue::fromArray(list));

    struct Damage
    {
        const char* label;
        QByteArray data;
    };
    const Damage damages[] = {
        {"cut short", whole.left(whole.size() - 3)},
        {"not a list", KeyedArchive::archivedData(KeyedArchiveValue::fromDictionary(
                           {{QStringLiteral("accounts"), KeyedArchiveValue::fromArray(list)}}))},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        ASSERT_FALSE(OrvaneAccount::accountsWithArchivedData(damage.data));
        QByteArray expected = damage.data;
        for (const Record& r : records)
            if (r.dropped) expected.replace('"' + r.token.toUtf8() + '"', "\"\"");
        EXPECT_EQ(OrvaneAccount::unreadableDataWithoutStoredTokens(damage.data), expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CredentialStore::shared().secret(names[i]).secret,
                      records[i].held.value_or(records[i].token));
    }
    const QByteArray garbage("not an archive of accounts");
    EXPECT_EQ(OrvaneAccount::unreadableDataWithoutStoredTokens(garbage), garbage);
}

TEST_F(OrvaneAccountCredentialTest, UserWithoutTokenDecodesLoggedOut)
{
    const auto account = activeAccount(std::nullopt);

    for (const QByteArray& data :
         {OrvaneAccount::archivedDataWithAccounts({account}), legacyArchive(*account, QString())}) {
        const auto back = decodeOne(data);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->authToken(), std::nullopt);
        EXPECT_FALSE(back->active());
    }
}

TEST_F(OrvaneAccountCredentialTest, RefusedTokensLeaveStoreAndFlagsAlone)
{
    const auto account = activeAccount(QStringLiteral("first"));
    account->orvane();
    for (const std::optional<QString>& refused :
         {std::optional<QString>(), std::optional<QString>(QString("")),
          std::optional<QString>(QStringLiteral("first"))}) {
        account->setAuthToken(refused);
        EXPECT_FALSE(account->updateOrvane());
        EXPECT_EQ(account->authToken(), QStringLiteral("first"));
    }
    account->setAuthToken(QStringLiteral("second"));
    EXPECT_TRUE(account->updateOrvane());
    EXPECT_EQ(CredentialStore::shared().secret(account->uniqueName()).secret, "second");
    EXPECT_EQ(account->orvane()->authToken(), QStringLiteral("second"));
}

TEST_F(OrvaneAccountCredentialTest, RefusedStoreKeepsTheTokenForTheSessionAndAlertsOnce)
{
    ScriptedPrompt::Installer prompt;
    CredentialStore& store = CredentialStore::shared();
    const auto previousTimeout = store.timeout();
    store.setTimeout(std::chrono::milliseconds(0)); // every call gives up at once
    const auto account = activeAccount(QStringLiteral("kept-1"));
    account->setAuthToken(QStringLiteral("kept-2"));
    store.setTimeout(previousTimeout);

    EXPECT_EQ(account->authToken(), QStringLiteral("kept-2"));
    EXPECT_EQ(account->orvane()->authToken(), QStringLiteral("kept-2"));
    ASSERT_TRUE(waitUntil([&] { return prompt->alertCount() >= 1; }));
    processEventsFor(50);
    ASSERT_EQ(prompt->alertCount(), 1);
    EXPECT_EQ(prompt->alerts().at(0).title, QStringLiteral("Keyring Error"));
    EXPECT_FALSE(prompt->alerts().at(0).text.contains("kept-"));
}
