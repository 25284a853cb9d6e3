/*
 * Exercises the settings object through its setters and getters: how the storage URL is put
 * together, what a new object answers, what its description leaves out, and reads that run while
 * another thread writes. Every test builds its own object with QelOrvane::orvane(), and the URL
 * table builds one per row, so no value carries over from one check to the next.
 */
#include "client/QelOrvane.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

struct StorageUrlCase
{
    const char* label;
    // In these optional fields std::nullopt means not set, which is not the same as empty text:
    // user "" with prefix "P" gives "P/", while no user gives no URL.
    std::optional<QString> prefix;
    std::optional<QString> user;
    std::optional<QString> stored;
    std::optional<QString> expected;
};

} // namespace

TEST(QelOrvane, StorageUrlDerivesFromPrefixAndUserUnlessStored)
{
    // The user is encoded as a single path segment, so "a b/c" becomes "a%20b%2Fc" and its slash
    // cannot add a path level. A stored URL wins even when it is empty.
    const StorageUrlCase cases[] = {
        {"encoded user", "P", "a b/c", std::nullopt, "P/a%20b%2Fc"},
        {"no prefix", std::nullopt, "u", std::nullopt, std::nullopt},
        {"no user", "P", std::nullopt, std::nullopt, std::nullopt},
        {"empty user", "P", "", std::nullopt, "P/"},
        {"stored wins", "P", "u", "S", "S"},
        {"stored empty text wins", "P", "u", "", ""},
        {"stored without prefix", std::nullopt, std::nullopt, "S", "S"},
    };
    for (const StorageUrlCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto orvane = QelOrvane::orvane();
        orvane->setStorageURLPrefix(c.prefix);
        orvane->setAuthUser(c.user);
        // Skipped for rows without a stored URL, so they check an object whose storage URL was
        // never set.
        if (c.stored) orvane->setStorageURL(c.stored);
        EXPECT_EQ(orvane->storageURL(), c.expected);
    }
}

TEST(QelOrvane, StorageUrlWithAuthUserIgnoresStoredUrlAndOwnUser)
{
    const auto orvane = QelOrvane::orvane();
    // Without a prefix there is nothing to build on, so even a given user yields none.
    EXPECT_EQ(orvane->storageURLWithAuthUser("x"), std::nullopt);
    orvane->setStorageURLPrefix("P");
    orvane->setAuthUser("me");
    orvane->setStorageURL("S");
    // Neither "S" nor "me" may show up: the result is the prefix, a slash and the encoded
    // argument, with ":" as "%3A".
    EXPECT_EQ(orvane->storageURLWithAuthUser("x:y"), "P/x%3Ay");
}

TEST(QelOrvane, NewSettingsAreAllNone)
{
    const auto orvane = QelOrvane::orvane();
    EXPECT_EQ(orvane->authURL(), std::nullopt);
    EXPECT_EQ(orvane->authUser(), std::nullopt);
    EXPECT_EQ(orvane->authKey(), std::nullopt);
    EXPECT_EQ(orvane->storageURLPrefix(), std::nullopt);
    EXPECT_EQ(orvane->storageURL(), std::nullopt);
    EXPECT_EQ(orvane->authToken(), std::nullopt);
    EXPECT_EQ(orvane->publicURLPrefix(), std::nullopt);
    EXPECT_EQ(orvane->userCatalogURL(), std::nullopt);
}

TEST(QelOrvane, DescriptionNeverShowsKeyOrToken)
{
    const auto orvane = QelOrvane::orvane();
    orvane->setAuthURL("https://auth.example");
    orvane->setAuthUser("user-1");
    orvane->setAuthKey("SECRET-KEY");
    orvane->setAuthToken("SECRET-TOKEN");
    orvane->setStorageURLPrefix("https://storage.example/v1");
    const QString description = orvane->description();
    EXPECT_TRUE(description.contains("https://auth.example"));
    EXPECT_TRUE(description.contains("user-1"));
    // No storage URL was stored, so the description has to show the derived one.
    EXPECT_TRUE(description.contains("https://storage.example/v1/user-1"));
    // Both secrets start with "SECRET", so one search covers the key and the token.
    EXPECT_FALSE(description.contains("SECRET"));
}

TEST(QelOrvane, ReadersSeeOldOrNewValueWhole)
{
    const auto orvane = QelOrvane::orvane();
    // The two texts differ in length and in letter, so a mix of both would equal neither.
    const QString first(1000, QLatin1Char('a'));
    const QString second(2000, QLatin1Char('b'));
    // Set before the writer starts; otherwise the first read could give none and count as torn.
    orvane->setAuthToken(first);
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            orvane->setAuthToken(i % 2 ? first : second);
    });
    bool torn = false;
    for (int i = 0; i < 20000; ++i) {
        const std::optional<QString> token = orvane->authToken();
        if (token != first && token != second) torn = true;
    }
    // The writer uses locals by reference, so it has to end before they do.
    writer.join();
    EXPECT_FALSE(torn);
}
