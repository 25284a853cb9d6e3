// The account requests and the sharing-accounts listing against the loopback service.
#include "client/QelOrvaneAccountRequest.h"
#include "client/QelOrvaneSharingAccounts.h"

#include "ListingServiceFixture.h"
#include "support/QtPrinters.h"

namespace {

using Request = QelOrvaneAccountRequest;

// Gives Ann's account a group, metadata, a quota and two containers before each test. The counts,
// sizes and names expected below follow from this data, so a change here has to be matched there.
class AccountService : public ListingServiceFixture
{
protected:
    void SetUp() override
    {
        ListingServiceFixture::SetUp();
        // The second member contains a comma on purpose; it comes back as two members in the
        // metadata test.
        m_service.setAccountGroup(kAnn, "Dev-Team", {"u1", "u,2"});
        m_service.setAccountMeta(kAnn, "colour", "dark blue");
        m_service.setAccountQuota(kAnn, 5000);
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash", {.versioning = "none", .quota = 10});
        // The five bytes of this object are the account's whole usage and the size of its
        // container.
        m_service.putObject(kAnn, "orvane", "a.txt", "hello");
    }
};

TEST_F(AccountService, MetadataReadsWhatTheServiceHolds)
{
    auto request = Request::accountMetadataRequestWithOrvane(*m_orvane);
    // The return value of run is the HTTP status of the reply.
    EXPECT_EQ(run(request), 204);
    const auto logged = lastRequest();
    EXPECT_EQ(logged.method, "HEAD");
    EXPECT_EQ(logged.target, "/v1/u-ann");
    EXPECT_EQ(header(logged, "X-Auth-Token"), QStringLiteral("tok-ann"));

    const auto account = request->account();
    EXPECT_EQ(account->containerCount(), 2u);
    EXPECT_EQ(account->bytesUsed(), 5u);
    EXPECT_TRUE(account->lastModified());
    // The service encodes the members as a whole, so a comma inside a member splits it; the
    // key is lower-cased with "-" written "_".
    EXPECT_EQ(account->groups(), (Request::Groups{{"dev_team", {"u1", "u", "2"}}}));
    EXPECT_EQ(account->metadata(), (Request::Dictionary{{"colour", "dark blue"}}));
    // Policy values are kept as text, so the quota set as a number is compared as a string.
    EXPECT_EQ(account->policy()->value("quota"), QStringLiteral("5000"));
}

TEST_F(AccountService, ContainerListingPagesWithMarkerAndConditions)
{
    // One entry per page splits the two containers over two requests. The name of the last entry
    // received is the marker of the next request, and the listing resumes after it: orvane first,
    // then trash.
    auto first = Request::listContainersRequestWithOrvane(*m_orvane, {.limit = 1});
    EXPECT_EQ(run(first), 200);
    EXPECT_EQ(lastRequest().target, "/v1/u-ann?format=xml&limit=1");
    ASSERT_EQ(first->containers().size(), 1);
    EXPECT_TRUE(first->replyParsedCompletely());
    const auto& orvane = *first->containers()[0];
    EXPECT_EQ(orvane.name(), QStringLiteral("orvane"));
    EXPECT_EQ(orvane.count(), 1u);
    EXPECT_EQ(orvane.bytes(), 5u);
    EXPECT_TRUE(orvane.lastModified());
    // The setup gave this container no versioning, so auto is what the service reports by default.
    EXPECT_EQ(orvane.policy()->value("versioning"), QStringLiteral("auto"));

    auto second =
        Request::listContainersRequestWithOrvane(*m_orvane, {.limit = 1, .marker = orvane.name()});
    EXPECT_EQ(run(second), 200);
    EXPECT_EQ(lastRequest().target, "/v1/u-ann?format=xml&limit=1&marker=orvane");
    ASSERT_EQ(second->containers().size(), 1);
    EXPECT_EQ(second->containers()[0]->name(), QStringLiteral("trash"));
    EXPECT_EQ(second->containers()[0]->policy(),
              (Request::Dictionary{{"versioning", "none"}, {"quota", "10"}}));

    // The condition lies one hour ahead of the service's clock, 3600 times 1000000 microseconds,
    // so nothing can have changed since then and the answer is 304.
    const auto later = QelOrvaneDate::fromMicrosecondsSinceEpoch(
        m_service.now().time_since_epoch().count() + 3600LL * 1000000);
    auto unchanged =
        Request::listContainersRequestWithOrvane(*m_orvane, {.ifModifiedSince = later});
    EXPECT_EQ(run(unchanged), 304);
    EXPECT_TRUE(header(lastRequest(), "If-Modified-Since"));
    // A 304 reply has no body. The empty list here means "unchanged" and not "no containers",
    // which only the status tells.
    EXPECT_TRUE(unchanged->containers().isEmpty());
}

TEST_F(AccountService, CutShortListingIsToldApart)
{
    // Has to be set before the request runs, as it affects the next listing of this path. The
    // status is still 200, so the cut shows only in the parse result.
    truncateNextListing("/v1/u-ann");
    auto request = Request::listContainersRequestWithOrvane(*m_orvane);
    EXPECT_EQ(run(request), 200);
    // The test does not rely on where the cut falls: no container or one may have arrived whole,
    // but not both.
    EXPECT_LT(request->containers().size(), 2);
    EXPECT_FALSE(request->replyParsedCompletely());
}

TEST_F(AccountService, UpdateStoresGroupsAndMetadata)
{
    // The names differ from those of the setup, so the checks below also show that Dev-Team and
    // colour are gone after a replace.
    auto request = Request::updateAccountMetadataRequestWithOrvane(
        *m_orvane, {.groups = Request::Groups{{"dev", {"u1", "u2"}}, {"a b", {"x"}}},
                    .metadata = Request::Dictionary{{"a b", "é"}}});
    EXPECT_EQ(run(request), 202);
    const auto logged = lastRequest();
    EXPECT_EQ(logged.method, "POST");
    EXPECT_EQ(logged.target, "/v1/u-ann");
    EXPECT_EQ(header(logged, "X-Account-Group-dev"), QStringLiteral("u1%2Cu2"));
    EXPECT_EQ(header(logged, "X-Account-Meta-a%20b"), QStringLiteral("%C3%A9"));

    const auto stored = m_service.account(kAnn);
    ASSERT_TRUE(stored);
    // Without "update" the given groups and metadata replace the old ones.
    EXPECT_EQ(stored->groups, (std::map<std::string, std::vector<std::string>>{
                                  {"a b", {"x"}}, {"dev", {"u1", "u2"}}}));
    // Key and value were sent percent-encoded, and the service stores them decoded.
    EXPECT_EQ(stored->meta, (std::map<std::string, std::string>{{"a b", "é"}}));

    auto merge = Request::updateAccountMetadataRequestWithOrvane(
        *m_orvane, {.metadata = Request::Dictionary{{"k", "v"}}, .update = true});
    EXPECT_EQ(run(merge), 202);
    EXPECT_EQ(lastRequest().target, "/v1/u-ann?update=");
    // The merge keeps "a b" and adds "k", which makes two entries; a replace would have left one.
    EXPECT_EQ(m_service.account(kAnn)->meta.size(), 2u);
}

TEST_F(AccountService, SharingAccountsListTheUsersWhoShare)
{
    m_service.addUser("u-cy", "tok-cy", "Cy");
    m_service.putContainer(kBob, "orvane");
    // Bob grants Ann reading and Cy grants her writing; either grant is enough for the owner to be
    // listed.
    m_service.putObject(kBob, "orvane", "for-ann", "x", {.sharing = "read=u-ann"});
    m_service.putContainer("u-cy", "orvane");
    m_service.putObject("u-cy", "orvane", "for-ann", "xyz", {.sharing = "write=u-ann"});

    auto all = QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(*m_orvane);
    EXPECT_EQ(run(all), 200);
    const auto logged = lastRequest();
    EXPECT_EQ(logged.method, "GET");
    // The path stops before the account name, since the question is about other users' accounts
    // and not Ann's own. The token tells the service who is asking.
    EXPECT_EQ(logged.target, "/v1?format=xml");
    EXPECT_EQ(header(logged, "X-Auth-Token"), QStringLiteral("tok-ann"));
    const auto& accounts = QelOrvaneSharingAccounts::sharingAccounts(*all);
    EXPECT_TRUE(all->replyParsedCompletely());
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0]->name(), QStringLiteral("u-bob"));
    EXPECT_EQ(accounts[1]->name(), QStringLiteral("u-cy"));

    // With u-bob as the marker the page starts after him, so its single entry is u-cy.
    auto page = QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(
        *m_orvane, 1, QStringLiteral("u-bob"));
    EXPECT_EQ(run(page), 200);
    EXPECT_EQ(lastRequest().target, "/v1?format=xml&limit=1&marker=u-bob");
    ASSERT_EQ(QelOrvaneSharingAccounts::sharingAccounts(*page).size(), 1);
    EXPECT_EQ(QelOrvaneSharingAccounts::sharingAccounts(*page)[0]->name(), QStringLiteral("u-cy"));
}

} // namespace
