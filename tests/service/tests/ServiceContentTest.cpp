/*
 * Checks that content kept as blocks reads back byte for byte, first on a ServiceStore directly
 * and then through HTTP requests. One small sample with trailing zeros, an empty block and a short
 * tail runs through most tests, because those are the places where trimmed blocks must be filled
 * up again. Further tests cover the MD5 etag of content put together from held blocks, and that
 * versions, copies and downloads add nothing to the bytes held. The HTTP tests share a fixture
 * that stores the sample before each of them.
 */
#include "ElementTexts.h"
#include "ServiceCodec.h"
#include "ServiceFixture.h"
#include "ServiceStore.h"

#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

// Three four-byte blocks and a short one: trailing zeros, an all-zero block, a tail.
const std::string kSparse("ab\0\0cdef\0\0\0\0gh", 14);

// Bytes without a zero byte, so that no block loses trailing zeros when stored.
std::string denseBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The remainder plus 1 lies within 1 to 255, so no byte is zero. Without i / 977 the pattern
    // would repeat every 255 bytes, and the 256th block of 4096 bytes would equal the first and be
    // held only once.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(1 + (i * 131 + seed + i / 977) % 255);
    return bytes;
}

} // namespace

TEST(ServiceContentTest, EveryRangeReadsTheBytesTheBlocksMake)
{
    ServiceStore store;
    // Held to the end of the test, as the test works on the store directly. Declared after the
    // store, it is released before the store goes.
    auto guard = store.lock();
    // Of the 14 bytes 8 are held: 2 for "ab", 4 for "cdef", none for the zero block and 2 for
    // "gh".
    const ServiceContent sparse = store.storeContent(kSparse, 4);
    // Blocks are kept without their trailing zeros; the all-zero block holds nothing.
    EXPECT_EQ(store.heldBytes(), 8u);
    EXPECT_EQ(*sparse, kSparse);
    // A hashmap may name a longer block last: only what the size leaves of it counts.
    std::vector<std::string> missing;
    // Names the block "cdef" with a size of 3, so the content has to end at "cde".
    const auto clipped = store.content({sparse.blockHashes()[1]}, 3, 4, missing);
    ASSERT_TRUE(clipped);
    EXPECT_TRUE(missing.empty());
    // Both loops run one past the end: an offset at or beyond the size must give nothing, and a
    // length that is too long must stop at the end.
    for (const auto& [content, expected] :
         {std::pair{sparse, kSparse}, std::pair{*clipped, std::string("cde")}})
        for (std::uint64_t offset = 0; offset <= expected.size() + 1; ++offset)
            for (std::uint64_t length = 0; length <= expected.size() + 1; ++length) {
                // substr throws for an offset beyond the size, hence the test first.
                const std::string want =
                    offset < expected.size() ? expected.substr(offset, length) : std::string();
                EXPECT_EQ(content.bytes(offset, length), want) << offset << "+" << length;
            }
    // A read stops as soon as its sink does.
    int pieces = 0;
    // The sink accepts the first piece and declines the second, so read returns false and offers
    // no third.
    EXPECT_FALSE(sparse.read(0, kSparse.size(), [&](std::string_view) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
}

TEST(ServiceContentTest, AHeldBlockListKeepsItsEtagAlsoAfterALoad)
{
    ServiceStore store;
    auto guard = store.lock();
    ServiceAccount& account = store.ensureAccount("u");
    ServiceContainer& container = account.containers["c"];
    container.blockSize = 4;
    ServiceObject object;
    object.name = "held";
    object.data = store.storeContent(kSparse, 4);
    store.writeObject(account, container, object);
    // The same hashes in the same order and size are the same content, so the store can tell its
    // MD5 without being given the bytes again.
    std::vector<std::string> hashes = object.blockHashes();
    std::vector<std::string> missing;
    EXPECT_EQ(store.heldEtag(*store.content(hashes, kSparse.size(), 4, missing)),
              ServiceCodec::md5Hex(kSparse));
    // Each block is still held, but no object was written with this sequence, so no MD5 is known
    // for it.
    hashes[0] = hashes[1];
    EXPECT_EQ(store.heldEtag(*store.content(hashes, kSparse.size(), 4, missing)), std::nullopt);

    // A store read back from its data folder knows the held content's MD5 again.
    const auto directory = std::filesystem::temp_directory_path() /
                           ("orvane-service-etags-" + std::to_string(::getpid()));
    // The process id in the folder's name keeps test runs at the same time apart.
    ASSERT_TRUE(store.save(directory));
    ServiceStore loaded;
    auto loadedGuard = loaded.lock();
    ASSERT_TRUE(loaded.load(directory));
    std::filesystem::remove_all(directory);
    // The content comes from the first store and is looked up in the second, so the match rests on
    // what it consists of. The folder is already gone: the answer comes from memory.
    EXPECT_EQ(loaded.heldEtag(object.data), ServiceCodec::md5Hex(kSparse));
}

class ServiceContentHttpTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        service.putContainer(kAnn, "small", {.blockSize = 4});
        service.putContainer(kAnn, "wide", {.blockSize = 4096});
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs without
        // the sample.
        ASSERT_TRUE(service.putObject(kAnn, "small", "sparse", kSparse));
    }
};

TEST_F(ServiceContentHttpTest, RangesResumesAndFaultsServeTheStoredBytes)
{
    // The stored etag is bare, while If-Range and If-None-Match carry it in quotes.
    const std::string etag = "\"" + service.object(kAnn, "small", "sparse")->etag + "\"";
    EXPECT_EQ(etag, "\"" + ServiceCodec::md5Hex(kSparse) + "\"");
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> headers;
        long status;
        std::string body;
    };
    // Range ends are inclusive: bytes=1-5 is five bytes, the last three of the first block and the
    // first two of the second. bytes=-3 means the last three, from offset 11: one zero of the
    // empty block, then "gh". An If-Range that no longer matches gives the whole object with 200
    // instead of a part.
    const std::vector<Case> cases = {
        {{}, 200, kSparse},
        {{{"Range", "bytes=1-5"}}, 206, kSparse.substr(1, 5)},  // across a block boundary
        {{{"Range", "bytes=8-11"}}, 206, std::string(4, '\0')}, // the all-zero block
        {{{"Range", "bytes=-3"}}, 206, kSparse.substr(11)},     // into the short tail
        {{{"Range", "bytes=9-"}, {"If-Range", etag}}, 206, kSparse.substr(9)}, // a resume
        {{{"Range", "bytes=9-"}, {"If-Range", "\"old\""}}, 200, kSparse},
        {{{"If-None-Match", etag}}, 304, ""},
    };
    for (const Case& c : cases) {
        const auto reply = call("GET", annPath("/small/sparse"), c.headers);
        const std::string label = c.headers.empty() ? "plain" : c.headers.front().second;
        EXPECT_EQ(reply.status, c.status) << label;
        EXPECT_EQ(reply.body, c.body) << label;
    }
    // Faults that slow, cut or damage a reply work on streamed bytes as on any body.
    service.addFault(
        {.path = "*/sparse", .chunkBytes = 3, .chunkPause = std::chrono::milliseconds(1)});
    // Fourteen bytes in chunks of three: four full ones and a last one of two, which do not line
    // up with the blocks of four.
    EXPECT_EQ(call("GET", annPath("/small/sparse")).body, kSparse);
    service.addFault({.path = "*/sparse", .closeAfterBodyBytes = 6});
    // The connection ends after 6 of 14 bytes, which curl reports as a failed transfer.
    const auto cut = call("GET", annPath("/small/sparse"));
    EXPECT_TRUE(cut.transportError);
    service.addFault({.path = "*/sparse", .damage = ServiceFault::BodyDamage::Truncate});
    EXPECT_EQ(call("GET", annPath("/small/sparse")).body, kSparse.substr(0, 7));
}

TEST_F(ServiceContentHttpTest, HashmapsCopiesAndPublicPathsGiveIdenticalBytes)
{
    const auto hashmap = call("GET", annPath("/small/sparse?format=xml&hashmap="));
    std::vector<std::string> expected;
    // Starts at 0, 4, 8 and 12; substr shortens the last piece to "gh".
    for (std::size_t at = 0; at < kSparse.size(); at += 4)
        expected.push_back(ServiceCodec::blockHash(kSparse.substr(at, 4)));
    const std::vector<std::string> hashes = elementTexts(hashmap.body, "hash");
    EXPECT_EQ(hashes, expected);

    // The same hashes under another name: assembled from the held blocks, nothing sent.
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object name=\"again\" bytes=\"" +
                       std::to_string(kSparse.size()) + "\">";
    for (const std::string& hash : hashes)
        body += "<hash>" + hash + "</hash>";
    body += "</object>";
    ASSERT_EQ(call("PUT", annPath("/small/again?format=xml&hashmap="), {}, body).status, 201);
    const auto again = call("GET", annPath("/small/again"));
    EXPECT_EQ(again.body, kSparse);
    // The etag is the MD5 of the assembled object, not of the XML that was sent.
    EXPECT_EQ(again.header("etag"), ServiceCodec::md5Hex(kSparse));

    // A copy into a container of another block size takes that container's hashmap.
    ASSERT_EQ(call("COPY", annPath("/small/sparse"), {{"Destination", "/wide/copy"}}).status, 201);
    EXPECT_EQ(call("GET", annPath("/wide/copy")).body, kSparse);
    // All 14 bytes fit into one block of 4096, so the four hashes of the source become one.
    EXPECT_EQ(elementTexts(call("GET", annPath("/wide/copy?format=xml&hashmap=")).body, "hash"),
              std::vector<std::string>{ServiceCodec::blockHash(kSparse)});
    EXPECT_EQ(call("HEAD", annPath("/wide/copy")).header("etag"), ServiceCodec::md5Hex(kSparse));

    ASSERT_TRUE(service.putObject(kAnn, "small", "shown", kSparse, {.isPublic = true}));
    const std::string publicPath = service.object(kAnn, "small", "shown")->publicPath;
    EXPECT_EQ(call("GET", publicPath, {}, {}, "").body, kSparse);
}

TEST_F(ServiceContentHttpTest, HashmapOfHeldContentGetsTheMd5OfItsOwnBytes)
{
    // The same hashes in blocks of five must give other bytes than in blocks of four, as each
    // short block is filled up to the container's block size.
    service.putContainer(kAnn, "five", {.blockSize = 5});
    const std::string ab = ServiceCodec::blockHash("ab");
    const std::string cdef = ServiceCodec::blockHash("cdef");
    const std::string gh = ServiceCodec::blockHash("gh");
    struct Case
    {
        std::string label;
        std::string container;
        std::vector<std::string> hashes;
        std::size_t size;
        // In blocks of four, "ab" and "gh" each gain two zeros: 4 + 4 + 4 = 12. In blocks of five,
        // "ab" gains three and "cdef" one, which leaves 2 of the 12 bytes for "gh".
        std::string bytes;
    };
    // In order: the first row makes the content the others resemble.
    const std::vector<Case> cases = {
        {"new content", "small", {ab, cdef, gh}, 12, std::string("ab\0\0cdefgh\0\0", 12)},
        {"the same blocks again", "small", {ab, cdef, gh}, 12, std::string("ab\0\0cdefgh\0\0", 12)},
        {"one block differs", "small", {ab, cdef, cdef}, 12, std::string("ab\0\0cdefcdef", 12)},
        {"cut one byte shorter", "small", {ab, cdef, gh}, 11, std::string("ab\0\0cdefgh\0", 11)},
        {"another block size", "five", {ab, cdef, gh}, 12, std::string("ab\0\0\0cdef\0gh", 12)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object name=\"m\" bytes=\"" +
                           std::to_string(c.size) + "\">";
        for (const std::string& hash : c.hashes)
            body += "<hash>" + hash + "</hash>";
        body += "</object>";
        // Each row gets its own name, m0 to m4, so the earlier contents stay in place for a later
        // row to be confused with.
        const std::string path = annPath("/" + c.container + "/m" + std::to_string(i));
        const auto put = call("PUT", path + "?format=xml&hashmap=", {}, body);
        ASSERT_EQ(put.status, 201) << c.label;
        // An etag taken over from a similar earlier row would fail here, as the size, the order of
        // blocks and the block size all change the bytes.
        EXPECT_EQ(put.header("etag"), ServiceCodec::md5Hex(c.bytes)) << c.label;
        EXPECT_EQ(call("GET", path).body, c.bytes) << c.label;
    }
}

TEST_F(ServiceContentHttpTest, ObjectsVersionsCopiesAndDownloadsHoldNoBytesOfTheirOwn)
{
    const std::string bytes = denseBytes(1 << 20, 7);
    // The fixture's sample is already held, so only differences from this figure count.
    const std::uint64_t before = service.heldBytes();
    ASSERT_EQ(call("PUT", annPath("/wide/big"), {}, bytes).status, 201);
    // One megabyte makes 256 full blocks, none with zeros to trim and no two alike, so the growth
    // equals the size exactly.
    EXPECT_EQ(service.heldBytes() - before, bytes.size());

    ASSERT_EQ(call("PUT", annPath("/wide/big"), {}, bytes).status, 201); // a second version
    ASSERT_EQ(call("COPY", annPath("/wide/big"), {{"Destination", "/wide/copy"}}).status, 201);
    ASSERT_TRUE(service.putObject(kAnn, "wide", "seeded", bytes));
    std::vector<std::thread> downloads;
    // Sized before the threads start and not resized after, because each thread writes through a
    // pointer to its own element.
    std::vector<std::string> received(4);
    for (std::string& into : received)
        downloads.emplace_back([&, target = &into] {
            HttpProbe own;
            *target =
                own.send("GET", service.url() + annPath("/wide/big"), {{"X-Auth-Token", kAnnToken}})
                    .body;
        });
    // Joined before the strings are read, so that no thread is still writing to them.
    for (std::thread& download : downloads)
        download.join();
    // Compared inside EXPECT_TRUE, so a mismatch does not print whole megabytes.
    for (const std::string& body : received)
        EXPECT_TRUE(body == bytes);
    EXPECT_EQ(service.versions(kAnn, "wide", "big").size(), 2u);
    // Two versions, a copy and a seeded object share one set of blocks.
    EXPECT_EQ(service.heldBytes() - before, bytes.size());
}
