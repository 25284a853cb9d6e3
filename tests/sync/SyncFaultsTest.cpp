#include <chrono>
#include <functional>

#include <QDir>
#include <QFile>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

using namespace std::chrono_literals;

// Whole cycles while the service misbehaves: after each fault nothing is lost, nothing is
// written outside the sync root, and a clean cycle converges.
class SyncFaultsTest : public SyncEndToEndFixture
{
protected:
    // Both sides agree on "steady" and on "gone" (which the tests remove locally).
    OrvaneSyncDaemonPtr settled()
    {
        m_service.putObject(kAnn, "orvane", "steady", "steady bytes....");
        m_service.putObject(kAnn, "orvane", "gone", "gone bytes......");
        auto daemon = makeDaemon();
        EXPECT_TRUE(syncAndWait(daemon));
        expectOnBothSides("steady", "steady bytes....");
        return daemon;
    }
};

TEST_F(SyncFaultsTest, TransientFaultsAreRetriedAndConvergeInTheSameCycle)
{
    using Fault = TestService::Fault;
    struct Case
    {
        const char* name;
        Fault fault;
        // The change the cycle should carry: "remote", "local" or "delete".
        const char* change;
        // A non-idempotent request the service carried out before dropping the reply is
        // answered 404 when resent: that item waits for the next cycle.
        bool completeAtOnce = true;
    };
    const Fault status500{.count = 3, .status = 500};
    const auto with = [](Fault fault, const char* method, const char* path) {
        fault.method = method;
        fault.path = path;
        return fault;
    };
    const Fault dropped{.count = 1, .dropConnection = true};
    const Fault cut{.count = 1, .closeAfterBodyBytes = 8};
    const Case cases[] = {
        {"listing 500", with(status500, "GET", "/v1/u-ann/orvane"), "remote"},
        {"block GET 500", with(status500, "GET", "/v1/u-ann/orvane/obj"), "remote"},
        {"hashmap PUT 500", with(status500, "PUT", "/v1/u-ann/orvane/obj"), "local"},
        {"block POST 500", with(status500, "POST", "/v1/u-ann/orvane"), "local"},
        {"MOVE 500", with(status500, "MOVE", "/v1/u-ann/orvane/gone"), "delete"},
        {"listing dropped", with(dropped, "GET", "/v1/u-ann/orvane"), "remote"},
        {"206 dropped", with(dropped, "GET", "/v1/u-ann/orvane/obj"), "remote"},
        {"206 cut", with(cut, "GET", "/v1/u-ann/orvane/obj"), "remote"},
        {"hashmap PUT dropped", with(dropped, "PUT", "/v1/u-ann/orvane/obj"), "local"},
        {"MOVE dropped", with(dropped, "MOVE", "/v1/u-ann/orvane/gone"), "delete", false},
    };
    char seed = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearFaults();
        m_service.clearRequests();
        for (const auto& name : m_service.objectNames(kAnn, "orvane"))
            m_service.removeObject(kAnn, "orvane", name);
        for (const auto& name : m_service.objectNames(kAnn, "trash"))
            m_service.removeObject(kAnn, "trash", name);
        QDir(m_scratch.syncRoot()).removeRecursively();
        QDir(m_scratch.dataFolder()).removeRecursively();
        const auto daemon = settled();
        const QByteArray content = blocks(3, seed++); // blocks the server lacks
        const std::string change = c.change;
        if (change == "remote")
            m_service.putObject(kAnn, "orvane", "obj", content.toStdString());
        else if (change == "local")
            ASSERT_TRUE(SyncScratch::writeFile(local("orvane/obj"), content));
        else
            ASSERT_TRUE(QFile::remove(local("orvane/gone")));
        const int id = m_service.addFault(c.fault);

        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_EQ(m_service.faultHits(id), c.fault.count);
        expectOnBothSides("steady", "steady bytes....");
        if (change == "delete") {
            EXPECT_FALSE(m_service.object(kAnn, "orvane", "gone").has_value());
            EXPECT_TRUE(serverTrashHolds("gone bytes......"));
        } else {
            expectOnBothSides("obj", content);
            expectOnBothSides("gone", "gone bytes......");
        }
        EXPECT_EQ(daemon->syncIncomplete(), !c.completeAtOnce);
        m_service.clearFaults();
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_FALSE(daemon->syncIncomplete());
        expectOnBothSides("steady", "steady bytes....");
        daemon->resetDaemon();
    }
}

TEST_F(SyncFaultsTest, RefusedRequestsChangeNothingOnEitherSide)
{
    struct Case
    {
        const char* name;
        TestService::Fault fault;
    };
    const Case cases[] = {
        {"401 everywhere", {.path = "*", .count = -1, .status = 401}},
        {"401 listing", {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .status = 401}},
        {"403 listing", {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .status = 403}},
        {"listing truncated",
         {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1,
          .damage = TestService::Fault::BodyDamage::Truncate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearFaults();
        for (const auto& name : m_service.objectNames(kAnn, "orvane"))
            m_service.removeObject(kAnn, "orvane", name);
        QDir(m_scratch.syncRoot()).removeRecursively();
        QDir(m_scratch.dataFolder()).removeRecursively();
        const auto daemon = settled();
        // A change on the server so the listing is sent whole, not answered 304.
        m_service.putObject(kAnn, "orvane", "new-remote", "arrives later...");
        m_service.clearRequests();
        const int id = m_service.addFault(c.fault);

        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_GT(m_service.faultHits(id), 0);
        EXPECT_EQ(requests("MOVE", "*") + requests("DELETE", "*") + requests("PUT", "*"), 0u);
        EXPECT_EQ(SyncScratch::readFile(local("orvane/steady")), "steady bytes....");
        EXPECT_EQ(SyncScratch::readFile(local("orvane/gone")), "gone bytes......");
        EXPECT_FALSE(QFileInfo::exists(local("orvane/new-remote")));
        EXPECT_TRUE(m_service.object(kAnn, "orvane", "gone").has_value());

        m_service.clearFaults();
        ASSERT_TRUE(syncAndWait(daemon));
        expectOnBothSides("steady", "steady bytes....");
        expectOnBothSides("gone", "gone bytes......");
        expectOnBothSides("new-remote", "arrives later...");
        daemon->resetDaemon();
    }
}

TEST_F(SyncFaultsTest, ADaemonDestroyedMidDownloadIsResumedByTheNextOne)
{
    const QByteArray content = blocks(64);
    m_service.putObject(kAnn, "orvane", "big", content.toStdString());
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/big", .count = -1,
                        .chunkBytes = 8, .chunkPause = 40ms});
    {
        auto daemon = makeDaemon();
        daemon->startDaemon();
        daemon->sync();
        ASSERT_TRUE(waitUntil([&] { return blockGets("big") >= 6; }, 30000));
        daemon.reset(); // destroyed on the GUI thread mid-cycle
    }
    processEventsFor(200);
    m_service.clearFaults();
    const std::size_t fetchedBefore = blockGets("big");
    m_service.clearRequests();

    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("big", content);
    EXPECT_EQ(hashmapGets("big"), 1u);
    EXPECT_LT(blockGets("big"), 64u) << "only the missing ranges, " << fetchedBefore
                                     << " fetched before the restart";
    EXPECT_GE(blockGets("big") + fetchedBefore, 64u);
}

TEST_F(SyncFaultsTest, ADaemonDestroyedWhileUploadingRepeatsNoFinishedUpload)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(SyncScratch::writeFile(local(QStringLiteral("orvane/up%1").arg(i)),
                                           blocks(4, char('k' + i))));
    // Every other hashmap PUT is slow, so some finish and some are in flight.
    for (const char* slow : {"/v1/u-ann/orvane/up1", "/v1/u-ann/orvane/up3", "/v1/u-ann/orvane/up5"})
        m_service.addFault({.method = "PUT", .path = slow, .count = -1, .delay = 1500ms});
    {
        auto daemon = makeDaemon();
        daemon->startDaemon();
        daemon->sync();
        ASSERT_TRUE(waitUntil([&] {
            std::size_t created = 0;
            for (const auto& logged : m_service.requests())
                created += logged.method == "PUT" && logged.status == 201;
            return created >= 3;
        }, 30000));
        daemon.reset();
    }
    processEventsFor(200);
    m_service.clearFaults();
    std::vector<std::string> finished;
    for (const auto& logged : m_service.requests())
        if (logged.method == "PUT" && logged.status == 201)
            finished.push_back(logged.target);
    m_service.clearRequests();

    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    for (int i = 0; i < 6; ++i)
        expectOnBothSides(QStringLiteral("up%1").arg(i), blocks(4, char('k' + i)));
    for (const auto& logged : m_service.requests()) {
        if (logged.method != "PUT") continue;
        for (const auto& done : finished) {
            EXPECT_NE(logged.target.substr(0, logged.target.find('?')),
                      done.substr(0, done.find('?')))
                << "sent again after its 201";
        }
    }
}
