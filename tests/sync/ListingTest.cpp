/*
 * Runs a sync daemon against a test service and checks how it gets container listings: paging,
 * resending, conditional requests, refusals and shares. A test fills the service or gives it
 * faults, builds a daemon with makeDaemon and runs cycles. It then compares two views, the
 * requests the service logged and the listing the daemon holds. The service lives as long as the
 * test, so tests with several cases clear its log between them.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

using namespace std::chrono_literals;

class ListingTest : public SyncDaemonFixture
{
protected:
    // The listings are what is looked at here: nothing they hold is applied.
    OrvaneSyncDaemonPtr makeDaemon(const OrvaneSyncAccountsDictionary& selection = ownOrvane())
    {
        OrvaneSyncDaemonPtr daemon = SyncDaemonFixture::makeDaemon(selection);
        daemon->setChangeSinksForTesting(
            {[](const QelOrvaneObjectPtr&, const QString&, const QString&,
                const QelOrvaneContainerPtr&) {},
             [](const OrvaneLocalObjectState&, const QelOrvaneObjectPtr&, const QString&,
                const QString&, const QelOrvaneContainerPtr&) {}});
        return daemon;
    }

    // Six zero-padded digits make the byte order of the names equal their numeric order, so the
    // last name of a page is known: the 10000th object, i = 9999, is o009999.
    void putObjects(const char* container, int count)
    {
        for (int i = 0; i < count; ++i)
            m_service.putObject(kAnn, container, QStringLiteral("o%1").arg(i, 6, 10, QLatin1Char('0')).toStdString(), "");
    }

    // Returns -1 when the daemon holds no listing for the container, which keeps that apart from
    // the listing of an empty container, 0.
    qsizetype listed(const OrvaneSyncDaemonPtr& daemon, const QString& account,
                     const QString& container) const
    {
        const auto listing = daemon->previousRemoteObjects().value(account).value(container);
        return listing ? listing->size() : -1;
    }

    std::size_t listings() const { return requests("GET", "/v1/u-ann/orvane"); }
    // Matches the target up to the question mark, so that requests for an object below the
    // container are not counted.
    std::vector<TestService::LoggedRequest> listingLog() const
    {
        std::vector<TestService::LoggedRequest> result;
        for (const auto& logged : m_service.requests())
            if (logged.method == "GET" && logged.target.rfind("/v1/u-ann/orvane?", 0) == 0)
                result.push_back(logged);
        return result;
    }
};

TEST_F(ListingTest, PagesOfTenThousandContinueWithTheLastNameAsMarker)
{
    struct Case
    {
        int objects;
        std::size_t requests;
    };
    // A page of exactly 10000 names cannot show that it was the last, so 10000 objects need a
    // second request that brings none. 25000 objects come as 10000, 10000 and 5000, and the short
    // page ends the listing.
    for (const Case c : {Case{10000, 2}, Case{25000, 3}}) {
        SCOPED_TRACE(c.objects);
        m_service.clearRequests();
        m_service.putContainer(kAnn, "orvane", {.blockSize = kBlockSize});
        for (const auto& name : m_service.objectNames(kAnn, "orvane"))
            m_service.removeObject(kAnn, "orvane", name);
        putObjects("orvane", c.objects);
        const auto daemon = makeDaemon();
        ASSERT_TRUE(runCycle(daemon, 60000));
        const auto log = listingLog();
        EXPECT_EQ(log.size(), c.requests);
        ASSERT_GE(log.size(), 2u);
        EXPECT_NE(log[1].target.find("marker=o009999"), std::string::npos) << log[1].target;
        EXPECT_EQ(listed(daemon, "", "orvane"), c.objects);
    }
}

TEST_F(ListingTest, PagesAdvanceInTheServiceOrderOfNames)
{
    // The service orders names by their UTF-8 bytes: page two ends with an emoji name, which
    // lies past the marker "b\uFF61" there, though its UTF-16 units sort before it.
    const QString marker = QStringLiteral("b\uFF61");
    const QString emoji = QStringLiteral("b") + QString::fromUcs4(U"\U0001F600");
    // Page one holds the 9999 names with "a" and then the bare marker; page two the 9999 names
    // that extend the marker, then the emoji, whose first UTF-8 byte F0 lies above EF; page three
    // holds "c". In UTF-16 the emoji begins with D83D, below FF61, so comparing code units would
    // make page two seem to go backwards.
    for (int i = 0; i < 9999; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        m_service.putObject(kAnn, "orvane", ("a" + number).toStdString(), "");
        m_service.putObject(kAnn, "orvane", (marker + number).toStdString(), "");
    }
    for (const QString& name : {marker, emoji, QStringLiteral("c")})
        m_service.putObject(kAnn, "orvane", name.toStdString(), "");
    const auto daemon = makeDaemon();
    ASSERT_TRUE(runCycle(daemon, 60000));
    EXPECT_EQ(listings(), 3u);
    EXPECT_EQ(listed(daemon, "", "orvane"), 20001);
    EXPECT_TRUE(daemon->lastCompletedSync().has_value());
}

TEST_F(ListingTest, EachPageStartsWithTenRetries)
{
    putObjects("orvane", 10001);
    // Page one needs five resends, page two ten: the second page's own ten suffice.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .count = 5, .status = 503});
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    m_service.clearRequests();
    daemon->sync();
    // By the sixth request page one has had its five refusals and its answer. The fault added next
    // matches only requests with a marker. Together the pages need 15 resends, more than a shared
    // budget of ten would cover.
    ASSERT_TRUE(waitUntil([&] { return listings() >= 6; }, 30000));
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .queryContains = "marker=",
                        .count = 10, .status = 503});
    ASSERT_TRUE(waitIdle(daemon, 60000));
    EXPECT_EQ(listed(daemon, "", "orvane"), 10001);
    EXPECT_TRUE(daemon->activityMessagesForTesting().contains(
        "Sync: Getting server listing (finished)"));
}

TEST_F(ListingTest, AnUnchangedContainerIsAnswered304AndItsListingReused)
{
    m_service.putObject(kAnn, "orvane", "a.txt", "x");
    const auto start = m_service.now();
    m_service.setNow(start); // a fixed clock: Date and Last-Modified in one second
    const auto daemon = makeDaemon();
    ASSERT_TRUE(runCycle(daemon));
    ASSERT_TRUE(runCycle(daemon));
    auto log = listingLog();
    ASSERT_EQ(log.size(), 2u);
    // HTTP dates count whole seconds. With Date equal to Last-Modified the container could still
    // change within that second, so the next request must not be conditional.
    EXPECT_FALSE(log[1].header("If-Modified-Since")) << "a 200 within its own second";

    m_service.setNow(start + 5s);
    ASSERT_TRUE(runCycle(daemon)); // Date now lies after Last-Modified
    ASSERT_TRUE(runCycle(daemon));
    // The third answer is the first one dated after the last change, so the fourth request can be
    // conditional. A 304 carries no body: the count of 1 comes from the listing held before.
    log = listingLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(log[3].header("If-Modified-Since"));
    EXPECT_EQ(log[3].status, 304);
    EXPECT_EQ(listed(daemon, "", "orvane"), 1);

    // A full reset of the local state forgets the listing, and so the condition.
    daemon->resetLocalStateWithAll(true);
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_FALSE(listingLog().back().header("If-Modified-Since"));
}

TEST_F(ListingTest, RefusedAndDamagedListings)
{
    struct Case
    {
        const char* name;
        TestService::Fault fault;
        bool listed;
        std::size_t requests;
    };
    // 11 requests are the first attempt and ten resends. A 403 is final at once, while a truncated
    // page costs one resend.
    const Case cases[] = {
        {"403 of an own container is skipped",
         {.method = "GET", .path = "/v1/u-ann/orvane", .status = 403}, false, 1},
        {"a cut page is resent",
         {.method = "GET", .path = "/v1/u-ann/orvane", .damage = TestService::Fault::BodyDamage::Truncate},
         true, 2},
        {"404 eleven times fails",
         {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .status = 404}, false, 11},
        {"500 eleven times fails",
         {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .status = 500}, false, 11},
    };
    m_service.putObject(kAnn, "orvane", "a.txt", std::string(40, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearFaults();
        m_service.clearRequests();
        m_service.addFault(c.fault);
        const auto daemon = makeDaemon();
        auto stored = daemon->storedLocalObjectStates();
        OrvaneLocalObjectState kept = OrvaneLocalObjectState::localObjectStateWithHash(QString(64, 'a'), false);
        // kept.txt is known locally but not on the service. A failed listing must not be read as
        // its deletion. In the resent case a whole listing arrives without it, but the sinks do
        // nothing, so the state stays there too.
        stored[""]["orvane"].insert("kept.txt", kept);
        daemon->setStoredLocalObjectStates(stored);
        ASSERT_TRUE(runCycle(daemon));
        EXPECT_EQ(listings(), c.requests);
        EXPECT_EQ(listed(daemon, "", "orvane") == 1, c.listed);
        EXPECT_TRUE(daemon->syncIncomplete());
        EXPECT_TRUE(daemon->storedLocalObjectStates().value("").value("orvane").contains("kept.txt"));
        if (c.requests == 11) {
            EXPECT_TRUE(daemon->activityMessagesForTesting().contains(
                "Sync: Getting server listing (failed)"));
        }
    }
}

TEST_F(ListingTest, AContainerLeftOutOfTheSelectionLetsItsListingGo)
{
    m_service.putContainer(kAnn, "docs");
    m_service.putObject(kAnn, "docs", "d.txt", "d");
    m_service.putObject(kAnn, "orvane", "a.txt", "x");
    const auto daemon = makeDaemon({{QString(), {{"orvane", {}}, {"docs", {}}}}});
    ASSERT_TRUE(runCycle(daemon));
    ASSERT_EQ(listed(daemon, "", "docs"), 1);
    // No cycle runs after this call: the change of selection itself must drop the listing.
    daemon->setAccountsDictionary({{QString(), {{"orvane", {}}}}});
    EXPECT_EQ(listed(daemon, "", "docs"), -1);
    EXPECT_EQ(listed(daemon, "", "orvane"), 1) << "a container still selected keeps its listing";
}

TEST_F(ListingTest, AContainerWithBlockSizeZeroIsSkipped)
{
    m_service.putContainer(kAnn, "zero", {.blockSize = 0});
    const auto daemon = makeDaemon({{QString(), {{"zero", {}}, {"orvane", {}}}}});
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(listed(daemon, "", "zero"), -1);
    // 0 is an empty listing, -1 none: skipping one container must not keep the other from being
    // listed.
    EXPECT_EQ(listed(daemon, "", "orvane"), 0);
    EXPECT_TRUE(daemon->syncIncomplete());
}

TEST_F(ListingTest, AShareIsListedAtTheSharersStorageUrlAnd403IsEmpty)
{
    m_service.putContainer(kBob, "docs");
    m_service.putObject(kBob, "docs", "shared.txt", "s", {.sharing = "read=u-ann"});
    m_service.putContainer(kBob, "private");
    const auto daemon = makeDaemon(
        {{QString(), {{"orvane", {}}}}, {QString::fromLatin1(kBob), {{"docs", {}}, {"private", {}}}}});
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(requests("GET", "/v1/u-bob/docs"), 1u);
    EXPECT_EQ(listed(daemon, kBob, "docs"), 1);
    // The private container grants no read right, so it is refused. For a share that gives an
    // empty listing, where the 403 of an own container in RefusedAndDamagedListings gives none.
    EXPECT_GE(listed(daemon, kBob, "private"), 0) << "a share's refusal lists nothing";
}

} // namespace
