/*
 * Checks over HTTP how the service cuts objects into hashed blocks, and what it builds on them:
 * uploads by hashmap, versions, listings of a past moment and quotas. The helpers work out the
 * expected hashes on their own with OpenSSL, so that the service is not measured by its own code.
 * Requests go through call, while the service object sets up containers, moves the clock and looks
 * at the stored state directly. Each test starts from the two containers made in SetUp.
 */
#include "ElementTexts.h"
#include "ListingParser.h"
#include "ServiceFixture.h"

#include <array>

#include <openssl/sha.h>

namespace {

// Gives the 32 raw bytes, not hex digits, because the upper levels of the hash tree are taken over
// joined raw digests.
std::string sha256(const std::string& bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Two digits for each byte, high half first: 0xAB becomes "ab". The loop variable is unsigned so
// that bytes from 0x80 up shift to an index within 0 to 15.
std::string hex(const std::string& bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes)
        text += {kDigits[c >> 4], kDigits[c & 15]};
    return text;
}

// The size is given apart from the hashes and not checked against them, which lets a test announce
// a size that does not fit.
std::string hashmapBody(const std::string& name, std::size_t bytes,
                        const std::vector<std::string>& hashes)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object name=\"" + name +
                       "\" bytes=\"" + std::to_string(bytes) +
                       "\" block_size=\"4\" block_hash=\"sha256\">";
    for (const std::string& hash : hashes)
        body += "<hash>" + hash + "</hash>";
    return body + "</object>";
}

} // namespace

// Containers with four-byte blocks keep the vectors short.
class ServiceBlockTest : public ServiceFixture
{
protected:
    // The base class goes first, as the containers are added to its service. The two differ in
    // versioning alone, so a test can write the same to both and compare.
    void SetUp() override
    {
        ServiceFixture::SetUp();
        service.putContainer(kAnn, "small", {.blockSize = 4});
        service.putContainer(kAnn, "flat", {.versioning = "none", .blockSize = 4});
    }
};

TEST_F(ServiceBlockTest, TopHashFollowsTheBlockTree)
{
    // Stands in for an absent leaf when the number of blocks is not a power of two.
    const std::string zero(32, '\0');
    const std::string a = sha256("abcd");
    const std::string b = sha256("efgh");
    const std::string c = sha256("ij");
    struct Case
    {
        std::string label;
        std::string bytes;
        std::vector<std::string> blockHashes;
        std::string topHash;
    };
    // Ten bytes give the blocks "abcd", "efgh" and "ij". With one zero leaf added there are four,
    // which pair up as H(a+b) and H(c+zero), and the hash over those two is the top. A single
    // block is its own top hash, and no block at all gives the hash of nothing.
    const std::vector<Case> cases = {
        {"empty", "", {}, hex(sha256(""))},
        {"one block", "abcd", {hex(a)}, hex(a)},
        {"two blocks", "abcdefgh", {hex(a), hex(b)}, hex(sha256(a + b))},
        {"three blocks padded to four",
         "abcdefghij",
         {hex(a), hex(b), hex(c)},
         hex(sha256(sha256(a + b) + sha256(c + zero)))},
        // Trailing zero bytes do not count; an all-zero block hashes like nothing.
        {"trailing zeros", std::string("ab\0\0", 4), {hex(sha256("ab"))}, hex(sha256("ab"))},
        {"zero block", std::string(4, '\0'), {hex(sha256(""))}, hex(sha256(""))},
    };
    for (const Case& t : cases) {
        // Several cases have four bytes, so the label's length keeps the names apart: 4-9, 4-14
        // and 4-10. The case of ten bytes becomes "10-27".
        const std::string path = annPath("/small/" + std::to_string(t.bytes.size()) + "-" +
                                         std::to_string(t.label.size()));
        ASSERT_EQ(call("PUT", path, {}, t.bytes).status, 201) << t.label;
        EXPECT_EQ(call("HEAD", path).header("x-object-hash"), t.topHash) << t.label;
        const auto hashmap = call("GET", path + "?format=xml&hashmap=");
        EXPECT_EQ(elementTexts(hashmap.body, "hash"), t.blockHashes) << t.label;
        // The size still counts trailing zero bytes, although the hash leaves them out: "ab" with
        // two zeros reports 4.
        EXPECT_NE(hashmap.body.find("bytes=\"" + std::to_string(t.bytes.size()) + "\""),
                  std::string::npos)
            << t.label;
        EXPECT_NE(hashmap.body.find("block_size=\"4\""), std::string::npos);
    }
    // Names begin with the size, so the prefix 10 matches the ten-byte object alone and the
    // listing holds a single hash.
    const auto listing = call("GET", annPath("/small?format=xml&prefix=10"));
    EXPECT_EQ(elementTexts(listing.body, "x_object_hash"),
              std::vector<std::string>{hex(sha256(sha256(a + b) + sha256(c + zero)))});
}

TEST_F(ServiceBlockTest, HashmapUploadAsksForMissingBlocksUntilAllAreHeld)
{
    // Ten bytes in blocks of four: 4 + 4 + 2.
    const std::vector<std::string> hashes = {hex(sha256("mnop")), hex(sha256("qrst")),
                                             hex(sha256("uv"))};
    const std::string body = hashmapBody("assembled", 10, hashes);
    const auto first = call("PUT", annPath("/small/assembled?format=xml&hashmap="),
                            {{"Content-Type", "text/plain"}}, body);
    EXPECT_EQ(first.status, 409);
    // With no block held yet, the refusal names each hash, in the order of the hashmap.
    EXPECT_EQ(elementTexts(first.body, "item"), hashes);

    // Sends the middle block by itself, so that the next refusal has to leave a gap rather than
    // just a shorter tail.
    const auto block = call("POST", annPath("/small?update="),
                            {{"Content-Type", "application/octet-stream"}}, "qrst");
    EXPECT_EQ(block.status, 202);
    EXPECT_TRUE(service.hasBlock(hashes[1]));
    const auto second = call("PUT", annPath("/small/assembled?format=xml&hashmap="),
                             {{"Content-Type", "text/plain"}}, body);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(elementTexts(second.body, "item"), (std::vector<std::string>{hashes[0], hashes[2]}));

    call("POST", annPath("/small?update="), {{"Content-Type", "application/octet-stream"}}, "mnop");
    call("POST", annPath("/small?update="), {{"Content-Type", "application/octet-stream"}}, "uv");
    EXPECT_EQ(call("PUT", annPath("/small/assembled?format=xml&hashmap="),
                   {{"Content-Type", "text/plain"}}, body)
                  .status,
              201);
    // The blocks arrived as 2, 1, 3, yet the object reads in hashmap order. Its type is that of
    // the hashmap request, not the octet-stream of the block uploads.
    const auto stored = service.object(kAnn, "small", "assembled");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->data, "mnopqrstuv");
    EXPECT_EQ(stored->contentType, "text/plain");
}

TEST_F(ServiceBlockTest, PlainUploadsFillTheBlockStoreForLaterHashmaps)
{
    // Stored as the blocks "wxyz" and "12", which the next request names by hash.
    ASSERT_EQ(call("PUT", annPath("/small/plain"), {}, "wxyz12").status, 201);
    // The same blocks under another name need no upload; a short last block is padded.
    const auto reply = call("PUT", annPath("/small/deduped?format=xml&hashmap="), {},
                            hashmapBody("deduped", 8, {hex(sha256("wxyz")), hex(sha256("12"))}));
    EXPECT_EQ(reply.status, 201);
    // The hashmap announces 8 bytes but its blocks hold 6. Since trailing zeros do not change a
    // block's hash, the last two are filled with zeros. The explicit length keeps them in the
    // expected string, which would otherwise end at the first one.
    EXPECT_EQ(*service.objectBytes(kAnn, "small", "deduped"), std::string("wxyz12\0\0", 8));
    // A hashmap whose size does not fit its block count is refused.
    EXPECT_EQ(call("PUT", annPath("/small/bad?format=xml&hashmap="), {},
                   hashmapBody("bad", 20, {hex(sha256("wxyz"))}))
                  .status,
              400);
}

TEST_F(ServiceBlockTest, AutoVersioningKeepsEveryWrite)
{
    for (const char* bytes : {"one", "two", "three"}) {
        call("PUT", annPath("/small/v"), {}, bytes);
        call("PUT", annPath("/flat/v"), {}, bytes);
    }
    const auto kept = service.versions(kAnn, "small", "v");
    // Oldest first: the checks below rely on front being "one" and back being the current version.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(service.versions(kAnn, "flat", "v").size(), 1u);

    const auto list = call("GET", annPath("/small/v?format=xml&version=list"));
    std::vector<std::string> expected;
    for (const ServiceObject& version : kept)
        expected.push_back(std::to_string(version.version));
    EXPECT_EQ(elementTexts(list.body, "version").size(), 0u); // attributes on the element
    EXPECT_NE(list.body.find("<version timestamp=\""), std::string::npos);
    for (const std::string& id : expected)
        EXPECT_NE(list.body.find("\">" + id + "</version>"), std::string::npos) << id;

    // Version ids are given out by the service, so the test reads them from the store instead of
    // assuming numbers.
    const std::string first = std::to_string(kept.front().version);
    const auto old = call("GET", annPath("/small/v?version=" + first));
    EXPECT_EQ(old.body, "one");
    EXPECT_EQ(old.header("x-object-version"), first);
    EXPECT_EQ(call("HEAD", annPath("/small/v")).header("x-object-version"),
              std::to_string(kept.back().version));
    // The hashmap follows the version asked for: the single block "one", not the current "three".
    const auto oldMap = call("GET", annPath("/small/v?format=xml&hashmap=&version=" + first));
    EXPECT_EQ(elementTexts(oldMap.body, "hash"), std::vector<std::string>{hex(sha256("one"))});
    EXPECT_EQ(call("GET", annPath("/small/v?version=12345")).status, 404);
}

TEST_F(ServiceBlockTest, UntilShowsTheContainerAsItStoodThen)
{
    // A whole second makes the arithmetic on until exact, and the added hour sets the clock ahead
    // of the service's present time.
    const ServiceTime early =
        std::chrono::floor<std::chrono::seconds>(service.now()) + std::chrono::hours(1);
    service.setNow(early);
    call("PUT", annPath("/small/grows"), {}, "one");
    service.advanceClock(std::chrono::seconds(10));
    call("PUT", annPath("/small/grows"), {}, "three");
    call("PUT", annPath("/small/newer"), {}, "x");
    // Taking the first write as second 0, the later ones fall on 10 and until is 1, so only "one"
    // existed then.
    const std::string until = std::to_string(
        std::chrono::floor<std::chrono::seconds>(early).time_since_epoch().count() + 1);

    const auto then = call("GET", annPath("/small?format=xml&until=" + until));
    EXPECT_EQ(listedNames(then.body), std::vector<std::string>{"grows"});
    // The container's size is that of the past too: 3 bytes for "one", not the 5 of "three".
    EXPECT_NE(then.body.find("<bytes>3</bytes>"), std::string::npos);
    EXPECT_TRUE(then.hasHeader("x-container-until-timestamp"));
    EXPECT_EQ(listedNames(call("GET", annPath("/small?format=xml")).body),
              (std::vector<std::string>{"grows", "newer"}));
    EXPECT_NE(
        call("GET", annPath("?format=xml&until=" + until))
            .body.find("<x_container_until_timestamp>" + until + "</x_container_until_timestamp>"),
        std::string::npos);

    // Deleting until a moment drops the versions up to it; the current one stays.
    EXPECT_EQ(call("DELETE", annPath("/small/grows?until=" + until)).status, 204);
    // The version of second 0 is dropped and that of second 10 remains.
    EXPECT_EQ(service.versions(kAnn, "small", "grows").size(), 1u);
    EXPECT_EQ(*service.objectBytes(kAnn, "small", "grows"), "three");

    // A deleted object is gone from listings until a later moment, not from earlier ones.
    service.advanceClock(std::chrono::seconds(10));
    ASSERT_EQ(call("DELETE", annPath("/small/newer")).status, 204);
    // The delete falls on second 20, so now is 21 and beforeDelete 16, which lies after the write
    // at 10 and before the delete.
    const std::string now = std::to_string(
        std::chrono::floor<std::chrono::seconds>(service.now()).time_since_epoch().count() + 1);
    const std::string beforeDelete = std::to_string(std::stoll(now) - 5);
    EXPECT_EQ(listedNames(call("GET", annPath("/small?format=xml&until=" + now)).body),
              std::vector<std::string>{"grows"});
    EXPECT_EQ(listedNames(call("GET", annPath("/small?format=xml&until=" + beforeDelete)).body),
              (std::vector<std::string>{"grows", "newer"}));
    // Written again at the very moment of the delete (the clock stands still): it is back.
    ASSERT_EQ(call("PUT", annPath("/small/newer"), {}, "y").status, 201);
    // Both the delete and the new write carry second 20, so time alone cannot order them; the
    // later write has to win.
    EXPECT_EQ(listedNames(call("GET", annPath("/small?format=xml&until=" + now)).body),
              (std::vector<std::string>{"grows", "newer"}));
}

TEST_F(ServiceBlockTest, QuotaRefusesWritesBeyondIt)
{
    service.putContainer(kAnn, "capped", {.quota = 5});
    // Exactly 5 of 5 bytes: the quota itself may be reached.
    EXPECT_EQ(call("PUT", annPath("/capped/a"), {}, "12345").status, 201);
    EXPECT_EQ(call("PUT", annPath("/capped/b"), {}, "6").status, 413);
    EXPECT_EQ(call("PUT", annPath("/capped/a"), {}, "abcde").status, 201); // replaces, fits
    // A copy would need 5 + 5 bytes, unlike the move below, which frees its source. The
    // destination path is percent-encoded.
    EXPECT_EQ(call("COPY", annPath("/capped/a"), {{"Destination", "%2Fcapped%2Fc"}}).status, 413);
    EXPECT_FALSE(service.object(kAnn, "capped", "b"));
    // A move within the full container takes no more room than before.
    EXPECT_EQ(call("MOVE", annPath("/capped/a"), {{"Destination", "%2Fcapped%2Fd"}}).status, 201);
    EXPECT_EQ(*service.objectBytes(kAnn, "capped", "d"), "abcde");
}
