/*
 * These tests drive the upload of a single file by its block hashmap: the hashmap is PUT, a 409
 * reply names the blocks the server lacks, those are POSTed to the container, and the hashmap is
 * PUT again. A test writes a local file with an empty stored state, starts the upload on a worker
 * and waits for the daemon's operations to finish. It then checks the request log, the activity
 * shown to the user, the object's bytes and the stored state. What the service already holds
 * decides which blocks travel, so contents are either tagged per case or stored beforehand on
 * purpose.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QFile>

#include "services/HashMapHash.h"
#include "support/TestUtil.h"
#include "SyncChangeFixture.h"

namespace {

// Three full blocks of 16 bytes.
const QByteArray kThreeBlocks = "block zero .....block one ......block two ......";

// Three full blocks of 16 bytes no other call gives: the service keeps every block it was
// sent, so each case needs its own.
QByteArray threeBlocksTagged(const QString& tag)
{
    QByteArray bytes;
    // The leading number makes the three blocks differ from each other, and padding with
    // truncation fixes each at 16 bytes: tag "one" gives "0 one" and eleven dots. Only the first
    // 14 bytes of a tag count, so tags must differ within those.
    for (int block = 0; block < 3; ++block)
        bytes += (QByteArray::number(block) + ' ' + tag.toUtf8()).leftJustified(16, '.', true);
    return bytes;
}

std::string hashOfBlock(const QByteArray& block)
{
    return HashMapHash::formatHash(HashMapHash::calculateHash(block)).toStdString();
}

// Body of a 409 reply that names one block as missing, in place of the service's own list.
std::string missingReply(const std::string& hash)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nonexistent><item>" + hash +
           "</item></nonexistent>";
}

} // namespace

class SyncUploadExchangeTest : public SyncChangeFixture
{
protected:
    // Writes orvane/<name> locally with an empty stored state, as a new file is found.
    QString newLocalFile(const QString& name, const QByteArray& bytes)
    {
        storeState("", "orvane", name, OrvaneLocalObjectState::localObjectState());
        return writeLocalFile("", "orvane", name, bytes);
    }

    // Starts the upload of the file on a worker; the exchange runs on.
    void startUpload(const QString& name, const QString& path,
                     std::optional<OrvaneLocalObjectState> state = std::nullopt)
    {
        // By default the file is scanned now, so state and disk agree. Passing an earlier scan
        // lets a test play a file that was changed after it was scanned.
        const OrvaneLocalObjectState current = state ? *state : scannedState(path);
        // The lambda captures by reference, which holds because the thread is joined before this
        // function returns. The join only ends the starting call; requests may still be under way,
        // so callers wait for operations separately.
        std::thread worker([&] {
            m_daemon->updateServerStateWithCurrentState(current, objectNamed(name), path, "",
                                                        container("orvane"));
        });
        worker.join();
    }

    void upload(const QString& name, const QString& path,
                std::optional<OrvaneLocalObjectState> state = std::nullopt)
    {
        startUpload(name, path, state);
        // A fatal assertion in a helper leaves only the helper; the calling test runs on with its
        // own checks.
        ASSERT_TRUE(waitForOperations());
    }

    std::shared_ptr<OrvaneActivity> onlyActivity()
    {
        // A wrong count is recorded but does not stop the test, and the result is null when
        // nothing started, so callers check the pointer before using it.
        const auto started = activities();
        EXPECT_EQ(started.size(), 1u);
        return started.empty() ? nullptr : started.front();
    }

    std::vector<std::string> postBodies() const
    {
        // Bodies keep the order of the log, which lets a test check the order in which blocks were
        // sent.
        std::vector<std::string> bodies;
        for (const auto& logged : m_service.requests())
            if (logged.method == "POST") bodies.push_back(logged.body);
        return bodies;
    }
};

TEST_F(SyncUploadExchangeTest, AHashmapTheServerCanBuildIsAcceptedWithoutBlocks)
{
    // The same bytes under another name leave all three blocks with the service, so the first PUT
    // of the hashmap is enough and no POST follows.
    m_service.putObject(kAnn, "orvane", "elsewhere.bin", kThreeBlocks.toStdString());
    const QString path = newLocalFile("copy.bin", kThreeBlocks);
    // Scanned before the upload so that the state stored afterwards can be compared with exactly
    // what was handed in.
    const OrvaneLocalObjectState scanned = scannedState(path);
    m_service.clearRequests();

    upload("copy.bin", path, scanned);

    EXPECT_EQ(loggedRequests(),
              std::vector<std::string>({"PUT /v1/u-ann/orvane/copy.bin?format=xml&hashmap="}));
    const auto activity = onlyActivity();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->message(), QStringLiteral("Sync: Uploading 'orvane/copy.bin' (100%)"));
    EXPECT_EQ(activity->totalBytes(), 48u);
    EXPECT_EQ(activity->currentBytes(), 48u);
    EXPECT_FALSE(m_daemon->syncIncomplete());

    const auto stored = storedState("", "orvane", "copy.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->filePath(), path);
    EXPECT_EQ(stored->hash(), scanned.hash());
    EXPECT_EQ(stored->fileSize(), scanned.fileSize());
    EXPECT_EQ(stored->fileModificationDate(), scanned.fileModificationDate());
    EXPECT_FALSE(stored->isModified());
    // The archived entry has to carry the new hash too, not only the state the daemon holds.
    EXPECT_TRUE(archiveEntrySatisfies("", "orvane", "copy.bin", [&](const auto& archived) {
        return archived && archived->hash() == scanned.hash();
    }));
}

TEST_F(SyncUploadExchangeTest, MissingBlocksGoInAscendingOrderThenTheHashmapAgain)
{
    // Leaves only block zero with the service, so bytes 16 to 31 and 32 to 47 are missing.
    m_service.putObject(kAnn, "orvane", "first.bin", kThreeBlocks.left(16).toStdString());
    const QString path = newLocalFile("three.bin", kThreeBlocks);
    m_service.clearRequests();

    upload("three.bin", path);

    EXPECT_EQ(
        loggedRequests(),
        std::vector<std::string>({"PUT /v1/u-ann/orvane/three.bin?format=xml&hashmap=",
                                  "POST /v1/u-ann/orvane?update=", "POST /v1/u-ann/orvane?update=",
                                  "PUT /v1/u-ann/orvane/three.bin?format=xml&hashmap="}));
    EXPECT_EQ(postBodies(), std::vector<std::string>({kThreeBlocks.mid(16, 16).toStdString(),
                                                      kThreeBlocks.mid(32, 16).toStdString()}));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "three.bin"), kThreeBlocks.toStdString());
    EXPECT_FALSE(m_daemon->syncIncomplete());
}

TEST_F(SyncUploadExchangeTest, ProgressStartsFromWhatTheServerHoldsAndALateDaemonStops)
{
    struct Case
    {
        const char* label;
        QByteArray content;
        QByteArray heldByServer; // stored beforehand under another name
        // Bytes shown once the first block has gone: the server's share plus that block.
        quint64 currentAfterFirstBlock;
        bool lastBlockOfThePass;     // the late flag then comes too late to stop anything
        const char* shownAtTheReply; // the share held, as the reply's update shows it
    };
    const QByteArray one = threeBlocksTagged("one"), two = threeBlocksTagged("two"),
                     three = threeBlocksTagged("three");
    // The byte counts follow from the missing blocks at 16 bytes each. First case: 48 - 2 x 16 =
    // 16 held, and 32 after one block. Second: the 40 bytes make blocks of 16, 16 and 8, so the
    // count starts at 0 and shows 16. Third: 32 - 16 = 16 held, which is 50%, and the single
    // missing block brings it to 32.
    const Case cases[] = {
        // Two of three blocks missing: 16 held (33%), then 16 sent.
        {"one third held", one, one.left(16), 32, false, "(33%)"},
        // 3 x 16 missing exceed the 40 bytes: the share held is not guessed.
        {"short last block missing", two.left(40), {}, 16, false, nullptr},
        {"last block of the pass", three.left(32), three.left(16), 32, true, "(50%)"},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Each case calls syncLate() and checks syncIncomplete(), so it starts with a daemon that
        // the case before has not marked.
        restartDaemon();
        const QString name = QStringLiteral("late%1.bin").arg(index++);
        if (!test.heldByServer.isEmpty())
            m_service.putObject(kAnn, "orvane", "held-" + name.toStdString(),
                                test.heldByServer.toStdString());
        const QString path = newLocalFile(name, test.content);
        m_service.clearRequests();
        // Delaying the first POST by two seconds leaves time to see the byte count and call
        // syncLate(); otherwise the exchange could be over before the flag is set.
        m_service.addFault(
            {.method = "POST", .count = 1, .delay = std::chrono::milliseconds(2000)});
        const std::size_t before = activities().size();

        startUpload(name, path);
        // The activity must already exist when the starting call returns, as the test takes hold
        // of it right here while the upload is still running.
        ASSERT_EQ(activities().size(), before + 1);
        const auto activity = activities().back();
        ASSERT_TRUE(waitUntil(
            [&] { return activity->currentBytes() == test.currentAfterFirstBlock; }, 5000))
            << activity->currentBytes();
        m_daemon->syncLate();
        ASSERT_TRUE(waitForOperations());
        if (test.shownAtTheReply) {
            EXPECT_TRUE(m_daemon->activityMessagesForTesting().contains(
                QStringLiteral("Sync: Uploading 'orvane/%1' %2").arg(name, test.shownAtTheReply)));
        }

        if (test.lastBlockOfThePass) {
            // No block is left to hold back, so the closing PUT of the hashmap still goes out and
            // the upload completes despite the late flag.
            EXPECT_EQ(count("PUT"), 2u);
            EXPECT_EQ(activity->message(),
                      QStringLiteral("Sync: Uploading 'orvane/%1' (100%)").arg(name));
            EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", name.toStdString()),
                      test.content.toStdString());
            EXPECT_FALSE(m_daemon->syncIncomplete());
        } else {
            // One hashmap and one block were sent; neither the next block nor the closing hashmap
            // follows.
            EXPECT_EQ(count("POST"), 1u);
            EXPECT_EQ(count("PUT"), 1u);
            EXPECT_EQ(activity->message(),
                      QStringLiteral("Sync: Uploading 'orvane/%1' (stopped)").arg(name));
            EXPECT_EQ(activity->currentBytes(), test.currentAfterFirstBlock);

            EXPECT_TRUE(m_daemon->syncIncomplete());
            const auto stored = storedState("", "orvane", name);
            ASSERT_TRUE(stored.has_value());
            // The state is still the empty one from newLocalFile(), so the stopped file is not
            // recorded as uploaded.
            EXPECT_FALSE(stored->exists());
        }
    }
}

TEST_F(SyncUploadExchangeTest, RepliesThatNameMissingBlocksEndlesslyStopAfterTenPasses)
{
    struct Case
    {
        const char* label;
        int faults; // 409 replies forced before the service answers itself
        std::string named;
        std::size_t puts;
        std::size_t posts;
        bool completes;
    };
    const std::string unknown(64, 'f');
    // The eleven PUTs are the first hashmap plus one after each of ten passes. A real block is
    // sent once per pass, hence 10 POSTs; an unknown hash sends nothing but still uses up a pass.
    // In the last case the PUTs are the forced 409, the service's own 409 and the accepted one,
    // with 3 POSTs in between.
    const Case cases[] = {
        {"a real block, every time", -1, "block 1", 11, 10, false},
        {"no block of the file, every time", -1, unknown, 11, 0, false},
        // A pass without blocks, then the service's own exchange (all three missing).
        {"no block of the file, once", 1, unknown, 3, 3, true},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        restartDaemon();
        const QString name = QStringLiteral("endless%1.bin").arg(index++);
        const QByteArray content = threeBlocksTagged(name);
        const QString path = newLocalFile(name, content);
        m_service.clearRequests();
        // A fault with count -1 outlives its case and would go on answering the PUTs of the next
        // one.
        m_service.clearFaults();
        // "block 1" is only a marker: the content depends on the case's file name, so the hash of
        // its second block can be worked out only here.
        const std::string named =
            test.named == "block 1" ? hashOfBlock(content.mid(16, 16)) : test.named;
        m_service.addFault({.method = "PUT",
                            .count = test.faults,
                            .status = 409,
                            .body = missingReply(named),
                            .contentType = "application/xml"});
        const std::size_t before = activities().size();

        upload(name, path);

        EXPECT_EQ(count("PUT"), test.puts);
        EXPECT_EQ(count("POST"), test.posts);
        ASSERT_EQ(activities().size(), before + 1);
        EXPECT_EQ(activities().back()->message(),
                  QStringLiteral("Sync: Uploading 'orvane/%1' %2")
                      .arg(name, test.completes ? "(100%)" : "(stopped)"));
        EXPECT_EQ(m_daemon->syncIncomplete(), !test.completes);
    }
    m_service.clearFaults();
}

TEST_F(SyncUploadExchangeTest, AnUnexpectedStatusIsSentAgainAsACopy)
{
    struct Case
    {
        const char* label;
        std::string method;
        std::size_t puts;
        std::size_t posts;
    };
    // Blocks 1 and 2 are missing; one reply is 200 instead of 202 or 409.
    const Case cases[] = {
        {"block answered 200", "POST", 2, 3},
        {"hashmap answered 200", "PUT", 3, 2},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        restartDaemon();
        const QString name = QStringLiteral("odd%1.bin").arg(index++);
        const QByteArray content = threeBlocksTagged(name);
        // With the first block held, an undisturbed exchange would take 2 PUTs and 2 POSTs. The
        // odd reply adds one request of its own kind: 3 POSTs when a block is answered 200, 3 PUTs
        // when the hashmap is.
        m_service.putObject(kAnn, "orvane", "held-" + name.toStdString(),
                            content.left(16).toStdString());
        const QString path = newLocalFile(name, content);
        m_service.clearRequests();
        m_service.addFault({.method = test.method, .count = 1, .status = 200});

        upload(name, path);

        EXPECT_EQ(count("PUT"), test.puts);
        EXPECT_EQ(count("POST"), test.posts);
        EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", name.toStdString()), content.toStdString());
        EXPECT_FALSE(m_daemon->syncIncomplete());
    }
}

TEST_F(SyncUploadExchangeTest, AnEditDuringTheUploadStaysAChangeForTheNextCycle)
{
    const QString path = newLocalFile("edited.bin", kThreeBlocks);
    const OrvaneLocalObjectState scanned = scannedState(path);
    // The hashmap stays with the server for a while; the user appends a block meanwhile.
    m_service.addFault({.method = "PUT", .count = 1, .delay = std::chrono::milliseconds(500)});
    // Only starts the upload, so the append below happens while the delayed PUT is still pending.
    startUpload("edited.bin", path, scanned);
    {
        // The inner scope destroys the QFile, which flushes and closes it, so the appended bytes
        // are on disk before the test waits.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("a fourth block..");
    }
    ASSERT_TRUE(waitForOperations());

    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "edited.bin"), kThreeBlocks.toStdString());
    const auto stored = storedState("", "orvane", "edited.bin");
    ASSERT_TRUE(stored.has_value());
    // What was sent, as it was when hashed: the next scan hashes the file again.
    EXPECT_EQ(stored->hash(), scanned.hash());
    // The file is 64 bytes long by now; the stored size stays at the 48 that were hashed and sent.
    EXPECT_EQ(stored->fileSize(), 48u);
    EXPECT_TRUE(stored->isModified());
}

TEST_F(SyncUploadExchangeTest, TheScansHashesAreReusedWhileTheFileMatchesThem)
{
    const QString path = newLocalFile("same.bin", kThreeBlocks);
    upload("same.bin", path);
    // The state passed in was scanned just before the upload and matches the file, so its hashes
    // serve and nothing is hashed a second time.
    EXPECT_EQ(m_daemon->uploadHashCountForTesting(), 0u);

    // Changed after the scan: hashed again, and what is on disk now is sent.
    const QString changed = newLocalFile("changed.bin", kThreeBlocks);
    const OrvaneLocalObjectState scanned = scannedState(changed);
    const QByteArray now = "another content, two blocks";
    // Overwrites the file after the scan. The new content has 27 bytes instead of 48, so the size
    // alone tells the two apart, even if the modification times were equal.
    writeLocalFile("", "orvane", "changed.bin", now);
    upload("changed.bin", changed, scanned);
    // The counter runs over both uploads, so the single hashing belongs to the changed file.
    EXPECT_EQ(m_daemon->uploadHashCountForTesting(), 1u);
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "changed.bin"), now.toStdString());
    const auto stored = storedState("", "orvane", "changed.bin");
    ASSERT_TRUE(stored.has_value());
    // The stored hash has to be that of the new content, not the one from the outdated scan that
    // was handed in.
    EXPECT_EQ(stored->hash(), scannedState(changed).hash());
    EXPECT_FALSE(stored->isModified());
}
