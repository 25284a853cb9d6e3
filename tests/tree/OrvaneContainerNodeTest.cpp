#include <gtest/gtest.h>

#include "support/TestUtil.h"
#include "tree/OrvaneContainerNode.h"
#include "tree/OrvaneObjectNode.h"
#include "tree/OrvaneSubdirNode.h"
#include "TreeServiceFixture.h"

namespace {

class OrvaneContainerNodeTest : public TreeServiceFixture
{
protected:
    std::shared_ptr<OrvaneContainerNode> containerNode(const QString& name)
    {
        return std::make_shared<OrvaneContainerNode>(manager(), orvane(), name);
    }

    // Lists the node and waits for the merged list.
    std::optional<OrvaneNodeList> listed(OrvaneNode& node)
    {
        node.children();
        EXPECT_TRUE(waitUntil([&] { return node.freshness() == OrvaneNode::kNewChildrenReady; }));
        return node.children();
    }

    static QStringList names(const std::optional<OrvaneNodeList>& nodes)
    {
        QStringList shown;
        if (nodes)
            for (const OrvaneNodePtr& node : *nodes)
                shown.append(node->displayName());
        return shown;
    }
};

TEST_F(OrvaneContainerNodeTest, ListsObjectsAndPseudoDirectories)
{
    m_service.putContainer(kAnn, "docs");
    m_service.putObject(kAnn, "docs", "a.txt", "hello", {.contentType = "text/plain"});
    m_service.putObject(kAnn, "docs", "photos/p.jpg", "jpg", {.contentType = "image/jpeg"});
    const auto node = containerNode("docs");
    EXPECT_FALSE(node->children().has_value());
    const auto children = listed(*node);
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(names(children), QStringList({"a.txt", "photos"}));
    EXPECT_EQ(children->at(0)->kind(), OrvaneNode::Kind::Object);
    EXPECT_EQ(children->at(1)->kind(), OrvaneNode::Kind::Subdir);
    EXPECT_EQ(node->freshness(), OrvaneNode::kFresh);

    const auto below = listed(*children->at(1));
    EXPECT_EQ(names(below), QStringList({"p.jpg"}));
}

} // namespace
