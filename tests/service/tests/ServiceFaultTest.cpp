/*
 * Checks the faults that can be planted in the test service: error statuses, delays, cut or
 * damaged bodies, altered headers and stricter serving rules. A test registers a fault with
 * addFault(), sends a matching request and examines the reply, and in places the stored data as
 * well. A fault selects requests by method, path pattern and query text, and a selector left unset
 * matches anything. Unless count says otherwise, a fault is spent after one match, so the order of
 * the calls decides which request is hit.
 */
#include "ElementTexts.h"
#include "ServiceCodec.h"
#include "ServiceFixture.h"

#include <chrono>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class ServiceFaultTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because it creates the user and the container this
        // object goes into.
        ServiceFixture::SetUp();
        service.putObject(kAnn, "orvane", "data", "0123456789");
    }
};

TEST_F(ServiceFaultTest, StatusFaultsMatchMethodAndPathAndExpire)
{
    // Only matching requests use up the count. The HEAD and the container GET below pass without
    // touching it, so the sequence is 200, 200, 503, 503, 200.
    const int id = service.addFault(
        {.method = "GET", .path = "/v1/*/orvane/data", .count = 2, .status = 503, .body = "busy"});
    EXPECT_EQ(call("HEAD", annPath("/orvane/data")).status, 200); // other method
    EXPECT_EQ(call("GET", annPath("/orvane")).status, 200);       // other path
    const auto first = call("GET", annPath("/orvane/data"));
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.body, "busy");
    EXPECT_EQ(call("GET", annPath("/orvane/data")).status, 503);
    EXPECT_EQ(call("GET", annPath("/orvane/data")).status, 200);
    // The hit count can still be read after the fault has expired.
    EXPECT_EQ(service.faultHits(id), 2);

    // A faulted request is not served: the object stays as it was.
    service.addFault({.method = "PUT", .status = 500});
    EXPECT_EQ(call("PUT", annPath("/orvane/data"), {}, "new").status, 500);
    EXPECT_EQ(*service.objectBytes(kAnn, "orvane", "data"), "0123456789");

    // A count of -1 does not run out, so the fault answers both requests and ends only with
    // removeFault().
    const int query = service.addFault({.queryContains = "format=xml", .count = -1, .status = 418});
    EXPECT_EQ(call("GET", annPath("/orvane?format=xml")).status, 418);
    EXPECT_EQ(call("GET", annPath("/orvane?format=xml")).status, 418);
    service.removeFault(query);
    EXPECT_EQ(call("GET", annPath("/orvane?format=xml")).status, 200);
}

TEST_F(ServiceFaultTest, TimingFaultsDelayOrSlowTheReply)
{
    // Here the star spans several segments: it covers "/v1/u-ann/orvane".
    service.addFault({.path = "*/data", .delay = milliseconds(300)});
    auto begin = Clock::now();
    EXPECT_EQ(call("GET", annPath("/orvane/data")).body, "0123456789");
    // Only a lower bound is checked, since a busy machine may take longer.
    EXPECT_GE(Clock::now() - begin, milliseconds(300));

    // The delay fault is already spent, so the time measured next comes from the pauses alone: 10
    // bytes go out as 3, 3, 3 and 1, and 3 x 60 ms = 180 ms.
    service.addFault({.path = "*/data", .chunkBytes = 3, .chunkPause = milliseconds(60)});
    begin = Clock::now();
    EXPECT_EQ(call("GET", annPath("/orvane/data")).body, "0123456789");
    EXPECT_GE(Clock::now() - begin, milliseconds(180)); // four chunks, three pauses
}

TEST_F(ServiceFaultTest, BodyFaultsCutOrDamageTheReply)
{
    service.addFault({.path = "*/data", .closeAfterBodyBytes = 4});
    const auto cut = call("GET", annPath("/orvane/data"));
    // The probe reports the broken transfer and still keeps the 4 bytes that arrived.
    EXPECT_TRUE(cut.transportError);
    EXPECT_EQ(cut.body, "0123");

    service.addFault({.method = "PUT", .dropConnection = true});
    const auto dropped = call("PUT", annPath("/orvane/data"), {}, "new");
    EXPECT_TRUE(dropped.transportError);
    // Status 0 means that no reply came at all, unlike the cut body above.
    EXPECT_EQ(dropped.status, 0);

    // The undamaged listing is fetched after the dropped PUT, so nothing changes the container
    // between this baseline and the damaged replies.
    const std::string listing = call("GET", annPath("/orvane?format=xml")).body;
    service.addFault(
        {.path = "/v1/u-ann/orvane", .damage = TestService::Fault::BodyDamage::Truncate});
    const auto truncated = call("GET", annPath("/orvane?format=xml"));
    EXPECT_EQ(truncated.status, 200);
    // The length is halved with integer division, so 301 bytes would leave 150. The status stays
    // 200 and gives no hint of the damage.
    EXPECT_EQ(truncated.body, listing.substr(0, listing.size() / 2));

    service.addFault(
        {.path = "/v1/u-ann/orvane", .damage = TestService::Fault::BodyDamage::Malform});
    const auto malformed = call("GET", annPath("/orvane?format=xml"));
    EXPECT_EQ(malformed.status, 200);
    // The closing container tag is replaced by one with another name, which leaves the XML badly
    // nested.
    EXPECT_EQ(malformed.body.find("</container>"), std::string::npos);
    EXPECT_NE(malformed.body.find("</wrong>"), std::string::npos);
}

TEST_F(ServiceFaultTest, ContentFaultsAddRowsOrLeaveHeadersOut)
{
    const std::string listing = call("GET", annPath("/orvane?format=xml")).body;
    service.addFault({.method = "GET",
                      .path = "/v1/u-ann/orvane",
                      .insertBeforeEnd = "<subdir name=\"photos\"/>"});
    const auto extended = call("GET", annPath("/orvane?format=xml"));
    EXPECT_EQ(extended.status, 200);
    const std::size_t end = listing.rfind("</container>");
    ASSERT_NE(end, std::string::npos);
    // Comparing the whole body shows that the row was inserted just before the last closing tag
    // and that nothing else changed.
    EXPECT_EQ(extended.body, listing.substr(0, end) + "<subdir name=\"photos\"/></container>");

    // Shows that the header is normally sent, so its absence below is due to the fault.
    ASSERT_TRUE(call("HEAD", annPath("/orvane")).hasHeader("x-container-policy-versioning"));
    // The name is given in mixed case because dropHeaders has to match without regard to case.
    service.addFault({.method = "HEAD", .dropHeaders = {"X-CONTAINER-Policy-Versioning"}});
    const auto head = call("HEAD", annPath("/orvane"));
    EXPECT_EQ(head.status, 204);
    EXPECT_FALSE(head.hasHeader("x-container-policy-versioning"));
    EXPECT_TRUE(head.hasHeader("x-container-policy-quota"));
}

TEST_F(ServiceFaultTest, HeaderCaseFaultsRenameEveryReplyHeader)
{
    struct Case
    {
        TestService::Fault::HeaderCase headerCase;
        std::string expected;
    };
    // Alternating goes by position, with hyphens counted: even positions are lower case and odd
    // ones upper. In "x-object-hash" the "b" is at 3 and becomes "B", while the "h" at 9 follows a
    // hyphen at 8 and becomes "H".
    const std::vector<Case> cases = {
        {TestService::Fault::HeaderCase::Lower, "x-object-hash"},
        {TestService::Fault::HeaderCase::Upper, "X-OBJECT-HASH"},
        {TestService::Fault::HeaderCase::Alternating, "x-oBjEcT-HaSh"},
    };
    for (const Case& c : cases) {
        service.addFault({.path = "*/data", .headerCase = c.headerCase});
        const auto reply = call("HEAD", annPath("/orvane/data"));
        // The search uses rawHeaderNames because the exact spelling matters here.
        EXPECT_NE(std::find(reply.rawHeaderNames.begin(), reply.rawHeaderNames.end(), c.expected),
                  reply.rawHeaderNames.end())
            << c.expected;
    }
}

TEST_F(ServiceFaultTest, StopEndsADelayedReplyPromptly)
{
    service.addFault({.delay = std::chrono::seconds(30)});
    // call() blocks until the reply arrives or the connection ends, so it needs its own thread.
    // That thread uses the fixture's probe, which the test must leave alone until the join.
    std::thread client([this] { call("GET", annPath("/orvane/data")); });
    // Waits until the request has reached the service. Without this, stop() could run first and
    // there would be no delayed reply to end. The request counts as soon as it arrives, before its
    // reply is sent.
    EXPECT_TRUE(service.waitForRequests("GET", "*/data", 1, std::chrono::seconds(5)));
    // Only one request was sent, so waiting for a second runs into the timeout and returns false.
    EXPECT_FALSE(service.waitForRequests("GET", "*/data", 2, milliseconds(20)));
    const auto begin = Clock::now();
    service.stop();
    // The 5 second bound is far below the 30 second delay, so stop() cannot have waited the delay
    // out.
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
    client.join();
}

TEST_F(ServiceFaultTest, ClockCanBeSetAndAdvanced)
{
    const ServiceTime moment = std::chrono::sys_days(std::chrono::year(2030) / 1 / 1);
    service.setNow(moment);
    // Midnight plus two hours gives the 02:00:00 expected in Last-Modified, so stored objects take
    // their time from the service's clock and not from the system's.
    service.advanceClock(std::chrono::hours(2));
    service.putObject(kAnn, "orvane", "later", "x");
    EXPECT_EQ(call("HEAD", annPath("/orvane/later")).header("last-modified"),
              "Tue, 01 Jan 2030 02:00:00 GMT");
}

TEST_F(ServiceFaultTest, StricterServerFaultsChangeHowTheRequestIsServed)
{
    service.putObject(kAnn, "orvane", "more", "abc");
    service.putObject(kAnn, "orvane", "most", "def");

    // The server's page limit wins over the 10000 the client asks for. The object count header
    // still says 3, so a short page does not mean the listing is complete.
    service.addFault({.method = "GET", .pageLimit = 2});
    const auto page = call("GET", annPath("/orvane?format=xml&limit=10000"));
    EXPECT_EQ(elementTexts(page.body, "name"), (std::vector<std::string>{"data", "more"}));
    EXPECT_EQ(page.header("x-container-object-count"), "3");

    // Hashes are replaced by object name. "data" gets an empty one and yields no text, "more"
    // shows "xyz", and "most" is not named and keeps its real hash, so three objects give two
    // texts.
    service.addFault({.method = "GET", .listedObjectHashes = {{"data", ""}, {"more", "xyz"}}});
    const auto hashes = call("GET", annPath("/orvane?format=xml"));
    EXPECT_EQ(elementTexts(hashes.body, "x_object_hash"),
              (std::vector<std::string>{"xyz", service.object(kAnn, "orvane", "most")->topHash}));

    service.addFault({.method = "GET", .withoutBlockHeaders = true});
    const auto bare = call("GET", annPath("/orvane?format=xml"));
    EXPECT_EQ(bare.status, 200);
    EXPECT_FALSE(bare.hasHeader("x-container-block-size"));
    EXPECT_FALSE(bare.hasHeader("x-container-block-hash"));
    // The same request again, now that the fault is spent, brings the block headers back.
    EXPECT_TRUE(call("GET", annPath("/orvane?format=xml")).hasHeader("x-container-block-size"));

    // A server without hashmaps keeps the hashmap text as the object's bytes.
    const std::string hashmap = "{\"bytes\":3,\"hashes\":[\"00\"]}";
    service.addFault({.method = "PUT", .hashmapAsData = true});
    const auto stored = call("PUT", annPath("/orvane/text?format=json&hashmap="), {}, hashmap);
    EXPECT_EQ(stored.status, 201);
    // The etag is the MD5 of the JSON text itself, so the service has stored those 27 bytes and
    // not the 3 bytes the text declares.
    EXPECT_EQ(stored.header("etag"), ServiceCodec::md5Hex(hashmap));
    EXPECT_EQ(service.objectBytes(kAnn, "orvane", "text"), hashmap);
}
