/*
 * These tests run whole sync cycles against the test service and check what reaches it when files
 * in the local folder change. Each starts with one cycle before any file exists, then writes a
 * file and syncs again, judging the result by the bytes stored on the server and the daemon's hash
 * counters.
 */
#include <chrono>

#include <QFile>

#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

// Three pieces of 16 bytes, 48 in all.
const QByteArray kThreeBlocks = "cycle block 0...cycle block 1...cycle block 2...";

} // namespace

// Local changes as whole cycles send them: scanned, reconciled, uploaded.
class SyncLocalChangesCycleTest : public SyncDaemonFixture
{
};

TEST_F(SyncLocalChangesCycleTest, ANewFileIsHashedOnceAndUploaded)
{
    const auto daemon = makeDaemon();
    ASSERT_TRUE(runCycle(daemon));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/new.bin"), kThreeBlocks));

    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "new.bin"), kThreeBlocks.toStdString());
    EXPECT_EQ(daemon->scanHashCountForTesting(), 1u);
    // The scan's hash was enough: the upload did not have to read the file a second time to hash
    // it.
    EXPECT_EQ(daemon->uploadHashCountForTesting(), 0u);

    // In agreement now: the next cycle neither hashes nor sends the file.
    m_service.clearRequests();
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(daemon->scanHashCountForTesting(), 1u);
    EXPECT_EQ(requests("PUT", "*"), 0u);
    EXPECT_FALSE(daemon->syncIncomplete());
}

TEST_F(SyncLocalChangesCycleTest, AnEditMadeWhileTheFileIsUploadedIsSentNextCycle)
{
    const auto daemon = makeDaemon();
    ASSERT_TRUE(runCycle(daemon));
    const QString path = local("orvane/edited.bin");
    ASSERT_TRUE(SyncScratch::writeFile(path, kThreeBlocks));
    // The delay holds the single PUT open long enough for the append below to fall inside the
    // upload.
    m_service.addFault({.method = "PUT", .count = 1, .delay = std::chrono::milliseconds(800)});

    daemon->sync();
    // The 0% message shows that the scan is over and the upload has begun. Appending earlier could
    // let the scan see all 64 bytes.
    ASSERT_TRUE(waitUntil([&] {
        return daemon->activityMessagesForTesting().contains(
            QStringLiteral("Sync: Uploading 'orvane/edited.bin' (0%)"));
    }));
    {
        // Leaving this block closes the file, so the appended bytes are on disk before the cycle
        // ends.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("a fourth block..");
    }
    ASSERT_TRUE(waitIdle(daemon));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "edited.bin"), kThreeBlocks.toStdString());

    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "edited.bin"),
              (kThreeBlocks + "a fourth block..").toStdString());
}
