// The container requests against the loopback service.
#include <QCryptographicHash>

#include "client/QelOrvaneContainerRequest.h"

#include "ListingServiceFixture.h"
#include "support/QtPrinters.h"

namespace {

using Request = QelOrvaneContainerRequest;

class ContainerService : public ListingServiceFixture
{
};

TEST_F(ContainerService, CreateUpdateAndReadBack)
{
    auto create = Request::createOrUpdateContainerRequestWithOrvane(*m_orvane, "my docs");
    EXPECT_EQ(run(create), 201);
    EXPECT_EQ(lastRequest().method, "PUT");
    EXPECT_EQ(lastRequest().target, "/v1/u-ann/my%20docs");
    EXPECT_EQ(header(lastRequest(), "X-Auth-Token"), QStringLiteral("tok-ann"));
    ASSERT_TRUE(m_service.container(kAnn, "my docs"));

    auto update = Request::updateContainerMetadataRequestWithOrvane(
        *m_orvane, "my docs",
        {.policy = Request::Dictionary{{"versioning", "none"}, {"quota", "2048"}},
         .metadata = Request::Dictionary{{"a b", "dark/blue"}}});
    EXPECT_EQ(run(update), 202);
    const auto logged = lastRequest();
    EXPECT_EQ(logged.method, "POST");
    EXPECT_EQ(logged.target, "/v1/u-ann/my%20docs");
    EXPECT_EQ(header(logged, "X-Container-Policy-quota"), QStringLiteral("2048"));
    EXPECT_EQ(header(logged, "X-Container-Meta-a%20b"), QStringLiteral("dark%2Fblue"));
    const auto stored = m_service.container(kAnn, "my docs");
    EXPECT_EQ(stored->versioning, "none");
    EXPECT_EQ(stored->quota, 2048u);
    EXPECT_EQ(stored->meta, (std::map<std::string, std::string>{{"a b", "dark/blue"}}));

    m_service.putObject(kAnn, "my docs", "f", "12345", {.meta = {{"k 1", "v"}}});
    auto head = Request::containerMetadataRequestWithOrvane(*m_orvane, "my docs");
    EXPECT_EQ(run(head), 204);
    EXPECT_EQ(lastRequest().method, "HEAD");
    const auto container = head->container();
    EXPECT_EQ(container->name(), QStringLiteral("my docs"));
    EXPECT_EQ(container->count(), 1u);
    EXPECT_EQ(container->bytes(), 5u);
    EXPECT_EQ(container->blockSize(), 4194304u);
    EXPECT_EQ(container->blockHash(), QStringLiteral("sha256"));
    EXPECT_EQ(container->objectMeta(), QStringList{"k 1"});
    EXPECT_EQ(container->policy(),
              (Request::Dictionary{{"versioning", "none"}, {"quota", "2048"}}));
    EXPECT_EQ(container->metadata(), (Request::Dictionary{{"a b", "dark/blue"}}));
    EXPECT_TRUE(container->lastModified());
}

TEST_F(ContainerService, ObjectListingPagesAndPseudoDirectories)
{
    m_service.putContainer(kAnn, "orvane");
    m_service.putObject(kAnn, "orvane", "a.txt", "hello", {.contentType = "text/plain"});
    m_service.putObject(kAnn, "orvane", "photos/1.jpg", "x");
    m_service.putObject(kAnn, "orvane", "photos/2.jpg", "y");
    m_service.putObject(kAnn, "orvane", "z b", "zz", {.sharing = "read=u-bob", .isPublic = true});

    using Parameters = Request::ListObjectsParameters;
    auto top = Request::listObjectsRequestWithOrvane(
        *m_orvane, "orvane", Parameters{.prefix = QString(), .delimiter = "/"});
    EXPECT_EQ(run(top), 200);
    EXPECT_EQ(lastRequest().target, "/v1/u-ann/orvane?format=xml&prefix=&delimiter=%2F");
    const auto& rows = top->objects();
    EXPECT_TRUE(top->replyParsedCompletely());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->name(), QStringLiteral("a.txt"));
    EXPECT_EQ(rows[0]->bytes(), 5u);
    EXPECT_EQ(rows[0]->contentType(), QStringLiteral("text/plain"));
    EXPECT_EQ(
        rows[0]->hash(),
        QString::fromLatin1(QCryptographicHash::hash("hello", QCryptographicHash::Md5).toHex()));
    EXPECT_TRUE(rows[0]->lastModified());
    EXPECT_TRUE(rows[0]->objectHash());
    EXPECT_TRUE(rows[1]->subdir());
    EXPECT_EQ(rows[1]->name(), QStringLiteral("photos/"));
    EXPECT_EQ(rows[2]->name(), QStringLiteral("z b"));
    EXPECT_EQ(rows[2]->sharing(), QStringLiteral("read=u-bob"));
    EXPECT_TRUE(rows[2]->publicURI());

    auto page = Request::listObjectsRequestWithOrvane(
        *m_orvane, "orvane", Parameters{.limit = 1, .marker = "photos/1.jpg", .prefix = "photos/"});
    EXPECT_EQ(run(page), 200);
    EXPECT_EQ(lastRequest().target,
              "/v1/u-ann/orvane?format=xml&limit=1&marker=photos%2F1.jpg&prefix=photos%2F");
    ASSERT_EQ(page->objects().size(), 1);
    EXPECT_EQ(page->objects()[0]->name(), QStringLiteral("photos/2.jpg"));
}

TEST_F(ContainerService, CutShortObjectListingIsToldApart)
{
    m_service.putContainer(kAnn, "orvane");
    for (int i = 0; i < 20; ++i)
        m_service.putObject(kAnn, "orvane", "file" + std::to_string(i), "x");
    truncateNextListing("/v1/u-ann/orvane");

    auto request = Request::listObjectsRequestWithOrvane(*m_orvane, "orvane");
    EXPECT_EQ(run(request), 200);
    EXPECT_LT(request->objects().size(), 20);
    EXPECT_FALSE(request->replyParsedCompletely());
}

TEST_F(ContainerService, BlockUploadStoresTheBlock)
{
    m_service.putContainer(kAnn, "orvane");
    const QByteArray block("abcd");
    auto request =
        Request::updateContainerDataRequestWithOrvane(*m_orvane, "orvane", {.update = true}, block);
    EXPECT_EQ(run(request), 202);
    const auto logged = lastRequest();
    EXPECT_EQ(logged.method, "POST");
    EXPECT_EQ(logged.target, "/v1/u-ann/orvane?update=");
    EXPECT_EQ(header(logged, "Content-Type"), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(logged.body, "abcd");
    EXPECT_TRUE(m_service.hasBlock(
        QCryptographicHash::hash(block, QCryptographicHash::Sha256).toHex().toStdString()));
}

TEST_F(ContainerService, DeleteOnlyAnEmptyContainer)
{
    m_service.putContainer(kAnn, "full");
    m_service.putObject(kAnn, "full", "o", "x");
    m_service.putContainer(kAnn, "a/b");

    EXPECT_EQ(run(Request::deleteContainerRequestWithOrvane(*m_orvane, "full")), 409);
    EXPECT_TRUE(m_service.container(kAnn, "full"));

    EXPECT_EQ(run(Request::deleteContainerRequestWithOrvane(*m_orvane, "a/b")), 204);
    EXPECT_EQ(lastRequest().method, "DELETE");
    EXPECT_EQ(lastRequest().target, "/v1/u-ann/a%2Fb");
    EXPECT_FALSE(m_service.container(kAnn, "a/b"));
}

TEST_F(ContainerService, RewrittenForAnotherUsersAccount)
{
    m_service.putContainer(kBob, "orvane");
    m_service.putObject(kBob, "orvane", "for-ann", "x", {.sharing = "read=u-ann"});
    m_service.putObject(kBob, "orvane", "private", "y");

    auto request = Request::listObjectsRequestWithOrvane(*m_orvane, "orvane");
    request->setRequestUserFromDefaultTo(QString::fromLatin1(kBob), *m_orvane);
    EXPECT_EQ(run(request), 200);
    EXPECT_EQ(lastRequest().target, "/v1/u-bob/orvane?format=xml");
    ASSERT_EQ(request->objects().size(), 1);
    EXPECT_EQ(request->objects()[0]->name(), QStringLiteral("for-ann"));
    EXPECT_EQ(request->objects()[0]->allowedTo(), QStringLiteral("read"));
    EXPECT_EQ(request->container()->name(), QStringLiteral("orvane"));
}

} // namespace
