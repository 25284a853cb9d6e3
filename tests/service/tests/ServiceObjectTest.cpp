/*
 * Seeds a test service through direct calls, sends it HTTP requests, and checks both the replies
 * and what the service then holds. The tables of cases run in order against one service, so in the
 * write and copy tables a row may depend on what earlier rows left behind. The partial-update
 * table instead puts its object afresh for each row. The last test builds a service of its own,
 * because the body limit is given at construction.
 */
#include "ServiceFixture.h"

#include "ServiceCodec.h"

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST_F(ServiceFixture, ConditionalAndRangeReads)
{
    // HTTP dates carry whole seconds, so the moment is floored: with a fraction left in, a date
    // sent back would lie slightly before it, and the cases that expect an exact match could fail.
    // Flooring alone could land behind the current clock; the added hour keeps the moment ahead of
    // it.
    const ServiceTime moment =
        std::chrono::floor<std::chrono::seconds>(service.now()) + std::chrono::hours(1);
    // The clock is set before the object is put, since the date cases below rely on the object
    // being modified exactly at this moment.
    service.setNow(moment);
    service.putObject(kAnn, "orvane", "digits", "0123456789");
    // Bare hex without quotes; the cases send it both bare and quoted, and both forms must match.
    const std::string etag = ServiceCodec::md5Hex("0123456789");
    const std::string date = ServiceCodec::httpDate(moment);
    const std::string earlier = ServiceCodec::httpDate(moment - std::chrono::seconds(5));
    struct Case
    {
        Headers headers;
        long status;
        std::string body;
        std::string contentRange;
    };
    // Ranges are inclusive and the object has ten bytes, at offsets 0 to 9. A suffix range of 3
    // starts at 10 - 3 = 7, an end of 100 is cut to 9, and a start of 10 lies past the last byte,
    // which gives 416 with only the size in Content-Range.
    const std::vector<Case> cases = {
        {{}, 200, "0123456789", ""},
        {{{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
        {{{"Range", "bytes=0-9"}}, 206, "0123456789", "bytes 0-9/10"},
        {{{"Range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
        {{{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
        {{{"Range", "bytes=5-100"}}, 206, "56789", "bytes 5-9/10"},
        {{{"Range", "bytes=10-12"}}, 416, "", "bytes */10"},
        {{{"If-Match", etag}}, 200, "0123456789", ""},
        {{{"If-Match", "\"" + etag + "\""}}, 200, "0123456789", ""},
        {{{"If-Match", "\"other\""}}, 412, "", ""},
        {{{"If-None-Match", "\"" + etag + "\""}}, 304, "", ""},
        {{{"If-None-Match", "other"}}, 200, "0123456789", ""},
        {{{"If-Modified-Since", date}}, 304, "", ""},
        {{{"If-Modified-Since", earlier}}, 200, "0123456789", ""},
        {{{"If-Unmodified-Since", earlier}}, 412, "", ""},
        {{{"Range", "bytes=2-4"}, {"If-Range", "\"" + etag + "\""}}, 206, "234", "bytes 2-4/10"},
        // A stale validator asks for the whole current entity.
        {{{"Range", "bytes=2-4"}, {"If-Range", "\"stale\""}}, 200, "0123456789", ""},
        {{{"Range", "bytes=2-4"}, {"If-Range", date}}, 206, "234", "bytes 2-4/10"},
        {{{"Range", "bytes=2-4"}, {"If-Range", earlier}}, 200, "0123456789", ""},
    };
    for (const Case& c : cases) {
        const auto reply = call("GET", annPath("/orvane/digits"), c.headers);
        // The last header's value names the row in a failure message; in the If-Range rows that is
        // the validator, which is what tells them apart.
        const std::string label = c.headers.empty() ? "plain" : c.headers.back().second;
        EXPECT_EQ(reply.status, c.status) << label;
        // Bodies are compared only for 200 and 206, so the empty body in the 304, 412 and 416 rows
        // is a placeholder and not an expectation.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(reply.body, c.body) << label;
        }
        // Checked for each row: a 200 that ignored its range must not carry a Content-Range
        // either.
        EXPECT_EQ(reply.header("content-range"), c.contentRange) << label;
    }
}

// An ETag sent with a PUT is the MD5 of the body the client means to send, so a mismatch gives
// 422. If-Match and If-None-Match are tested against the object already stored and give 412 when
// they fail.
TEST_F(ServiceFixture, WritesCheckTheirPreconditions)
{
    service.putObject(kAnn, "orvane", "o", "old");
    const std::string oldTag = ServiceCodec::md5Hex("old");
    struct Case
    {
        std::string path;
        Headers headers;
        long status;
    };
    // Order matters for "/orvane/o": the two 412 rows must leave "old" in place, or the later
    // If-Match with its tag would not get 201. "fresh" has to be a name no earlier row has
    // written, as "*" under If-None-Match refuses any existing object.
    const std::vector<Case> cases = {
        {"/orvane/new", {{"ETag", ServiceCodec::md5Hex("body")}}, 201},
        {"/orvane/new", {{"ETag", ServiceCodec::md5Hex("other")}}, 422},
        {"/orvane/o", {{"If-Match", "\"nope\""}}, 412},
        {"/orvane/o", {{"If-None-Match", "*"}}, 412},
        {"/orvane/fresh", {{"If-None-Match", "*"}}, 201},
        {"/orvane/o", {{"If-Match", oldTag}}, 201},
        {"/missing/o", {}, 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("PUT", annPath(c.path), c.headers, "body").status, c.status) << c.path;
    // Only the If-Match row was allowed to replace "old", so its body is what remains.
    EXPECT_EQ(*service.objectBytes(kAnn, "orvane", "o"), "body");
}

TEST_F(ServiceFixture, CopyMoveAndDeleteStatuses)
{
    // Destination of several rows below; a copy into a container that does not exist gives 404
    // instead.
    service.putContainer(kAnn, "other");
    service.putObject(kAnn, "orvane", "src", "data", {.contentType = "text/x-source"});
    struct Case
    {
        std::string method;
        std::string path;
        Headers headers;
        long status;
        std::string checkAccount; // where the destination should now exist, if anywhere
        std::string checkContainer;
        std::string checkName;
        // The type expected at the destination: the source's own, unless the request brings a
        // Content-Type that is not waived by ignore_content_type.
        std::string checkType;
    };
    // The rows form one sequence. The first MOVE takes "src" away, so the second finds nothing,
    // and "moved" can be deleted once but not twice. "other" still holds "copy one" and
    // "from-put", hence 409, while the empty "third" can be deleted. Creating "third" again gives
    // 202 instead of 201. Destinations are percent-encoded: "%2Fother%2Fcopy%20one" means
    // "/other/copy one".
    const std::vector<Case> cases = {
        {"COPY",
         "/orvane/src?ignore_content_type=",
         {{"Destination", "%2Fother%2Fcopy%20one"}},
         201,
         kAnn,
         "other",
         "copy one",
         "text/x-source"},
        {"COPY",
         "/orvane/src",
         {{"Destination", "%2Forvane%2Ftyped"}, {"Content-Type", "text/new"}},
         201,
         kAnn,
         "orvane",
         "typed",
         "text/new"},
        {"COPY", "/orvane/nothing", {{"Destination", "%2Fother%2Fx"}}, 404, "", "", "", ""},
        {"COPY", "/orvane/src", {{"Destination", "%2Fnowhere%2Fx"}}, 404, "", "", "", ""},
        // Ann may not write into Bob's account.
        {"COPY",
         "/orvane/src",
         {{"Destination", "%2Forvane%2Fx"}, {"Destination-Account", kBob}},
         403,
         "",
         "",
         "",
         ""},
        {"PUT",
         "/other/from-put",
         {{"X-Copy-From", "%2Forvane%2Fsrc"}, {"Content-Length", "0"}},
         201,
         kAnn,
         "other",
         "from-put",
         "text/x-source"},
        {"MOVE",
         "/orvane/src?ignore_content_type=",
         {{"Destination", "%2Fother%2Fmoved"}},
         201,
         kAnn,
         "other",
         "moved",
         "text/x-source"},
        {"MOVE", "/orvane/src", {{"Destination", "%2Fother%2Fagain"}}, 404, "", "", "", ""},
        {"DELETE", "/other/moved", {}, 204, "", "", "", ""},
        {"DELETE", "/other/moved", {}, 404, "", "", "", ""},
        {"DELETE", "/other", {}, 409, "", "", "", ""},
        {"PUT", "/third", {}, 201, "", "", "", ""},
        {"PUT", "/third", {}, 202, "", "", "", ""},
        {"DELETE", "/third", {}, 204, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const auto reply = call(c.method, annPath(c.path), c.headers);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        // Rows without a destination to check end with their status.
        if (c.checkAccount.empty()) continue;
        const auto landed = service.object(c.checkAccount, c.checkContainer, c.checkName);
        // Must be an ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(landed) << c.method << " " << c.path;
        EXPECT_EQ(*landed->data, "data");
        EXPECT_EQ(landed->contentType, c.checkType) << c.method << " " << c.path;
    }
    // The copies left the source alone; the MOVE is what removed it.
    EXPECT_FALSE(service.object(kAnn, "orvane", "src"));
}

// Names and values of metadata and group headers travel percent-encoded both ways.
TEST_F(ServiceFixture, EncodedHeadersRoundTrip)
{
    ASSERT_EQ(
        call("POST", annPath(),
             {{"X-Account-Group-T%C3%A9am", "u-bob%2Cu-cy"}, {"X-Account-Meta-Note", "a%20b"}})
            .status,
        202);
    // Reply headers are looked up in lower case, down to the hex digits of the escapes.
    const auto account = call("HEAD", annPath());
    EXPECT_EQ(account.header("x-account-group-t%c3%a9am"), "u-bob%2Cu-cy");
    EXPECT_EQ(account.header("x-account-meta-note"), "a%20b");
    // The literal is split because "a" is a hex digit: written in one piece, the escape "\xa9"
    // would run on into "am". The encoded comma in the header separates the two members.
    EXPECT_EQ(service.account(kAnn)->groups.at("t\xc3\xa9"
                                               "am"),
              (std::vector<std::string>{"u-bob", "u-cy"}));

    // Without update the given metadata replaces everything; with it an empty value removes.
    call("POST", annPath("/orvane"),
         {{"X-Container-Meta-One", "1"}, {"X-Container-Meta-Two", "2"}});
    // Only "One" is sent, and empty, so it goes while "Two" stays; names are kept in lower case.
    call("POST", annPath("/orvane?update="), {{"X-Container-Meta-One", ""}});
    EXPECT_EQ(service.container(kAnn, "orvane")->meta,
              (std::map<std::string, std::string>{{"two", "2"}}));
    call("POST", annPath("/orvane"), {{"X-Container-Meta-Three", "3"}});
    EXPECT_EQ(service.container(kAnn, "orvane")->meta,
              (std::map<std::string, std::string>{{"three", "3"}}));

    // "keep" is never sent again, so finding it after the update shows that unsent metadata
    // survives.
    service.putObject(kAnn, "orvane", "o", "x", {.meta = {{"keep", "1"}}});
    ASSERT_EQ(call("POST", annPath("/orvane/o?update="),
                   {{"X-Object-Meta-Colour", "r%C3%B6d"},
                    {"X-Object-Sharing", "read%3Du-bob"},
                    {"X-Object-Manifest", "c%2Fprefix"}})
                  .status,
              202);
    const auto head = call("HEAD", annPath("/orvane/o"));
    EXPECT_EQ(head.header("x-object-meta-colour"), "r%C3%B6d");
    EXPECT_EQ(head.header("x-object-meta-keep"), "1");
    EXPECT_EQ(head.header("x-object-sharing"), "read%3Du-bob");
    EXPECT_EQ(head.header("x-object-manifest"), "c%2Fprefix");
    // The same kind of POST without update: the empty value clears the sharing, and since no
    // metadata is sent, both "keep" and "colour" go.
    ASSERT_EQ(call("POST", annPath("/orvane/o"), {{"X-Object-Sharing", ""}}).status, 202);
    const auto cleared = service.object(kAnn, "orvane", "o");
    EXPECT_TRUE(cleared->sharing.empty());
    EXPECT_TRUE(cleared->meta.empty());
}

TEST_F(ServiceFixture, PartialUpdatesWriteAtTheRange)
{
    // Source for the last row, which takes its bytes from this object instead of the request body.
    service.putObject(kAnn, "orvane", "piece", "ABC");
    struct Case
    {
        Headers headers;
        std::string body;
        std::string expected;
    };
    // Bytes 12-12 on a ten-byte object leave a gap at 10 and 11 that is filled with zeros, 13
    // bytes in all; the explicit length keeps the string from ending at the first zero.
    // X-Object-Bytes alone cuts the object to that size. Range 8-10 overwrites two bytes and adds
    // one, giving 11.
    const std::vector<Case> cases = {
        {{{"Content-Range", "bytes 2-3/*"}}, "XY", "01XY456789"},
        {{{"Content-Range", "bytes */*"}}, "+", "0123456789+"}, // appends
        {{{"Content-Range", "bytes 12-12/*"}}, "Z", std::string("0123456789\0\0Z", 13)},
        {{{"X-Object-Bytes", "4"}}, "", "0123"},
        {{{"Content-Range", "bytes 8-10/*"}, {"X-Source-Object", "%2Forvane%2Fpiece"}},
         "",
         "01234567ABC"},
    };
    for (const Case& c : cases) {
        // Put anew for each row, so that no row sees the bytes of the one before.
        service.putObject(kAnn, "orvane", "p", "0123456789", {.contentType = "text/plain"});
        Headers headers = c.headers;
        // This type marks the POST body as object data and must not become the object's type,
        // which is why "text/plain" is checked afterwards.
        headers.emplace_back("Content-Type", "application/octet-stream");
        EXPECT_EQ(call("POST", annPath("/orvane/p?update="), headers, c.body).status, 204)
            << c.headers.front().second;
        EXPECT_EQ(service.objectBytes(kAnn, "orvane", "p"), c.expected) << c.headers.front().second;
        EXPECT_EQ(service.object(kAnn, "orvane", "p")->contentType, "text/plain");
    }
}

TEST_F(ServiceFixture, DirectoryObjectsAndExpectContinue)
{
    EXPECT_EQ(
        call("PUT", annPath("/orvane/folder"), {{"Content-Type", "application/directory"}}).status,
        201);
    EXPECT_TRUE(service.object(kAnn, "orvane", "folder")->isDirectory());
    // Large enough that a body lost or cut around the interim 100 reply would show in the
    // comparison of the bytes.
    const std::string big(200000, 'b');
    EXPECT_EQ(call("PUT", annPath("/orvane/big"), {{"Expect", "100-continue"}}, big).status, 201);
    EXPECT_EQ(service.objectBytes(kAnn, "orvane", "big"), big);
}

TEST(TestServiceLimits, BodiesOverTheLimitAreRefused)
{
    // The limit is inclusive: exactly 10 bytes are stored, and one more gives 413.
    TestService service(TestService::Options{.bodyLimit = 10});
    service.addUser("u", "t");
    service.putContainer("u", "c");
    ASSERT_TRUE(service.start());
    HttpProbe probe;
    EXPECT_EQ(
        probe.send("PUT", service.storageUrl("u") + "/c/o", {{"X-Auth-Token", "t"}}, "0123456789")
            .status,
        201);
    EXPECT_EQ(
        probe.send("PUT", service.storageUrl("u") + "/c/o", {{"X-Auth-Token", "t"}}, "0123456789+")
            .status,
        413);
}
