// The object requests against the loopback storage service: what reaches the service and
// what the readers make of its replies.
#include "client/QelOrvaneContainerRequest.h"
#include "client/QelOrvaneObjectRequest.h"

#include <gtest/gtest.h>

#include "ListingServiceFixture.h"
#include "ServiceCodec.h"
#include "support/QtPrinters.h"

namespace {

using Request = QelOrvaneObjectRequest;

// The block hashes as the service names the blocks.
QStringList blockHashesOf(const QByteArray& data, qsizetype blockSize)
{
    // The last block is whatever is left, because mid() stops at the end of the data: ten bytes
    // with a blockSize of 4 give three hashes, for 4, 4 and 2 bytes. Empty data gives an empty
    // list. blockSize must be positive, or the loop would not move forward.
    QStringList hashes;
    for (qsizetype offset = 0; offset < data.size(); offset += blockSize)
        hashes.append(QString::fromStdString(
            ServiceCodec::blockHash(data.mid(offset, blockSize).toStdString())));
    return hashes;
}

// Gives each test three containers of Ann's to work in. Bob starts without one, so a test that
// needs his data creates it itself.
class ObjectRequestService : public ListingServiceFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: it adds Ann to the service, and the containers below are put into
        // her account.
        ListingServiceFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "c2");
        // Four-byte blocks let a string of eight or ten characters span several blocks, which the
        // hashmap tests rely on.
        m_service.putContainer(kAnn, "small", {.blockSize = 4});
    }

    // Counts the fields instead of looking one up, so a header sent twice shows as 2 where a
    // lookup would hide the repeat. Names are compared without regard to case, as HTTP treats
    // them.
    static std::size_t headerCount(const TestService::LoggedRequest& logged,
                                   const std::string& name)
    {
        std::size_t count = 0;
        for (const auto& [headerName, value] : logged.headers) {
            if (QString::fromStdString(headerName)
                    .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                ++count;
        }
        return count;
    }
};

} // namespace

TEST_F(ObjectRequestService, ReadsMetadataDataAndRanges)
{
    // The name holds both a slash and a space because the address treats them differently: the
    // slash stays a separator and the space becomes %20.
    m_service.putObject(kAnn, "orvane", "dir/a b.txt", "hello world",
                        {.contentType = "text/plain",
                         .meta = {{"Colour", "dark blue"}},
                         .sharing = "read=u-bob",
                         .contentDisposition = "attachment"});

    const auto head = Request::objectMetadataRequestWithOrvane(*m_orvane, "orvane", "dir/a b.txt");
    ASSERT_EQ(run(head), 200);
    EXPECT_EQ(lastRequest().target, "/v1/u-ann/orvane/dir/a%20b.txt");
    EXPECT_EQ(lastRequest().method, "HEAD");
    // The record is built from the HEAD reply's headers, while its name is the one the factory was
    // given, without escapes. The metadata key stored as "Colour" is looked up as "colour", since
    // the reader lower-cases keys.
    const auto record = head->object();
    EXPECT_EQ(record->name(), "dir/a b.txt");
    EXPECT_EQ(record->bytes(), 11u);
    EXPECT_EQ(record->contentType(), "text/plain");
    EXPECT_EQ(record->contentDisposition(), "attachment");
    EXPECT_EQ(record->metadata().value("colour"), "dark blue");
    EXPECT_EQ(record->sharing(), "read=u-bob");
    EXPECT_EQ(record->hash(),
              QString::fromStdString(m_service.object(kAnn, "orvane", "dir/a b.txt")->etag));
    EXPECT_TRUE(record->lastModified().has_value());
    // A HEAD reply has no body, so data() is empty even though bytes() says 11.
    EXPECT_TRUE(record->data().isEmpty());

    const auto get = Request::objectDataRequestWithOrvane(*m_orvane, "orvane", "dir/a b.txt");
    ASSERT_EQ(run(get), 200);
    EXPECT_EQ(get->object()->data(), "hello world");

    // The hash read by the HEAD above serves as the If-Match value, so the condition holds. Both
    // ends of the range count: bytes 0 to 4 are the five characters of "hello", and a partial
    // reply has status 206.
    const auto range = Request::objectDataRequestWithOrvane(
        *m_orvane, "orvane", "dir/a b.txt", {.range = "bytes=0-4", .ifMatch = record->hash()});
    ASSERT_EQ(run(range), 206);
    EXPECT_EQ(range->data(), "hello");

    // The same range with a tag that does not match is refused with 412, so the condition decides
    // before the range is served.
    const auto stale = Request::objectDataRequestWithOrvane(
        *m_orvane, "orvane", "dir/a b.txt", {.range = "bytes=0-4", .ifMatch = "\"other\""});
    EXPECT_EQ(run(stale), 412);

    const auto missing = Request::objectMetadataRequestWithOrvane(*m_orvane, "orvane", "nope");
    EXPECT_EQ(run(missing), 404);
}

TEST_F(ObjectRequestService, WritesUpdatesAndDeletes)
{
    // The key has a space and the value a slash, so both have to be escaped to travel in a header.
    // isPublic = 1 asks for the object to be published, which the service shows by giving it a
    // public path.
    const auto put =
        Request::writeObjectDataRequestWithOrvane(*m_orvane, "orvane", "new/ü file.txt",
                                                  {.contentType = "text/plain",
                                                   .contentEncoding = "identity",
                                                   .sharing = "read=u-bob",
                                                   .isPublic = 1,
                                                   .metadata = {{"my key", "x/y"}}},
                                                  QByteArray("payload"));
    ASSERT_EQ(run(put), 201);
    EXPECT_EQ(lastRequest().method, "PUT");
    // A length set by the factory and another added when sending would give two fields; the
    // service must see exactly one.
    EXPECT_EQ(headerCount(lastRequest(), "Content-Length"), 1u);
    const auto stored = m_service.object(kAnn, "orvane", "new/ü file.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->data, "payload");
    EXPECT_EQ(stored->contentType, "text/plain");
    EXPECT_EQ(stored->sharing, "read=u-bob");
    EXPECT_FALSE(stored->publicPath.empty());

    // Reading back through a second request checks that what the PUT encodes, the HEAD readers
    // decode again: "my key" and "x/y" return unchanged.
    const auto head =
        Request::objectMetadataRequestWithOrvane(*m_orvane, "orvane", "new/ü file.txt");
    ASSERT_EQ(run(head), 200);
    EXPECT_EQ(head->metadata().value("my key"), "x/y");
    EXPECT_EQ(head->contentEncoding(), "identity");
    EXPECT_TRUE(head->publicURI().has_value());

    // With false as the last argument the new metadata replaces the old, so "my key" is gone
    // afterwards and only "k" is left. An empty sharing value is sent and clears the sharing, and
    // isPublic = 2 withdraws the public path.
    const auto post = Request::updateObjectMetadataRequestWithOrvane(
        *m_orvane, "orvane", "new/ü file.txt",
        {.sharing = "", .isPublic = 2, .metadata = {{"k", "v"}}}, false);
    ASSERT_EQ(run(post), 202);
    const auto updated = m_service.object(kAnn, "orvane", "new/ü file.txt");
    EXPECT_EQ(updated->sharing, "");
    EXPECT_TRUE(updated->publicPath.empty());
    EXPECT_EQ(updated->meta, (std::map<std::string, std::string>{{"k", "v"}}));

    const auto remove =
        Request::deleteObjectRequestWithOrvane(*m_orvane, "orvane", "new/ü file.txt");
    ASSERT_EQ(run(remove), 204);
    EXPECT_FALSE(m_service.object(kAnn, "orvane", "new/ü file.txt"));
}

TEST_F(ObjectRequestService, CopiesAndMovesOnTheServer)
{
    m_service.putObject(kAnn, "orvane", "a b", "data", {.contentType = "text/plain"});

    // COPY is addressed to the source and names the destination in its headers. As no content type
    // is given, the address gets ignore_content_type and the copy keeps the source's text/plain.
    const auto copy = Request::cpyObjectDataRequestWithOrvane(
        *m_orvane, "orvane", "a b", {},
        Request::Destination{.destinationContainerName = "c2", .destinationObjectName = "d/e f"});
    ASSERT_EQ(run(copy), 201);
    EXPECT_EQ(lastRequest().method, "COPY");
    EXPECT_EQ(lastRequest().target, "/v1/u-ann/orvane/a%20b?ignore_content_type=");
    EXPECT_EQ(m_service.objectBytes(kAnn, "c2", "d/e f"), "data");
    EXPECT_EQ(m_service.object(kAnn, "c2", "d/e f")->contentType, "text/plain");

    // Works on the copy made above, so this step depends on the previous one. A move must leave
    // nothing at the old name.
    const auto move = Request::moveObjectDataRequestWithOrvane(
        *m_orvane, "c2", "d/e f", {.contentType = "application/x-moved"},
        Request::Destination{.destinationContainerName = "orvane",
                             .destinationObjectName = "moved"});
    ASSERT_EQ(run(move), 201);
    EXPECT_EQ(lastRequest().method, "MOVE");
    EXPECT_FALSE(m_service.object(kAnn, "c2", "d/e f"));
    EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", "moved"), "data");

    // The PUT form turns the roles round: the request addresses the destination, and Source names
    // where the content comes from. It has no body, yet its Content-Length still has to arrive
    // once.
    const auto putCopy = Request::cpyObjectDataRequestWithOrvane(
        *m_orvane, "c2", "copied", {},
        Request::Source{.sourceContainerName = "orvane", .sourceObjectName = "a b"});
    ASSERT_EQ(run(putCopy), 201);
    EXPECT_EQ(lastRequest().method, "PUT");
    EXPECT_EQ(headerCount(lastRequest(), "Content-Length"), 1u);
    EXPECT_EQ(m_service.objectBytes(kAnn, "c2", "copied"), "data");

    // Source and destination share a container here, so only the object name changes.
    const auto putMove = Request::moveObjectDataRequestWithOrvane(
        *m_orvane, "c2", "moved too", {},
        Request::Source{.sourceContainerName = "c2", .sourceObjectName = "copied"});
    ASSERT_EQ(run(putMove), 201);
    EXPECT_FALSE(m_service.object(kAnn, "c2", "copied"));
    EXPECT_EQ(m_service.objectBytes(kAnn, "c2", "moved too"), "data");
}

TEST_F(ObjectRequestService, HashmapUploadSendsOnlyMissingBlocks)
{
    const QByteArray data = "0123456789";
    const QStringList hashes = blockHashesOf(data, 4);
    // Builds a new request for each attempt, because a request keeps the hashes it parsed from its
    // first reply. The name has characters special to both the address and the XML body, so each
    // has to escape them in its own way.
    const auto upload = [&] {
        return Request::writeObjectDataRequestWithOrvane(
            *m_orvane, "small", "dir/<&>.bin", {.contentType = "application/x-test"}, 4, "sha256",
            hashes, static_cast<quint64>(data.size()));
    };

    // The service holds none of the blocks yet, so it answers 409 and its body lists all three
    // hashes as missing.
    const auto first = upload();
    ASSERT_TRUE(first);
    ASSERT_EQ(run(first), 409);
    EXPECT_EQ(lastRequest().target, "/v1/u-ann/small/dir/%3C%26%3E.bin?format=xml&hashmap=");
    EXPECT_EQ(first->hashes(), hashes);

    // Blocks are posted to the container, not to the object, which does not exist yet. The offsets
    // are 0, 4 and 8, and the last block is just "89".
    for (qsizetype offset = 0; offset < data.size(); offset += 4) {
        const auto block = QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(
            *m_orvane, "small", {.update = true}, data.mid(offset, 4));
        ASSERT_EQ(run(block), 202);
    }

    // The same hashmap now finds its blocks and creates the object. hashes() is then an empty
    // list, meaning that nothing is missing.
    const auto second = upload();
    ASSERT_EQ(run(second), 201);
    EXPECT_EQ(second->hashes(), QStringList());
    EXPECT_EQ(m_service.objectBytes(kAnn, "small", "dir/<&>.bin"), data.toStdString());
    EXPECT_EQ(m_service.object(kAnn, "small", "dir/<&>.bin")->contentType, "application/x-test");

    const auto hashmap = Request::objectHashmapRequestWithOrvane(*m_orvane, "small", "dir/<&>.bin");
    ASSERT_EQ(run(hashmap), 200);
    EXPECT_EQ(hashmap->blockSize(), 4u);
    EXPECT_EQ(hashmap->blockHash(), "sha256");
    EXPECT_EQ(hashmap->bytes(), 10u);
    EXPECT_EQ(hashmap->hashes(), hashes);
    EXPECT_TRUE(hashmap->replyParsedCompletely());
    EXPECT_EQ(hashmap->object()->bytes(), 10u);
}

TEST_F(ObjectRequestService, RetriedHashmapUploadReadsItsOwnMissingHashes)
{
    // Eight bytes make exactly two blocks, "abcd" and "efgh".
    const QByteArray data = "abcdefgh";
    const QStringList hashes = blockHashesOf(data, 4);
    const auto first = Request::writeObjectDataRequestWithOrvane(*m_orvane, "small", "o", {}, 4,
                                                                 "sha256", hashes, 8);
    ASSERT_EQ(run(first), 409);
    ASSERT_EQ(first->hashes(), hashes);

    // One block arrives meanwhile; the retry sees only the other one missing.
    ASSERT_EQ(run(QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(
                  *m_orvane, "small", {.update = true}, data.left(4))),
              202);
    // copy() returns a base pointer, so the cast is needed to reach the object readers. It is
    // taken after the first reply was parsed: a copy that kept those results would report both
    // hashes instead of the second one alone.
    const auto retry = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(first->copy());
    ASSERT_TRUE(retry);
    ASSERT_EQ(run(retry), 409);
    EXPECT_EQ(retry->objectName(), "o");
    EXPECT_EQ(retry->hashes(), QStringList({hashes[1]}));
}

TEST_F(ObjectRequestService, ListsVersions)
{
    // Each write to the same name leaves another version. Moving the clock by 1.5 seconds after
    // each keeps their timestamps apart, which the strict comparison below needs.
    for (const char* content : {"one", "two", "three"}) {
        ASSERT_EQ(run(Request::writeObjectDataRequestWithOrvane(*m_orvane, "orvane", "v", {},
                                                                QByteArray(content))),
                  201);
        m_service.advanceClock(std::chrono::milliseconds(1500));
    }
    const auto request = Request::objectVersionsRequestWithOrvane(*m_orvane, "orvane", "v");
    ASSERT_EQ(run(request), 200);
    const auto versions = request->versions();
    ASSERT_TRUE(versions);
    // The service's own list gives the expected identifiers and their order, oldest first.
    const auto kept = m_service.versions(kAnn, "orvane", "v");
    ASSERT_EQ(versions->size(), static_cast<qsizetype>(kept.size()));
    ASSERT_GE(versions->size(), 3);
    for (qsizetype i = 0; i < versions->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(versions->at(i)->version(),
                  QString::number(kept[static_cast<size_t>(i)].version));
        // The first entry has no predecessor to compare with.
        if (i > 0) {
            EXPECT_GT(*versions->at(i)->versionTimestamp(),
                      *versions->at(i - 1)->versionTimestamp());
        }
    }

    // The oldest version still reads back by its identifier.
    const auto old = Request::objectDataRequestWithOrvane(*m_orvane, "orvane", "v",
                                                          {.version = versions->at(0)->version()});
    ASSERT_EQ(run(old), 200);
    EXPECT_EQ(old->data(), "one");
}

TEST_F(ObjectRequestService, ReachesASharingAccountAfterRewriting)
{
    m_service.putContainer(kBob, "shared");
    m_service.putObject(kBob, "shared", "doc", "theirs", {.sharing = "read=u-ann"});

    // The factory addresses Ann's account. The user must be changed before the request runs, so
    // that the address leads to u-bob.
    const auto request = Request::objectDataRequestWithOrvane(*m_orvane, "shared", "doc");
    request->setRequestUserFromDefaultTo(kBob, *m_orvane);
    ASSERT_EQ(run(request), 200);
    EXPECT_EQ(lastRequest().target, "/v1/u-bob/shared/doc");
    EXPECT_EQ(request->data(), "theirs");
    // Bob's sharing "read=u-ann" grants Ann reading only, and the reply reports that right to her.
    EXPECT_EQ(request->allowedTo(), "read");
}
