/*
 * Lets the daemon apply remote changes for real and judges the result from both ends: files and
 * stored states on one side, the service's request log on the other. Blocks are small, so short
 * contents span several of them and the log's Range headers show exactly which were fetched. An
 * interrupted download leaves its temporary file in the stored state, and a later cycle asks for
 * the object's hashmap to fetch just what is missing. Faults delay or damage responses, which
 * gives a test time to act in mid-transfer. The log accumulates, so tests that count across cycles
 * clear it in between.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

using namespace std::chrono_literals;

// Remote changes applied to the local folder, block size 16, against the loopback service.
class RemoteChangeTest : public SyncDaemonFixture
{
protected:
    // No recording sinks are set here, so decisions reach the real appliers and change the disk.
    void SetUp() override
    {
        SyncDaemonFixture::SetUp();
        m_daemon = makeDaemon();
    }

    // The pattern repeats every 23 characters, which does not line up with 16-byte blocks. With
    // the default seed, blocks 0, 1 and 2 begin with 'a', 'q' and 'j', so a block put in the wrong
    // place shows up in the comparison.
    static std::string bytes(int size, char seed = 'a')
    {
        std::string text;
        for (int i = 0; i < size; ++i)
            text += char(seed + i % 23);
        return text;
    }

    // Counts requests for content by exact target and a Range header. Hashmap requests carry a
    // query string, so they do not match and are counted apart.
    std::size_t blockGets(const std::string& name) const
    {
        std::size_t count = 0;
        for (const auto& logged : m_service.requests())
            if (logged.method == "GET" && logged.target == "/v1/u-ann/orvane/" + name &&
                logged.header("Range"))
                ++count;
        return count;
    }
    std::vector<std::string> ranges(const std::string& name) const
    {
        std::vector<std::string> result;
        for (const auto& logged : m_service.requests())
            if (logged.method == "GET" && logged.target == "/v1/u-ann/orvane/" + name)
                if (auto range = logged.header("Range")) result.push_back(*range);
        return result;
    }
    // The "?" after the name makes this an exact match on the object, so a longer name with the
    // same beginning is not counted. rfind with position 0 is a prefix test.
    std::size_t hashmapGets(const std::string& name) const
    {
        std::size_t count = 0;
        for (const auto& logged : m_service.requests())
            if (logged.method == "GET" &&
                logged.target.rfind("/v1/u-ann/orvane/" + name + "?", 0) == 0 &&
                logged.target.find("hashmap") != std::string::npos)
                ++count;
        return count;
    }
    QStringList messages() const { return m_daemon->activityMessagesForTesting(); }
    // A missing entry gives no value, which keeps it apart from an entry whose state is empty.
    std::optional<OrvaneLocalObjectState> stored(const QString& name) const
    {
        const auto states = m_daemon->storedLocalObjectStates().value("").value("orvane");
        if (!states.contains(name)) return std::nullopt;
        return states.value(name);
    }
    QByteArray localBytes(const QString& name) const
    {
        return SyncScratch::readFile(local("orvane/" + name));
    }

    OrvaneSyncDaemonPtr m_daemon;
};

TEST_F(RemoteChangeTest, FilesArriveBlockByBlockWithProgress)
{
    struct Case
    {
        const char* name;
        int size;
        std::size_t blocks;
    };
    // Covers a full block, one byte over, and a longer tail: 17 bytes split into 16 + 1, and 43
    // into 16 + 16 + 11.
    const Case cases[] = {{"one", 16, 1}, {"two", 17, 2}, {"three", 43, 3}};
    for (const Case& c : cases)
        m_service.putObject(kAnn, "orvane", c.name, bytes(c.size));
    ASSERT_TRUE(runCycle(m_daemon));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localBytes(c.name).toStdString(), *m_service.objectBytes(kAnn, "orvane", c.name));
        // Equal counts mean that no block was fetched twice and none was skipped.
        EXPECT_EQ(blockGets(c.name), c.blocks);
        const auto state = stored(c.name);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->hash(),
                  QString::fromStdString(m_service.object(kAnn, "orvane", c.name)->topHash));
        EXPECT_FALSE(state->tmpFilePath().has_value());
        EXPECT_FALSE(state->isModified());
    }
    const QStringList shown = messages();
    EXPECT_TRUE(shown.contains("Sync: Downloading 'orvane/three' (0%)"));
    // After the first of three blocks 16 of 43 bytes are there, which is 37 percent.
    EXPECT_TRUE(shown.contains("Sync: Downloading 'orvane/three' (37%)"))
        << shown.join("\n").toStdString();
    EXPECT_TRUE(shown.contains("Sync: Downloading 'orvane/three' (100%)"));
    EXPECT_FALSE(m_daemon->syncIncomplete());
    // Finished downloads must leave no temporary file behind; the folder for the container itself
    // may stay.
    EXPECT_TRUE(QDir(m_daemon->tempDownloadsDirPath() + "/orvane").isEmpty());
}

TEST_F(RemoteChangeTest, AChangeBetweenBlocksStopsAndTheNextCycleFetchesOnlyWhatDiffers)
{
    const std::string first = bytes(48);
    m_service.putObject(kAnn, "orvane", "big", first);
    // The blocks are held back; meanwhile the object changes in its last block only.
    m_daemon->startDaemon();
    // The delay keeps the download running long enough for the object to be replaced in the middle
    // of it. The cycle is started by hand because runCycle would return only after it had ended.
    m_service.addFault(
        {.method = "GET", .path = "/v1/u-ann/orvane/big", .count = 2, .delay = 400ms});
    m_daemon->sync();
    ASSERT_TRUE(waitUntil([&] { return blockGets("big") >= 1; }, 10000));
    std::string second = first;
    // Index 40 lies in the third block (32 to 47), so the first two blocks of both versions are
    // the same. 'Z' does not occur in the pattern, so this is a real change.
    second[40] = 'Z';
    m_service.putObject(kAnn, "orvane", "big", second);
    ASSERT_TRUE(waitIdle(m_daemon));
    EXPECT_TRUE(messages().contains("Sync: Downloading 'orvane/big' (stopped)"));
    EXPECT_TRUE(m_daemon->syncIncomplete());
    // The partial file is remembered in the stored state and nothing appears at the final path, so
    // a half-finished file does not show up in the user's folder.
    ASSERT_TRUE(stored("big") && stored("big")->tmpFilePath());
    EXPECT_FALSE(QFileInfo::exists(local("orvane/big")));

    // Without the delays the second cycle runs at full speed, and with an empty log the counts
    // below belong to it alone.
    m_service.clearFaults();
    m_service.clearRequests();
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(hashmapGets("big"), 1u);
    EXPECT_EQ(localBytes("big").toStdString(), second);
    // Block 0 arrived before the change; what the partial file lacks or holds otherwise is
    // fetched, never block 0 again.
    for (const auto& range : ranges("big"))
        EXPECT_NE(range, "bytes=0-15");
    EXPECT_FALSE(stored("big")->tmpFilePath().has_value());
}

TEST_F(RemoteChangeTest, ANewCycleRequestStopsBeforeTheNextBlock)
{
    m_service.putObject(kAnn, "orvane", "f", bytes(48));
    m_daemon->startDaemon();
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/f", .count = 2, .delay = 300ms});
    m_daemon->sync();
    // Waiting for the listing makes sure that this cycle already knows "f", so that the second
    // request falls into its download and not into an earlier phase.
    ASSERT_TRUE(
        waitUntil([&] { return messages().contains("Sync: Getting server listing (finished)"); }));
    m_daemon->sync(); // busy: asks for one more cycle
    ASSERT_TRUE(waitUntil(
        [&] { return messages().contains("Sync: Downloading 'orvane/f' (stopped)"); }, 10000));
    // The daemon may be idle for a moment between the stopped cycle and the one that follows. The
    // test therefore also waits for the full 48 bytes and then for idleness again.
    ASSERT_TRUE(waitIdle(m_daemon));
    // The follow-on cycle resumes from the hashmap and finishes the file.
    ASSERT_TRUE(waitUntil([&] { return localBytes("f").size() == 48; }, 10000));
    ASSERT_TRUE(waitIdle(m_daemon));
    // One request over both cycles: the first had no partial file to compare and needed no
    // hashmap.
    EXPECT_EQ(hashmapGets("f"), 1u);
    EXPECT_EQ(localBytes("f").toStdString(), bytes(48));
}

TEST_F(RemoteChangeTest, ResumesFromWhatTheTemporaryFileHolds)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& tmp, const std::string& content)> prepare;
        std::size_t blocks;
    };
    // 40 bytes make blocks of 16, 16 and 8. A complete file needs none of them, a vanished one all
    // three, and one that holds the first block the other two. For the file that is too long, the
    // surplus has to be cut off, as the result must equal the content.
    const std::string content = bytes(40);
    const Case cases[] = {
        {"complete",
         [](const QString& tmp, const std::string& c) {
             SyncScratch::writeFile(tmp, QByteArray::fromStdString(c));
         },
         0},
        {"too-long",
         [](const QString& tmp, const std::string& c) {
             SyncScratch::writeFile(tmp, QByteArray::fromStdString(c + "tail past the end"));
         },
         0},
        {"vanished", [](const QString& tmp, const std::string&) { QFile::remove(tmp); }, 3},
        {"first-block-only",
         [](const QString& tmp, const std::string& c) {
             SyncScratch::writeFile(tmp, QByteArray::fromStdString(c.substr(0, 16)));
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.putObject(kAnn, "orvane", c.name, content);
        // The hash of the case's name goes into the file name, so that the cases do not share a
        // temporary file.
        const QString tmp = m_daemon->tempDownloadsDirPath() + "/orvane/download.test-" +
                            QString::number(qHash(QString(c.name)));
        ASSERT_TRUE(SyncScratch::writeFile(tmp, ""));
        auto state = OrvaneLocalObjectState::localObjectState();
        state.setTmpFilePath(tmp);
        auto states = m_daemon->storedLocalObjectStates();
        states[""]["orvane"].insert(c.name, state);
        m_daemon->setStoredLocalObjectStates(states);
        states.clear();
        c.prepare(tmp, content);
    }
    ASSERT_TRUE(runCycle(m_daemon));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vanished case asks for the hashmap too: the stored path is enough for that, whatever
        // the file holds.
        EXPECT_EQ(hashmapGets(c.name), 1u);
        EXPECT_EQ(blockGets(c.name), c.blocks);
        EXPECT_EQ(localBytes(c.name).toStdString(), content);
    }
}

TEST_F(RemoteChangeTest, ACutBlockFailsTheDownloadInsteadOfPlacingIt)
{
    // 20 bytes make two blocks, 16 and 4. A shortened response must be noticed, or a damaged file
    // would take the place of the real one.
    m_service.putObject(kAnn, "orvane", "cut", bytes(20));
    m_service.addFault({.method = "GET",
                        .path = "/v1/u-ann/orvane/cut",
                        .damage = TestService::Fault::BodyDamage::Truncate});
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_FALSE(QFileInfo::exists(local("orvane/cut")));
    EXPECT_TRUE(messages().contains("Sync: Downloading 'orvane/cut' (failed)"));
    EXPECT_FALSE(stored("cut")->tmpFilePath().has_value()) << "the bad partial file is dropped";
    // The fault is not removed by hand, so this cycle also relies on its having run out. It starts
    // from nothing, as the partial file was dropped.
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(localBytes("cut").toStdString(), bytes(20));
}

TEST_F(RemoteChangeTest, AnEditDuringTheDownloadIsNeverOverwritten)
{
    m_service.putObject(kAnn, "orvane", "doc", "old!");
    ASSERT_TRUE(runCycle(m_daemon));
    m_service.clearRequests();
    m_service.putObject(kAnn, "orvane", "doc", bytes(40));
    // The new content has three blocks and all three are delayed, so the edit lands before the
    // finished file could be placed.
    m_service.addFault(
        {.method = "GET", .path = "/v1/u-ann/orvane/doc", .count = 3, .delay = 200ms});
    m_daemon->sync();
    ASSERT_TRUE(waitUntil([&] { return blockGets("doc") >= 1; }, 10000));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/doc"), "edited while downloading"));
    ASSERT_TRUE(waitIdle(m_daemon));
    EXPECT_EQ(localBytes("doc"), "edited while downloading");
    // The edit and the new remote version are still unreconciled, so the cycle must not count as
    // complete.
    EXPECT_TRUE(m_daemon->syncIncomplete());
}

TEST_F(RemoteChangeTest, ReplacedFilesGoToTheTrashAndServeAsCopies)
{
    m_service.putObject(kAnn, "orvane", "a", bytes(30, 'a'));
    ASSERT_TRUE(runCycle(m_daemon));
    // "a" changes; its old content appears as the new object "b".
    m_service.putObject(kAnn, "orvane", "a", bytes(30, 'k'));
    // "b" has the same bytes as the local "a" and therefore the same hash, which lets the daemon
    // find a source on disk instead of downloading it.
    m_service.putObject(kAnn, "orvane", "b", bytes(30, 'a'));
    // "a" arrives only after "b" was placed from its old content.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/a", .count = 2, .delay = 300ms});
    m_service.clearRequests();
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_EQ(localBytes("a").toStdString(), bytes(30, 'k'));
    EXPECT_EQ(localBytes("b").toStdString(), bytes(30, 'a'));
    EXPECT_EQ(blockGets("b"), 0u) << "taken from the local copy";
    EXPECT_TRUE(messages().contains("Sync: Downloading 'orvane/b' (100%)"));
    EXPECT_TRUE(QDir(m_daemon->tempTrashDirPath()).isEmpty()) << "emptied at the cycle's end";
}

TEST_F(RemoteChangeTest, DirectoriesAndEmptyFiles)
{
    m_service.putDirectory(kAnn, "orvane", "made");
    m_service.putDirectory(kAnn, "orvane", "over-file");
    m_service.putObject(kAnn, "orvane", "empty-over-empty", "");
    m_service.putObject(kAnn, "orvane", "empty-over-file", "");
    m_service.putObject(kAnn, "orvane", "file-over-full-dir", "data");
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/over-file"), "a file"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/empty-over-empty"), ""));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/empty-over-file"), "not empty"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/file-over-full-dir/inside"), "keep"));
    // Known as remote changes over unchanged local items: stored states that match.
    auto states = m_daemon->storedLocalObjectStates();
    // Without these entries, items on both sides with different contents would count as added
    // twice and lead to a conflict question. With them just the server's side appears changed.
    for (const char* name : {"over-file", "empty-over-empty", "empty-over-file"}) {
        OrvaneLocalObjectState state;
        state.setFilePath(local(QStringLiteral("orvane/") + name));
        state.setHash(OrvaneLocalObjectState::localObjectStateWithFile(
                          local(QStringLiteral("orvane/") + name), "sha256", kBlockSize)
                          .hash());
        states[""]["orvane"].insert(name, state);
    }
    // Stored as a directory, the local item looks unchanged and the server's file would replace
    // it. The folder still holds "inside", so it must not be removed to make room.
    auto dir = OrvaneLocalObjectState::localObjectStateWithHash({}, true);
    dir.setFilePath(local("orvane/file-over-full-dir"));
    states[""]["orvane"].insert("file-over-full-dir", dir);
    m_daemon->setStoredLocalObjectStates(states);
    // The empty file over an empty one is an agreement already; make it a remote change.
    states[""]["orvane"]["empty-over-empty"].setHash(QString(64, 'e'));
    // The altered hash differs from that of the empty object, so the server's side now appears
    // changed and the download path runs even though the result is the same empty file.
    m_daemon->setStoredLocalObjectStates(states);
    states.clear();

    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_TRUE(QFileInfo(local("orvane/made")).isDir());
    EXPECT_TRUE(stored("made")->isDirectory());
    EXPECT_TRUE(QFileInfo(local("orvane/over-file")).isDir());
    EXPECT_TRUE(
        messages().contains("Sync: Creating directory 'orvane/over-file' locally (finished)"));
    EXPECT_EQ(QFileInfo(local("orvane/empty-over-file")).size(), 0);
    // Empty objects end with 100% as well, although there are no bytes from which to work out a
    // percentage.
    EXPECT_TRUE(messages().contains("Sync: Downloading 'orvane/empty-over-file' (100%)"));
    EXPECT_TRUE(messages().contains("Sync: Downloading 'orvane/empty-over-empty' (100%)"));
    EXPECT_EQ(SyncScratch::readFile(local("orvane/file-over-full-dir/inside")), "keep");
    EXPECT_TRUE(m_daemon->syncIncomplete()) << "the file could not be placed";
}

TEST_F(RemoteChangeTest, RemoteDeletionsTrashLocalItemsButKeepNewChildren)
{
    m_service.putDirectory(kAnn, "orvane", "d");
    m_service.putObject(kAnn, "orvane", "d/old", "old");
    m_service.putObject(kAnn, "orvane", "gone", "bye");
    m_service.putDirectory(kAnn, "orvane", "e");
    m_service.putObject(kAnn, "orvane", "e/old", "old too");
    ASSERT_TRUE(runCycle(m_daemon));
    ASSERT_EQ(localBytes("gone"), "bye");
    ASSERT_EQ(localBytes("e/old"), "old too");
    for (const char* name : {"d", "d/old", "gone", "e", "e/old"})
        m_service.removeObject(kAnn, "orvane", name);
    // "d" gains a local child that the server has not seen, while "e" gains none; the two folders
    // differ in this respect and should end differently.
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/d/new"), "made meanwhile"));
    ASSERT_TRUE(runCycle(m_daemon));
    EXPECT_FALSE(QFileInfo::exists(local("orvane/gone")));
    EXPECT_FALSE(QFileInfo::exists(local("orvane/d/old")));
    EXPECT_EQ(localBytes("d/new"), "made meanwhile");
    // After "d/old" is gone, "d/new" still keeps the folder from being empty, so it stays. "e" has
    // nothing left once "e/old" is removed and goes as well. Both lose their entries.
    EXPECT_FALSE(stored("d").has_value()) << "its stored entry dropped, the folder kept";
    EXPECT_FALSE(QFileInfo::exists(local("orvane/e"))) << "emptied by the keys below it first";
    EXPECT_FALSE(stored("e").has_value());
    EXPECT_TRUE(messages().contains("Sync: Deleting 'orvane/gone' locally (finished)"));
}

TEST_F(RemoteChangeTest, ALocalDeletionNeedsTheServersProof)
{
    struct Case
    {
        const char* name;
        std::optional<TestService::Fault> fault;
    };
    const Case cases[] = {
        {"still on the server", std::nullopt},
        {"the check fails", TestService::Fault{.method = "HEAD", .count = -1, .status = 500}},
        {"the check is refused", TestService::Fault{.method = "HEAD", .count = -1, .status = 403}},
    };
    m_service.putObject(kAnn, "orvane", "only-copy", "the user's bytes");
    ASSERT_TRUE(runCycle(m_daemon));
    const auto container = m_daemon->accountsOrvaneContainers().value("").front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the previous case's fault, so that the cycle before each check runs
        // undisturbed.
        m_service.clearFaults();
        ASSERT_TRUE(runCycle(m_daemon));
        // The flag must be down here, or the check below could be satisfied by an earlier failure
        // instead of the refused deletion.
        ASSERT_FALSE(m_daemon->syncIncomplete());
        // Added after the cycle, so that it meets the check made before a deletion and not the
        // cycle itself.
        if (c.fault) m_service.addFault(*c.fault);
        // As the reconciliation hands over a deletion on the server: no object hash.
        const auto object = QelOrvaneObject::object();
        object->setName(QStringLiteral("only-copy"));
        // Called directly, since a cycle would not decide on a deletion while the listing still
        // shows the object. This stands for a listing that lacks an object which is still there.
        // The results are read without waiting, so the call must have finished its work when it
        // returns.
        m_daemon->updateLocalStateWithObject(object, local("orvane/only-copy"), QString(),
                                             container);
        EXPECT_TRUE(m_daemon->syncIncomplete());
        EXPECT_EQ(localBytes("only-copy"), "the user's bytes");
        // The entry must stay as well, or the next cycle would treat the local file as new.
        EXPECT_TRUE(stored("only-copy").has_value());
    }
}

TEST_F(RemoteChangeTest, ADeletionOnAShareChangesNothing)
{
    m_service.putContainer(kBob, "docs", {.blockSize = kBlockSize});
    m_service.putObject(kBob, "docs", "s.txt", "shared", {.sharing = "read=u-ann"});
    // A second daemon is made because the one from SetUp was not given the sharer's container.
    const auto daemon = makeDaemon({{QString::fromLatin1(kBob), {{"docs", {}}}}});
    ASSERT_TRUE(runCycle(daemon));
    // The visible folder carries the sharer's display name, while the temporary folder checked
    // below uses the UUID.
    const QString path = local("shared with me/Bob/docs/s.txt");
    ASSERT_EQ(SyncScratch::readFile(path), "shared");
    EXPECT_TRUE(QDir(daemon->tempDownloadsDirPath() + "/shared with me/u-bob/docs").exists())
        << "a share's temporary files live under the sharer's UUID";
    for (const auto& logged : m_service.requests()) {
        if (logged.target.find("s.txt") != std::string::npos) {
            // Requests for a shared object must go to the owner's account; under the reader's own
            // id they would name a different object.
            EXPECT_EQ(logged.target.rfind("/v1/u-bob/docs/", 0), 0u) << logged.target;
        }
    }
    m_service.removeObject(kBob, "docs", "s.txt");
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(SyncScratch::readFile(path), "shared");
    // File and stored entry are both kept, so the file does not turn into a new local item in a
    // later cycle.
    EXPECT_TRUE(daemon->storedLocalObjectStates().value(kBob).value("docs").contains("s.txt"));
}

} // namespace
