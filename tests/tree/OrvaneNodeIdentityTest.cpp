/*
 * Checks what makes two tree nodes count as the same item: the url, the kind of node, and the
 * equality and hash that go with them. The fixture holds one container record named "docs", and
 * its helpers wrap a new record in a new node on each call, so nodes can be compared that share no
 * object-level identity. The tests move from literal urls, through pairwise equality, to nodes
 * taken from two separate listings, and end with the url changing as a node's sharing settings
 * change.
 */
#include <gtest/gtest.h>

#include "support/TestUtil.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "TreeServiceFixture.h"

namespace {

class OrvaneNodeIdentityTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        TreeServiceFixture::SetUp();
        m_container = QelOrvaneContainer::container();
        m_container->setName(QStringLiteral("docs"));
        m_storage = QString::fromStdString(m_service.storageUrl(kAnn));
    }

    std::shared_ptr<OrvaneObjectNode> objectNode(const QString& name)
    {
        QelOrvaneObjectPtr record = QelOrvaneObject::object();
        record->setName(name);
        return std::make_shared<OrvaneObjectNode>(manager(), orvane(), m_container, record);
    }

    // Gives a subdir node over one of two records: a virtual one made from a name alone, or an
    // ordinary object that counts as a directory through its content type.
    std::shared_ptr<OrvaneSubdirNode> subdirNode(const QString& name, bool isVirtual)
    {
        QelOrvaneObjectPtr record =
            isVirtual ? QelOrvaneObject::subdirWithName(name) : QelOrvaneObject::object();
        record->setName(name);
        if (!isVirtual) record->setContentType(QStringLiteral("application/directory"));
        return std::make_shared<OrvaneSubdirNode>(manager(), orvane(), m_container, record);
    }

    // One record stands behind the nodes built here, so a test can rename it under a node that
    // already exists.
    QelOrvaneContainerPtr m_container;
    QString m_storage;
};

TEST_F(OrvaneNodeIdentityTest, UrlsOfEveryKind)
{
    const QString bobStorage = QString::fromStdString(m_service.storageUrl(kBob));
    auto sharedObject = objectNode("a/b.txt");
    sharedObject->setShared(true);
    auto othersSubdir = subdirNode("photos/", true);
    othersSubdir->setSharingAccount(QString::fromLatin1(kBob));
    auto sharedAccount = std::make_shared<OrvaneAccountNode>(manager(), orvane());
    sharedAccount->setShared(true);

    // A virtual "photos/" loses its trailing slash, while the object record "a/b/" keeps it. A
    // sharing account replaces the storage part of the url, so the last subdir starts with bob's
    // storage instead of ann's.
    const std::vector<std::pair<OrvaneNodePtr, QString>> cases = {
        {objectNode("a/b.txt"), "object " + m_storage + "/docs/a/b.txt"},
        {sharedObject, "object " + m_storage + "/docs/a/b.txt?shared"},
        {subdirNode("photos/", true), "subdir " + m_storage + "/docs/photos"},
        {subdirNode("photos", false), "subdir " + m_storage + "/docs/photos"},
        {subdirNode("a/b/", false), "subdir " + m_storage + "/docs/a/b/"},
        {othersSubdir, "subdir " + bobStorage + "/docs/photos"},
        {std::make_shared<OrvaneContainerNode>(manager(), orvane(), m_container),
         m_storage + "/docs"},
        {std::make_shared<OrvaneAccountNode>(manager(), orvane()), m_storage},
        {sharedAccount, m_storage + "?shared"},
        {std::make_shared<OrvaneSharingAccountsNode>(manager(), orvane()),
         QString::fromStdString(m_service.url()) + "/v1"},
    };
    for (const auto& [node, url] : cases)
        EXPECT_EQ(node->url(), url);
}

TEST_F(OrvaneNodeIdentityTest, EqualityIsKindAndUrl)
{
    struct Case
    {
        const char* label;
        OrvaneNodePtr first;
        OrvaneNodePtr second;
        bool equal;
    };
    const auto placeholder = OrvaneEmptyNode::emptyNode(QStringLiteral("CONTAINERS"));
    const auto container = std::make_shared<OrvaneContainerNode>(manager(), orvane(), m_container);
    // The virtual "photos/" and the object "photos" are equal because both lead to the same subdir
    // url. An object and a subdir both named "x/" differ by kind, and a placeholder equals
    // nothing, itself included.
    const std::vector<Case> cases = {
        {"same object twice", objectNode("a.txt"), objectNode("a.txt"), true},
        {"row and directory object", subdirNode("photos/", true), subdirNode("photos", false),
         true},
        {"other object", objectNode("a.txt"), objectNode("b.txt"), false},
        {"object and pseudo-directory", objectNode("x/"), subdirNode("x/", false), false},
        {"container and pseudo-directory", container, subdirNode("docs", false), false},
        {"placeholder and itself", placeholder, placeholder, false},
        {"placeholders alike", placeholder, OrvaneEmptyNode::emptyNode("CONTAINERS"), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.first->isEqual(*test.second), test.equal);
        EXPECT_EQ(test.second->isEqual(*test.first), test.equal);
        // Hashes are compared for equal pairs only, since unequal nodes may share a hash.
        if (test.equal) {
            EXPECT_EQ(test.first->hash(), test.second->hash());
        }
    }
    EXPECT_EQ(placeholder->hash(), 0u);
}

TEST_F(OrvaneNodeIdentityTest, OneItemListedTwiceGivesEqualNodes)
{
    m_service.putContainer(kAnn, "docs");
    m_service.putObject(kAnn, "docs", "a.txt", "a");
    m_service.putObject(kAnn, "docs", "dir/b.txt", "b");
    std::vector<OrvaneNodeList> listings;
    for (int i = 0; i < 2; ++i) {
        // Each pass uses a new container node, so no child can be carried over from the first
        // listing and the pointers below must differ.
        auto node =
            std::make_shared<OrvaneContainerNode>(manager(), orvane(), QStringLiteral("docs"));
        node->children();
        ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
        listings.push_back(node->children().value_or(OrvaneNodeList{}));
    }
    // The loop below indexes both lists, so a wrong size has to end the test here.
    ASSERT_EQ(listings[0].size(), 2);
    ASSERT_EQ(listings[1].size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(listings[0][i], listings[1][i]);
        EXPECT_TRUE(listings[0][i]->isEqual(*listings[1][i]));
        EXPECT_EQ(listings[0][i]->hash(), listings[1][i]->hash());
    }
}

TEST_F(OrvaneNodeIdentityTest, SharedModeAndSharingAccountRebuildTheUrl)
{
    const auto node = std::make_shared<OrvaneContainerNode>(manager(), orvane(), m_container);
    EXPECT_EQ(node->url(), m_storage + "/docs");
    node->setShared(true);
    EXPECT_EQ(node->url(), m_storage + "/docs?shared");
    // Setting the flag a second time must not append another "?shared".
    node->setShared(true);
    EXPECT_EQ(node->url(), m_storage + "/docs?shared");
    node->setSharingAccount(QString::fromLatin1(kBob));
    EXPECT_EQ(node->url(), QString::fromStdString(m_service.storageUrl(kBob)) + "/docs?shared");
    // The record's name is read when the url is made, not afterwards.
    m_container->setName(QStringLiteral("renamed"));
    EXPECT_EQ(node->url(), QString::fromStdString(m_service.storageUrl(kBob)) + "/docs?shared");
    // Clearing the account makes the url anew: it returns to ann's storage and now picks up
    // "renamed", while the shared flag stays.
    node->setSharingAccount(std::nullopt);
    EXPECT_EQ(node->url(), m_storage + "/renamed?shared");
}

} // namespace
