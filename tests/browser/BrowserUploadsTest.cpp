/*
 * Uploads files and folders and makes new folders through the browser's controller, and checks the
 * exchange with the test service request by request. A file starts with a PUT of its hashmap; a
 * 409 tells which blocks the service lacks, these follow one at a time as POSTs to the container,
 * and the hashmap is then PUT again. The tests hand the controller nodes they build themselves and
 * read the result from the request log, the stored objects, the recorded activities and the
 * prompt. Faults that delay or change an answer are added before the request they are meant for.
 */
#include <algorithm>

#include <QDir>
#include <QFile>

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "services/HashMapHash.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserUploadKeys.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

// 4194304 bytes, the block size the service reports for its containers. The byte counts expected
// further down are multiples of it.
constexpr quint64 kBlock = 4ULL * 1024 * 1024;

// Ann's browser started on "orvane", with a record of every activity a transfer starts.
class BrowserUploadsTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        // The base part comes first because the containers are put into the service it prepares.
        // Recording starts here, ahead of any upload, as the waits count activities from the first
        // one on.
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        recordActivities();
    }

    // A container record of Ann's; known block parameters when blockSize is given.
    static QelOrvaneContainerPtr record(const QString& name, quint64 blockSize = 0)
    {
        const auto container = std::make_shared<QelOrvaneContainer>();
        container->setName(name);
        // Size and hash are set together or not at all. A record left without them makes the first
        // upload ask the service for both.
        if (blockSize != 0) {
            container->setBlockSize(blockSize);
            container->setBlockHash(QStringLiteral("sha256"));
        }
        return container;
    }
    // The account pointer is empty: the node stands in no tree, and the upload has to work from
    // the container alone.
    std::shared_ptr<OrvaneContainerNode> containerNode(const QelOrvaneContainerPtr& container)
    {
        return std::make_shared<OrvaneContainerNode>(std::weak_ptr<OrvaneAccount>(),
                                                     m_window->orvane(), container);
    }
    std::shared_ptr<OrvaneSubdirNode> subdirNode(const QelOrvaneContainerPtr& container,
                                                 const QString& name)
    {
        // Built from a name, so the node stands for a prefix of object names and not for a stored
        // directory object. NewFolderIgnoresSingleItemsAndOtherNodes builds the other kind.
        return std::make_shared<OrvaneSubdirNode>(std::weak_ptr<OrvaneAccount>(),
                                                  m_window->orvane(), container,
                                                  QelOrvaneObject::subdirWithName(name));
    }

    QString writeFile(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = scratch(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed when it goes out of scope, so the bytes can be read from
        // disk once the caller has the path.
        file.write(bytes);
        return path;
    }

    // Blocks of distinct content: block i is filled with the byte 'A' + i.
    static QByteArray blocks(int first, int count)
    {
        // Different bytes give each block a hash of its own, which lets the service lack some and
        // hold others. blocks(3, 10) runs from 'D' to 'M'.
        QByteArray bytes;
        for (int i = first; i < first + count; ++i)
            bytes.append(QByteArray(qsizetype(kBlock), char('A' + i)));
        return bytes;
    }

    // Waits until the objects are stored and n activities end with suffix. A file's message
    // may read " (100%)" once its last block is sent, before the hashmap goes again.
    bool waitForUploads(const std::vector<std::string>& names, std::size_t n,
                        int timeoutMs = 60000)
    {
        // The objects are awaited first and the messages afterwards with five seconds of their
        // own, so the whole wait can exceed timeoutMs. There may be more activities than names, as
        // when one file is sent twice to the same place.
        return waitUntil(
                   [&] {
                       for (const std::string& name : names)
                           if (!stored(name)) return false;
                       return true;
                   },
                   timeoutMs) &&
               waitForEndings(n, " (100%)", 5000);
    }

    std::optional<std::string> stored(const std::string& name) const
    {
        // No value means that there is no such object, while an empty object gives an empty
        // string; the test of the empty file relies on the difference.
        return m_service.objectBytes(kAnn, "orvane", name);
    }

    // The writes of the log, in order, as method and path.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        // The query is cut off at the '?'. Without one, find() returns npos and substr() keeps the
        // whole target.
        for (const auto& request : m_service.requests())
            if (request.method == "PUT" || request.method == "POST")
                out.push_back(request.method + " " +
                              request.target.substr(0, request.target.find('?')));
        return out;
    }
};

TEST_F(BrowserUploadsTest, OnlyContainersAndPseudoDirectoriesTakeUploads)
{
    OrvaneBrowserController& window = started();
    const QString file = writeFile("one.txt", "one");
    const auto known = record("orvane", kBlock);
    const auto object = QelOrvaneObject::object();
    object->setName(QStringLiteral("one.txt"));
    struct Case
    {
        const char* name;
        OrvaneNodePtr node;
        bool accepted;
    };
    const Case cases[] = {
        {"container", containerNode(known), true},
        {"pseudo-directory", subdirNode(known, "a/b"), true},
        {"object", std::make_shared<OrvaneObjectNode>(std::weak_ptr<OrvaneAccount>(),
                                                      window.orvane(), known, object),
         false},
        {"account", std::make_shared<OrvaneAccountNode>(std::weak_ptr<OrvaneAccount>(),
                                                        window.orvane()),
         false},
        {"sharing accounts", std::make_shared<OrvaneSharingAccountsNode>(
                                 std::weak_ptr<OrvaneAccount>(), window.orvane()),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result says whether the node takes uploads. The two that do lead to one.txt and
        // a/b/one.txt, which are awaited below.
        EXPECT_EQ(window.uploadFiles({file}, c.node), c.accepted);
    }
    ASSERT_TRUE(waitForUploads({"one.txt", "a/b/one.txt"}, 2));
    // Known parameters: no container HEAD at all.
    EXPECT_EQ(requestCount("HEAD", "/v1/u-ann/orvane"), 0u);
    EXPECT_EQ(stored("one.txt"), "one");
    EXPECT_EQ(stored("a/b/one.txt"), "one");
}

TEST_F(BrowserUploadsTest, BlockParametersAreFetchedOncePerContainerRecord)
{
    OrvaneBrowserController& window = started();
    const QString file = writeFile("one.txt", "one");
    const auto unknown = record("orvane");
    ASSERT_TRUE(window.uploadFiles({file}, containerNode(unknown)));
    // No wait is needed: the parameters are fetched before uploadFiles returns, and they are kept
    // in the record itself.
    EXPECT_EQ(requestCount("HEAD", "/v1/u-ann/orvane"), 1u);
    EXPECT_EQ(unknown->blockSize(), kBlock);
    EXPECT_EQ(unknown->blockHash(), QStringLiteral("sha256"));
    ASSERT_TRUE(window.uploadFiles({file}, containerNode(unknown)));
    // A different node on the same record finds the parameters there, so the count of HEAD
    // requests stays at one.
    ASSERT_TRUE(window.uploadFiles({file}, subdirNode(unknown, "docs")));
    EXPECT_EQ(requestCount("HEAD", "/v1/u-ann/orvane"), 1u);
    ASSERT_TRUE(waitForUploads({"one.txt", "docs/one.txt"}, 3));
}

TEST_F(BrowserUploadsTest, FailedBlockParameterFetchQueuesNothing)
{
    OrvaneBrowserController& window = started();
    const QString file = writeFile("one.txt", "one");
    const auto unknown = record("orvane");
    m_service.addFault({.method = "HEAD", .path = "/v1/u-ann/orvane", .status = 500});
    EXPECT_FALSE(window.uploadFiles({file}, containerNode(unknown)));
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    EXPECT_EQ(alertTitles().front(), QStringLiteral("Unexpected Response Status"));
    // The record must stay without parameters, so that a failed fetch is not taken for a known
    // block size.
    EXPECT_EQ(unknown->blockSize(), 0u);
    // Gives an upload queued by mistake time to show itself before its absence is checked.
    processEventsFor(200);
    EXPECT_TRUE(activities().empty());
    EXPECT_EQ(requestCount("PUT", "*one.txt"), 0u);
    EXPECT_FALSE(window.operationsPending());
}

TEST_F(BrowserUploadsTest, ObjectNamesJoinThePrefixInComposedForm)
{
    OrvaneBrowserController& window = started();
    const auto known = record("orvane", kBlock);
    const QString photo = writeFile("photo.jpg", "JPEG");
    // The local name spells the accented letter as e followed by a combining accent, while the
    // object is looked up below under the single composed character. As strings the two differ, so
    // without composing, the lookup would find nothing.
    const QString decomposed = writeFile(QStringLiteral("cafe\u0301.txt"), "accent");
    // The prefix has no slash at its end; one has to be put between it and the file name to give
    // a/b/photo.jpg.
    ASSERT_TRUE(window.uploadFiles({photo}, subdirNode(known, "a/b")));
    ASSERT_TRUE(window.uploadFiles({photo, decomposed}, containerNode(known)));
    ASSERT_TRUE(waitForUploads({"a/b/photo.jpg", "photo.jpg",
                                QStringLiteral("caf\u00e9.txt").toStdString()},
                               3));
    EXPECT_EQ(stored("a/b/photo.jpg"), "JPEG");
    EXPECT_EQ(stored("photo.jpg"), "JPEG");
    EXPECT_EQ(stored(QStringLiteral("caf\u00e9.txt").toStdString()), "accent");
    const auto object = m_service.object(kAnn, "orvane", "photo.jpg");
    ASSERT_TRUE(object);
    // The content is just the text "JPEG", so the type has to come from the file's name.
    EXPECT_EQ(object->contentType, "image/jpeg");
}

TEST_F(BrowserUploadsTest, FilesDroppedTogetherAreIndependentAndRefreshTheWindow)
{
    OrvaneBrowserController& window = started();
    const auto known = record("orvane", kBlock);
    const QStringList files = {writeFile("1.txt", "one"), writeFile("2.txt", "two"),
                               writeFile("3.txt", "three")};
    // Taken before the upload, as the window may have refreshed already while starting.
    const quint64 refreshesBefore = window.refreshCount();
    ASSERT_TRUE(window.uploadFiles(files, containerNode(known)));
    ASSERT_TRUE(waitForUploads({"1.txt", "2.txt", "3.txt"}, 3));
    for (const QString& message : firstMessages())
        EXPECT_TRUE(message.endsWith(" (0%)")) << message.toStdString();
    // Each a hashmap, its one lacking block, the hashmap again. The service may log the last
    // request a moment after its reply reached the client.
    EXPECT_TRUE(waitUntil([&] { return requestCount("PUT", "/v1/u-ann/orvane/?.txt") == 6u; }, 5000))
        << requestCount("PUT", "/v1/u-ann/orvane/?.txt");
    EXPECT_EQ(requestCount("POST", "/v1/u-ann/orvane"), 3u);
    EXPECT_EQ(stored("3.txt"), "three");
    // At least one refresh is expected for each of the three files. Others may come in between, so
    // the count is not compared exactly.
    EXPECT_TRUE(waitUntil([&] { return window.refreshCount() >= refreshesBefore + 3; }, 5000));
    for (const auto& activity : activities())
        EXPECT_EQ(activity->currentBytes(), activity->totalBytes());
}

TEST_F(BrowserUploadsTest, FolderIsOneChainDirectoriesFirst)
{
    OrvaneBrowserController& window = started();
    const auto known = record("orvane", kBlock);
    writeFile("up/a.txt", "a");
    writeFile("up/b.txt", "b");
    writeFile("up/sub1/c.txt", "c");
    writeFile("up/sub1/d.txt", "d");
    writeFile("up/sub2/e.txt", "e");
    // The answer has to be there before uploadFiles is called, since the question is asked inside
    // that call, as the check right after it shows.
    m_prompt->prompt().addAnswers({0});
    // The first directory object answers late: nothing of the chain may pass it.
    m_service.addFault({.method = "PUT", .path = "/v1/u-ann/orvane/up", .delay = std::chrono::milliseconds(400)});
    ASSERT_TRUE(window.uploadFiles({scratch("up")}, containerNode(known)));
    ASSERT_EQ(m_prompt->prompt().questions().size(), 1u);
    EXPECT_EQ(m_prompt->prompt().questions().front().title, QStringLiteral("Upload directory"));
    EXPECT_EQ(m_prompt->prompt().questions().front().text,
              QStringLiteral("'%1' is a directory, do you want to upload it and its contents?")
                  .arg(scratch("up")));
    // Three directories and five files make eight activities.
    ASSERT_TRUE(waitUntil([&] { return activities().size() == 8; }, 30000));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const char* name : {"up/a.txt", "up/b.txt", "up/sub1/c.txt", "up/sub1/d.txt",
                                     "up/sub2/e.txt"})
                if (!stored(name)) return false;
            return true;
        },
        30000));
    // Directories come first, parents before children, and then the files folder by folder. This
    // way a file's directory object is in place before the file is sent.
    const std::vector<std::string> expected = {
        "PUT /v1/u-ann/orvane/up",          "PUT /v1/u-ann/orvane/up/sub1",
        "PUT /v1/u-ann/orvane/up/sub2",     "PUT /v1/u-ann/orvane/up/a.txt",
        "PUT /v1/u-ann/orvane/up/b.txt",
        "PUT /v1/u-ann/orvane/up/sub1/c.txt",
        "PUT /v1/u-ann/orvane/up/sub1/d.txt",
        "PUT /v1/u-ann/orvane/up/sub2/e.txt",
    };
    // Reads the log anew on each call, so that the wait below sees it grow. The 13 requests
    // awaited are three directories sent once and five files whose hashmap goes twice.
    const auto puts = [&] {
        std::vector<std::string> found;
        for (const std::string& write : writes())
            if (write.starts_with("PUT /v1/u-ann/orvane/up")) found.push_back(write);
        return found;
    };
    // Each file's hashmap goes again after its block.
    ASSERT_TRUE(waitUntil([&] { return puts().size() == 13u; }, 10000)) << puts().size();
    // The chain's own requests in order. A re-sent hashmap is not part of the chain and
    // may come before the chain's last requests, so each path counts at its first write.
    std::vector<std::string> firstWrites;
    // Keeps a path where it first appears and drops its repeats. The two writes of up/a.txt, for
    // instance, leave one entry at the place of the earlier one, which brings the 13 writes down
    // to the eight expected.
    for (const std::string& write : puts())
        if (std::find(firstWrites.begin(), firstWrites.end(), write) == firstWrites.end())
            firstWrites.push_back(write);
    EXPECT_EQ(firstWrites, expected);
    EXPECT_EQ(firstMessages().front(), QStringLiteral("Creating directory 'up'"));
    const auto folder = m_service.object(kAnn, "orvane", "up/sub2");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->contentType, "application/directory");
    EXPECT_EQ(stored("up/sub2/e.txt"), "e");
}

// Ten blocks of which the service holds the first seven (through another object).
class BrowserUploadExchangeTest : public BrowserUploadsTest
{
protected:
    void SetUp() override
    {
        // The container has to exist before the seed object is put into it.
        BrowserUploadsTest::SetUp();
        // The seed holds blocks 'A' to 'G'. The file runs from 'A' to 'J', so the service lacks
        // the blocks with index 7, 8 and 9.
        m_service.putObject(kAnn, "orvane", "seed", blocks(0, 7).toStdString());
        m_bytes = blocks(0, 10);
        m_path = writeFile("big.bin", m_bytes);
    }
    // Blocks are posted to the container and hashmaps are put at the object, so the path tells
    // them apart. Requests that a fault answered are counted as well.
    std::size_t blockPosts() const { return requestCount("POST", "/v1/u-ann/orvane"); }
    std::size_t hashmapPuts() const { return requestCount("PUT", "/v1/u-ann/orvane/big.bin"); }

    QByteArray m_bytes;
    QString m_path;
};

TEST_F(BrowserUploadExchangeTest, OnlyTheLackingBlocksAreSentOneAtATime)
{
    OrvaneBrowserController& window = started();
    ASSERT_TRUE(window.uploadFiles({m_path}, containerNode(record("orvane", kBlock))));
    ASSERT_TRUE(waitForUploads({"big.bin"}, 1));
    // One POST for each lacking block, between a first hashmap that finds them missing and a
    // second that completes the object.
    EXPECT_EQ(blockPosts(), 3u);
    EXPECT_EQ(hashmapPuts(), 2u);
    // Compared inside EXPECT_TRUE so that a failure does not print forty megabytes.
    EXPECT_TRUE(stored("big.bin") == m_bytes.toStdString());
    // Ten blocks of 4194304 bytes. The seven that the service already held count as done without
    // being sent.
    EXPECT_EQ(activities().front()->currentBytes(), 41943040u);
    EXPECT_EQ(activities().front()->totalBytes(), 41943040u);
    EXPECT_EQ(messageOf(activities().front()), QStringLiteral("Uploading 'big.bin' (100%)"));
}

TEST_F(BrowserUploadExchangeTest, RetriedHashmapStillYieldsItsMissingBlocks)
{
    OrvaneBrowserController& window = started();
    m_service.addFault({.method = "PUT", .path = "/v1/u-ann/orvane/big.bin", .status = 503});
    ASSERT_TRUE(window.uploadFiles({m_path}, containerNode(record("orvane", kBlock))));
    ASSERT_TRUE(waitForUploads({"big.bin"}, 1));
    EXPECT_EQ(blockPosts(), 3u);
    // The first hashmap gets the 503, its retry gets the 409 that names the missing blocks, and
    // the third completes the object. Losing the upload's state on the retry would leave no blocks
    // to send.
    EXPECT_EQ(hashmapPuts(), 3u);
    EXPECT_TRUE(stored("big.bin") == m_bytes.toStdString());
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(BrowserUploadExchangeTest, BlocksThatNeverArriveEndInUploadTimeout)
{
    OrvaneBrowserController& window = started();
    // Accepted but never stored: every hashmap answers 409 again.
    m_service.addFault({.method = "POST", .path = "/v1/u-ann/orvane", .count = -1, .status = 202});
    ASSERT_TRUE(window.uploadFiles({m_path}, containerNode(record("orvane", kBlock))));
    ASSERT_TRUE(waitForEndings(1, " (failed)", 120000));
    // The first hashmap is followed by ten rounds of three blocks and one more hashmap each, which
    // makes 11 PUTs and 30 POSTs. The eleventh 409 ends the upload and no further blocks are sent.
    EXPECT_EQ(hashmapPuts(), 11u);
    EXPECT_EQ(blockPosts(), 30u);
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    ASSERT_EQ(m_prompt->prompt().alerts().size(), 1u);
    EXPECT_EQ(m_prompt->prompt().alerts().front().title, QStringLiteral("Upload Timeout"));
    EXPECT_EQ(m_prompt->prompt().alerts().front().text,
              QStringLiteral("Upload iteration limit reached for object with path 'big.bin'"));
    EXPECT_FALSE(m_service.object(kAnn, "orvane", "big.bin"));
}

TEST_F(BrowserUploadExchangeTest, BlockRefusedEveryTimeFailsAfterTheRetries)
{
    OrvaneBrowserController& window = started();
    m_service.addFault({.method = "POST", .path = "/v1/u-ann/orvane", .count = -1, .status = 500});
    ASSERT_TRUE(window.uploadFiles({m_path}, containerNode(record("orvane", kBlock))));
    ASSERT_TRUE(waitForEndings(1, " (failed)", 120000));
    // One attempt and ten retries, all for the first lacking block. The other two are not tried,
    // because a block is sent only after the one before it was accepted.
    EXPECT_EQ(blockPosts(), 11u);
    // The hashmap goes again only when the blocks have arrived, so here it stays at the first one.
    EXPECT_EQ(hashmapPuts(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    EXPECT_EQ(alertTitles(), std::vector<QString>{QStringLiteral("Unexpected Response Status")});
}

TEST_F(BrowserUploadExchangeTest, FileChangedAfterHashingIsNotUploaded)
{
    OrvaneBrowserController& window = started();
    // Holds the reply back long enough for the file to be rewritten between hashing and the first
    // block.
    m_service.addFault({.method = "PUT",
                        .path = "/v1/u-ann/orvane/big.bin",
                        .delay = std::chrono::milliseconds(1500)});
    ASSERT_TRUE(window.uploadFiles({m_path}, containerNode(record("orvane", kBlock))));
    // The activity starts once the file is hashed; the hashmap's reply is still to come.
    ASSERT_TRUE(waitUntil([&] { return activities().size() == 1; }, 20000));
    // With the size unchanged, a comparison of sizes alone would miss the change. The blocks at
    // index 7 to 9 are now 'K' to 'M' and no longer match the hashes already sent.
    writeFile("big.bin", blocks(3, 10)); // same size, other bytes
    ASSERT_TRUE(waitForEndings(1, " (failed)", 30000));
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    ASSERT_EQ(m_prompt->prompt().alerts().size(), 1u);
    EXPECT_EQ(m_prompt->prompt().alerts().front().title, QStringLiteral("Upload Error"));
    EXPECT_EQ(m_prompt->prompt().alerts().front().text,
              QStringLiteral("'%1' changed while it was being uploaded; it was not uploaded")
                  .arg(m_path));
    // The check has to come before the first block is sent, or bytes that fit no hash of the
    // object would be stored.
    EXPECT_EQ(blockPosts(), 0u);
    EXPECT_EQ(hashmapPuts(), 1u);
    // The 409 counted the three lacking blocks out before the check stopped the upload.
    EXPECT_EQ(activities().front()->currentBytes(), 29360128u);
    // The total keeps the full size; taking three blocks of 4194304 off 41943040 gives the
    // 29360128 above.
    EXPECT_EQ(activities().front()->totalBytes(), 41943040u);
}

TEST_F(BrowserUploadExchangeTest, ResetMidExchangeStopsIt)
{
    OrvaneBrowserController& window = started();
    m_service.addFault({.method = "POST",
                        .path = "/v1/u-ann/orvane",
                        .delay = std::chrono::milliseconds(1500)});
    ASSERT_TRUE(window.uploadFiles({m_path}, containerNode(record("orvane", kBlock))));
    ASSERT_TRUE(waitUntil([&] { return hashmapPuts() == 1; }, 20000));
    processEventsFor(300); // the first block is on its way, its reply held back
    window.resetBrowser();
    ASSERT_TRUE(waitForEndings(1, " (stopped)", 10000));
    // Longer than the delay of 1500 ms, so the held reply falls due within this time and must not
    // start another block or hashmap.
    processEventsFor(2500);
    // Whether the first block had reached the log when the reset came depends on timing, so none
    // or one is accepted.
    EXPECT_LE(blockPosts(), 1u);
    EXPECT_EQ(hashmapPuts(), 1u);
    EXPECT_FALSE(m_service.object(kAnn, "orvane", "big.bin"));
    // The stop was asked for, so it must not be reported as an error.
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(BrowserUploadsTest, AHashmapThatCannotBeSentAgainSaysSo)
{
    namespace Keys = OrvaneBrowserRequestKeys;
    namespace UploadKeys = OrvaneBrowserUploadKeys;
    OrvaneBrowserController& window = started();
    // Five bytes, well below the block size of 1024 used here, so the file is a single block with
    // index 0.
    const QString path = writeFile("f.bin", "block");
    // The last lacking block has just arrived (202); the object's name cannot travel in a
    // hashmap again.
    const auto block = OrvaneUtilities::updateContainerDataRequestWithOrvane(
        *window.orvane(), "orvane", 1024, LocalFile(path), 0, std::nullopt);
    // The request is sent outside the window's queues and finished before the handler sees it,
    // which gives the handler a real 202 to work on.
    ASSERT_TRUE(block);
    OrvaneUtilities::startAndWaitForRequest(block);
    ASSERT_EQ(block->responseStatusCode(), 202);
    // The total of 5 is the length of the file's content.
    const auto activity = window.activityFacility()->startActivityWithType(
        OrvaneActivityUpload, QStringLiteral("u (0%)"), 5, 0);
    // The state of an upload travels from request to request in this map. It is filled by hand
    // with what the controller would have stored by the time the last block is sent.
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(UploadKeys::kOrvane, window.orvane());
    userInfo->set(UploadKeys::kContainerName, QStringLiteral("orvane"));
    // The escape ends at the n because that is not a hexadecimal digit. A letter from a to f in
    // its place would be read as part of the character.
    userInfo->set(UploadKeys::kObjectName, QStringLiteral("bad\x01name"));
    userInfo->set(Keys::kFilePath, path);
    userInfo->set(UploadKeys::kBlockSize, quint64(1024));
    userInfo->set(UploadKeys::kBlockHash, QStringLiteral("sha256"));
    userInfo->set(UploadKeys::kHashes, QStringList{QStringLiteral("00")});
    // The set holds index 0 alone and the position points at it, so no block is left and the next
    // step is the hashmap.
    userInfo->set(UploadKeys::kMissingBlocks, OrvaneUtilities::BlockIndexSet{0});
    userInfo->set(UploadKeys::kMissingBlockIndex, quint64(0));
    // The queue is held weakly, so the request does not keep it alive.
    userInfo->set(Keys::kNetworkQueue, std::weak_ptr<HttpRequestQueue>(window.networkQueue(
                                           OrvaneBrowserController::QueueKind::Upload)));
    userInfo->set(Keys::kActivity, activity);
    userInfo->set(Keys::kFailedActivityMessage, QStringLiteral("u (failed)"));
    block->setUserInfo(userInfo);

    // Called directly in place of a queue reporting the request as finished, so the user info has
    // to be complete by now.
    OrvaneBrowserController::uploadMissingBlockFinished(window.road(), block);
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }, 5000));
    ASSERT_EQ(m_prompt->prompt().alerts().size(), 1u);
    EXPECT_EQ(m_prompt->prompt().alerts().front().title, QStringLiteral("Upload Error"));
    EXPECT_EQ(m_prompt->prompt().alerts().front().text,
              QStringLiteral("The hashmap of 'bad\x01name' could not be sent again; it was "
                             "not uploaded"));
    // The activity has to be ended too, or it would go on looking like an upload in progress.
    EXPECT_TRUE(
        waitUntil([&] { return messageOf(activity) == QStringLiteral("u (failed)"); }, 5000));
    // The hashmap must fail before it is sent, so not even a refused PUT may appear in the log.
    EXPECT_EQ(requestCount("PUT", "*"), 0u);
}

// An empty file has a total of zero bytes, so its percentage cannot come from a division. It still
// has to start at 0% and end at 100% like other files.
TEST_F(BrowserUploadsTest, EmptyFileShowsAHundredPercent)
{
    OrvaneBrowserController& window = started();
    const QString empty = writeFile("empty.txt", QByteArray());
    ASSERT_TRUE(window.uploadFiles({empty}, containerNode(record("orvane", kBlock))));
    ASSERT_TRUE(waitForUploads({"empty.txt"}, 1));
    EXPECT_EQ(firstMessages().front(), QStringLiteral("Uploading 'empty.txt' (0%)"));
    EXPECT_EQ(stored("empty.txt"), "");
}

TEST_F(BrowserUploadsTest, DropOnASharersFolderGoesToTheirAccount)
{
    m_service.putContainer(kBob, "orvane");
    // The entry gives Ann the right to write into Bob's folder.
    m_service.putDirectory(kBob, "orvane", "shared-drafts", "write=u-ann");
    OrvaneBrowserController& window = started();
    // The block parameters are left unset, so the upload has to fetch them, and that HEAD must go
    // to Bob's container as well.
    const auto bobs = record("orvane");
    const auto folder = subdirNode(bobs, "shared-drafts");
    // The container record names no owner; this is what directs the requests to Bob's account.
    folder->setSharingAccount(QString::fromLatin1(kBob));
    const QString file = writeFile("note.txt", "for bob");
    ASSERT_TRUE(window.uploadFiles({file}, folder));
    // waitForUploads looks at Ann's objects only, so the object and the ending are awaited
    // separately here.
    ASSERT_TRUE(waitUntil([&] { return m_service.objectBytes(kBob, "orvane", "shared-drafts/note.txt")
                                           .has_value(); },
                          20000));
    ASSERT_TRUE(waitForEndings(1, " (100%)", 30000));
    EXPECT_EQ(m_service.objectBytes(kBob, "orvane", "shared-drafts/note.txt"), "for bob");
    EXPECT_EQ(requestCount("HEAD", "/v1/u-bob/orvane"), 1u);
    EXPECT_EQ(requestCount("POST", "/v1/u-bob/orvane"), 1u);
    // The container in Ann's account has the same name, so a request sent to the wrong account
    // would go through there unnoticed but for these counts.
    EXPECT_EQ(requestCount("HEAD", "/v1/u-ann/orvane*"), 0u);
    EXPECT_EQ(requestCount("PUT", "/v1/u-ann/*"), 0u);
    EXPECT_EQ(requestCount("POST", "/v1/u-ann/*"), 0u);
}

// New Folder, read back from the service.
TEST_F(BrowserUploadsTest, NewFolderTakesTheFirstFreeName)
{
    OrvaneBrowserController& window = started();
    // What has to exist beforehand, the node the command is given, and the path expected. Seed and
    // target are functions so that each runs when its case comes up.
    struct Case
    {
        const char* name;
        std::function<void()> seed;
        std::function<OrvaneNodePtr()> target;
        std::string expected;
    };
    const auto orvane = record("orvane");
    // The order matters, as the folders made by earlier cases stay in the service. The first case
    // takes "untitled folder", the second adds an object below "untitled folder 2", and so 3 is
    // the first free number; a name with nothing but objects below it counts as taken. The last
    // two do the same inside docs, given once with a slash at the end and once without.
    const Case cases[] = {
        {"empty container", [] {}, [&] { return containerNode(orvane); }, "untitled folder"},
        {"both variants taken",
         [&] {
             m_service.putObject(kAnn, "orvane", "untitled folder 2/x", "x");
         },
         [&] { return containerNode(orvane); }, "untitled folder 3"},
        {"pseudo-directory", [&] { m_service.putObject(kAnn, "orvane", "docs/a", "a"); },
         [&] { return subdirNode(orvane, "docs/"); }, "docs/untitled folder"},
        {"pseudo-directory holding one", [] {}, [&] { return subdirNode(orvane, "docs"); },
         "docs/untitled folder 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.seed();
        // Without this the wait and the first message below would find the folder of the case
        // before.
        clearActivities();
        const quint64 refreshes = window.refreshCount();
        window.menuNewFolder(c.target());
        ASSERT_TRUE(waitForEndings(1, " (finished)", 30000));
        const auto object = m_service.object(kAnn, "orvane", c.expected);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->contentType, "application/directory");
        EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", c.expected), "");
        // Takes the part after the last slash, so "docs/untitled folder 2" gives "untitled folder
        // 2"; a path without a slash is kept whole.
        const QString own = QString::fromStdString(c.expected).section('/', -1);
        EXPECT_EQ(firstMessages().front(), QStringLiteral("Creating directory '%1'").arg(own));
        EXPECT_TRUE(waitUntil([&] { return window.refreshCount() > refreshes; }, 5000));
    }
}

TEST_F(BrowserUploadsTest, NewFolderIgnoresSingleItemsAndOtherNodes)
{
    m_service.putDirectory(kAnn, "orvane", "docs/");
    OrvaneBrowserController& window = started();
    const auto orvane = record("orvane");
    // The name alone does not decide: "docs/" was accepted as a target in the test above. Here the
    // node wraps a stored directory object, which makes it a single item and not a prefix to
    // create things under.
    const auto stored = QelOrvaneObject::object();
    stored->setName(QStringLiteral("docs/"));
    window.menuNewFolder(std::make_shared<OrvaneSubdirNode>(std::weak_ptr<OrvaneAccount>(),
                                                            window.orvane(), orvane, stored));
    window.menuNewFolder(
        std::make_shared<OrvaneAccountNode>(std::weak_ptr<OrvaneAccount>(), window.orvane()));
    // Both calls are expected to do nothing, so there is no event to wait for; this leaves time
    // for a stray listing or PUT to show.
    processEventsFor(500);
    EXPECT_FALSE(window.operationsPending());
    EXPECT_TRUE(activities().empty());
    EXPECT_EQ(requestCount("PUT", "*untitled*"), 0u);
}

} // namespace
