/*
 * Runs a test service and checks its basic behaviour over HTTP: tokens, login, byte-exact storage,
 * raw paths, the request log, restart and parallel clients. Most tests send requests through the
 * fixture's call() and then compare the reply with the service's own state, read directly through
 * methods such as object() and requests(). Calls made on the service object are not requests, so
 * they need no token and leave no log entry. The lifecycle test builds its own service, because
 * the fixture has already started one before a test body runs.
 */
#include "ServiceFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

// Every storage request needs a known token; the header login and the public paths do not.
TEST_F(ServiceFixture, TokenIsRequired)
{
    // Stored up front so that Bob's 403 row concerns an object that exists and cannot be mistaken
    // for a missing one.
    service.putObject(kAnn, "orvane", "a.txt", "hello");
    struct Case
    {
        std::string method;
        std::string path;
        std::string token;
        long status;
    };
    const std::vector<Case> cases = {
        {"HEAD", annPath(), "", 401},
        {"GET", annPath("?format=xml"), "wrong", 401},
        {"GET", annPath("/orvane/a.txt"), "", 401},
        {"PUT", annPath("/orvane/b.txt"), "", 401},
        {"POST", "/user_catalogs", "", 401},
        {"GET", "/v1?format=xml", "", 401},
        {"GET", annPath("/orvane/a.txt"), kAnnToken, 200},
        // Bob's token works on Ann's URL; sharing decides what he sees there.
        {"GET", annPath("/orvane/a.txt"), kBobToken, 403},
    };
    // With an empty token call() sends no X-Auth-Token header at all, so the "" rows test a
    // missing token and the "wrong" row an unknown one.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.method, c.path, {}, {}, c.token).status, c.status)
            << c.method << " " << c.path << " token '" << c.token << "'";
    // The 401 alone would not show that the refused PUT left nothing behind.
    EXPECT_EQ(service.object(kAnn, "orvane", "b.txt"), std::nullopt);
}

TEST_F(ServiceFixture, HeaderLoginReturnsTokenAndStorageUrl)
{
    // The final empty argument keeps call() from adding Ann's token, which leaves the two login
    // headers as the only credentials.
    const auto ok = call("GET", "/v1", {{"X-Auth-User", kAnn}, {"X-Auth-Key", kAnnToken}}, {}, "");
    EXPECT_EQ(ok.header("x-auth-token"), kAnnToken);
    EXPECT_EQ(ok.header("x-storage-url"), service.storageUrl(kAnn));
    const auto wrong = call("GET", "/v1", {{"X-Auth-User", kAnn}, {"X-Auth-Key", "nope"}}, {}, "");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_FALSE(wrong.hasHeader("x-auth-token"));
}

TEST_F(ServiceFixture, ObjectRoundTripKeepsBytesTypeAndHeaders)
{
    // The explicit length is needed because of the embedded NUL: 6 + 1 + 4 + 1 = 12 bytes. Without
    // it the string would end after "binary".
    const std::string bytes("binary\0data\xff", 12);
    const auto put = call("PUT", annPath("/orvane/dir/n%C3%A4me%20%2B.bin"),
                          {{"Content-Type", "application/x-test"},
                           {"X-Object-Meta-K%C3%A9y", "v%C3%A4lue%2C%20x"},
                           {"Content-Disposition", "attachment%3B%20filename%3D%22a%22"}},
                          bytes);
    ASSERT_EQ(put.status, 201);
    const auto stored = service.object(kAnn, "orvane", "dir/näme +.bin");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->data, bytes);
    // Metadata is stored decoded and with the key in lower case: "K%C3%A9y" becomes "kéy", and
    // "v%C3%A4lue%2C%20x" becomes "välue, x". The reply encodes both again.
    EXPECT_EQ(stored->meta.at("k\xc3\xa9y"), "v\xc3\xa4lue, x");

    const auto get = call("GET", annPath("/orvane/dir/n%C3%A4me%20%2B.bin"));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, bytes);
    EXPECT_EQ(get.header("content-type"), "application/x-test");
    EXPECT_EQ(get.header("etag"), stored->etag);
    EXPECT_EQ(get.header("x-object-meta-k%c3%a9y"), "v%C3%A4lue%2C%20x");
    EXPECT_EQ(get.header("content-disposition"), "attachment%3B%20filename%3D%22a%22");

    const auto head = call("HEAD", annPath("/orvane/dir/n%C3%A4me%20%2B.bin"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "12");
    EXPECT_TRUE(head.body.empty());
}

// The raw path is split before decoding: "%2F" stays inside the container name, and "."
// and ".." are names like any other.
TEST_F(ServiceFixture, RawPathSegmentsAreNotNormalised)
{
    service.putContainer(kAnn, "a/b");
    // Decoding before splitting would make this object "b/x" in container "a".
    EXPECT_EQ(call("PUT", annPath("/a%2Fb/x"), {}, "1").status, 201);
    EXPECT_TRUE(service.object(kAnn, "a/b", "x"));
    // A normalised path would store this as "e". The probe has to send the dots unchanged too, or
    // the service would never see them.
    EXPECT_EQ(call("PUT", annPath("/orvane/d/../e"), {}, "2").status, 201);
    EXPECT_TRUE(service.object(kAnn, "orvane", "d/../e"));
    EXPECT_EQ(call("PUT", annPath("/orvane/./f"), {}, "3").status, 201);
    EXPECT_TRUE(service.object(kAnn, "orvane", "./f"));
}

TEST_F(ServiceFixture, RequestLogRecordsMethodTargetHeadersAndStatus)
{
    call("GET", annPath("/orvane?format=xml&limit=2"), {{"X-Probe", "yes"}});
    const auto log = service.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/v1/u-ann/orvane?format=xml&limit=2");
    EXPECT_EQ(log[0].header("x-probe"), "yes");
    EXPECT_EQ(log[0].status, 200);
    // The pattern is compared with the path alone: it matches although the logged target also
    // carries a query, and the star stands for the user segment.
    EXPECT_EQ(service.requestCount("GET", "/v1/*/orvane"), 1u);

    // Old entries are the ones dropped: after the GET, /a, /b and /c, only /b and /c remain,
    // oldest first. None of the three objects exists, so requests are logged whatever their
    // outcome.
    service.setRequestLogLimit(2);
    for (const char* name : {"/a", "/b", "/c"})
        call("HEAD", annPath(std::string("/orvane") + name));
    const auto newest = service.requests();
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].target, "/v1/u-ann/orvane/b");
    EXPECT_EQ(newest[1].target, "/v1/u-ann/orvane/c");
}

TEST(TestServiceLifecycle, StartsQuicklyAndStopsWithOpenConnections)
{
    const auto begin = std::chrono::steady_clock::now();
    TestService service;
    service.addUser("u", "t");
    ASSERT_TRUE(service.start());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    HttpProbe probe; // keeps its connection open across stop()
    // This request opens the connection that is then idle when stop() runs, so stop() must not
    // wait for the client to close it.
    EXPECT_EQ(probe.send("HEAD", service.storageUrl("u"), {{"X-Auth-Token", "t"}}).status, 204);
    service.stop();
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(
        probe.send("HEAD", service.storageUrl("u"), {{"X-Auth-Token", "t"}}).transportError);
    // A restart serves the same store again.
    ASSERT_TRUE(service.start());
    // storageUrl() is asked again after the restart, so the test does not rely on the address
    // staying the same. The user added before the first start must still be known.
    EXPECT_EQ(probe.send("HEAD", service.storageUrl("u"), {{"X-Auth-Token", "t"}}).status, 204);
}

TEST_F(ServiceFixture, ConcurrentClientsAreAllServed)
{
    constexpr int kClients = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            HttpProbe own;
            for (int i = 0; i < kEach; ++i) {
                const std::string path =
                    annPath("/orvane/c" + std::to_string(c) + "-" + std::to_string(i));
                // The body is unique to client and step, for example "3007" for client 3 at step
                // 7, so a reply delivered to the wrong client is noticed.
                const std::string body = std::to_string(c * 1000 + i);
                const std::vector<std::pair<std::string, std::string>> token = {
                    {"X-Auth-Token", kAnnToken}};
                // The || chain stops at the first failure, so a failed step also sends fewer
                // requests and lowers the log count checked at the end.
                if (own.send("PUT", service.url() + path, token, body).status != 201 ||
                    own.send("GET", service.url() + path, token).body != body ||
                    own.send("GET", service.url() + annPath("/orvane?format=xml&limit=5"), token)
                            .status != 200)
                    ++failures;
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(service.objectNames(kAnn, "orvane").size(), std::size_t(kClients * kEach));
    // 8 clients x 40 steps x 3 requests = 960 entries, which must all fit within the log's default
    // limit.
    EXPECT_EQ(service.requests().size(), std::size_t(kClients * kEach * 3));
}
