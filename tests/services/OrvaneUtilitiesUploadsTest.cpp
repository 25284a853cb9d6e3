/*
 * Checks uploads that go by block hashes, against a storage service and a scripted prompt held by
 * the base fixture. A file is hashed in blocks, a PUT carries the hashes, and a 409 reply lists
 * those the service lacks; these are mapped to block indexes and sent by POST before the PUT is
 * repeated. The hashes and the size they were taken at stay in a place owned by the caller, so
 * that the rounds agree with each other. Folder uploads build directory objects and file requests
 * together, and report names they cannot take through alerts.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "StorageLookupFixture.h"
#include "services/HashMapHash.h"
#include "services/OrvaneUtilities.h"

namespace {

using BlockIndexSet = OrvaneUtilities::BlockIndexSet;
using FileHashMap = OrvaneUtilities::FileHashMap;

// A content of 10000 bytes therefore makes three blocks, of 4096, 4096 and 1808 bytes.
constexpr quint64 kBlockSize = 4096;

// Bytes without zeros, so that no block loses trailing bytes to the hashing rule.
QByteArray patterned(qsizetype size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The values run from 1 to 251 and then repeat. As 4096 is no multiple of 251, blocks differ:
    // block 0 starts with byte 1, block 1 with 4096 % 251 + 1 = 81.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i + seed) % 251 + 1);
    return bytes;
}

// A failed ASSERT leaves only this helper, not the test that called it. The test is marked as
// failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders too, so a test can write "/a/x.txt" below a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be hashed gives an empty list here, so a comparison with real hashes fails
// instead of reading an empty optional.
QStringList hashesOf(const QString& path, quint64 blockSize)
{
    return HashMapHash::objectHashMapStrings(path, "sha256", static_cast<qint64>(blockSize))
        .value_or(QStringList());
}

// The hashmap body the request must carry for these hashes and this size.
QByteArray expectedBody(const QString& objectName, const FileHashMap& hashMap)
{
    // The size comes from the hashmap and not from the file, which matters once the file has
    // changed after hashing. The body is made by the request class itself, so the tests check
    // which values reach it, not its format.
    return QelOrvaneObjectRequest::hashmapUploadBody(objectName, hashMap.bytes, kBlockSize,
                                                     "sha256", hashMap.hashes)
        .value_or(QByteArray());
}

// Adds a container with a known block size to the base fixture, plus helpers that upload a file, a
// folder or a whole exchange into it.
class OrvaneUtilitiesUploadsTest : public StorageLookupFixture
{
protected:
    void SetUp() override
    {
        StorageLookupFixture::SetUp();
        // The container has the same block size that the upload helpers pass, so blocks cut from a
        // file match those the service counts.
        ASSERT_TRUE(m_service.putContainer(kAnn, "blocks", {.blockSize = kBlockSize}));
    }

    QString scratchFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = scratch(name);
        writeFile(path, bytes);
        return path;
    }

    // The place is both input and output: an empty one is filled with hashes and size, a filled
    // one is used as it stands. The result is null when no request could be made or the user
    // declined. Nothing is sent to store the object until the caller starts the request.
    QelOrvaneObjectRequestPtr upload(const QString& objectName, const QString& path,
                                     std::optional<FileHashMap>* place, bool checkIfExists = false,
                                     const std::optional<QString>& sharingAccount = std::nullopt)
    {
        // Runs away from the GUI thread, which is the test's own. The captures by reference hold
        // because the result is back before this method returns.
        return offGuiThread([&] {
            return OrvaneUtilities::writeObjectDataRequestWithOrvane(
                *m_orvane, "blocks", objectName,
                {.contentType = "text/plain",
                 .blockSize = kBlockSize,
                 .blockHash = "sha256",
                 .forFile = LocalFile(path),
                 .checkIfExists = checkIfExists,
                 .hashes = place,
                 .sharingAccount = sharingAccount});
        });
    }

    // Passes neither an existence check nor a sharing account; a test that needs those makes its
    // own call.
    std::optional<OrvaneUtilities::DirectoryUploadRequests> uploadFolder(const QString& objectName,
                                                                         const QString& folder)
    {
        return offGuiThread([&] {
            return OrvaneUtilities::writeObjectDataRequestsWithOrvane(
                *m_orvane, "blocks", objectName,
                {.blockSize = kBlockSize, .blockHash = "sha256", .forDirectory = folder});
        });
    }

    struct ExchangeOutcome
    {
        // Remains 0 when no PUT could be made or none got a reply.
        int finalStatus = 0;
        // Counts the block requests that were run, over all rounds together.
        std::size_t blocksSent = 0;
    };

    // Drives the hashmap exchange as the callers do: PUT, on 409 each missing block in
    // ascending order, then the PUT again from the same place.
    ExchangeOutcome runExchange(const QString& objectName, const QString& path)
    {
        ExchangeOutcome outcome;
        // Declared outside the loop so that later rounds reuse the hashes of the first. The
        // missing indexes are looked up in this same list and would not fit a newly hashed file
        // that had changed.
        std::optional<FileHashMap> place;
        // The limit ends the loop if the service keeps answering 409; the caller then sees 409 as
        // the final status.
        for (int round = 0; round < 3; ++round) {
            const auto put = upload(objectName, path, &place);
            if (!put) return outcome;
            OrvaneUtilities::startAndWaitForRequest(put);
            outcome.finalStatus = put->responseStatusCode();
            // Only 409 asks for blocks. Success and any other failure both end the exchange here.
            if (outcome.finalStatus != 409) return outcome;
            // The reply names hashes, not positions, so they are turned into indexes through the
            // list that was sent.
            const BlockIndexSet missing = OrvaneUtilities::missingBlocksForHashes(
                place->hashes, put->hashes().value_or(QStringList()));
            for (const quint64 index : missing) {
                const auto block = OrvaneUtilities::updateContainerDataRequestWithOrvane(
                    *m_orvane, "blocks", kBlockSize, LocalFile(path), index, std::nullopt);
                // Without this block the next PUT could not succeed, so the exchange stops with
                // the 409 still in the outcome.
                if (!block) return outcome;
                OrvaneUtilities::startAndWaitForRequest(block);
                EXPECT_EQ(block->responseStatusCode(), 202);
                ++outcome.blocksSent;
            }
        }
        return outcome;
    }
};

} // namespace

// Sets the size in the record apart from the stored object, so clipping can be tried at sizes the
// service does not hold.
TEST_F(OrvaneUtilitiesUploadsTest, BlockRequestsAskForTheBlockClippedToTheObject)
{
    const QByteArray content = patterned(10000);
    m_service.putObject(kAnn, "blocks", "big.bin", content.toStdString());
    const auto stored = m_service.object(kAnn, "blocks", "big.bin");
    ASSERT_TRUE(stored);

    struct Case
    {
        quint64 bytes;
        quint64 blockIndex;
        quint64 blockSize;
        std::optional<std::string> range; // none: no request
    };
    // A range runs from index * size to the smaller of the block's end and the object's end, minus
    // one. Block 2 of 10000 bytes starts at 8192 and would end at 12288, so it is clipped to 9999.
    // An object of 8192 bytes has exactly two blocks, so index 2 gives nothing. The last index
    // overflows: multiplied by 4096 it wraps to 2^64 - 4096, and adding one more block gives 0,
    // yet no request may come out.
    const Case cases[] = {
        {10000, 0, 4096, "bytes=0-4095"},
        {10000, 1, 4096, "bytes=4096-8191"},
        {10000, 2, 4096, "bytes=8192-9999"},
        {10000, 3, 4096, {}},
        {8192, 1, 4096, "bytes=4096-8191"},
        {8192, 2, 4096, {}},
        {0, 0, 4096, {}},
        {10000, 0, 0, {}},
        {10000, ~0ULL / 2, 4096, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, block " << c.blockIndex);
        const auto record = QelOrvaneObject::object();
        record->setName(QStringLiteral("big.bin"));
        record->setBytes(c.bytes);
        record->setHash(QString::fromStdString(stored->etag));
        const auto request = OrvaneUtilities::objectBlockDataRequestWithOrvane(
            *m_orvane, "blocks", *record, c.blockIndex, c.blockSize);
        // Must be an ASSERT, since the range is read below whenever there is a request.
        ASSERT_EQ(request != nullptr, c.range.has_value());
        if (!request) continue;
        EXPECT_EQ(request->requestMethod(), "GET");
        EXPECT_EQ(request->requestHeaders().value("Range").value_or("").toStdString(), *c.range);
        // Ties the read to the hash in the record, so that blocks of two versions of an object are
        // not mixed.
        EXPECT_EQ(request->requestHeaders().value("If-Match"), record->hash());
        EXPECT_FALSE(request->userInfo());
        // The stored object has 10000 bytes, so only records of that size are fetched and
        // compared.
        if (c.bytes != 10000) continue;
        OrvaneUtilities::startAndWaitForRequest(request);
        const quint64 start = c.blockIndex * c.blockSize;
        // mid() stops at the end of the content, so block 2 is compared over its 1808 bytes.
        EXPECT_EQ(request->responseData(),
                  content.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(c.blockSize)));
    }
}

// Compares block by block, and the result holds the indexes of the remote blocks that the local
// file cannot supply.
TEST_F(OrvaneUtilitiesUploadsTest, MissingBlocksOfALocalFileAgainstTheRemoteHashmap)
{
    constexpr quint64 kSmallBlock = 4;
    const QByteArray remote = patterned(12); // three blocks
    const QStringList remoteHashes = hashesOf(scratchFile("remote", remote), kSmallBlock);
    ASSERT_EQ(remoteHashes.size(), 3);
    QByteArray changedMiddle = remote;
    // Byte 5 lies in block 1, which covers bytes 4 to 7, and held the value 6 before.
    changedMiddle[5] = 'x';

    struct Case
    {
        const char* name;
        std::optional<QByteArray> local; // none: no file
        BlockIndexSet missing;
    };
    // Six local bytes fill block 0 but only half of block 1, whose hash then differs, so 1 counts
    // as missing along with 2. Local blocks past the remote end are ignored, and a file that does
    // not exist lacks every block.
    const Case cases[] = {
        {"same", remote, {}},
        {"prefix", remote.left(4), {1, 2}},
        {"prefix with part of a block", remote.left(6), {1, 2}},
        {"longer", remote + patterned(8, 7), {}},
        {"changed middle", changedMiddle, {1}},
        {"empty", QByteArray(), {0, 1, 2}},
        {"missing", std::nullopt, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = scratch(QStringLiteral("local-") + c.name);
        // Without content no file is written, so the path does not exist.
        if (c.local) writeFile(path, *c.local);
        EXPECT_EQ(OrvaneUtilities::missingBlocksForFile(LocalFile(path), kSmallBlock, "sha256",
                                                        remoteHashes),
                  c.missing);
    }
}

TEST_F(OrvaneUtilitiesUploadsTest, MissingHashesOfAReplyMapToFirstBlockIndexes)
{
    // The hash "hx" stands at 3 and at 7, the one duplicate in the list.
    const QStringList hashmap = {"h0", "h1", "h2", "hx", "h4", "h5", "h6", "hx"};
    struct Case
    {
        const char* name;
        QStringList missing;
        BlockIndexSet indexes;
    };
    // Reading ends at an empty entry, so of "h2", "", "h1" only index 2 results and "h1" is not
    // looked at. A duplicate yields its lowest index, because blocks with equal hashes need to be
    // stored just once.
    const Case cases[] = {
        {"stops at the first empty hash", {"h2", "", "h1"}, {2}},
        {"a repeated hash is sent once, as its first block", {"hx"}, {3}},
        {"reply order does not matter", {"h6", "h0"}, {0, 6}},
        {"a hash not in the hashmap adds nothing", {"nope", "h1"}, {1}},
        {"nothing missing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvaneUtilities::missingBlocksForHashes(hashmap, c.missing), c.indexes);
    }
}

// The body is a single block read from the file, or there is no request when the file has no such
// block.
TEST_F(OrvaneUtilitiesUploadsTest, ContainerUpdateCarriesOneBlockOfTheFile)
{
    const QString path = scratchFile("ten", "0123456789");
    const QString empty = scratchFile("empty", QByteArray());
    struct Case
    {
        QString path;
        quint64 index;
        std::optional<QByteArray> body; // none: no request
    };
    // Ten bytes in blocks of 4 give 4, 4 and 2 bytes. Index 3 would start at 12, past the end, and
    // an empty file has not even a block 0. A missing file and a folder are refused in the same
    // way.
    const Case cases[] = {
        {path, 0, "0123"}, {path, 1, "4567"},           {path, 2, "89"},       {path, 3, {}},
        {empty, 0, {}},    {scratch("missing"), 0, {}}, {m_dir.path(), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.toStdString() << " block " << c.index);
        const auto request = OrvaneUtilities::updateContainerDataRequestWithOrvane(
            *m_orvane, "blocks", 4, LocalFile(c.path), c.index, std::nullopt);
        ASSERT_EQ(request != nullptr, c.body.has_value());
        if (!request) continue;
        EXPECT_EQ(request->requestMethod(), "POST");
        // A block is posted to the container and not to an object, so its URL carries no object
        // name.
        EXPECT_TRUE(request->url().endsWith("/blocks?update=")) << request->url().toStdString();
        EXPECT_EQ(request->postBody(), *c.body);
    }

    // With a sharing account the block has to go to that account's container, or the PUT sent
    // there would still miss it.
    const auto shared = OrvaneUtilities::updateContainerDataRequestWithOrvane(
        *m_orvane, "blocks", 4, LocalFile(path), 0, QString::fromLatin1(kBob));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->url().toStdString(), m_service.storageUrl(kBob) + "/blocks?update=");
}

TEST_F(OrvaneUtilitiesUploadsTest, SingleUploadHashesIntoTheCallersPlace)
{
    const QByteArray content = patterned(10000);
    const QString path = scratchFile("notes.txt", content);
    std::optional<FileHashMap> place;

    const auto request = upload("dir/notes.txt", path, &place);

    ASSERT_TRUE(request);
    ASSERT_TRUE(place);
    // The place was empty before the call, so these hashes were computed by it.
    EXPECT_EQ(place->hashes, hashesOf(path, kBlockSize));
    EXPECT_EQ(place->bytes, 10000u);
    EXPECT_EQ(request->requestMethod(), "PUT");
    EXPECT_EQ(request->postBody(), expectedBody("dir/notes.txt", *place));
    EXPECT_EQ(request->requestHeaders().value("Content-Type"), "text/plain");
    // Only the last part of the name is shown to the user info, without "dir/".
    EXPECT_EQ(userInfoText(request, "fileName"), "notes.txt");
    EXPECT_EQ(request->userInfo()->get<quint64>("bytes"), 10000u);
    // Together with the two checks above this rules out further entries.
    EXPECT_EQ(request->userInfo()->keys().size(), 2);
}

TEST_F(OrvaneUtilitiesUploadsTest, SingleUploadReusesAFilledPlaceWithItsOwnSize)
{
    // The file has grown since it was hashed; the repeated PUT must still describe the
    // bytes the blocks were cut from.
    const QString path = scratchFile("grown.bin", patterned(9000));
    // The hashes are made up and the size differs from the 9000 bytes on disk, so any new hashing
    // would show: 9000 bytes make three blocks, not two.
    std::optional<FileHashMap> place = FileHashMap{.hashes = {"aa", "bb"}, .bytes = 5000};

    const auto request = upload("grown.bin", path, &place);

    ASSERT_TRUE(request);
    EXPECT_EQ(place->hashes, QStringList({"aa", "bb"}));
    EXPECT_EQ(request->postBody(), expectedBody("grown.bin", *place));
    EXPECT_EQ(request->userInfo()->get<quint64>("bytes"), 5000u);

    // Nothing is read from the file: a place filled before needs no file at all.
    EXPECT_TRUE(upload("gone.bin", scratch("gone.bin"), &place));
}

TEST_F(OrvaneUtilitiesUploadsTest, SingleUploadOfWhatCannotBeHashedGivesNone)
{
    const QString fifo = scratch("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes, so it has to be refused by
    // its type before it is read.
    for (const QString& path : {scratch("missing"), m_dir.path(), fifo}) {
        SCOPED_TRACE(path.toStdString());
        std::optional<FileHashMap> place;
        EXPECT_FALSE(upload("x", path, &place));
        // A failed hashing must leave the place empty. A filled one would be taken as valid by the
        // next attempt.
        EXPECT_FALSE(place);
    }
    EXPECT_EQ(m_service.requestCount("", "*"), 0u);
}

TEST_F(OrvaneUtilitiesUploadsTest, SingleUploadAsksBeforeReplacingAndTurnsToTheSharingAccount)
{
    const QString path = scratchFile("a.txt", "new");
    m_service.putObject(kAnn, "blocks", "a.txt", "old");

    // Answer 1 declines the replacement, and answer 0 further down accepts it.
    m_prompt->addAnswers({1});
    std::optional<FileHashMap> place;
    EXPECT_FALSE(upload("a.txt", path, &place, true));
    EXPECT_FALSE(place) << "declined before any hashing";

    m_prompt->addAnswers({0});
    EXPECT_TRUE(upload("a.txt", path, &place, true));
    // The count covers both calls, one question each. The ASSERT also guards the access to the
    // first question.
    ASSERT_EQ(m_prompt->questionCount(), 2);
    EXPECT_EQ(m_prompt->questions()[0].title, "Object Exists");

    // The place is filled by now and no check is asked for, so this call neither hashes nor
    // prompts; only the account in the URL changes.
    const auto shared = upload("a.txt", path, &place, false, QString::fromLatin1(kBob));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->url().toStdString(),
              m_service.storageUrl(kBob) + "/blocks/a.txt?format=xml&hashmap=");
}

TEST_F(OrvaneUtilitiesUploadsTest, HashmapExchangeStoresTheFileAndAKnownFileNeedsNoBlock)
{
    // Three blocks, the middle one all zeros: it hashes like an empty block, which the
    // service never asks for, and must still come back as zeros in its place.
    QByteArray content = patterned(10000);
    // Overwrites bytes 4096 to 8191, exactly block 1, and leaves the length at 10000.
    content.replace(4096, 4096, QByteArray(4096, '\0'));
    const QString path = scratchFile("photo.raw", content);

    const ExchangeOutcome first = runExchange("photo.raw", path);
    EXPECT_EQ(first.finalStatus, 201);
    // Blocks 0 and 2 are sent and the zero block is not.
    EXPECT_EQ(first.blocksSent, 2u);
    const auto stored = m_service.object(kAnn, "blocks", "photo.raw");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->data, content.toStdString());
    const auto localHashes = HashMapHash::calculateObjectHashMap(path, "sha256", kBlockSize);
    ASSERT_TRUE(localHashes);
    // The service's top hash must equal the one computed from the local file, so both sides agree
    // on block hashes and on their order.
    EXPECT_EQ(stored->topHash, HashMapHash::calculateHashMapHash(*localHashes).toStdString());

    // Forgets the first exchange, so that the POST count below covers the second one alone.
    m_service.clearRequests();
    const ExchangeOutcome second = runExchange("copy of photo.raw", path);
    EXPECT_EQ(second.finalStatus, 201);
    // The same content under a new name: its hashes are all known, so the first PUT succeeds and
    // no block is sent.
    EXPECT_EQ(second.blocksSent, 0u);
    EXPECT_EQ(m_service.requestCount("POST", "*"), 0u);
    EXPECT_EQ(m_service.objectBytes(kAnn, "blocks", "copy of photo.raw"), content.toStdString());
}

TEST_F(OrvaneUtilitiesUploadsTest, EmptyFileUploadsWithAnEmptyHashmapAndNoBlock)
{
    const QString path = scratchFile("empty.txt", QByteArray());

    const ExchangeOutcome outcome = runExchange("empty.txt", path);

    EXPECT_EQ(outcome.finalStatus, 201);
    // An empty hashmap names no block that could be missing, so the first PUT already stores the
    // object.
    EXPECT_EQ(outcome.blocksSent, 0u);
    EXPECT_EQ(m_service.objectBytes(kAnn, "blocks", "empty.txt"), "");
}

TEST_F(OrvaneUtilitiesUploadsTest, FolderUploadListsFoldersFirstAndFilesInParallel)
{
    const QString folder = scratch("docs");
    writeFile(folder + "/a/x.txt", "hello");
    // A folder without files leaves no trace in the file requests, so it must show up among the
    // directory objects.
    ASSERT_TRUE(QDir().mkpath(folder + "/a/b"));

    const auto upload = uploadFolder("docs", folder);

    ASSERT_TRUE(upload);
    std::vector<std::string> directoryUrls;
    std::vector<std::string> directoryFileNames;
    for (const auto& request : upload->directoryObjectRequests) {
        EXPECT_EQ(request->requestMethod(), "PUT");
        EXPECT_EQ(request->requestHeaders().value("Content-Type"), "application/directory");
        EXPECT_TRUE(request->postBody().isEmpty());
        // Cuts off the account's storage URL, so that the expected values hold wherever the
        // service listens.
        directoryUrls.push_back(
            request->url().mid(m_orvane->storageURL().value_or("").size()).toStdString());
        directoryFileNames.push_back(userInfoText(request, "fileName"));
        // A directory object has no content, so unlike a file it carries no "bytes" entry.
        EXPECT_EQ(request->userInfo()->keys(), QStringList({"fileName"}));
    }
    // Parents come before their children: "docs", then "docs/a", then "docs/a/b".
    EXPECT_EQ(directoryUrls,
              (std::vector<std::string>{"/blocks/docs", "/blocks/docs/a", "/blocks/docs/a/b"}));
    EXPECT_EQ(directoryFileNames, (std::vector<std::string>{"docs", "a", "b"}));

    ASSERT_EQ(upload->requests.size(), 1);
    // Names, types, paths, hashes and requests are parallel lists, in which one index stands for
    // one file. Whoever removes an entry must do so in all of them.
    EXPECT_EQ(upload->objectNames, QStringList({"docs/a/x.txt"}));
    // No content type was passed in, so this one was found for the file.
    EXPECT_EQ(upload->contentTypes, QStringList({"text/plain"}));
    EXPECT_EQ(upload->filePaths, QList<LocalFile>({LocalFile(folder + "/a/x.txt")}));
    ASSERT_EQ(upload->hashesArrays.size(), 1);
    EXPECT_EQ(upload->hashesArrays[0].hashes, hashesOf(folder + "/a/x.txt", kBlockSize));
    EXPECT_EQ(upload->hashesArrays[0].bytes, 5u);
    const auto& file = upload->requests[0];
    EXPECT_EQ(file->postBody(), expectedBody("docs/a/x.txt", upload->hashesArrays[0]));
    EXPECT_EQ(userInfoText(file, "fileName"), "x.txt");
    EXPECT_EQ(file->userInfo()->get<quint64>("bytes"), 5u);
}

TEST_F(OrvaneUtilitiesUploadsTest, LocalNamesSharingOneObjectNameFailTheFolderUpload)
{
    const QString folder = scratch("twins");
    // The two names look alike but differ in bytes: one is "e" followed by a combining accent, the
    // other a single composed letter. Once composed they are the same object name, and one file
    // would replace the other. The test needs a file system that keeps both spellings apart.
    writeFile(folder + "/cafe\u0301.txt", "decomposed");
    writeFile(folder + "/caf\u00e9.txt", "composed");

    // The whole folder is refused, not just one of the two files.
    EXPECT_FALSE(uploadFolder("twins", folder));

    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Upload Error");
    EXPECT_TRUE(alerts[0].text.contains("cafe\u0301.txt")) << alerts[0].text.toStdString();
    EXPECT_TRUE(alerts[0].text.contains("caf\u00e9.txt")) << alerts[0].text.toStdString();
}

TEST_F(OrvaneUtilitiesUploadsTest, LocalNameThatIsNotUtf8IsReportedAndTheRestUploaded)
{
    const QString folder = scratch("mixed");
    writeFile(folder + "/good.txt", "x");
    // The byte 0xff occurs in no valid UTF-8 text. The name is built as raw bytes and opened with
    // fopen, because a QString could not carry it to the disk unchanged.
    const QByteArray badPath = QFile::encodeName(folder) + "/bad\xff.txt";
    FILE* raw = std::fopen(badPath.constData(), "w");
    ASSERT_NE(raw, nullptr);
    std::fclose(raw);

    const auto upload = uploadFolder("mixed", folder);

    ASSERT_TRUE(upload);
    // Unlike two clashing names, one unreadable name does not stop the upload: the file is left
    // out and an alert names it.
    EXPECT_EQ(upload->objectNames, QStringList({"mixed/good.txt"}));
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Upload Error");
    EXPECT_TRUE(alerts[0].text.contains("bad")) << alerts[0].text.toStdString();
}

TEST_F(OrvaneUtilitiesUploadsTest, EmptyFolderUploadsItsDirectoryObjectOnly)
{
    const QString folder = scratch("empty");
    ASSERT_TRUE(QDir().mkpath(folder));

    const auto upload = uploadFolder("dropped/empty", folder);

    ASSERT_TRUE(upload);
    // The folder itself still gets its object, so an empty folder is not lost.
    ASSERT_EQ(upload->directoryObjectRequests.size(), 1);
    EXPECT_TRUE(upload->directoryObjectRequests[0]->url().endsWith("/blocks/dropped/empty"));
    EXPECT_EQ(userInfoText(upload->directoryObjectRequests[0], "fileName"), "empty");
    // With no file in the folder the parallel lists must all be empty together.
    EXPECT_TRUE(upload->requests.isEmpty());
    EXPECT_TRUE(upload->objectNames.isEmpty());
    EXPECT_TRUE(upload->contentTypes.isEmpty());
    EXPECT_TRUE(upload->filePaths.isEmpty());
    EXPECT_TRUE(upload->hashesArrays.isEmpty());
}

TEST_F(OrvaneUtilitiesUploadsTest, FolderUploadNamesInCanonicalCompositionJoinedOnce)
{
    const QString folder = scratch("accents");
    const QString decomposed = QStringLiteral("cafe\u0301.txt");
    const QString decomposedFolder = QStringLiteral("e\u0301te\u0301");
    writeFile(folder + "/" + decomposed, "x");
    writeFile(folder + "/" + decomposedFolder + "/" + decomposed, "y");

    // The given name already ends in a slash, and the join must not add a second one, as in
    // "pseudo//".
    const auto upload = uploadFolder("pseudo/", folder);

    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->objectNames,
              QStringList({QStringLiteral("pseudo/caf\u00e9.txt"),
                           QStringLiteral("pseudo/\u00e9t\u00e9/caf\u00e9.txt")}));
    // Object names are composed, but the local paths keep the spelling on disk, since the composed
    // form might not open the file.
    EXPECT_EQ(upload->filePaths,
              QList<LocalFile>({LocalFile(folder + "/" + decomposed),
                                LocalFile(folder + "/" + decomposedFolder + "/" + decomposed)}));
    ASSERT_EQ(upload->requests.size(), 2);
    // The composed letter is encoded as %C3%A9; the decomposed one would give "e%CC%81" and so a
    // different object.
    EXPECT_TRUE(
        upload->requests[0]->url().endsWith("/blocks/pseudo/caf%C3%A9.txt?format=xml&hashmap="))
        << upload->requests[0]->url().toStdString();
    // The folder's own object must carry the same composed name as the files inside it.
    ASSERT_EQ(upload->directoryObjectRequests.size(), 2);
    EXPECT_TRUE(upload->directoryObjectRequests[1]->url().endsWith("/blocks/pseudo/%C3%A9t%C3%A9"))
        << upload->directoryObjectRequests[1]->url().toStdString();
}

TEST_F(OrvaneUtilitiesUploadsTest, FolderUploadKeepsHiddenEntriesAndFollowsNoLink)
{
    const QString folder = scratch("tree");
    writeFile(folder + "/.hidden", "h");
    writeFile(folder + "/sub/file", "f");
    writeFile(scratch("outside.txt"), "not in the folder");
    // This link leads back to the folder itself, so a walk that followed links would not end by
    // itself.
    ASSERT_TRUE(QFile::link(folder, folder + "/sub/loop")); // a cycle
    ASSERT_TRUE(QFile::link(folder + "/nowhere", folder + "/dangling"));
    ASSERT_TRUE(QFile::link(scratch("outside.txt"), folder + "/outside"));
    // A pipe is neither file nor folder. It is passed over, and the alert below does not mention
    // it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);

    const auto upload = uploadFolder("tree", folder);

    ASSERT_TRUE(upload);
    QStringList directories;
    // Takes the last two parts of each URL, so "/blocks/tree/sub" becomes "tree/sub".
    for (const auto& request : upload->directoryObjectRequests)
        directories.append(request->url().section(QLatin1Char('/'), -2));
    EXPECT_EQ(directories, QStringList({"blocks/tree", "tree/sub"}));
    EXPECT_EQ(upload->objectNames, QStringList({"tree/.hidden", "tree/sub/file"}));
    const auto alerts = alertsShown();
    // The three links share one alert, which lists them by their paths relative to the folder.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Upload Error");
    EXPECT_EQ(alerts[0].text, "Cannot upload 'dangling', 'outside', 'sub/loop' from directory "
                              "'tree': links are not followed");
}

TEST_F(OrvaneUtilitiesUploadsTest, FolderThatCannotBeReadAlertsAndGivesNone)
{
    EXPECT_FALSE(uploadFolder("gone", scratch("gone")));
    const auto alerts = alertsShown();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Directory Read Error");
    // Only the start is compared, because the reason after the colon may depend on the system.
    EXPECT_TRUE(alerts[0].text.startsWith("Cannot read contents of directory 'gone': "))
        << alerts[0].text.toStdString();
    EXPECT_EQ(m_service.requestCount("", "*"), 0u);
}

TEST_F(OrvaneUtilitiesUploadsTest, FolderUploadToAShareAsksThereOnceAndTurnsEveryRequest)
{
    // The target folder already exists in the other account, which is what makes the upload ask,
    // and Ann may write to it.
    m_service.putDirectory(kBob, "shared", "docs", "write=u-ann");
    const QString folder = scratch("docs");
    writeFile(folder + "/a/x.txt", "hello");
    const auto uploadToBob = [&] {
        return offGuiThread([&] {
            return OrvaneUtilities::writeObjectDataRequestsWithOrvane(
                *m_orvane, "shared", "docs",
                {.blockSize = kBlockSize,
                 .blockHash = "sha256",
                 .forDirectory = folder,
                 .checkIfExists = true,
                 .sharingAccount = QString::fromLatin1(kBob)});
        });
    };
    // The first upload is declined, the second accepted.
    m_prompt->addAnswers({1, 0});

    // Declining stops the entire folder, so no list of requests comes back.
    EXPECT_FALSE(uploadToBob());
    const auto upload = uploadToBob();

    ASSERT_TRUE(upload);
    const auto questions = m_prompt->questions();
    // Two uploads led to two questions: the check is made once for the top folder, not again for
    // "docs/a" or the file.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "Directory Exists");
    EXPECT_TRUE(questions[0].text.contains("of user 'u-bob'")) << questions[0].text.toStdString();
    const QString bob = QString::fromStdString(m_service.storageUrl(kBob));
    EXPECT_EQ(upload->directoryObjectRequests.size(), 2);
    EXPECT_EQ(upload->requests.size(), 1);
    // The account has to reach directory objects and file requests alike, or parts of the folder
    // would land in the user's own storage.
    for (const auto& request : upload->directoryObjectRequests + upload->requests)
        EXPECT_TRUE(request->url().startsWith(bob + "/shared/docs"))
            << request->url().toStdString();
}
