/*
 * Checks container and account listings in XML and JSON: filtering, paging, statuses, conditional
 * requests and compression. The set-up gives Ann's "orvane" container eight fixed entries, and the
 * expected results are written out against them, so another entry there would change many tables
 * and the object count. Table tests send the same queries in both formats and reduce each reply
 * with listedNames(), where "dir:" marks a pseudo-directory, that is, names folded together at the
 * delimiter.
 */
#include "ListingParser.h"
#include "ServiceFixture.h"

#include "ServiceCodec.h"

using Names = std::vector<std::string>;

class ServiceListingTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // The names are chosen for their edges: "photosx" shares the raw prefix "photos" but is
        // not below "photos/", and it sorts after those names because "/" comes before "x".
        for (const char* name :
             {"a.txt", "photos/1.jpg", "photos/2.jpg", "photos/sub/3.jpg", "photosx", "z.txt"})
            service.putObject(kAnn, "orvane", name, "x");
        // A real directory object that stands beside the names below "photos/", so a delimited
        // listing has to show both "photos" and the pseudo-directory "photos/".
        service.putDirectory(kAnn, "orvane", "photos");
        // The only entry with metadata, which makes it the sole match for the meta filter.
        service.putObject(kAnn, "orvane", "tagged", "x", {.meta = {{"k", "v"}}});
    }
};

TEST_F(ServiceListingTest, PrefixDelimiterMarkerAndLimit)
{
    struct Case
    {
        std::string query;
        Names expected;
    };
    // With a delimiter, a name is cut after the first "/" that follows the prefix, and equal
    // results are shown once. Under prefix "photos/", "photos/sub/3.jpg" becomes "photos/sub/",
    // while "photos/1.jpg" has no further "/" and stays. The marker is exclusive and need not
    // exist: "dir/" simply sorts between "a.txt" and "photos". A marker of "photos/1.jpg" hides
    // "photos/" as well, because that pseudo-directory sorts before it.
    const std::vector<Case> cases = {
        {"",
         {"a.txt", "photos", "photos/1.jpg", "photos/2.jpg", "photos/sub/3.jpg", "photosx",
          "tagged", "z.txt"}},
        // Without a delimiter the prefix matches raw and covers the subtree.
        {"&prefix=photos",
         {"photos", "photos/1.jpg", "photos/2.jpg", "photos/sub/3.jpg", "photosx"}},
        {"&prefix=photos%2F", {"photos/1.jpg", "photos/2.jpg", "photos/sub/3.jpg"}},
        {"&prefix=&delimiter=%2F",
         {"a.txt", "photos", "dir:photos/", "photosx", "tagged", "z.txt"}},
        {"&prefix=photos%2F&delimiter=%2F", {"photos/1.jpg", "photos/2.jpg", "dir:photos/sub/"}},
        // A prefix not ending in the delimiter lists below prefix + "/" and the prefix object.
        {"&prefix=photos&delimiter=%2F",
         {"photos", "photos/1.jpg", "photos/2.jpg", "dir:photos/sub/"}},
        {"&path=photos", {"photos/1.jpg", "photos/2.jpg", "dir:photos/sub/"}},
        {"&limit=2", {"a.txt", "photos"}},
        {"&marker=photos&limit=2", {"photos/1.jpg", "photos/2.jpg"}},
        {"&marker=zzz", {}},
        // A page that starts after a pseudo-directory does not show it again.
        {"&delimiter=%2F&marker=dir%2F", {"photos", "dir:photos/", "photosx", "tagged", "z.txt"}},
        {"&delimiter=%2F&marker=photos%2F", {"photosx", "tagged", "z.txt"}},
        {"&delimiter=%2F&marker=photos%2F1.jpg", {"photosx", "tagged", "z.txt"}},
        {"&meta=k", {"tagged"}},
    };
    for (const char* format : {"xml", "json"})
        for (const Case& c : cases) {
            // The case's query is appended after the format parameter, which is why the non-empty
            // ones begin with "&".
            const auto reply =
                call("GET", annPath("/orvane?format=" + std::string(format) + c.query));
            EXPECT_EQ(reply.status, 200) << format << c.query;
            EXPECT_EQ(listedNames(reply.body), c.expected) << format << c.query;
        }
}

TEST_F(ServiceListingTest, PagesHoldAtMostTenThousandEntries)
{
    service.putContainer(kAnn, "many");
    // Starting at 100000 gives all names the same length, so byte order equals number order. With
    // plain numbers "o10" would sort before "o2". The 10001 objects are one more than a page
    // holds.
    for (int i = 0; i < 10001; ++i)
        service.putObject(kAnn, "many", "o" + std::to_string(100000 + i), "");
    const auto first = call("GET", annPath("/many?format=xml"));
    const Names names = listedNames(first.body);
    // A fatal check, because names.back() below must not be called on an empty list.
    ASSERT_EQ(names.size(), 10000u);
    // The first page ends with "o109999", so only "o110000" is left after the marker. A limit
    // above the maximum is accepted and does not lead to an error.
    const auto second = call("GET", annPath("/many?format=xml&limit=20000&marker=" + names.back()));
    EXPECT_EQ(listedNames(second.body), Names{"o110000"});
}

TEST_F(ServiceListingTest, AccountListingPagesContainers)
{
    for (const char* name : {"b", "c", "d"})
        service.putContainer(kAnn, name);
    struct Case
    {
        std::string query;
        Names expected;
    };
    // Bob has a container called "orvane" too, but only Ann's containers may appear. A marker
    // equal to the last name gives an empty page with status 200.
    const std::vector<Case> cases = {
        {"", {"b", "c", "d", "orvane"}},
        {"&limit=2", {"b", "c"}},
        {"&marker=c", {"d", "orvane"}},
        {"&marker=orvane", {}},
    };
    for (const char* format : {"xml", "json"})
        for (const Case& c : cases) {
            const auto reply = call("GET", annPath("?format=" + std::string(format) + c.query));
            EXPECT_EQ(reply.status, 200) << format << c.query;
            EXPECT_EQ(listedNames(reply.body), c.expected) << format << c.query;
        }
    // listedNames() reduces a reply to names, so the policy is looked for in the raw XML.
    EXPECT_NE(call("GET", annPath("?format=xml"))
                  .body.find("<x_container_policy><key>versioning</key><value>auto</value>"),
              std::string::npos);
}

// What a second client reads from the JSON form: names of any bytes intact, sizes and counts
// as numbers, the same fields the XML form has.
TEST_F(ServiceListingTest, JsonListingsKeepNamesAndNumbers)
{
    service.putContainer(kAnn, "odd");
    // The names are already in the order the listing must use. The last one begins with byte 0xC3,
    // which sorts after the ASCII letters only if bytes are compared as unsigned values.
    const std::vector<std::string> names = {"back\\slash", "quo\"te", "tab\there",
                                            "\xc3\xa9t\xc3\xa9"};
    for (const std::string& name : names)
        service.putObject(kAnn, "odd", name, "12345");
    const auto objects = call("GET", annPath("/odd?format=json"));
    EXPECT_EQ(objects.status, 200);
    EXPECT_EQ(objects.header("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(listedNames(objects.body),
              (Names{"back\\slash", "quo\"te", "tab\there", "\xc3\xa9t\xc3\xa9"}));
    // These checks read the raw text, because the parsed names no longer show how a quote or a tab
    // was escaped.
    EXPECT_NE(objects.body.find(R"("name":"quo\"te")"), std::string::npos);
    EXPECT_NE(objects.body.find(R"("name":"tab\u0009here")"), std::string::npos);
    // The comma closes the number: without it 50 would match as well, and a quoted "5" must not
    // match at all.
    EXPECT_NE(objects.body.find(R"("bytes":5,)"), std::string::npos);
    EXPECT_NE(objects.body.find(R"("hash":"827ccb0eea8a706c4c34a16891f84e7b")"), std::string::npos);
    EXPECT_NE(objects.body.find(R"("content_type":)"), std::string::npos);

    const auto containers = call("GET", annPath("?format=json"));
    EXPECT_EQ(listedNames(containers.body), (Names{"odd", "orvane"}));
    // Four objects of five bytes each give a count of 4 and 20 bytes. The match also fixes the
    // order of the first three fields.
    EXPECT_NE(containers.body.find(R"({"name":"odd","count":4,"bytes":20,)"), std::string::npos);
    EXPECT_NE(containers.body.find(R"("x_container_policy":{"versioning":"auto")"),
              std::string::npos);

    // An empty listing is an empty array, not an empty body.
    service.putContainer(kAnn, "empty");
    EXPECT_EQ(call("GET", annPath("/empty?format=json")).body, "[]");
}

TEST_F(ServiceListingTest, StatusesOfListingsAndHeads)
{
    service.putContainer(kAnn, "empty");
    // An empty container still answers a listing with 200, while the HEAD requests below get 204.
    const auto empty = call("GET", annPath("/empty?format=xml"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(listedNames(empty.body).empty());

    EXPECT_EQ(call("GET", annPath("/missing?format=xml")).status, 404);
    EXPECT_EQ(call("HEAD", annPath("/missing")).status, 404);
    // Bob may see nothing of Ann's container.
    EXPECT_EQ(call("GET", annPath("/orvane?format=xml"), {}, {}, kBobToken).status, 403);

    const auto head = call("HEAD", annPath("/orvane"));
    EXPECT_EQ(head.status, 204);
    // Six plain objects, the directory object "photos" and "tagged" make 8. Pseudo-directories
    // exist only in listings and are not counted.
    EXPECT_EQ(head.header("x-container-object-count"), "8");
    EXPECT_EQ(head.header("x-container-block-size"), "4194304");
    EXPECT_EQ(head.header("x-container-block-hash"), "sha256");
    EXPECT_EQ(head.header("x-container-policy-versioning"), "auto");
    // The container reports the metadata keys used by its objects, here the "k" of "tagged".
    EXPECT_EQ(head.header("x-container-object-meta"), "k");
    EXPECT_TRUE(head.hasHeader("last-modified"));

    const auto account = call("HEAD", annPath());
    EXPECT_EQ(account.status, 204);
    // Ann's "orvane" and "empty"; Bob's container of the same name does not count.
    EXPECT_EQ(account.header("x-account-container-count"), "2");
}

TEST_F(ServiceListingTest, IfModifiedSinceGivesNotModified)
{
    // Later than everything the fixture wrote, half a second past a whole second.
    const ServiceTime moment = std::chrono::floor<std::chrono::seconds>(service.now()) +
                               std::chrono::hours(1) + std::chrono::microseconds(500000);
    // The clock must be set before "late" is stored, since that write gives the object, its
    // container and the account their modification time. If the fixture ran at 10:15:20.3, the
    // moment is 11:15:20.5 and the date in the header reads 11:15:20.
    service.setNow(moment);
    service.putObject(kAnn, "orvane", "late", "x");
    const std::string same = ServiceCodec::httpDate(moment);
    const std::string before = ServiceCodec::httpDate(moment - std::chrono::seconds(1));
    struct Case
    {
        std::string method;
        std::string path;
        std::string since;
        long status;
    };
    // Each date one second earlier must give 200. For the account this proves that storing an
    // object moves the account's time forward too; otherwise the older date would also give 304.
    const std::vector<Case> cases = {
        // Whole seconds count: the half second past the date is not later than it.
        {"GET", annPath("/orvane?format=xml"), same, 304},
        {"GET", annPath("/orvane?format=xml"), before, 200},
        {"HEAD", annPath("/orvane"), same, 304},
        {"GET", annPath("?format=xml"), same, 304},
        {"GET", annPath("?format=xml"), before, 200},
        {"GET", annPath("/orvane/late"), same, 304},
        {"GET", annPath("/orvane/late"), before, 200},
    };
    for (const Case& c : cases) {
        const auto reply = call(c.method, c.path, {{"If-Modified-Since", c.since}});
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.since;
        // A 304 must not carry a body, as the client is meant to go on using the copy it has.
        if (c.status == 304) {
            EXPECT_TRUE(reply.body.empty());
        }
    }
}

TEST_F(ServiceListingTest, ListingsAreGzippedOnlyWhenAskedAndNeverObjectData)
{
    const auto gzipped = call("GET", annPath("/orvane?format=xml"), {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(gzipped.header("content-encoding"), "gzip");
    ASSERT_GE(gzipped.body.size(), 2u);
    // Gzip data begins with the bytes 1F 8B, so this shows that the body is really compressed and
    // not merely labelled so. It also relies on the probe handing the body over without unpacking
    // it.
    EXPECT_EQ(gzipped.body.substr(0, 2), "\x1f\x8b");

    EXPECT_FALSE(call("GET", annPath("/orvane?format=xml")).hasHeader("content-encoding"));
    // Object data has to arrive as stored even when the client accepts gzip.
    const auto data = call("GET", annPath("/orvane/a.txt"), {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(data.body, "x");
    EXPECT_FALSE(data.hasHeader("content-encoding"));

    // An object's own Content-Encoding describes its bytes, not its hashmap document.
    service.putObject(kAnn, "orvane", "packed", "x", {.contentEncoding = "gzip"});
    const auto hashmap = call("GET", annPath("/orvane/packed?format=xml&hashmap="));
    EXPECT_EQ(hashmap.status, 200);
    EXPECT_FALSE(hashmap.hasHeader("content-encoding"));
    // rfind() with position 0 looks only at the start, so it returns 0 if the body begins with the
    // XML declaration and npos otherwise. The document is therefore plain text, as the missing
    // header says.
    EXPECT_EQ(hashmap.body.rfind("<?xml", 0), 0u);
}
