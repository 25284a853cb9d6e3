#include <gtest/gtest.h>

#include "client/QelOrvaneContainerRequest.h"
#include "ListingTestFixtures.h"

using namespace listingtest;

namespace {

using Request = QelOrvaneContainerRequest;
using ListParameters = QelOrvaneContainerRequest::ListObjectsParameters;

using FactoryCase = listingtest::FactoryCase<QelOrvaneContainerRequestPtr>;

class ContainerFactoryTest : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(ContainerFactoryTest, AddressesTheContainerWithTheQueryInOrder)
{
    expectFactoryCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ContainerFactoryTest,
    ::testing::Values(
        FactoryCase{"metadataEncodesTheName",
                    [](const QelOrvane& o) {
                        return Request::containerMetadataRequestWithOrvane(o, "my docs");
                    },
                    "HEAD", "/my%20docs"},
        FactoryCase{"metadataEscapesSlash",
                    [](const QelOrvane& o) {
                        return Request::containerMetadataRequestWithOrvane(o, "a/b");
                    },
                    "HEAD", "/a%2Fb"},
        FactoryCase{"metadataUntil",
                    [](const QelOrvane& o) {
                        return Request::containerMetadataRequestWithOrvane(
                            o, "c", {.until = seconds(1000.9)});
                    },
                    "HEAD", "/c?until=1000"},
        FactoryCase{
            "listPlain",
            [](const QelOrvane& o) { return Request::listObjectsRequestWithOrvane(o, "c"); }, "GET",
            "/c?format=xml"},
        FactoryCase{"listTreeModelPage",
                    [](const QelOrvane& o) {
                        return Request::listObjectsRequestWithOrvane(
                            o, "c",
                            ListParameters{.limit = 0, .prefix = QString(), .delimiter = "/"});
                    },
                    "GET", "/c?format=xml&prefix=&delimiter=%2F"},
        FactoryCase{"listEverythingInOrder",
                    [](const QelOrvane& o) {
                        return Request::listObjectsRequestWithOrvane(
                            o, "c",
                            ListParameters{.limit = 10000,
                                           .marker = "a b",
                                           .prefix = "d/",
                                           .delimiter = "/",
                                           .path = "p q",
                                           .meta = QStringList{"k1", "k2"},
                                           .shared = true,
                                           .until = seconds(1000.9)});
                    },
                    "GET",
                    "/c?format=xml&limit=10000&marker=a%20b&prefix=d%2F&delimiter=%2F&path=p%20q"
                    "&meta=k1%2Ck2&shared=&until=1000"},
        FactoryCase{
            "listEdgeCaseOfTheSyncEngine",
            [](const QelOrvane& o) {
                return Request::listObjectsRequestWithOrvane(
                    o, "c",
                    ListParameters{.limit = 10000,
                                   .marker = "a b",
                                   .prefix = "d/",
                                   .meta = QStringList{"k1", "k2"},
                                   .shared = true,
                                   .until = seconds(1000.9)});
            },
            "GET",
            "/c?format=xml&limit=10000&marker=a%20b&prefix=d%2F&meta=k1%2Ck2&shared=&until=1000"},
        FactoryCase{"listUntilAfter2038",
                    [](const QelOrvane& o) {
                        return Request::listObjectsRequestWithOrvane(
                            o, "c", ListParameters{.until = seconds(4102444800.0)});
                    },
                    "GET", "/c?format=xml&until=4102444800"},
        FactoryCase{"create",
                    [](const QelOrvane& o) {
                        return Request::createOrUpdateContainerRequestWithOrvane(o, "trash");
                    },
                    "PUT", "/trash"},
        FactoryCase{"updateReplace",
                    [](const QelOrvane& o) {
                        return Request::updateContainerMetadataRequestWithOrvane(o, "c");
                    },
                    "POST", "/c"},
        FactoryCase{"updateMerge",
                    [](const QelOrvane& o) {
                        return Request::updateContainerMetadataRequestWithOrvane(o, "c",
                                                                                 {.update = true});
                    },
                    "POST", "/c?update="},
        FactoryCase{
            "delete",
            [](const QelOrvane& o) { return Request::deleteContainerRequestWithOrvane(o, "c"); },
            "DELETE", "/c"},
        FactoryCase{"deleteUntil",
                    [](const QelOrvane& o) {
                        return Request::deleteContainerRequestWithOrvane(o, "c", seconds(5.5));
                    },
                    "DELETE", "/c?until=5"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ContainerFactory, RecordsTheContainerNameAndKeepsItInARetryCopy)
{
    auto request = Request::listObjectsRequestWithOrvane(*settings(), "my docs");
    EXPECT_EQ(request->containerName(), QStringLiteral("my docs"));
    request->setResponseForTesting(200, {},
                                   "<container><object><name>a</name></object></container>");
    ASSERT_EQ(request->objects().size(), 1);

    auto copy = std::dynamic_pointer_cast<QelOrvaneContainerRequest>(request->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->containerName(), QStringLiteral("my docs"));
    EXPECT_EQ(copy->url(), request->url());
    EXPECT_TRUE(copy->objects().isEmpty());
    EXPECT_EQ(copy->container()->name(), QStringLiteral("my docs"));
}

TEST(ContainerFactory, ConditionalHeaders)
{
    const auto orvane = settings();
    const auto listing = Request::listObjectsRequestWithOrvane(
        *orvane, "c", ListParameters{.ifModifiedSince = seconds(0)});
    EXPECT_EQ(header(listing->requestHeaders(), "If-Modified-Since"),
              QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT"));
    const auto head = Request::containerMetadataRequestWithOrvane(
        *orvane, "c", {.ifUnmodifiedSince = seconds(0)});
    EXPECT_EQ(header(head->requestHeaders(), "If-Unmodified-Since"),
              QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_FALSE(header(head->requestHeaders(), "If-Modified-Since"));
}

TEST(ContainerFactory, PolicyGoesOutAsItIsAndMetadataEncoded)
{
    const Request::Dictionary policy{{"quota", "2048"}, {"versioning", "auto"}};
    const Request::Dictionary metadata{{"a b", "x/y é"}};
    const auto orvane = settings();
    const QelOrvaneContainerRequestPtr requests[] = {
        Request::createOrUpdateContainerRequestWithOrvane(*orvane, "c",
                                                          {.policy = policy, .metadata = metadata}),
        Request::updateContainerMetadataRequestWithOrvane(
            *orvane, "c", {.policy = policy, .metadata = metadata, .update = false}),
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request->requestMethod().toStdString());
        const HttpHeaders& sent = request->requestHeaders();
        EXPECT_EQ(header(sent, "X-Container-Policy-quota"), QStringLiteral("2048"));
        EXPECT_EQ(header(sent, "X-Container-Policy-versioning"), QStringLiteral("auto"));
        EXPECT_EQ(header(sent, "X-Container-Meta-a%20b"), QStringLiteral("x%2Fy%20%C3%A9"));
        EXPECT_EQ(sent.size(), 4);
        EXPECT_TRUE(request->postBody().isEmpty());
    }
}

// Whether a block body of that type is taken by the container data update.
template <typename Body>
concept ContainerDataBody = requires(const QelOrvane& orvane, const Body& body)
{
    Request::updateContainerDataRequestWithOrvane(orvane, "c", {.update = true}, body);
};

TEST(ContainerFactory, BlockUploadSendsExactlyTheBytes)
{
    // Text must not silently become a path to stream.
    static_assert(ContainerDataBody<QByteArray> && ContainerDataBody<LocalFile>);
    static_assert(!ContainerDataBody<QString>);

    const QByteArray block("\0\1\2\3", 4);
    const auto orvane = settings();
    const auto request =
        Request::updateContainerDataRequestWithOrvane(*orvane, "c", {.update = true}, block);
    EXPECT_EQ(request->requestMethod(), QStringLiteral("POST"));
    EXPECT_EQ(request->url(), kStorage + "/c?update=");
    EXPECT_EQ(header(request->requestHeaders(), "Content-Type"),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(request->postBody(), block);
    EXPECT_EQ(request->requestHeaders().size(), 2);

    auto object = QelOrvaneObject::object();
    object->setData(QByteArrayLiteral("from object"));
    const auto fromObject =
        Request::updateContainerDataRequestWithOrvane(*orvane, "c", {.update = true}, *object);
    EXPECT_EQ(fromObject->postBody(), QByteArrayLiteral("from object"));
    EXPECT_EQ(fromObject->url(), request->url());

    const auto fromFile = Request::updateContainerDataRequestWithOrvane(
        *orvane, "c", {.update = true}, LocalFile("/tmp/block.bin"));
    EXPECT_EQ(fromFile->postBodyFilePath(), QStringLiteral("/tmp/block.bin"));
    EXPECT_TRUE(fromFile->postBody().isEmpty());
    EXPECT_EQ(header(fromFile->requestHeaders(), "Content-Type"),
              QStringLiteral("application/octet-stream"));
}

TEST(ContainerReply, HeaderReadersAndTheRecord)
{
    auto request = Request::containerMetadataRequestWithOrvane(*settings(), "photos");
    request->setResponseForTesting(
        204,
        headers({{"X-Container-Object-Count", "4"},
                 {"X-Container-Bytes-Used", "99"},
                 {"x-container-block-size", "4194304"},
                 {"X-Container-Block-Hash", "sha256"},
                 {"X-Container-Object-Meta", "k%201,k2"},
                 {"Last-Modified", "Thu, 01 Jan 1970 00:16:40 GMT"},
                 {"X-Container-Until-Timestamp", "Thu, 01 Jan 1970 00:00:01 GMT"},
                 {"X-Container-Policy-Versioning", "auto"},
                 {"X-Container-Policy-Quota", "0"},
                 {"X-Container-Meta-Colour-Of", "dark%20blue"}}),
        QByteArray());

    EXPECT_EQ(request->objectCount(), 4u);
    EXPECT_EQ(request->bytesUsed(), 99u);
    EXPECT_EQ(request->blockSize(), 4194304u);
    EXPECT_EQ(request->blockHash(), QStringLiteral("sha256"));
    EXPECT_EQ(request->objectMeta(), (QStringList{"k 1", "k2"}));
    EXPECT_EQ(request->policy(), (Request::Dictionary{{"versioning", "auto"}, {"quota", "0"}}));
    EXPECT_EQ(request->metadata(), (Request::Dictionary{{"colour_of", "dark blue"}}));
    EXPECT_EQ(&request->policy(), &request->policy());

    const auto record = request->container();
    EXPECT_EQ(record->name(), QStringLiteral("photos"));
    EXPECT_EQ(record->count(), 4u);
    EXPECT_EQ(record->bytes(), 99u);
    EXPECT_EQ(record->blockSize(), 4194304u);
    EXPECT_EQ(record->blockHash(), QStringLiteral("sha256"));
    EXPECT_EQ(record->objectMeta(), (QStringList{"k 1", "k2"}));
    EXPECT_EQ(record->policy(), request->policy());
    EXPECT_EQ(record->metadata(), request->metadata());
    ASSERT_TRUE(record->lastModified());
    EXPECT_EQ(record->lastModified()->microsecondsSinceEpoch(), 1000000000);
    ASSERT_TRUE(record->untilTimestamp());
    EXPECT_EQ(record->untilTimestamp()->microsecondsSinceEpoch(), 1000000);
}

TEST(ContainerReply, MissingHeadersGiveZeroNoneAndEmpty)
{
    auto request = Request::containerMetadataRequestWithOrvane(*settings(), "c");
    request->setResponseForTesting(404, headers({{"X-Container-Object-Meta", "%zz"}}),
                                   QByteArray());
    EXPECT_EQ(request->objectCount(), 0u);
    EXPECT_EQ(request->blockSize(), 0u);
    EXPECT_FALSE(request->blockHash());
    EXPECT_FALSE(request->objectMeta()); // does not decode
    EXPECT_FALSE(request->lastModified());

    const auto record = request->container();
    EXPECT_FALSE(record->objectMeta());
    ASSERT_TRUE(record->policy());
    EXPECT_TRUE(record->policy()->isEmpty());
    EXPECT_FALSE(record->blockHash());
}

const QByteArray kObjectListing =
    "<container name=\"c\">"
    "<subdir name=\"photos/\"><name>ignored</name></subdir>"
    "<object><name>a.txt</name><hash>etag1</hash><x_object_hash>top</x_object_hash>"
    "<x_object_uuid>uuid-1</x_object_uuid><bytes>10</bytes><content_type>text/plain</content_type>"
    "<content_encoding>gzip</content_encoding><x_object_meta><key>k</key></x_object_meta>"
    "<last_modified>2013-05-02T10:20:30.123456+00:00</last_modified>"
    "<x_object_version>42</x_object_version>"
    "<x_object_version_timestamp>1343302329.5</x_object_version_timestamp>"
    "<x_object_modified_by>u2</x_object_modified_by>"
    "<x_object_sharing>read=a,b:g;write=c</x_object_sharing>"
    "<x_object_shared_by>dir</x_object_shared_by><x_object_public>/public/xyz</x_object_public>"
    "<x_object_allowed_to>write</x_object_allowed_to></object>"
    "<object><name>b &amp; c</name><x_object_public></x_object_public></object>"
    "<subdir/>"
    "</container>";

TEST(ContainerObjectListing, RowsInDocumentOrderWithEveryField)
{
    auto request = Request::listObjectsRequestWithOrvane(*settings(), "c");
    request->setResponseForTesting(200, {}, kObjectListing);
    const auto& objects = request->objects();
    EXPECT_TRUE(request->replyParsedCompletely());
    ASSERT_EQ(objects.size(), 4);

    EXPECT_TRUE(objects[0]->subdir());
    EXPECT_EQ(objects[0]->name(), QStringLiteral("photos/"));

    const QelOrvaneObject& a = *objects[1];
    EXPECT_FALSE(a.subdir());
    EXPECT_EQ(a.name(), QStringLiteral("a.txt"));
    EXPECT_EQ(a.hash(), QStringLiteral("etag1"));
    EXPECT_EQ(a.objectHash(), QStringLiteral("top"));
    EXPECT_EQ(a.UUID(), QStringLiteral("uuid-1"));
    EXPECT_EQ(a.bytes(), 10u);
    EXPECT_EQ(a.contentType(), QStringLiteral("text/plain"));
    EXPECT_FALSE(a.contentEncoding()); // not a listing field
    ASSERT_TRUE(a.lastModified());
    EXPECT_EQ(a.lastModified()->toIsoString(), QStringLiteral("2013-05-02T10:20:30.123456Z"));
    EXPECT_EQ(a.version(), QStringLiteral("42"));
    ASSERT_TRUE(a.versionTimestamp());
    EXPECT_EQ(a.versionTimestamp()->microsecondsSinceEpoch(), 1343302329500000);
    EXPECT_EQ(a.modifiedBy(), QStringLiteral("u2"));
    EXPECT_EQ(a.sharing(), QStringLiteral("read=a,b:g;write=c"));
    EXPECT_EQ(a.permissions().size(), 3);
    EXPECT_EQ(a.sharedBy(), QStringLiteral("dir"));
    EXPECT_EQ(a.publicURI(), QStringLiteral("/public/xyz"));
    EXPECT_EQ(a.allowedTo(), QStringLiteral("write"));

    const QelOrvaneObject& b = *objects[2];
    EXPECT_EQ(b.name(), QStringLiteral("b & c"));
    EXPECT_EQ(b.bytes(), 0u);
    EXPECT_EQ(b.publicURI(), QString()); // present and empty
    EXPECT_FALSE(b.hash());
    EXPECT_FALSE(b.lastModified());

    EXPECT_TRUE(objects[3]->subdir());
    EXPECT_FALSE(objects[3]->name());

    EXPECT_EQ(&request->objects(), &objects);
}

TEST(ContainerObjectListing, ObjectsAreAppendedAtTheirEndAndSubdirsAtTheirStart)
{
    auto request = Request::listObjectsRequestWithOrvane(*settings(), "c");
    // A subdir row inside an object element still lands before the object.
    request->setResponseForTesting(
        200, {}, "<container><object><name>x</name><subdir name=\"s/\"/></object></container>");
    const auto& objects = request->objects();
    ASSERT_EQ(objects.size(), 2);
    EXPECT_TRUE(objects[0]->subdir());
    EXPECT_EQ(objects[1]->name(), QStringLiteral("x"));
}

TEST(ContainerObjectListing, OddDocuments)
{
    struct Case
    {
        const char* label;
        QByteArray body;
        qsizetype count;
        bool complete;
    };
    const Case cases[] = {
        {"empty", "", 0, true},
        {"notXml", "<html>oops", 0, false},
        {"truncatedInsideAnObject",
         "<container><object><name>a</name></object><subdir name=\"d/\"/><object><name>b</na", 2,
         false},
        {"fieldsOutsideAnObject", "<container><name>x</name><bytes>3</bytes></container>", 0, true},
        {"doctypeRefused", "<!DOCTYPE c [<!ENTITY e 'x'>]><container><object/></container>", 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto request = Request::listObjectsRequestWithOrvane(*settings(), "c");
        request->setResponseForTesting(200, {}, c.body);
        EXPECT_EQ(request->objects().size(), c.count);
        EXPECT_EQ(request->replyParsedCompletely(), c.complete);
    }
}

TEST(ContainerObjectListing, KeptFromTheFirstReadEvenBeforeTheReply)
{
    auto request = Request::listObjectsRequestWithOrvane(*settings(), "c");
    EXPECT_TRUE(request->objects().isEmpty());
    request->setResponseForTesting(200, {}, kObjectListing);
    EXPECT_TRUE(request->objects().isEmpty());
}

} // namespace
