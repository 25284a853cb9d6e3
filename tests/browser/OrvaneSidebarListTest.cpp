/*
 * Checks how OrvaneSidebarList::update merges a fresh container listing into the order already
 * shown. A test passes one or more listings to the same shown vector, so an update works on the
 * result of the one before it and the expected order depends on the earlier steps. The fixture
 * keeps one node object per name, so a name that is listed again brings the same pointer; the
 * second test leaves that path to pass in an equal but separate object. Results are compared by
 * display name.
 */
#include "browser/models/OrvaneSidebarList.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectNode.h"

namespace {

// Container nodes by name, made once per test so that a relisting can carry over the very
// node objects as the tree's merge does.
class SidebarListTest : public testing::Test
{
protected:
    OrvaneNodePtr container(const std::string& name)
    {
        // The index operator inserts a null pointer for a new name, and the reference lets the
        // next lines fill that same map entry. Later calls with the name return the same object
        // until the map is cleared.
        auto& node = m_nodes[name];
        if (!node)
            node = std::make_shared<OrvaneContainerNode>(std::weak_ptr<OrvaneAccount>(), m_orvane,
                                                         QString::fromStdString(name));
        return node;
    }
    OrvaneNodeList listing(const std::vector<const char*>& names)
    {
        OrvaneNodeList list;
        for (const char* name : names)
            list.append(container(name));
        return list;
    }
    static std::vector<std::string> names(const std::vector<OrvaneNodePtr>& shown)
    {
        std::vector<std::string> result;
        for (const OrvaneNodePtr& node : shown)
            result.push_back(node->displayName().toStdString());
        return result;
    }

    QelOrvanePtr m_orvane = [] {
        auto orvane = QelOrvane::orvane();
        orvane->setStorageURLPrefix(QStringLiteral("http://127.0.0.1:9/v1"));
        orvane->setAuthUser(QStringLiteral("u-ann"));
        return orvane;
    }();
    std::map<std::string, OrvaneNodePtr> m_nodes;
};

TEST_F(SidebarListTest, StandardContainersLeadAndOthersKeepTheirFirstPlace)
{
    // One call of update: the names listed, the order expected in the shown vector afterwards, and
    // the two flags expected in the returned Seen.
    struct Step
    {
        std::vector<const char*> listed;
        std::vector<std::string> shown;
        bool orvaneSeen;
        bool trashSeen;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"first listing in server order",
         {{{"alpha", "orvane", "trash", "zeta"}, {"orvane", "trash", "alpha", "zeta"}, true, true}}},
        {"trash listed before orvane",
         {{{"trash", "beta", "orvane"}, {"orvane", "trash", "beta"}, true, true}}},
        {"both missing",
         {{{"beta", "alpha"}, {"beta", "alpha"}, false, false}}},
        {"a new container is appended, not sorted in",
         {{{"orvane", "trash", "m"}, {"orvane", "trash", "m"}, true, true},
          {{"a", "m", "orvane", "trash"}, {"orvane", "trash", "m", "a"}, true, true}}},
        {"a vanished container goes, the others stay put",
         {{{"b", "c", "orvane", "trash"}, {"orvane", "trash", "b", "c"}, true, true},
          {{"c", "orvane", "trash"}, {"orvane", "trash", "c"}, true, true}}},
        {"orvane created later goes in front of a listed trash",
         {{{"b", "trash"}, {"trash", "b"}, false, true},
          {{"b", "orvane", "trash"}, {"orvane", "trash", "b"}, true, true}}},
        {"an empty listing empties the list",
         {{{"orvane", "x"}, {"orvane", "x"}, true, false}, {{}, {}, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nodes are reused between the steps of a case but not between cases, so the map and the
        // shown vector both start empty.
        m_nodes.clear();
        std::vector<OrvaneNodePtr> shown;
        for (const Step& step : c.steps) {
            // The vector is not reset between steps. In the appended case it enters the second
            // call as orvane, trash, m; the listing a, m, orvane, trash then leaves m in place and
            // puts a at the end.
            const OrvaneSidebarList::Seen seen = OrvaneSidebarList::update(shown, listing(step.listed));
            EXPECT_EQ(names(shown), step.shown);
            EXPECT_EQ(seen.orvane, step.orvaneSeen);
            EXPECT_EQ(seen.trash, step.trashSeen);
        }
    }
}

TEST_F(SidebarListTest, AnEqualNodeOfANewListingCountsAsListed)
{
    std::vector<OrvaneNodePtr> shown;
    OrvaneSidebarList::update(shown, listing({"orvane", "b"}));
    // A new node object for the same container (as after the account's settings changed).
    const OrvaneNodePtr again = std::make_shared<OrvaneContainerNode>(
        std::weak_ptr<OrvaneAccount>(), m_orvane, QStringLiteral("b"));
    OrvaneSidebarList::update(shown, OrvaneNodeList{container("orvane"), again});
    // There is one b, so the old node and its equal are not shown side by side. The names alone do
    // not tell which of the two objects stayed.
    EXPECT_EQ(names(shown), (std::vector<std::string>{"orvane", "b"}));
}

} // namespace
