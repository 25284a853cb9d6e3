#include <chrono>

#include <QDir>

#include "services/OrvaneUtilities.h"
#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

using namespace std::chrono_literals;

// Replies that stall longer than the preparation time-out. The time-out is shortened to a
// second and the stall lasts as long as the time-out a user has, so a cycle that ends at
// all shows that the stalled request was given up and sent again.
class SyncTimeOutTest : public SyncEndToEndFixture
{
protected:
    void SetUp() override
    {
        SyncEndToEndFixture::SetUp();
        OrvaneUtilities::setRequestTimeOutSecondsForTesting(1.0);
    }
    void TearDown() override
    {
        OrvaneUtilities::setRequestTimeOutSecondsForTesting(0);
        SyncEndToEndFixture::TearDown();
    }

    static constexpr auto kStall = std::chrono::milliseconds(
        std::chrono::seconds(int(OrvaneUtilities::kRequestTimeOutSeconds)));
};

TEST_F(SyncTimeOutTest, AStalledListingOrBlockIsResentAndTheCycleConverges)
{
    struct Case
    {
        const char* name;
        TestService::Fault fault;
        const char* requestPath; // what the resent request asks for
    };
    const Case cases[] = {
        {"listing page", {.method = "GET", .path = "/v1/u-ann/orvane", .delay = kStall},
         "/v1/u-ann/orvane"},
        {"block", {.method = "GET", .path = "/v1/u-ann/orvane/obj", .delay = kStall},
         "/v1/u-ann/orvane/obj"},
    };
    char seed = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearFaults();
        for (const auto& name : m_service.objectNames(kAnn, "orvane"))
            m_service.removeObject(kAnn, "orvane", name);
        QDir(m_scratch.syncRoot()).removeRecursively();
        QDir(m_scratch.dataFolder()).removeRecursively();
        const QByteArray steady = blocks(2, 's');
        m_service.putObject(kAnn, "orvane", "steady", steady.toStdString());
        const auto daemon = makeDaemon();
        ASSERT_TRUE(syncAndWait(daemon));
        const QByteArray content = blocks(3, seed++);
        m_service.putObject(kAnn, "orvane", "obj", content.toStdString());
        m_service.advanceClock(2s); // the listing is sent whole, not answered 304
        m_service.clearRequests();
        const int id = m_service.addFault(c.fault);

        ASSERT_TRUE(syncAndWait(daemon, 20000));
        EXPECT_EQ(m_service.faultHits(id), 1);
        // The stalled request and the one sent in its place.
        EXPECT_GE(requests("GET", c.requestPath), 2u);
        expectOnBothSides("obj", content);
        expectOnBothSides("steady", steady);
        EXPECT_FALSE(daemon->syncIncomplete());

        m_service.clearFaults();
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_FALSE(daemon->syncIncomplete());
        daemon->resetDaemon();
    }
}
