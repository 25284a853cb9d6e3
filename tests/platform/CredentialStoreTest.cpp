/*
 * Exercises CredentialStore by writing, reading, overwriting and removing secrets, from one thread
 * and from several, and with a timeout that cannot be met. Each call reports a status, and the
 * tests keep three outcomes apart: Ok, NotFound for a missing key, and Failed for a call that got
 * no answer. The fixture gives its store a random service name, and the tests that write remove
 * their keys at the end.
 */
#include "platform/CredentialStore.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QUuid>

namespace {

// Each test files its secrets under a service of its own, so runs never see each other.
class CredentialStoreTest : public ::testing::Test
{
protected:
    // The Id128 form is 32 hex digits without braces or hyphens.
    CredentialStoreTest() : m_store("OrvaneTests-" + QUuid::createUuid().toString(QUuid::Id128)) {}

    CredentialStore m_store;
};

} // namespace

TEST_F(CredentialStoreTest, RoundTripsOverwritesAndRemovesASecret)
{
    const QString key = "token-https://auth.example/user";
    // The key holds a colon and slashes and the secret a letter outside ASCII; both must come
    // through unchanged.
    ASSERT_EQ(m_store.setSecret(key, "first \u00e9 secret").status, CredentialStore::Status::Ok);
    auto read = m_store.secret(key);
    ASSERT_EQ(read.status, CredentialStore::Status::Ok) << read.description.toStdString();
    EXPECT_EQ(read.secret, "first \u00e9 secret");

    // Writing to a key that exists replaces its secret and is not an error.
    ASSERT_EQ(m_store.setSecret(key, "second").status, CredentialStore::Status::Ok);
    EXPECT_EQ(m_store.secret(key).secret, "second");

    EXPECT_EQ(m_store.removeSecret(key).status, CredentialStore::Status::Ok);
    EXPECT_EQ(m_store.secret(key).status, CredentialStore::Status::NotFound);
}

TEST_F(CredentialStoreTest, MissingKeyIsReportedAsNotFound)
{
    auto read = m_store.secret("never-stored");
    EXPECT_EQ(read.status, CredentialStore::Status::NotFound);
    EXPECT_TRUE(read.secret.isEmpty());
    // A miss carries a description too, not only a failure.
    EXPECT_FALSE(read.description.isEmpty());
}

TEST_F(CredentialStoreTest, ServiceNamesKeepSecretsApart)
{
    // Only the name of the shared store is read; no test writes under it.
    EXPECT_EQ(CredentialStore::shared().serviceName(), "Orvane");
    ASSERT_EQ(m_store.setSecret("shared-key", "mine").status, CredentialStore::Status::Ok);
    CredentialStore other("OrvaneTests-other-" + QUuid::createUuid().toString(QUuid::Id128));
    // The key is the same, so only the service name keeps the two entries apart.
    EXPECT_EQ(other.secret("shared-key").status, CredentialStore::Status::NotFound);
    m_store.removeSecret("shared-key");
}

TEST_F(CredentialStoreTest, CallableFromManyThreadsAtOnce)
{
    std::atomic<int> matches = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop moves on while the threads run. The rest
        // is captured by reference and lives until the join below.
        threads.emplace_back([&, i] {
            const QString key = QString("key-%1").arg(i);
            const QString value = QString("value-%1").arg(i);
            // Counts a thread only if it reads back its own value, so a mix-up between keys lowers
            // the total.
            if (m_store.setSecret(key, value).status == CredentialStore::Status::Ok &&
                m_store.secret(key).secret == value)
                ++matches;
            m_store.removeSecret(key);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(matches, 4);
}

TEST_F(CredentialStoreTest, UnansweredCallFailsWithoutNamingTheSecret)
{
    // A keyring that does not answer in time is a failure, never a success or a miss.
    const QString secret = "do-not-show-4711";
    // With no time to wait, the call gives up before an answer can arrive.
    m_store.setTimeout(std::chrono::milliseconds(0));
    const auto written = m_store.setSecret("slow-key", secret);
    EXPECT_EQ(written.status, CredentialStore::Status::Failed);
    // The description may name the key, so that the entry can be found, but must not repeat the
    // secret.
    EXPECT_TRUE(written.description.contains("slow-key"));
    EXPECT_FALSE(written.description.contains(secret));
    EXPECT_EQ(m_store.secret("slow-key").status, CredentialStore::Status::Failed);

    // The late write still lands in order; clean it up with a patient store.
    m_store.setTimeout(std::chrono::seconds(30));
    // Ok and NotFound both mean that the key is gone, so only Failed counts against it.
    EXPECT_NE(m_store.removeSecret("slow-key").status, CredentialStore::Status::Failed);
}
