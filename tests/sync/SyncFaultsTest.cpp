/*
 * Runs a sync daemon against a scripted test service that fails, stalls, truncates or refuses
 * chosen requests, then compares the server's objects, the local folder, the request log and the
 * daemon's stored state. A typical test brings both sides to a known state, makes one change, arms
 * a fault, runs a cycle and checks the damage is contained; it then clears the faults and runs
 * another cycle that must converge. Order matters: faults are armed after the settling cycle so
 * that it cannot use them up, and the request log is cleared before the part whose requests are
 * counted. Table tests also wipe both sides and the archives between rows, because the service and
 * scratch folders are shared by all rows.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "services/OrvaneUtilities.h"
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
        // Objects go in on the server side, so the first cycle has to download them and record
        // them in the daemon's archives. Only with that record can a later local removal of "gone"
        // be told from a file that never arrived.
        m_service.putObject(kAnn, "orvane", "steady", "steady bytes....");
        m_service.putObject(kAnn, "orvane", "gone", "gone bytes......");
        auto daemon = makeDaemon();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(syncAndWait(daemon));
        expectOnBothSides("steady", "steady bytes....");
        return daemon;
    }

    // Both sides and the daemon's archives emptied, for the next row of a table.
    void startAfresh()
    {
        // Faults go first, so nothing armed for the previous row can touch the next row's settling
        // cycle. The table tests that call this reset their daemon at the end of each row, so none
        // is still working in the folders deleted below.
        m_service.clearFaults();
        m_service.clearRequests();
        // The trash needs emptying too. In RefusedTransfersChangeNothingOnEitherSide the "MOVE
        // 401" row ends with "gone" in the trash, and the "MOVE 403" row after it expects the
        // trash to be empty while the move is refused.
        for (const char* container : {"orvane", "trash"})
            for (const auto& name : m_service.objectNames(kAnn, container))
                m_service.removeObject(kAnn, container, name);
        QDir(m_scratch.syncRoot()).removeRecursively();
        // The archives must go together with the sync root. If they stayed, the daemon would
        // remember files that are no longer on disk, which is what a local deletion looks like,
        // and could move the server's copies to the trash.
        QDir(m_scratch.dataFolder()).removeRecursively();
    }

    // The Range headers of the block GETs of the object, in the order sent.
    std::vector<std::string> ranges(const std::string& name) const
    {
        // The target is compared whole, so a GET with a query string is not counted, and a GET
        // without a Range header is skipped. Resends are kept as separate entries: one block sent
        // eleven times gives eleven equal strings.
        std::vector<std::string> result;
        for (const auto& logged : m_service.requests())
            if (logged.method == "GET" && logged.target == "/v1/u-ann/orvane/" + name)
                if (auto range = logged.header("Range")) result.push_back(*range);
        return result;
    }
    // The last byte of an HTTP range is inclusive, hence the -1. Were the block size 16, block 1
    // would give "bytes=16-31". The end is not clipped to the object's size, so this fits objects
    // made of whole blocks.
    static std::string rangeOf(int block)
    {
        return "bytes=" + std::to_string(block * int(kBlockSize)) + "-" +
               std::to_string((block + 1) * int(kBlockSize) - 1);
    }

    static std::optional<OrvaneLocalObjectState> stored(const OrvaneSyncDaemonPtr& daemon,
                                                        const QString& name)
    {
        // value() gives an empty map when a level is missing, so an object the daemon has no state
        // for ends as nullopt instead of adding an entry.
        const auto states = daemon->storedLocalObjectStates().value("").value("orvane");
        if (!states.contains(name)) return std::nullopt;
        return states.value(name);
    }
    static bool showed(const OrvaneSyncDaemonPtr& daemon, const QString& message)
    {
        // Lets the event loop run briefly, so that messages still queued for the GUI thread arrive
        // before the list is searched. The text must match a whole message.
        processEventsFor(20);
        return daemon->activityMessagesForTesting().contains(message);
    }

    // A slow 64-block download of "big", its daemon destroyed on the GUI thread mid-cycle;
    // the service's faults and log cleared after. Returns the blocks fetched before.
    std::size_t cutADownloadShort(const QByteArray& content)
    {
        // The fault trickles each body out 8 bytes at a time with 40 ms between chunks, and a
        // count of -1 keeps it active until cleared. That makes the download slow enough to be
        // interrupted well before block 64.
        m_service.putObject(kAnn, "orvane", "big", content.toStdString());
        m_service.addFault({.method = "GET",
                            .path = "/v1/u-ann/orvane/big",
                            .count = -1,
                            .chunkBytes = 8,
                            .chunkPause = 40ms});
        {
            // The inner scope and the explicit reset drop the daemon while a block may still be in
            // flight. Failures here are only EXPECTs, so callers test HasFailure() before relying
            // on the result.
            auto daemon = makeDaemon();
            daemon->startDaemon();
            daemon->sync();
            EXPECT_TRUE(waitUntil([&] { return blockGets("big") >= 6; }, 30000));
            daemon.reset();
        }
        // Gives work left over from the destroyed daemon time to run out before the log is read.
        // The count must be taken before clearRequests() empties the log, and it counts requests
        // sent, so it may include a block whose bytes were never kept.
        processEventsFor(200);
        m_service.clearFaults();
        const std::size_t fetchedBefore = blockGets("big");
        m_service.clearRequests();
        return fetchedBefore;
    }
};

// Each row pairs one fault with the kind of change whose request will meet it. The fault runs out
// within the cycle, so the daemon's own resends must get the change through without a second
// cycle, apart from the row marked otherwise.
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
    // Three failures and then normal service: a request hit by this has to be sent a fourth time
    // to succeed.
    const Fault status500{.count = 3, .status = 500};
    // Takes the fault by value, so each row gets its own copy and the shared templates stay
    // unaimed.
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
    // Each row gets content of its own ('a', then 'b', and so on). With repeated content the
    // server might already hold the blocks, no block POST would be needed, and the "block POST
    // 500" row would never meet its fault.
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
        // Held as a std::string so that == compares text; on two const char* it would compare
        // addresses.
        const std::string change = c.change;
        if (change == "remote")
            m_service.putObject(kAnn, "orvane", "obj", content.toStdString());
        else if (change == "local")
            ASSERT_TRUE(SyncScratch::writeFile(local("orvane/obj"), content));
        else
            ASSERT_TRUE(QFile::remove(local("orvane/gone")));
        // Armed only now, after settled() has finished its cycle, so the fault's count is spent on
        // the change under test.
        const int id = m_service.addFault(c.fault);

        ASSERT_TRUE(syncAndWait(daemon));
        // Equality shows that the fault was really met and fully used up. Without this check a row
        // whose path matched no request would pass without testing anything.
        EXPECT_EQ(m_service.faultHits(id), c.fault.count);
        expectOnBothSides("steady", "steady bytes....");
        // This holds for "MOVE dropped" as well: the service moved the object before it cut the
        // connection, so the server side is already right even though the daemon saw a 404 on its
        // resend.
        if (change == "delete") {
            EXPECT_FALSE(m_service.object(kAnn, "orvane", "gone").has_value());
            EXPECT_TRUE(serverTrashHolds("gone bytes......"));
        } else {
            expectOnBothSides("obj", content);
            expectOnBothSides("gone", "gone bytes......");
        }
        // Only "MOVE dropped" expects true here. The clean cycle below then has to settle the item
        // and clear the flag.
        EXPECT_EQ(daemon->syncIncomplete(), !c.completeAtOnce);
        m_service.clearFaults();
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_FALSE(daemon->syncIncomplete());
        expectOnBothSides("steady", "steady bytes....");
        daemon->resetDaemon();
    }
}

// A listing that is refused or cut off must not be read as "the container holds nothing else". If
// it were, the daemon would take the objects missing from it for deletions and remove the local
// files.
TEST_F(SyncFaultsTest, RefusedRequestsChangeNothingOnEitherSide)
{
    struct Case
    {
        const char* name;
        TestService::Fault fault;
    };
    // These faults have a count of -1, so resending cannot get past them and the cycle has to end
    // without a usable listing.
    const Case cases[] = {
        {"401 everywhere", {.path = "*", .count = -1, .status = 401}},
        {"401 listing", {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .status = 401}},
        {"403 listing", {.method = "GET", .path = "/v1/u-ann/orvane", .count = -1, .status = 403}},
        {"listing truncated",
         {.method = "GET",
          .path = "/v1/u-ann/orvane",
          .count = -1,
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

        // The cycle is still expected to finish; a refused listing must not leave the daemon
        // syncing for ever.
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_GT(m_service.faultHits(id), 0);
        // No MOVE, DELETE or PUT may be sent at all. This catches a wrong request even if the
        // service refused it and the objects stayed as they were.
        EXPECT_EQ(requests("MOVE", "*") + requests("DELETE", "*") + requests("PUT", "*"), 0u);
        EXPECT_EQ(SyncScratch::readFile(local("orvane/steady")), "steady bytes....");
        EXPECT_EQ(SyncScratch::readFile(local("orvane/gone")), "gone bytes......");
        // "new-remote" is the pending change. It must be absent now and arrive in the clean cycle
        // below, which shows that the failed listing was not recorded as seen.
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

// The second daemon shares nothing in memory with the first, so whatever it resumes from must have
// been saved to disk before the first was destroyed.
TEST_F(SyncFaultsTest, ADaemonDestroyedMidDownloadIsResumedByTheNextOne)
{
    const QByteArray content = blocks(64);
    const std::size_t fetchedBefore = cutADownloadShort(content);
    ASSERT_FALSE(HasFailure());

    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("big", content);
    // The new daemon asks for the hashmap again, once, and compares the partial file with it to
    // find the missing blocks.
    EXPECT_EQ(hashmapGets("big"), 1u);
    EXPECT_LT(blockGets("big"), 64u)
        << "only the missing ranges, " << fetchedBefore << " fetched before the restart";
    // The sum may pass 64 because a block in flight at the cut is asked for twice. With 6 requests
    // before and 5 blocks kept, 59 follow and the sum is 65; a sum below 64 would mean a block was
    // never requested.
    EXPECT_GE(blockGets("big") + fetchedBefore, 64u);
}

// Plants stray files while a daemon exists but has not started, since the paths come from the
// daemon and the cleaning happens in startDaemon(). One partial download is named by a stored
// state and has to survive that cleaning.
TEST_F(SyncFaultsTest, LeftoversOfAKilledProcessGoAtStartAndANamedDownloadResumes)
{
    const QByteArray content = blocks(64);
    const std::size_t fetchedBefore = cutADownloadShort(content);
    ASSERT_FALSE(HasFailure());

    auto daemon = makeDaemon();
    const QString named =
        daemon->storedLocalObjectStates()[QString()]["orvane"]["big"].tmpFilePath().value_or(
            QString());
    ASSERT_FALSE(named.isEmpty());
    ASSERT_TRUE(QFileInfo(named).isFile());
    // Kept for a byte comparison after the start: the file must not just exist but be untouched,
    // or the resume would have nothing to build on.
    const QByteArray partial = SyncScratch::readFile(named);

    // What a process killed between making a file and saving its name, or between an
    // archive's temporary file and its rename, leaves behind.
    const QString downloads = daemon->tempDownloadsDirPath();
    const QString data = QFileInfo(daemon->orvaneStateFilePath()).path();
    const QString states = QFileInfo(daemon->orvaneStateFilePath()).fileName();
    const QString catalog = QFileInfo(daemon->userCatalogFilePath()).fileName();
    const QString outside = m_scratch.path("Outside");
    ASSERT_TRUE(SyncScratch::writeFile(outside + "/precious", "not the daemon's"));
    // Under the downloads folder, files go at any depth and whatever their suffix. In the data
    // folder only an archive's exact name followed by a dot and six letters or digits goes.
    const QStringList removed = {
        downloads + "/orvane/download.Ab12Cd",
        downloads + "/orvane/deep/er/download.x",
        downloads + "/shared with me/u-bob/docs/download.1",
        data + "/" + states + ".Ab12Cd",
        data + "/" + catalog + ".zZ9yY8",
    };
    // Near misses of that pattern: a suffix of three characters, one of seven, one with a hyphen,
    // a base name with an extra X, one with a prefix, and an unrelated file. Loosening the match
    // in any of these ways would delete a file the daemon did not leave behind.
    const QStringList kept = {
        data + "/" + states + ".bak",
        data + "/" + states + ".ABCDEFG",
        data + "/" + catalog + ".AB-DEF",
        data + "/" + states + "X.ABCDEF",
        data + "/other-OrvaneLocalObjectStates.archive.ABCDEF",
        data + "/notes.txt",
    };
    for (const QString& path : removed + kept)
        ASSERT_TRUE(SyncScratch::writeFile(path, "left"));
    // The link itself has to go, but the cleaning must not follow it: "precious" lies outside the
    // downloads folder and is checked afterwards.
    const QString link = downloads + "/orvane/link-to-outside";
    ASSERT_TRUE(QFile::link(outside, link));
    ASSERT_TRUE(QDir().mkpath(downloads + "/empty/folder"));

    daemon->startDaemon();
    for (const QString& path : removed)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_EQ(SyncScratch::readFile(path), "left") << path.toStdString();
    // QFileInfo::exists() follows links and answers for the target, so it is not the right
    // question to ask about the link itself.
    EXPECT_FALSE(OrvaneUtilities::itemExists(QFileInfo(link)));
    EXPECT_EQ(SyncScratch::readFile(outside + "/precious"), "not the daemon's");
    // Folders left empty by the cleaning are removed as well, including those that never held a
    // file, while the downloads folder itself stays.
    EXPECT_FALSE(QFileInfo::exists(downloads + "/empty"));
    EXPECT_FALSE(QFileInfo::exists(downloads + "/orvane/deep"));
    EXPECT_FALSE(QFileInfo::exists(downloads + "/shared with me"));
    EXPECT_TRUE(QFileInfo(downloads).isDir());
    EXPECT_EQ(SyncScratch::readFile(named), partial) << "the download a state names stays";

    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("big", content);
    EXPECT_LT(blockGets("big"), 64u) << "resumed, " << fetchedBefore << " fetched before";
    EXPECT_GE(blockGets("big") + fetchedBefore, 64u);
}

// Uploads are cut off once three have been confirmed with a 201. The next daemon must know about
// those from disk and send a PUT only for the rest.
TEST_F(SyncFaultsTest, ADaemonDestroyedWhileUploadingRepeatsNoFinishedUpload)
{
    // Seeds 'k' to 'p' give each file its own content, so no upload can be spared because another
    // file has the same blocks.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(SyncScratch::writeFile(local(QStringLiteral("orvane/up%1").arg(i)),
                                           blocks(4, char('k' + i))));
    // Every other hashmap PUT is slow, so some finish and some are in flight.
    for (const char* slow :
         {"/v1/u-ann/orvane/up1", "/v1/u-ann/orvane/up3", "/v1/u-ann/orvane/up5"})
        m_service.addFault({.method = "PUT", .path = slow, .count = -1, .delay = 1500ms});
    {
        auto daemon = makeDaemon();
        daemon->startDaemon();
        daemon->sync();
        ASSERT_TRUE(waitUntil(
            [&] {
                // Recounted from the whole log on each poll; a comparison adds 1 when true and 0
                // when false.
                std::size_t created = 0;
                for (const auto& logged : m_service.requests())
                    created += logged.method == "PUT" && logged.status == 201;
                return created >= 3;
            },
            30000));
        daemon.reset();
    }
    processEventsFor(200);
    m_service.clearFaults();
    // The list has to be gathered before the log is cleared below, after which the log holds only
    // the second daemon's requests.
    std::vector<std::string> finished;
    for (const auto& logged : m_service.requests())
        if (logged.method == "PUT" && logged.status == 201) finished.push_back(logged.target);
    m_service.clearRequests();

    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    for (int i = 0; i < 6; ++i)
        expectOnBothSides(QStringLiteral("up%1").arg(i), blocks(4, char('k' + i)));
    for (const auto& logged : m_service.requests()) {
        if (logged.method != "PUT") continue;
        for (const auto& done : finished) {
            // Only the path before '?' is compared, so different query strings cannot hide a
            // repeated upload. Without a '?', find() gives npos and substr() keeps the whole
            // target.
            EXPECT_NE(logged.target.substr(0, logged.target.find('?')),
                      done.substr(0, done.find('?')))
                << "sent again after its 201";
        }
    }
}

// Checks both ends of giving up: the number of resends is bounded, and the blocks that did arrive
// are kept for the next cycle.
TEST_F(SyncFaultsTest, ABlockThatKeepsFailingEndsFailedAndIsResumedNextCycle)
{
    const QByteArray content = blocks(4);
    m_service.putObject(kAnn, "orvane", "obj", content.toStdString());
    // Block 0 passes; block 1 fails on its first send and on all ten resends.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/obj", .count = 1});
    // The earlier fault has no effect of its own; it only uses up the first matching GET, so this
    // one starts with the second. The same device picks out block 1 in later tests.
    const int failing = m_service.addFault(
        {.method = "GET", .path = "/v1/u-ann/orvane/obj", .count = 11, .status = 500});
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_EQ(m_service.faultHits(failing), 11);
    // One request for block 0 and eleven for block 1. Blocks 2 and 3 are not tried once block 1
    // has been given up.
    EXPECT_EQ(ranges("obj").size(), 12u);
    EXPECT_TRUE(showed(daemon, "Sync: Downloading 'orvane/obj' (failed)"));
    EXPECT_TRUE(daemon->syncIncomplete());
    EXPECT_FALSE(QFileInfo::exists(local("orvane/obj")));
    // The unfinished data stays in the temporary file that the stored state names, not in the sync
    // root, and begins with the good block 0.
    const auto partial = stored(daemon, "obj");
    ASSERT_TRUE(partial && partial->tmpFilePath());
    EXPECT_EQ(SyncScratch::readFile(*partial->tmpFilePath()).left(int(kBlockSize)),
              content.left(int(kBlockSize)));

    m_service.clearFaults();
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("obj", content);
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_EQ(hashmapGets("obj"), 1u);
    // Block 0 is missing from the list, so it was taken from the partial file. The order is
    // checked too.
    EXPECT_EQ(ranges("obj"), (std::vector{rangeOf(1), rangeOf(2), rangeOf(3)}));
    // Once the download is complete the state must stop naming a temporary file, or a later start
    // would keep or resume something that is no longer there.
    EXPECT_FALSE(stored(daemon, "obj")->tmpFilePath());
}

// A 206 status alone does not prove that the whole range came. The short block must fail the
// download and leave the local path as it was, both when there is no local copy and when an older
// one exists.
TEST_F(SyncFaultsTest, ATruncatedBlockNeverReachesTheLocalFile)
{
    struct Case
    {
        const char* name;
        const char* before; // the local copy before the change, or none
    };
    const Case cases[] = {{"new object", nullptr}, {"changed object", "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const QByteArray old = blocks(3, 'o');
        // Stored before settled(), so the old version is synced to the local side first and the
        // new one then arrives as a change.
        if (c.before) m_service.putObject(kAnn, "orvane", "obj", old.toStdString());
        const auto daemon = settled();
        const QByteArray content = blocks(3, 'n');
        m_service.putObject(kAnn, "orvane", "obj", content.toStdString());
        m_service.advanceClock(2s);
        m_service.clearRequests();
        // Block 0 passes; block 1 arrives as a 206 with half its bytes.
        m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/obj", .count = 1});
        const int cut = m_service.addFault({.method = "GET",
                                            .path = "/v1/u-ann/orvane/obj",
                                            .count = 1,
                                            .damage = TestService::Fault::BodyDamage::Truncate});

        ASSERT_TRUE(syncAndWait(daemon));
        // The fault would let a resend through, so a single hit together with the "(failed)"
        // message shows that a short block ends the download for this cycle instead of being asked
        // for again.
        EXPECT_EQ(m_service.faultHits(cut), 1);
        const QByteArray here = SyncScratch::readFile(local("orvane/obj"));
        // The old version must still be there in full; for a new object the read is expected to
        // come back empty.
        EXPECT_EQ(here, c.before ? old : QByteArray());
        EXPECT_TRUE(showed(daemon, "Sync: Downloading 'orvane/obj' (failed)"));
        EXPECT_TRUE(daemon->syncIncomplete());
        // The server's copy must not be replaced either, which would happen if the daemon took the
        // old or damaged local data for a newer edit.
        EXPECT_EQ(*m_service.objectBytes(kAnn, "orvane", "obj"), content.toStdString());

        m_service.clearFaults();
        ASSERT_TRUE(syncAndWait(daemon));
        expectOnBothSides("obj", content);
        expectOnBothSides("steady", "steady bytes....");
        EXPECT_FALSE(daemon->syncIncomplete());
        EXPECT_TRUE(QDir(daemon->tempDownloadsDirPath() + "/orvane").isEmpty())
            << "the damaged partial file is left behind";
        daemon->resetDaemon();
    }
}

// Here the listing works and the transfer itself is refused for the whole cycle. The change must
// stay pending on the side where it was made, and go through once the service allows it.
TEST_F(SyncFaultsTest, RefusedTransfersChangeNothingOnEitherSide)
{
    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        int status;
        const char* change; // "remote", "local" or "delete"
    };
    const Case cases[] = {
        {"block GET 401", "GET", "/v1/u-ann/orvane/obj", 401, "remote"},
        {"block GET 403", "GET", "/v1/u-ann/orvane/obj", 403, "remote"},
        {"hashmap PUT 401", "PUT", "/v1/u-ann/orvane/obj", 401, "local"},
        {"hashmap PUT 403", "PUT", "/v1/u-ann/orvane/obj", 403, "local"},
        {"MOVE 401", "MOVE", "/v1/u-ann/orvane/gone", 401, "delete"},
        {"MOVE 403", "MOVE", "/v1/u-ann/orvane/gone", 403, "delete"},
    };
    char seed = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const auto daemon = settled();
        const QByteArray content = blocks(2, seed++);
        const std::string change = c.change;
        if (change == "remote") {
            m_service.putObject(kAnn, "orvane", "obj", content.toStdString());
            m_service.advanceClock(2s);
        } else if (change == "local") {
            ASSERT_TRUE(SyncScratch::writeFile(local("orvane/obj"), content));
        } else {
            ASSERT_TRUE(QFile::remove(local("orvane/gone")));
        }
        m_service.clearRequests();
        // The count of -1 outlasts the resends, so the cycle can only end by giving up.
        const int id = m_service.addFault(
            {.method = c.method, .path = c.path, .count = -1, .status = c.status});

        ASSERT_TRUE(syncAndWait(daemon));
        // Sent once and resent ten times, then given up.
        EXPECT_EQ(m_service.faultHits(id), 11);
        EXPECT_TRUE(daemon->syncIncomplete());
        EXPECT_TRUE(m_prompt->alerts().empty()) << "the sync engine shows no alert for these";
        expectOnBothSides("steady", "steady bytes....");
        if (change == "remote") {
            EXPECT_FALSE(QFileInfo::exists(local("orvane/obj")));
        } else if (change == "local") {
            EXPECT_FALSE(m_service.object(kAnn, "orvane", "obj").has_value());
            // A refused upload must leave the user's file alone; the server's lack of "obj" must
            // not be taken for a deletion.
            EXPECT_EQ(SyncScratch::readFile(local("orvane/obj")), content);
        } else {
            EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "gone"), "gone bytes......");
            EXPECT_TRUE(m_service.objectNames(kAnn, "trash").empty());
        }

        m_service.clearFaults();
        // No new change is made before this cycle, so it has to pick up the refused one by itself.
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_FALSE(daemon->syncIncomplete());
        if (change == "delete") {
            EXPECT_FALSE(m_service.object(kAnn, "orvane", "gone").has_value());
            EXPECT_TRUE(serverTrashHolds("gone bytes......"));
        } else {
            expectOnBothSides("obj", content);
        }
        daemon->resetDaemon();
    }
}

// The blocks of two versions must not be mixed in one file. The change is made while block 1 is
// held back, and the request for block 2 is then refused with 412, Precondition Failed, which ends
// the download.
TEST_F(SyncFaultsTest, AnObjectChangedBetweenTwoBlocksStopsTheDownloadUntilTheNextCycle)
{
    const QByteArray first = blocks(4, 'f');
    m_service.putObject(kAnn, "orvane", "obj", first.toStdString());
    // Block 0 passes; block 1 is held back while the object changes in its last block.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/obj", .count = 1});
    m_service.addFault(
        {.method = "GET", .path = "/v1/u-ann/orvane/obj", .count = 1, .delay = 300ms});
    const auto daemon = makeDaemon();
    // Started by hand instead of through syncAndWait(), because the test has to act while the
    // cycle is running.
    daemon->startDaemon();
    daemon->sync();
    ASSERT_TRUE(waitUntil([&] { return ranges("obj").size() >= 2; }, 10000));
    QByteArray second = first;
    // Changes one byte in block 3, the last of the four. Blocks 0 to 2 are the same in both
    // versions, so what was already fetched still fits the new one.
    second[3 * int(kBlockSize) + 2] = 'Z';
    m_service.putObject(kAnn, "orvane", "obj", second.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !daemon->isSyncing(); }, 10000));
    ASSERT_TRUE(waitIdle(daemon));
    // Blocks 0 and 1, then the refused request for block 2. A 412 is not resent, since asking
    // again could not bring the old version back.
    EXPECT_EQ(requests("GET", "/v1/u-ann/orvane/obj"), 3u);
    std::size_t refused = 0;
    for (const auto& logged : m_service.requests())
        refused += logged.status == 412;
    EXPECT_EQ(refused, 1u);
    EXPECT_TRUE(showed(daemon, "Sync: Downloading 'orvane/obj' (stopped)"));
    EXPECT_TRUE(daemon->syncIncomplete());
    EXPECT_FALSE(QFileInfo::exists(local("orvane/obj")));

    m_service.clearFaults();
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("obj", second);
    EXPECT_EQ(hashmapGets("obj"), 1u);
    // Blocks 0 and 1 match the new hashmap and are kept. Block 2 did not change but never arrived,
    // so it is fetched together with the changed block 3.
    EXPECT_EQ(ranges("obj"), (std::vector{rangeOf(2), rangeOf(3)}));
    EXPECT_FALSE(daemon->syncIncomplete());
}

// HTTP dates count whole seconds, so a listing conditioned on the second of the last one could be
// answered 304 and hide a later change in that second. The daemon has to ask in a way that gets
// the full listing.
TEST_F(SyncFaultsTest, AChangeWithinTheSecondOfTheLastListingIsSeenNextCycle)
{
    // The service's clock stands still: every change falls in one second.
    m_service.setNow(m_service.now());
    const auto daemon = settled();
    // The edit has the same length as "steady bytes....", 16 characters, and the same second, so
    // neither size nor time gives it away.
    m_service.putObject(kAnn, "orvane", "steady", "steady, edited..");
    m_service.putObject(kAnn, "orvane", "added", "added bytes.....");
    m_service.clearRequests();

    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("steady", "steady, edited..");
    expectOnBothSides("added", "added bytes.....");
    EXPECT_EQ(requests("GET", "/v1/u-ann/orvane"), 1u);
    for (const auto& logged : m_service.requests()) {
        // rfind() with position 0 tests only the start of the string, so this keeps the container
        // listings and skips requests for objects.
        if (logged.method != "GET" || logged.target.rfind("/v1/u-ann/orvane?", 0) != 0) continue;
        EXPECT_EQ(logged.status, 200) << logged.target;
    }
    EXPECT_FALSE(daemon->syncIncomplete());
}

// Unlike the tests that destroy the daemon, this stop is orderly: the same daemon carries on in
// the next cycle and no block may be fetched twice.
TEST_F(SyncFaultsTest, ALateCycleStopsADownloadBeforeItsNextBlockAndTheNextCycleResumesIt)
{
    const QByteArray content = blocks(64);
    m_service.putObject(kAnn, "orvane", "big", content.toStdString());
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/orvane/big",
                        .count = -1,
                        .chunkBytes = 8,
                        .chunkPause = 40ms});
    const auto daemon = makeDaemon();
    const std::shared_ptr<OrvaneSyncDaemonInterface> asScheduled = daemon;
    asScheduled->startDaemon();
    asScheduled->sync();
    ASSERT_TRUE(waitUntil([&] { return blockGets("big") >= 4; }, 30000));
    asScheduled->syncLate();
    // Read just after syncLate(), so one request already on its way may still be logged; the limit
    // below allows for exactly that one.
    const std::size_t sentWhenLate = blockGets("big");
    ASSERT_TRUE(waitUntil([&] { return !asScheduled->isSyncing(); }, 30000));
    ASSERT_TRUE(waitIdle(daemon));
    // The block in flight is written; none is asked for after it.
    EXPECT_LE(blockGets("big"), sentWhenLate + 1);
    EXPECT_TRUE(showed(daemon, "Sync: Downloading 'orvane/big' (stopped)"));
    EXPECT_TRUE(daemon->syncIncomplete());
    EXPECT_FALSE(QFileInfo::exists(local("orvane/big")));
    // Saved before the log is cleared, to be joined with the ranges of the second cycle.
    const std::vector<std::string> before = ranges("big");

    m_service.clearFaults();
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("big", content);
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_EQ(hashmapGets("big"), 1u);
    const std::vector<std::string> after = ranges("big");
    std::set<std::string> all(before.begin(), before.end());
    for (const auto& range : after)
        EXPECT_TRUE(all.insert(range).second) << range << " fetched twice";
    EXPECT_EQ(all.size(), 64u);
}

// A listing read in pages is no snapshot: an object added behind the page already made is missing
// from it. The daemon must neither treat that gap as a deletion nor let the listing's time hide
// the object from the next cycle.
TEST_F(SyncFaultsTest, ObjectsAddedBetweenTwoListingPagesArriveByTheNextCycle)
{
    // One full page of folders, so the listing takes a second page.
    for (int i = 0; i < OrvaneSyncDaemon::kListingPageSize; ++i)
        m_service.putDirectory(kAnn, "orvane",
                               QStringLiteral("m%1").arg(i, 5, 10, QChar('0')).toStdString());
    m_service.advanceClock(2s);
    // The first page is held back once it is made; meanwhile two objects arrive, one in
    // the range the first page covered and one in the second page's, and time moves on
    // before the second page is made.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .count = 1, .delay = 500ms});
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    daemon->sync();
    // Waits until the first listing request has reached the service; adding the objects earlier
    // could put them both in the first page.
    ASSERT_TRUE(m_service.waitForRequests("GET", "/v1/u-ann/orvane", 1, 10s));
    m_service.putObject(kAnn, "orvane", "a-early", "early bytes.....");
    m_service.putObject(kAnn, "orvane", "z-late", "late bytes......");
    m_service.advanceClock(2s);
    ASSERT_TRUE(waitUntil([&] { return !daemon->isSyncing(); }, 60000));
    ASSERT_TRUE(waitIdle(daemon, 60000));
    // The second page falls short of the count a-early raised: a third, empty one ends it.
    EXPECT_EQ(requests("GET", "/v1/u-ann/orvane"), 3u);
    EXPECT_TRUE(QFileInfo(local("orvane/m09999")).isDir());
    expectOnBothSides("z-late", "late bytes......");
    EXPECT_FALSE(QFileInfo::exists(local("orvane/a-early")));
    EXPECT_TRUE(m_service.object(kAnn, "orvane", "a-early").has_value()) << "taken for a deletion";

    // The listing that straddled the change must not stand for the container later.
    m_service.clearFaults();
    ASSERT_TRUE(syncAndWait(daemon, 60000));
    expectOnBothSides("a-early", "early bytes.....");
    expectOnBothSides("z-late", "late bytes......");
    // The folder count must still be one full page: none lost or added by the cycle that saw an
    // incomplete listing.
    EXPECT_EQ(QDir(local("orvane")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
              OrvaneSyncDaemon::kListingPageSize);
    EXPECT_FALSE(daemon->syncIncomplete());

    // A paged listing made without a change in between is still conditioned.
    m_service.advanceClock(2s);
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon, 60000));
    // An ASSERT, so that the test stops here if no listing was sent, before the last log entry is
    // read.
    ASSERT_EQ(requests("GET", "/v1/u-ann/orvane"), 1u);
    EXPECT_EQ(log().back().substr(log().back().size() - 3), "304");
}
