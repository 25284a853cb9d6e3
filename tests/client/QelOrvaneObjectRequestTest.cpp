/*
 * Checks the object request factories and reply readers without a network. One half builds
 * requests from fixed settings and compares method, address, header order and body with literal
 * values; the other half puts a prepared reply on a request and reads it back. The kind a factory
 * gives its request decides how a reply body is parsed, and the parsed result stays with that
 * request. A reply must therefore be set before the first reader is called.
 */
#include "client/QelOrvaneObjectRequest.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

using Fields = std::vector<HttpHeaders::Field>;
using Request = QelOrvaneObjectRequest;
using RequestPtr = std::shared_ptr<QelOrvaneObjectRequest>;

// One-letter values keep the expected addresses short enough to write out whole: container "c" and
// object "o" give "S/c/o".
std::shared_ptr<QelOrvane> settings()
{
    auto orvane = QelOrvane::orvane();
    orvane->setStorageURL("S");
    orvane->setAuthToken("T");
    return orvane;
}

const HttpHeaders::Field kToken = {"X-Auth-Token", "T"};

// The request headers after the token the common part always sets.
Fields headersAfterToken(const HttpRequest& request)
{
    // Works on a copy of the fields, so the request itself keeps its token.
    Fields fields = request.requestHeaders().fields();
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and the next line returns before front() is called on an empty list.
    EXPECT_FALSE(fields.empty());
    if (fields.empty()) return {};
    EXPECT_EQ(fields.front(), kToken);
    fields.erase(fields.begin());
    return fields;
}

// One row of the address table: make builds the request from the settings, and the fields after it
// are what that request must show.
struct AddressCase
{
    const char* label;
    std::function<RequestPtr(const QelOrvane&)> make;
    QString method;
    QString url;
    // The expected objectRequestType(), which selects the parser for the reply.
    quint64 kind;
};

} // namespace

TEST(QelOrvaneObjectRequest, AddressesMethodsAndKinds)
{
    // Declared outside the table because the "delete until" row captures it by reference.
    const QelOrvaneDate until = QelOrvaneDate::fromSecondsSinceEpoch(1e9);
    const AddressCase cases[] = {
        {"names encoded, slashes kept",
         [](auto& o) {
             return Request::objectMetadataRequestWithOrvane(o, "my files", "dir/a b.txt");
         },
         "HEAD", "S/my%20files/dir/a%20b.txt", QelOrvaneObjectRequestTypeData},
        {"container slash escaped",
         [](auto& o) { return Request::objectMetadataRequestWithOrvane(o, "a/b", "?#%"); }, "HEAD",
         "S/a%2Fb/%3F%23%25", QelOrvaneObjectRequestTypeData},
        {"head with version",
         [](auto& o) {
             // The version is the only option set here; the others keep their defaults and leave
             // no trace in the address.
             return Request::objectMetadataRequestWithOrvane(o, "c", "o", {.version = "12"});
         },
         "HEAD", "S/c/o?version=12", QelOrvaneObjectRequestTypeData},
        {"version encoded",
         [](auto& o) {
             // Unescaped, this value would end at the ampersand and add a second parameter x.
             // Escaped, it stays a single value: 1%26x%3D2.
             return Request::objectDataRequestWithOrvane(o, "c", "o", {.version = "1&x=2"});
         },
         "GET", "S/c/o?version=1%26x%3D2", QelOrvaneObjectRequestTypeData},
        {"data without version",
         [](auto& o) { return Request::objectDataRequestWithOrvane(o, "c", "o"); }, "GET", "S/c/o",
         QelOrvaneObjectRequestTypeData},
        {"hashmap", [](auto& o) { return Request::objectHashmapRequestWithOrvane(o, "c", "o"); },
         "GET", "S/c/o?format=xml&hashmap=", QelOrvaneObjectRequestTypeHashmap},
        {"hashmap of a version",
         [](auto& o) {
             // The version joins the fixed parameters and comes last.
             return Request::objectHashmapRequestWithOrvane(o, "c", "o", {.version = "7"});
         },
         "GET", "S/c/o?format=xml&hashmap=&version=7", QelOrvaneObjectRequestTypeHashmap},
        {"versions",
         [](auto& o) {
             // The version given here is dropped: the parameter of that name has to carry "list"
             // to ask for the versions.
             return Request::objectVersionsRequestWithOrvane(o, "c", "o", {.version = "7"});
         },
         "GET", "S/c/o?format=xml&version=list", QelOrvaneObjectRequestTypeVersions},
        {"put",
         [](auto& o) {
             return Request::writeObjectDataRequestWithOrvane(o, "c", "o", {}, QByteArray("x"));
         },
         "PUT", "S/c/o", QelOrvaneObjectRequestTypeData},
        {"hashmap upload",
         [](auto& o) {
             // Zero bytes and no hashes are enough, as this row looks at the address and kind
             // only.
             return Request::writeObjectDataRequestWithOrvane(o, "c", "o", {}, 4, "h", {}, 0);
         },
         "PUT", "S/c/o?format=xml&hashmap=", QelOrvaneObjectRequestTypeHashmapUpload},
        {"copy without type",
         [](auto& o) {
             // Without a content type the address says so, and the service can keep the type of
             // the source.
             return Request::cpyObjectDataRequestWithOrvane(
                 o, "c", "o", {},
                 Request::Destination{.destinationContainerName = "c2",
                                      .destinationObjectName = "d"});
         },
         "COPY", "S/c/o?ignore_content_type=", QelOrvaneObjectRequestTypeData},
        {"move with type",
         [](auto& o) {
             // A given content type is sent as a header, so ignore_content_type is left out.
             return Request::moveObjectDataRequestWithOrvane(
                 o, "c", "o", {.contentType = "text/plain"},
                 Request::Destination{.destinationContainerName = "c2",
                                      .destinationObjectName = "d"});
         },
         "MOVE", "S/c/o", QelOrvaneObjectRequestTypeData},
        {"put from copy at the destination",
         [](auto& o) {
             // In the PUT form the first two names are the destination, "c2" and "d"; the source
             // appears in a header and not in the address.
             return Request::cpyObjectDataRequestWithOrvane(
                 o, "c2", "d", {},
                 Request::Source{.sourceContainerName = "c", .sourceObjectName = "o"});
         },
         "PUT", "S/c2/d", QelOrvaneObjectRequestTypeData},
        {"metadata update",
         [](auto& o) {
             // The last argument is the update mode. Here it is off and the address has no query;
             // the next row turns it on.
             return Request::updateObjectMetadataRequestWithOrvane(o, "c", "o", {}, false);
         },
         "POST", "S/c/o", QelOrvaneObjectRequestTypeData},
        {"metadata update in update mode",
         [](auto& o) {
             return Request::updateObjectMetadataRequestWithOrvane(o, "c", "o", {}, true);
         },
         "POST", "S/c/o?update=", QelOrvaneObjectRequestTypeData},
        {"partial update",
         [](auto& o) {
             return Request::updateObjectDataRequestWithOrvane(o, "c", "o", {}, {.update = true},
                                                               QByteArray("x"));
         },
         "POST", "S/c/o?update=", QelOrvaneObjectRequestTypeData},
        {"delete", [](auto& o) { return Request::deleteObjectRequestWithOrvane(o, "c", "o"); },
         "DELETE", "S/c/o", QelOrvaneObjectRequestTypeData},
        {"delete until",
         [&](auto& o) { return Request::deleteObjectRequestWithOrvane(o, "c", "o", until); },
         "DELETE", "S/c/o?until=1000000000", QelOrvaneObjectRequestTypeData},
        {"delete until after 2038",
         [](auto& o) {
             // The value is 2^32 plus 0.9. The fraction is cut off, and a 32-bit count of seconds
             // would have wrapped to 0.
             return Request::deleteObjectRequestWithOrvane(
                 o, "c", "o", QelOrvaneDate::fromSecondsSinceEpoch(4294967296.9));
         },
         "DELETE", "S/c/o?until=4294967296", QelOrvaneObjectRequestTypeData},
    };
    const auto orvane = settings();
    for (const AddressCase& c : cases) {
        // Names the failing row, as the assertions below are the same for all of them.
        SCOPED_TRACE(c.label);
        const RequestPtr request = c.make(*orvane);
        EXPECT_EQ(request->requestMethod(), c.method);
        EXPECT_EQ(request->url(), c.url);
        EXPECT_EQ(request->objectRequestType(), c.kind);
        EXPECT_EQ(request->requestHeaders().fields().front(), kToken);
        // A factory only builds the request; starting it is left to the caller.
        EXPECT_FALSE(request->isExecuting() || request->isFinished());
    }
    // The request keeps both names as they were given; the escapes exist in the address alone.
    const auto named = Request::objectDataRequestWithOrvane(*orvane, "my files", "dir/a b.txt");
    EXPECT_EQ(named->containerName(), "my files");
    EXPECT_EQ(named->objectName(), "dir/a b.txt");
}

// An empty name addresses the container itself: a DELETE for it would delete the
// container, a COPY or MOVE to or from it would act on the container.
TEST(QelOrvaneObjectRequest, EmptyObjectNamesGiveNoDeleteCopyOrMove)
{
    using Make = std::function<RequestPtr(const QelOrvane&, const QString&, const QString&)>;
    // This helper and the next fix the container and vary the object name alone, so an empty name
    // is the sole difference between a good and a refused call.
    const auto destination = [](const QString& name) {
        return Request::Destination{.destinationContainerName = "c2",
                                    .destinationObjectName = name};
    };
    const auto source = [](const QString& name) {
        return Request::Source{.sourceContainerName = "c", .sourceObjectName = name};
    };
    // One factory under test. Both names are passed to make, so the loop can empty them one at a
    // time.
    struct Case
    {
        const char* label;
        Make make; // (settings, the request's object name, the other object name)
    };
    const Case cases[] = {
        {"delete", [](auto& o, auto& name,
                      auto&) { return Request::deleteObjectRequestWithOrvane(o, "c", name); }},
        {"copy",
         [&](auto& o, auto& name, auto& other) {
             return Request::cpyObjectDataRequestWithOrvane(o, "c", name, {}, destination(other));
         }},
        {"move",
         [&](auto& o, auto& name, auto& other) {
             return Request::moveObjectDataRequestWithOrvane(o, "c", name, {}, destination(other));
         }},
        {"put from copy",
         [&](auto& o, auto& name, auto& other) {
             return Request::cpyObjectDataRequestWithOrvane(o, "c2", name, {}, source(other));
         }},
        {"put from move",
         [&](auto& o, auto& name, auto& other) {
             return Request::moveObjectDataRequestWithOrvane(o, "c2", name, {}, source(other));
         }},
    };
    const auto orvane = settings();
    // Two good names come first, to show that a null result below is due to the empty name and not
    // to the rest of the call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NE(c.make(*orvane, "o", "d"), nullptr);
        EXPECT_EQ(c.make(*orvane, "", "d"), nullptr);
        // A delete has one name and ignores the other, so an empty second name would still give it
        // a request. In the other rows that name is the far end of the copy or move.
        if (std::string(c.label) != "delete") {
            EXPECT_EQ(c.make(*orvane, "o", ""), nullptr);
        }
    }
}

TEST(QelOrvaneObjectRequest, ReadHeadersInOrderAndOnlyWhenGiven)
{
    const auto orvane = settings();
    // A default date is the epoch. It counts as a given value, so the headers below are sent with
    // the 1970 date rather than left out.
    const QelOrvaneDate epoch;
    const QString epochText = "Thu, 01 Jan 1970 00:00:00 GMT";

    // Range comes before the condition, whichever condition is used.
    EXPECT_EQ(headersAfterToken(*Request::objectDataRequestWithOrvane(
                  *orvane, "c", "o", {.range = "bytes=0-3", .ifMatch = "e"})),
              Fields({{"Range", "bytes=0-3"}, {"If-Match", "e"}}));
    EXPECT_EQ(headersAfterToken(*Request::objectDataRequestWithOrvane(
                  *orvane, "c", "o", {.range = "bytes=0-3", .ifRangeTimestamp = epoch})),
              Fields({{"Range", "bytes=0-3"}, {"If-Range", epochText}}));
    // If-Range has a meaning only beside a Range. As no range is given, the tag "e" is dropped and
    // If-None-Match is sent alone.
    EXPECT_EQ(headersAfterToken(*Request::objectDataRequestWithOrvane(
                  *orvane, "c", "o", {.ifRangeETag = "e", .ifNoneMatch = "n"})),
              Fields({{"If-None-Match", "n"}}));
    // A metadata request transfers no content, so its range is not sent. The two date conditions
    // still are.
    EXPECT_EQ(headersAfterToken(*Request::objectMetadataRequestWithOrvane(
                  *orvane, "c", "o",
                  {.range = "ignored", .ifModifiedSince = epoch, .ifUnmodifiedSince = epoch})),
              Fields({{"If-Modified-Since", epochText}, {"If-Unmodified-Since", epochText}}));
    // A conditional variant with no value equals its base factory.
    EXPECT_EQ(Request::objectDataRequestWithOrvane(*orvane, "c", "o", {.ifMatch = std::nullopt})
                  ->requestHeaders()
                  .fields(),
              Fields({kToken}));
}

TEST(QelOrvaneObjectRequest, ObjectHeadersEncodeAllButTagAndType)
{
    const auto orvane = settings();
    // ETag and Content-Type go out as written, since they are standard fields read literally; the
    // other values are percent-encoded. In metadata both the key and the value are encoded, so "my
    // key" becomes part of the header name as my%20key.
    const auto request = Request::writeObjectDataRequestWithOrvane(
        *orvane, "c", "o",
        {.eTag = "a b",
         .contentType = "text/plain; charset=utf-8",
         .contentEncoding = "gzip, x",
         .contentDisposition = "attachment; filename=\"a b\"",
         .manifest = "c/o/",
         .sharing = "read=a,b;write=c",
         .isPublic = 1,
         .metadata = {{"my key", "x/y"}, {"a", ""}}},
        QByteArray("body"));
    // Metadata comes last and in key order: "a" precedes "my key" although it was given second.
    // Its empty value is still sent.
    EXPECT_EQ(headersAfterToken(*request),
              Fields({{"ETag", "a b"},
                      {"Content-Type", "text/plain; charset=utf-8"},
                      {"Content-Encoding", "gzip%2C%20x"},
                      {"Content-Disposition", "attachment%3B%20filename%3D%22a%20b%22"},
                      {"X-Object-Manifest", "c%2Fo%2F"},
                      {"X-Object-Sharing", "read%3Da%2Cb%3Bwrite%3Dc"},
                      {"X-Object-Public", "true"},
                      {"X-Object-Meta-a", ""},
                      {"X-Object-Meta-my%20key", "x%2Fy"}}));
    EXPECT_EQ(request->postBody(), "body");
}

TEST(QelOrvaneObjectRequest, PresentButEmptyValuesAreSentEmpty)
{
    const auto orvane = settings();
    // An empty string differs from no value: it is sent, which lets a caller clear a property. The
    // tag and the content type are not part of a metadata update, so they are left out even though
    // they are set.
    const auto request = Request::updateObjectMetadataRequestWithOrvane(*orvane, "c", "o",
                                                                        {.eTag = "ignored",
                                                                         .contentType = "ignored",
                                                                         .contentEncoding = "",
                                                                         .contentDisposition = "",
                                                                         .manifest = "",
                                                                         .sharing = "",
                                                                         .isPublic = 2},
                                                                        false);
    EXPECT_EQ(headersAfterToken(*request), Fields({{"Content-Encoding", ""},
                                                   {"Content-Disposition", ""},
                                                   {"X-Object-Manifest", ""},
                                                   {"X-Object-Sharing", ""},
                                                   {"X-Object-Public", "false"}}));
    EXPECT_TRUE(request->postBody().isEmpty());
}

TEST(QelOrvaneObjectRequest, PublicFlagValues)
{
    const auto orvane = settings();
    // Only 1 and 2 lead to a header. 0 leaves the public state as it is, and so does a value
    // outside the known ones, such as 3.
    const std::pair<quint64, std::optional<QString>> cases[] = {
        {0, std::nullopt}, {1, "true"}, {2, "false"}, {3, std::nullopt}};
    for (const auto& [isPublic, header] : cases) {
        // The update mode is off and no other option is set, so the header can come from the flag
        // alone.
        const auto request = Request::updateObjectMetadataRequestWithOrvane(
            *orvane, "c", "o", {.isPublic = isPublic}, false);
        EXPECT_EQ(request->requestHeaders().value("X-Object-Public"), header) << isPublic;
    }

    // A record says it through publicURI: none unchanged, empty private, other public.
    const std::pair<std::optional<QString>, std::optional<QString>> records[] = {
        {std::nullopt, std::nullopt}, {"", "false"}, {"/public/x", "true"}};
    for (const auto& [publicURI, header] : records) {
        const auto object = QelOrvaneObject::object();
        object->setName("o");
        object->setPublicURI(publicURI);
        EXPECT_EQ(Request::writeObjectDataRequestWithOrvane(*orvane, "c", *object)
                      ->requestHeaders()
                      .value("X-Object-Public"),
                  header);
    }
}

TEST(QelOrvaneObjectRequest, WritesFromARecord)
{
    const auto orvane = settings();
    // The record stands in for the name and the options: its name makes the address, its hash the
    // ETag, and its data the body.
    const auto object = QelOrvaneObject::object();
    object->setName("dir/o");
    object->setHash("etag");
    object->setContentType("text/plain");
    object->setSharing("read=a");
    object->setMetadata({{"k", "v"}});
    object->setBytes(10);
    object->setData("data");

    // The condition is passed beside the record and follows the record's own headers. The size of
    // 10 is not sent in a PUT, where the body is the whole content.
    const auto put = Request::writeObjectDataRequestWithOrvane(*orvane, "c", *object, QString("m"));
    EXPECT_EQ(put->url(), "S/c/dir/o");
    EXPECT_EQ(headersAfterToken(*put), Fields({{"ETag", "etag"},
                                               {"Content-Type", "text/plain"},
                                               {"X-Object-Sharing", "read%3Da"},
                                               {"X-Object-Meta-k", "v"},
                                               {"If-Match", "m"}}));
    EXPECT_EQ(put->postBody(), "data");

    // A partial update sends the record differently: the tag is left out, and the content type is
    // octet-stream instead of the record's text/plain. The range 0-3 covers the four bytes of
    // "data", while X-Object-Bytes gives the full size of 10.
    const auto post = Request::updateObjectDataRequestWithOrvane(*orvane, "c", *object, true,
                                                                 QString("bytes 0-3/10"));
    EXPECT_EQ(post->url(), "S/c/dir/o?update=");
    EXPECT_EQ(post->requestMethod(), "POST");
    EXPECT_EQ(headersAfterToken(*post), Fields({{"Content-Type", "application/octet-stream"},
                                                {"X-Object-Sharing", "read%3Da"},
                                                {"X-Object-Meta-k", "v"},
                                                {"Content-Range", "bytes 0-3/10"},
                                                {"X-Object-Bytes", "10"}}));
    EXPECT_EQ(post->postBody(), "data");
}

// Whether a body of that type is taken by the data PUT and POST factories.
template <typename Body>
concept ObjectDataBody = requires(const QelOrvane& orvane, const Body& body)
{
    // The concept holds when both calls compile; neither of them is run.
    Request::writeObjectDataRequestWithOrvane(orvane, "c", "o", {}, body);
    Request::updateObjectDataRequestWithOrvane(orvane, "c", "o", {}, {}, body);
};

TEST(QelOrvaneObjectRequest, FileBodiesAreStreamed)
{
    // Text must not silently become a path to stream.
    static_assert(ObjectDataBody<QByteArray> && ObjectDataBody<LocalFile>);
    // If this failed, a QString argument would have found a conversion to one of the accepted body
    // types.
    static_assert(!ObjectDataBody<QString>);

    const auto orvane = settings();
    // The request carries the path and leaves its in-memory body empty. Nothing here creates
    // /tmp/file, so building the request must not depend on it.
    const auto put =
        Request::writeObjectDataRequestWithOrvane(*orvane, "c", "o", {}, LocalFile("/tmp/file"));
    EXPECT_EQ(put->requestMethod(), "PUT");
    EXPECT_EQ(put->postBodyFilePath(), "/tmp/file");
    EXPECT_TRUE(put->postBody().isEmpty());
    const auto post = Request::updateObjectDataRequestWithOrvane(*orvane, "c", "o", {}, {},
                                                                 LocalFile("/tmp/file"));
    EXPECT_EQ(post->requestMethod(), "POST");
    EXPECT_EQ(post->postBodyFilePath(), "/tmp/file");
}

TEST(QelOrvaneObjectRequest, CopyAndMoveHeaders)
{
    const auto orvane = settings();
    // The destination is a single encoded value made from "/c2/d/e". Its slashes are escaped too,
    // unlike those of an object name in the address. A source version applies to a copy, so it is
    // sent here.
    const auto copy = Request::cpyObjectDataRequestWithOrvane(
        *orvane, "c", "o", {.eTag = "dropped", .isPublic = 1},
        Request::Destination{.destinationContainerName = "c2",
                             .destinationObjectName = "d/e",
                             .destinationAccount = "user 2",
                             .sourceVersion = "v1"});
    EXPECT_EQ(headersAfterToken(*copy), Fields({{"X-Object-Public", "true"},
                                                {"Destination", "%2Fc2%2Fd%2Fe"},
                                                {"Destination-Account", "user%202"},
                                                {"X-Source-Version", "v1"}}));
    // A copy without a content type must not send that header, not even empty.
    EXPECT_FALSE(copy->requestHeaders().contains("Content-Type"));

    // A move takes no source version, so the one given is dropped. The condition follows the
    // destination.
    const auto move = Request::moveObjectDataRequestWithOrvane(
        *orvane, "c", "o", {.contentType = "text/plain", .ifNoneMatch = "*"},
        Request::Destination{.destinationContainerName = "c2",
                             .destinationObjectName = "d",
                             .sourceVersion = "not for a move"});
    EXPECT_EQ(headersAfterToken(*move), Fields({{"Content-Type", "text/plain"},
                                                {"Destination", "%2Fc2%2Fd"},
                                                {"If-None-Match", "*"}}));

    // The source, too, is one encoded value, with its slashes escaped. The zero Content-Length
    // states that the PUT has no body, as the content comes from the object named in X-Copy-From.
    const auto putCopy =
        Request::cpyObjectDataRequestWithOrvane(*orvane, "c2", "d", {},
                                                Request::Source{.sourceContainerName = "c",
                                                                .sourceObjectName = "a b/o",
                                                                .sourceAccount = "u:1",
                                                                .sourceVersion = "3"});
    EXPECT_EQ(headersAfterToken(*putCopy), Fields({{"Content-Length", "0"},
                                                   {"X-Copy-From", "%2Fc%2Fa%20b%2Fo"},
                                                   {"X-Source-Account", "u%3A1"},
                                                   {"X-Source-Version", "3"}}));

    // As with MOVE, the source version 3 is not sent, and X-Move-From takes the place of
    // X-Copy-From.
    const auto putMove = Request::moveObjectDataRequestWithOrvane(
        *orvane, "c2", "d", {},
        Request::Source{.sourceContainerName = "c", .sourceObjectName = "o", .sourceVersion = "3"});
    EXPECT_EQ(headersAfterToken(*putMove),
              Fields({{"Content-Length", "0"}, {"X-Move-From", "%2Fc%2Fo"}}));

    // The new bytes come from another object, so the body stays empty and the content type is
    // dropped. Bytes 0 to 1 are two bytes, and the asterisk leaves the total size open.
    const auto fromObject = Request::updateObjectDataRequestWithOrvane(
        *orvane, "c", "o", {.contentType = "dropped"}, {.contentRange = "bytes 0-1/*", .bytes = 2},
        Request::Source{.sourceContainerName = "c", .sourceObjectName = "p", .sourceVersion = "9"});
    EXPECT_EQ(headersAfterToken(*fromObject), Fields({{"Content-Range", "bytes 0-1/*"},
                                                      {"X-Object-Bytes", "2"},
                                                      {"X-Source-Object", "%2Fc%2Fp"},
                                                      {"X-Source-Version", "9"}}));
    EXPECT_TRUE(fromObject->postBody().isEmpty());
}

TEST(QelOrvaneObjectRequest, HashmapUploadBodyIsByteExact)
{
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The arguments are name, total bytes, block size, block hash and hashes, so 5 and 4 become
    // bytes="5" and block_size="4". The upload factory takes the byte count last instead; mixing
    // up the two orders would still compile.
    EXPECT_EQ(Request::hashmapUploadBody("a&b", 5, 4, "h", {"x", "y"}),
              declaration +
                  "<object name=\"a&amp;b\" bytes=\"5\" block_size=\"4\" block_hash=\"h\">"
                  "<hash>x</hash><hash>y</hash></object>");
    // With no hashes the element still has separate start and end tags. An exact comparison would
    // reject the self-closing form.
    EXPECT_EQ(Request::hashmapUploadBody("o", 0, 4194304, "sha256", {}),
              declaration +
                  "<object name=\"o\" bytes=\"0\" block_size=\"4194304\" block_hash=\"sha256\">"
                  "</object>");
    // Tab, line feed and carriage return are written as character references, because an XML
    // parser turns the raw characters into spaces inside an attribute. Other text stays as UTF-8.
    // The size is the largest unsigned 64-bit number, which a signed conversion would print as -1.
    EXPECT_EQ(Request::hashmapUploadBody(QString::fromUtf8("<\"'>\t\n\ré😀"),
                                         18446744073709551615ULL, 1, "h", {}),
              declaration +
                  QString::fromUtf8("<object name=\"&lt;&quot;&apos;&gt;&#9;&#10;&#13;é😀\" "
                                    "bytes=\"18446744073709551615\" block_size=\"1\" "
                                    "block_hash=\"h\"></object>")
                      .toUtf8());

    // XML 1.0 has no way to hold these characters, not even as references: NUL, a control
    // character, U+FFFF and half of a surrogate pair.
    const QString refused[] = {QString("a") + QChar(0) + "b", QString("a\x01"),
                               QString(QChar(0xFFFF)), QString(QChar(0xD800)) + "x"};
    for (const QString& name : refused) {
        // The body function gives none, and the factory then gives null rather than a request
        // whose body cannot be parsed.
        EXPECT_EQ(Request::hashmapUploadBody(name, 0, 1, "h", {}), std::nullopt);
        EXPECT_EQ(
            Request::writeObjectDataRequestWithOrvane(*settings(), "c", name, {}, 1, "h", {}, 0),
            nullptr);
    }
}

TEST(QelOrvaneObjectRequest, HashmapUploadCarriesBodyAndHeadersWithoutETag)
{
    // The tag is dropped for a hashmap upload, since the body lists block hashes and not the
    // content. The last argument is the size of the object, not of the body.
    const auto request = Request::writeObjectDataRequestWithOrvane(
        *settings(), "c", "o", {.eTag = "dropped", .contentType = "text/plain"}, 4, "h", {"x"}, 3);
    ASSERT_TRUE(request);
    EXPECT_EQ(headersAfterToken(*request), Fields({{"Content-Type", "text/plain"}}));
    // Compares with the public body function instead of repeating the XML; the order of its
    // arguments differs from the factory's.
    EXPECT_EQ(request->postBody(), Request::hashmapUploadBody("o", 3, 4, "h", {"x"}));
}

TEST(QelOrvaneObjectRequest, ReplyHeaderReaders)
{
    // Header names are looked up without regard to case: the lower-case x-object-hash is still
    // found by objectHash().
    HttpHeaders headers;
    headers.append("ETag", "e1");
    headers.append("x-object-hash", "top");
    headers.append("X-Object-UUID", "uuid");
    headers.append("Content-Length", "12");
    headers.append("Content-Type", "text/plain");
    headers.append("Last-Modified", "Sun, 09 Sep 2001 01:46:40 GMT");
    headers.append("Content-Encoding", "gzip%2C%20x");
    headers.append("X-Object-Version", "v7");
    headers.append("X-Object-Version-Timestamp", "not a date");
    headers.append("X-Object-Modified-By", "someone");
    headers.append("X-Object-Manifest", "%E9"); // does not decode
    headers.append("X-Object-Sharing", "read%3Da%2Cb");
    headers.append("X-Object-Shared-By", "c%2Fo");
    headers.append("X-Object-Public", "/public/abc");
    headers.append("X-Object-Allowed-To", "write");
    headers.append("X-Object-Meta-My-Key", "a%20b");
    const auto request = Request::objectMetadataRequestWithOrvane(*settings(), "c", "dir/o");
    // Gives the request a status, headers and body as if it had run, so the readers below work
    // without a service.
    request->setResponseForTesting(200, headers, "payload");

    EXPECT_EQ(request->eTag(), "e1");
    EXPECT_EQ(request->objectHash(), "top");
    EXPECT_EQ(request->UUID(), "uuid");
    EXPECT_EQ(request->objectContentLength(), 12u);
    EXPECT_EQ(request->contentType(), "text/plain");
    EXPECT_EQ(request->lastModified(), QelOrvaneDate::fromSecondsSinceEpoch(1e9));
    EXPECT_EQ(request->contentEncoding(), "gzip, x");
    // A header that is absent reads as none, not as an empty string.
    EXPECT_EQ(request->contentDisposition(), std::nullopt);
    EXPECT_EQ(request->version(), "v7");
    // A date that cannot be parsed gives none as well, so a caller cannot tell it from a missing
    // header.
    EXPECT_EQ(request->versionTimestamp(), std::nullopt);
    EXPECT_EQ(request->modifiedBy(), "someone");
    EXPECT_EQ(request->manifest(), std::nullopt);
    EXPECT_EQ(request->sharing(), "read=a,b");
    EXPECT_EQ(request->sharedBy(), "c/o");
    EXPECT_EQ(request->publicURI(), "/public/abc");
    EXPECT_EQ(request->allowedTo(), "write");
    // Metadata keys are lower-cased and their dashes turned into underscores, so My-Key is read as
    // my_key. The value is percent-decoded.
    EXPECT_EQ(request->metadata(), (QMap<QString, QString>{{"my_key", "a b"}}));

    // The record takes its hash from the ETag, "e1", and not from X-Object-Hash, which says "top".
    // Its size comes from Content-Length, 12, and not from counting the seven bytes of "payload".
    const auto object = request->object();
    EXPECT_FALSE(object->subdir());
    EXPECT_EQ(object->name(), "dir/o");
    EXPECT_EQ(object->hash(), "e1");
    EXPECT_EQ(object->bytes(), 12u);
    EXPECT_EQ(object->data(), "payload");
    EXPECT_EQ(object->sharing(), "read=a,b");
    // The sharing text "read=a,b" gives one permission for each of the two users.
    EXPECT_EQ(object->permissions().size(), 2);
    EXPECT_EQ(object->metadata(), request->metadata());
    // Each call builds a new record, so changing one does not affect a record taken later.
    EXPECT_NE(request->object(), object);
}

TEST(QelOrvaneObjectRequest, AbsentHeadersReadAsNone)
{
    const auto request = Request::objectMetadataRequestWithOrvane(*settings(), "c", "o");
    request->setResponseForTesting(404, {}, {});
    // A missing number reads as 0 and a missing text as none, so a size of 0 alone does not prove
    // that the object is empty.
    EXPECT_EQ(request->objectContentLength(), 0u);
    EXPECT_EQ(request->contentDisposition(), std::nullopt);
    EXPECT_EQ(request->publicURI(), std::nullopt);
    EXPECT_TRUE(request->metadata().isEmpty());
    const auto object = request->object();
    EXPECT_EQ(object->bytes(), 0u);
    EXPECT_EQ(object->hash(), std::nullopt);
    // The name belongs to the request, so it is there even when the reply says nothing.
    EXPECT_EQ(object->name(), "o");
}

TEST(QelOrvaneObjectRequest, RepliesParseByKind)
{
    // The extra item element must be skipped: in a hashmap only hash elements count. The line
    // breaks and spaces around "c" are part of the text and are kept.
    const QByteArray hashmap = "<?xml version=\"1.0\"?><object name=\"o\" block_size=\"4\" "
                               "block_hash=\"h\" bytes=\"10\"><hash>a</hash><hash>b</hash>"
                               "<hash>\n c \n</hash><item>not a hash</item></object>";
    // The reply to an upload works the other way round: missing blocks are item elements, and the
    // hash element is the one to skip.
    const QByteArray missing = "<?xml version=\"1.0\"?><list><item>x</item><hash>no</hash>"
                               "<item>y</item><item>z</item></list>";
    const auto orvane = settings();

    const auto get = Request::objectHashmapRequestWithOrvane(*orvane, "c", "o");
    get->setResponseForTesting(200, {}, hashmap);
    EXPECT_EQ(get->blockSize(), 4u);
    EXPECT_EQ(get->blockHash(), "h");
    EXPECT_EQ(get->bytes(), 10u);
    EXPECT_EQ(get->hashes(), QStringList({"a", "b", "\n c \n"}));
    EXPECT_TRUE(get->replyParsedCompletely());
    // No Content-Length was set, so the 10 comes from the bytes attribute. A Content-Length would
    // describe the XML and not the object, and for the same reason data() stays empty.
    EXPECT_EQ(get->object()->bytes(), 10u);
    EXPECT_TRUE(get->object()->data().isEmpty());

    const auto put =
        Request::writeObjectDataRequestWithOrvane(*orvane, "c", "o", {}, 4, "h", {}, 0);
    put->setResponseForTesting(409, {}, missing);
    EXPECT_EQ(put->hashes(), QStringList({"x", "y", "z"}));
    // The list of missing blocks has no block_size attribute, so the reader gives 0, not the 4
    // that was sent with the upload.
    EXPECT_EQ(put->blockSize(), 0u);

    const auto created =
        Request::writeObjectDataRequestWithOrvane(*orvane, "c", "o", {}, 4, "h", {}, 0);
    created->setResponseForTesting(201, {}, {});
    // An upload that succeeded has an empty list. None is kept for kinds that have no hashes at
    // all.
    EXPECT_EQ(created->hashes(), QStringList());

    // Other kinds never look for hashes, whatever the body holds.
    const auto data = Request::objectDataRequestWithOrvane(*orvane, "c", "o");
    // The body is the same XML as above, but for this kind it is the object's own content and must
    // not be parsed.
    data->setResponseForTesting(200, {}, hashmap);
    EXPECT_EQ(data->hashes(), std::nullopt);
    EXPECT_EQ(data->versions(), std::nullopt);
    EXPECT_EQ(data->blockSize(), 0u);
}

TEST(QelOrvaneObjectRequest, HashmapWithoutAttributesAndCutShort)
{
    const auto request = Request::objectHashmapRequestWithOrvane(*settings(), "c", "o");
    // The text ends inside the second hash. An entry is added when its end tag is read, so "a" is
    // kept and the unfinished "b" is not.
    request->setResponseForTesting(200, {}, "<object><hash>a</hash><hash>b");
    EXPECT_EQ(request->blockSize(), 0u);
    EXPECT_EQ(request->blockHash(), std::nullopt);
    EXPECT_EQ(request->hashes(), QStringList({"a"}));
    // The hashes alone look like a valid short list; this flag is what shows a caller that the
    // rest is missing.
    EXPECT_FALSE(request->replyParsedCompletely());
}

TEST(QelOrvaneObjectRequest, VersionsReply)
{
    const auto request = Request::objectVersionsRequestWithOrvane(*settings(), "c", "o");
    request->setResponseForTesting(
        200, {},
        "<object name=\"o\"><version timestamp=\"1343302329.5\">42</version>"
        "<version>43</version></object>");
    const auto versions = request->versions();
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 2);
    EXPECT_EQ(versions->at(0)->version(), "42");
    // The timestamp is in seconds with a fraction: 1343302329.5 seconds are 1343302329500000
    // microseconds, and the half second must survive.
    EXPECT_EQ(versions->at(0)->versionTimestamp(),
              QelOrvaneDate::fromMicrosecondsSinceEpoch(1343302329500000));
    EXPECT_FALSE(versions->at(0)->subdir());
    // The name stands on the enclosing element and is not passed down to the version records.
    EXPECT_EQ(versions->at(0)->name(), std::nullopt);
    // A version without a timestamp gets the default date, the epoch, and not none. It would
    // therefore sort as the oldest.
    EXPECT_EQ(versions->at(1)->versionTimestamp(), QelOrvaneDate());
    EXPECT_FALSE(request->currentObject()); // each record is let go at its end
    // This kind fills the versions and leaves the hashes at none.
    EXPECT_EQ(request->hashes(), std::nullopt);
}

TEST(QelOrvaneObjectRequest, ParsesOncePerRequest)
{
    const auto request = Request::objectHashmapRequestWithOrvane(*settings(), "c", "o");
    request->setResponseForTesting(200, {}, "<object><hash>a</hash></object>");
    // This first read parses the body and stores the result. The second reply is set afterwards
    // and is not looked at, so a request that is to be sent again needs a copy.
    ASSERT_EQ(request->hashes(), QStringList({"a"}));
    request->setResponseForTesting(200, {}, "<object><hash>b</hash></object>");
    EXPECT_EQ(request->hashes(), QStringList({"a"}));
}

TEST(QelOrvaneObjectRequest, RetryCopyReadsItsOwnReply)
{
    const auto put =
        Request::writeObjectDataRequestWithOrvane(*settings(), "c", "dir/o", {}, 4, "h", {"x"}, 3);
    put->setResponseForTesting(409, {}, "<list><item>first</item></list>");
    // Reading here matters: it fills the parsed result of the original before the copy is made.
    ASSERT_EQ(put->hashes(), QStringList({"first"}));

    // copy() returns the base type. The copy must take over the body, so that the same upload can
    // be sent again, but not the hash "first" that was parsed from the earlier reply.
    const auto copy = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(put->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->postBody(), put->postBody());
    copy->setResponseForTesting(409, {}, "<list><item>x</item></list>");
    EXPECT_EQ(copy->hashes(), QStringList({"x"}));

    // The object name has to survive the copy as well, because object() takes the record's name
    // from the request.
    const auto head = Request::objectMetadataRequestWithOrvane(*settings(), "c", "dir/o");
    const auto headCopy = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(head->copy());
    headCopy->setResponseForTesting(200, {}, {});
    EXPECT_EQ(headCopy->object()->name(), "dir/o");
}
