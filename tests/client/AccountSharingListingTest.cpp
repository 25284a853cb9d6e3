#include <gtest/gtest.h>

#include "client/QelOrvaneSharingAccounts.h"
#include "ListingTestFixtures.h"

using namespace listingtest;

namespace {

TEST(AccountSharingListing, QueryOnTheAuthenticationUrl)
{
    struct Case
    {
        quint64 limit;
        std::optional<QString> marker;
        const char* url;
    };
    const Case cases[] = {
        {0, std::nullopt, "https://storage.test/v1?format=xml"},
        {10000, QStringLiteral("a b"),
         "https://storage.test/v1?format=xml&limit=10000&marker=a%20b"},
        {0, QStringLiteral("u/1"), "https://storage.test/v1?format=xml&marker=u%2F1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto request = QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(
            *settings(), c.limit, c.marker);
        EXPECT_EQ(request->requestMethod(), QStringLiteral("GET"));
        EXPECT_EQ(request->url(), QString::fromUtf8(c.url));
        EXPECT_EQ(header(request->requestHeaders(), "X-Auth-Token"), QStringLiteral("token-1"));
    }
}

TEST(AccountSharingListing, ParsesAccountsInDocumentOrder)
{
    auto request = QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(*settings());
    request->setResponseForTesting(
        200, {},
        "<accounts><name>outside</name>"
        "<account><name>u1</name><count>3</count><bytes>100</bytes>"
        "<last_modified>2013-05-02T10:20:30.123456+03:00</last_modified></account>"
        "<account><bytes> 7</bytes><last_modified>2013-05-02T10:20:30+03:00</last_modified>"
        "</account></accounts>");
    const auto& accounts = QelOrvaneSharingAccounts::sharingAccounts(*request);
    EXPECT_TRUE(request->replyParsedCompletely());
    ASSERT_EQ(accounts.size(), 2);

    EXPECT_EQ(accounts[0]->name(), QStringLiteral("u1"));
    EXPECT_EQ(accounts[0]->containerCount(), 3u);
    EXPECT_EQ(accounts[0]->bytesUsed(), 100u);
    ASSERT_TRUE(accounts[0]->lastModified());
    EXPECT_EQ(accounts[0]->lastModified()->toIsoString(),
              QStringLiteral("2013-05-02T07:20:30.123456Z"));
    EXPECT_FALSE(accounts[0]->groups());
    EXPECT_FALSE(accounts[0]->policy());

    EXPECT_FALSE(accounts[1]->name());
    EXPECT_EQ(accounts[1]->containerCount(), 0u);
    EXPECT_EQ(accounts[1]->bytesUsed(), 7u);
    ASSERT_TRUE(accounts[1]->lastModified()); // without a fraction of a second
    EXPECT_EQ(accounts[1]->lastModified()->toIsoString(),
              QStringLiteral("2013-05-02T07:20:30.000000Z"));

    EXPECT_EQ(&QelOrvaneSharingAccounts::sharingAccounts(*request), &accounts);
}

TEST(AccountSharingListing, CutShortReplyKeepsCompletedAccounts)
{
    auto request = QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(*settings());
    request->setResponseForTesting(
        200, {}, "<accounts><account><name>u1</name></account><account><name>u2</name>");
    EXPECT_EQ(QelOrvaneSharingAccounts::sharingAccounts(*request).size(), 1);
    EXPECT_FALSE(request->replyParsedCompletely());

    auto copy = std::dynamic_pointer_cast<QelOrvaneRequest>(request->copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(QelOrvaneSharingAccounts::sharingAccounts(*copy).isEmpty());
}

// The front ends reach both exchanges under the base request's own names.
TEST(AccountSharingListing, BaseRequestNamesReachTheSameExchanges)
{
    auto listing = QelOrvaneRequest::listSharingAccountsRequestWithOrvane(*settings(), 10,
                                                                          QStringLiteral("u1"));
    EXPECT_EQ(listing->url(),
              QStringLiteral("https://storage.test/v1?format=xml&limit=10&marker=u1"));
    listing->setResponseForTesting(200, {},
                                   "<accounts><account><name>u2</name></account></accounts>");
    const auto& accounts = listing->sharingAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0]->name(), QStringLiteral("u2"));
    EXPECT_EQ(&QelOrvaneSharingAccounts::sharingAccounts(*listing), &accounts);

    auto catalog = QelOrvaneRequest::userCatalogRequestWithOrvane(*settings(), QStringList{"Ann"},
                                                                  std::nullopt);
    EXPECT_EQ(catalog->postBody(), QByteArray(R"({"displaynames":["Ann"],"uuids":[]})"));
    catalog->setResponseForTesting(
        200, {}, R"({"displayname_catalog":{"Ann":"u-ann"},"uuid_catalog":{"u-ann":"Ann"}})");
    EXPECT_TRUE(catalog->catalogs());
    EXPECT_EQ(catalog->displaynameCatalog(), (QMap<QString, QString>{{"Ann", "u-ann"}}));
    EXPECT_EQ(catalog->UUIDCatalog(), (QMap<QString, QString>{{"u-ann", "Ann"}}));
}

} // namespace
