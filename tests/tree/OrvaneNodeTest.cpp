/*
 * Exercises the cycle by which a tree node gets its children: one children() call starts a
 * request, a worker parses the reply, and a later children() call adopts the list. A small node
 * subclass fills in the hooks of that cycle with rows chosen by the test, while its requests go to
 * the test service, where they can be counted. Other tests cover what hangs on the cycle:
 * invalidation, reuse of equal children, update notifications and the info windows attached to
 * nodes. The last one checks that touching a node from a worker thread ends the process.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/QelOrvaneContainerRequest.h"
#include "platform/NotificationCenter.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/info/OrvaneNodeInfoController.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "TreeServiceFixture.h"

namespace {

// A listing node over canned rows: each listing asks the service for the "canned" container
// and takes the rows set beforehand, so that the cycle itself is what is tested.
class CannedNode : public OrvaneNode
{
public:
    CannedNode(std::weak_ptr<OrvaneAccount> manager, QelOrvanePtr orvane, QString name)
        : OrvaneNode(std::move(manager)), m_orvane(std::move(orvane)), m_name(std::move(name))
    {
    }

    // Keep this in the same form as the keys built in mergeListing: row "a" and child "a" both
    // give "canned:a".
    std::optional<QString> url() override { return QStringLiteral("canned:") + m_name; }
    QString displayName() override { return m_name; }
    QelOrvanePtr orvane() const override { return m_orvane; }

    void setRows(const QStringList& rows) { m_rows = rows; }
    // The parse of the next listing waits this long on its worker.
    void setParseDelay(std::chrono::milliseconds delay) { m_parseDelay = delay; }
    void markReset() { m_reset = true; }
    // Counts the rows that matched a child already in the tree, summed over all listings of this
    // node.
    int patches() const { return m_patches; }

protected:
    // Maps the selector names carried by a request to the code that handles its reply. The casts
    // hold because only a CannedNode hands out this table.
    const HandlerTable& requestHandlers() const override
    {
        static const HandlerTable handlers = {
            {QStringLiteral("cannedFinished:"),
             [](OrvaneNode& node, const HttpRequestPtr& request) {
                 static_cast<CannedNode&>(node).listingRequestFinished(request);
             }},
            {QStringLiteral("cannedFailed:"),
             [](OrvaneNode& node, const HttpRequestPtr& request) {
                 static_cast<CannedNode&>(node).listingRequestFailed(request);
             }},
        };
        return handlers;
    }
    bool isListingNode() const override { return true; }
    // Both selectors must match the keys in requestHandlers to the letter, colon included, because
    // a name that is not in the table is dropped and the listing would never end.
    ListingSpec listingSpec() const override
    {
        return {.accumulatorKey = QStringLiteral("rows"),
                .finishSelector = QStringLiteral("cannedFinished:"),
                .failSelector = QStringLiteral("cannedFailed:"),
                .failureLabel = QStringLiteral("Canned listing"),
                .accountRules = false,
                .notModifiedIsSuccess = true};
    }
    // The argument is ignored, as the parser reports its first page as complete. Whatever its own
    // name, each node asks for the same container, and the orvane it was built with must not be
    // null here.
    QelOrvaneRequestPtr listingPageRequest(const std::optional<QString>&) override
    {
        return QelOrvaneContainerRequest::listObjectsRequestWithOrvane(*m_orvane,
                                                                       QStringLiteral("canned"));
    }
    PageParser listingPageParser() const override
    {
        // The parser runs on a worker, so it gets copies and reads no member of the node. Rows set
        // after this point reach the next listing only.
        const QStringList rows = m_rows;
        // Reading the delay also clears it, so it slows a single listing and the one after it runs
        // at full speed.
        const std::chrono::milliseconds delay = std::exchange(m_parseDelay, {});
        return [rows, delay](QelOrvaneRequest&) {
            std::this_thread::sleep_for(delay);
            ListingPage page;
            page.complete = true;
            for (const QString& row : rows)
                page.rows.append(row);
            // An empty list has no last element to read, so the name stays unset for it.
            if (!rows.isEmpty()) page.lastName = rows.last();
            return page;
        };
    }
    // Answers true once for each markReset() and clears the mark, otherwise every later call would
    // reset the node again.
    bool performPendingReset() override { return std::exchange(m_reset, false); }
    // Hands mergeRows three callbacks: one gives a row's key, one builds a node for a new key, one
    // is called for a child that is kept. With children a, b, c and rows c, d, a, the third runs
    // for c and a, the second for d, and b is dropped.
    OrvaneNodeList mergeListing(const QList<std::any>& rows, const std::any&) override
    {
        return mergeRows(
            rows,
            [](const std::any& row) {
                return MergeRow{Kind::Node,
                                QStringLiteral("canned:") + std::any_cast<QString>(row)};
            },
            [this](const std::any& row) -> OrvaneNodePtr {
                auto node = std::make_shared<CannedNode>(orvaneAccountManager(), m_orvane,
                                                         std::any_cast<QString>(row));
                adoptAsChild(node, sharingAccount());
                return node;
            },
            [this](OrvaneNode&, const std::any&) { ++m_patches; });
    }

private:
    QelOrvanePtr m_orvane;
    QString m_name;
    QStringList m_rows;
    // Mutable because listingPageParser() is const and still has to clear it.
    mutable std::chrono::milliseconds m_parseDelay{0};
    bool m_reset = false;
    int m_patches = 0;
};

class OrvaneNodeTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        TreeServiceFixture::SetUp();
        m_service.putContainer(kAnn, "canned");
    }

    std::shared_ptr<CannedNode> cannedNode(const QString& name, const QStringList& rows = {})
    {
        auto node = std::make_shared<CannedNode>(manager(), orvane(), name);
        node->setRows(rows);
        return node;
    }

    // Starts a listing when one is due, waits until it is ready and adopts it.
    std::optional<OrvaneNodeList> listed(OrvaneNode& node)
    {
        // Call this only for a node that needs a refresh. On a fresh node no listing would start,
        // the awaited state would not come and the check below would fail.
        node.children();
        EXPECT_TRUE(waitUntil([&] { return node.freshness() == OrvaneNode::kNewChildrenReady; }));
        return node.children();
    }

    // Adds up the requests of all canned nodes, since they share one container.
    std::size_t listings() const { return m_service.requestCount("GET", "*/canned*"); }
};

TEST_F(OrvaneNodeTest, ChildrenFollowTheFreshnessStates)
{
    const auto node = cannedNode("root", {"a", "b"});
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    EXPECT_EQ(node->freshness(), OrvaneNode::kRefreshNeeded);

    // The first call starts the listing and has no list to return yet. The second finds it in
    // flight and starts no other, as the count of one further down confirms.
    EXPECT_FALSE(node->children().has_value());
    EXPECT_EQ(node->freshness(), OrvaneNode::kListingInFlight);
    EXPECT_FALSE(node->children().has_value());
    // Invalidating acts on a fresh node only, so a listing in flight, or one ready to be adopted,
    // is left as it is.
    node->invalidateChildren();
    EXPECT_EQ(node->freshness(), OrvaneNode::kListingInFlight);

    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
    EXPECT_EQ(updates.senders(), std::vector<const void*>{node.get()});
    EXPECT_FALSE(node->childrenSnapshot().has_value()); // nothing adopted yet
    node->invalidateChildren();
    EXPECT_EQ(node->freshness(), OrvaneNode::kNewChildrenReady);

    // This call adopts the waiting list and takes the node from kNewChildrenReady to kFresh.
    const auto children = node->children();
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(children->size(), 2);
    EXPECT_EQ(node->freshness(), OrvaneNode::kFresh);
    EXPECT_EQ(children->at(0)->parent(), node);
    EXPECT_EQ(listings(), 1u);

    // Fresh: asking again lists nothing; invalidating makes the next request list.
    node->children();
    // Leaves time for an unwanted request to reach the service before the count is read.
    processEventsFor(50);
    EXPECT_EQ(listings(), 1u);
    node->invalidateChildren();
    EXPECT_EQ(node->freshness(), OrvaneNode::kRefreshNeeded);
    EXPECT_EQ(node->children(), children); // the old list while the new one is fetched
    ASSERT_TRUE(waitUntil([&] { return listings() == 2u; }));
}

// Builds a root with two children, one fresh and one stale, each with a child of its own, to see
// how far the recursion goes.
TEST_F(OrvaneNodeTest, RecursiveInvalidationStopsAtStaleNodes)
{
    const auto root = cannedNode("root", {"fresh", "stale"});
    const auto children = listed(*root);
    ASSERT_TRUE(children && children->size() == 2);
    auto& fresh = static_cast<CannedNode&>(*children->at(0));
    auto& stale = static_cast<CannedNode&>(*children->at(1));
    fresh.setRows({"f1"});
    stale.setRows({"s1"});
    const auto freshChildren = listed(fresh);
    const auto staleChildren = listed(stale);
    ASSERT_TRUE(freshChildren && staleChildren);
    auto& grandchild = static_cast<CannedNode&>(*staleChildren->at(0));
    grandchild.setRows({});
    // A listing without rows still makes the grandchild fresh. It needs that state, because only a
    // fresh node can show whether the recursion reached it.
    listed(grandchild);
    ASSERT_EQ(grandchild.freshness(), OrvaneNode::kFresh);
    // Marks this node alone, so a fresh grandchild now sits below a stale parent.
    stale.invalidateChildren();

    root->invalidateChildrenRecursive();
    EXPECT_EQ(root->freshness(), OrvaneNode::kRefreshNeeded);
    EXPECT_EQ(fresh.freshness(), OrvaneNode::kRefreshNeeded);
    EXPECT_EQ(freshChildren->at(0)->freshness(), OrvaneNode::kRefreshNeeded); // never listed
    EXPECT_EQ(grandchild.freshness(), OrvaneNode::kFresh); // below a stale node: not visited

    // From a state other than fresh nothing happens at all.
    root->invalidateChildrenRecursive();
    EXPECT_EQ(grandchild.freshness(), OrvaneNode::kFresh);
}

TEST_F(OrvaneNodeTest, RelistingKeepsEqualChildrenAndTellsDroppedOnes)
{
    const auto node = cannedNode("root", {"a", "b", "c"});
    const auto first = listed(*node);
    ASSERT_TRUE(first && first->size() == 3);
    // Nothing here deletes the window: it goes away by itself after it is closed, which the
    // QPointer makes visible.
    auto window = new OrvaneNodeInfoController;
    first->at(1)->setOrvaneNodeInfoController(window);
    QPointer<OrvaneNodeInfoController> watched = window;
    window->show();

    node->setRows({"c", "d", "a"});
    node->invalidateChildren();
    const auto second = listed(*node);
    ASSERT_TRUE(second && second->size() == 3);
    // Pointers are compared, so this proves that the node objects were reused and put in the order
    // of the new rows.
    EXPECT_EQ(second->at(0), first->at(2));
    EXPECT_EQ(second->at(2), first->at(0));
    EXPECT_EQ(second->at(1)->displayName(), QStringLiteral("d"));
    // The rows "c" and "a" met existing children; "d" was built, and the first listing had nothing
    // to match.
    EXPECT_EQ(node->patches(), 2);
    // "b" left the tree: its window closed and went.
    EXPECT_EQ(first->at(1)->orvaneNodeInfoController(), nullptr);
    // The node forgets the window at once, but the window's deletion comes later and has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));

    // An empty listing gives a list with no entries, which differs from the missing value of a
    // node that was never listed.
    node->setRows({});
    node->invalidateChildren();
    const auto emptied = listed(*node);
    ASSERT_TRUE(emptied.has_value());
    EXPECT_TRUE(emptied->isEmpty());
}

TEST_F(OrvaneNodeTest, ReplyOfAListingReplacedMeanwhileChangesNothing)
{
    const auto node = cannedNode("root", {"old"});
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    // The delay must be set before children() is called, so that the first parse is still asleep
    // when the second listing starts.
    node->setParseDelay(std::chrono::milliseconds(400));
    node->children();
    ASSERT_TRUE(m_service.waitForRequests("GET", "*/canned*", 1, std::chrono::seconds(5)));
    processEventsFor(100); // the reply is now being parsed

    // With the mark set, the next children() call resets the node although a listing is in flight.
    node->markReset();
    node->setRows({"new"});
    node->children(); // resets (one notification) and lists again
    EXPECT_EQ(updates.count(), 1);
    // 600 ms outlasts the 400 ms sleep of the first parse, so its late result arrives within this
    // wait.
    processEventsFor(600); // the stale parse ends and its commit is dropped
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
    processEventsFor(50);
    const auto children = node->children();
    ASSERT_TRUE(children && children->size() == 1);
    EXPECT_EQ(children->at(0)->displayName(), QStringLiteral("new"));
    // One notification came from the reset and one from the second listing. A third would mean
    // that the stale result had been committed.
    EXPECT_EQ(updates.count(), 2);
}

// Each case builds a chain of root, middle and child and posts from the child. With inheritance
// on, the root's name is used, reached past a middle node that was given neither a name nor the
// flag, and a root without a name silences the child.
TEST_F(OrvaneNodeTest, NotificationNamesOwnInheritedOrNone)
{
    struct Case
    {
        const char* label;
        std::optional<QString> rootName;
        std::optional<QString> childName;
        bool inherit;
        std::optional<QString> expected; // posted by the child, with the child as sender
    };
    const QString own = QStringLiteral("ChildOwn");
    const QString rootName = QStringLiteral("RootName");
    const std::vector<Case> cases = {
        {"own name", rootName, own, false, own},
        {"no name", rootName, std::nullopt, false, std::nullopt},
        {"inherited", rootName, own, true, rootName},
        {"inherited, root unnamed", std::nullopt, own, true, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const auto root = cannedNode("root");
        const auto middle = cannedNode("middle");
        const auto child = cannedNode("child");
        root->setChildrenUpdatedNotificationName(test.rootName);
        middle->setParent(root);
        child->setParent(middle);
        child->setChildrenUpdatedNotificationName(test.childName);
        child->setInheritChildrenUpdatedNotificationName(test.inherit);
        // Both recorders have to exist before the post, or they would miss it.
        NotificationRecorder ownName(own);
        NotificationRecorder inherited(rootName);
        child->postChildrenUpdatedNotificationName();
        const std::vector<const void*> expected{child.get()};
        // When no name is expected, neither comparison holds and both recorders must stay empty.
        EXPECT_EQ(ownName.senders(), test.expected == own ? expected : std::vector<const void*>{});
        EXPECT_EQ(inherited.senders(),
                  test.expected == rootName ? expected : std::vector<const void*>{});
    }
    EXPECT_EQ(OrvaneNode().childrenUpdatedNotificationName(),
              QStringLiteral("OrvaneNodeChildrenUpdated"));
}

TEST_F(OrvaneNodeTest, RemovalClosesEveryWindowOfTheSubtree)
{
    const auto root = cannedNode("root", {"a"});
    const auto children = listed(*root);
    ASSERT_TRUE(children && children->size() == 1);
    auto& child = static_cast<CannedNode&>(*children->at(0));
    child.setRows({"b"});
    const auto grandchildren = listed(child);
    ASSERT_TRUE(grandchildren && grandchildren->size() == 1);
    std::vector<QPointer<OrvaneNodeInfoController>> windows;
    // One window for each level, so the check covers the removed node itself, its child and its
    // grandchild.
    for (OrvaneNode* node :
         std::vector<OrvaneNode*>{root.get(), &child, grandchildren->at(0).get()}) {
        auto* window = new OrvaneNodeInfoController;
        node->setOrvaneNodeInfoController(window);
        window->show();
        windows.emplace_back(window);
    }
    root->orvaneNodeWillBeRemoved();
    // A window may already be deleted here, in which case its QPointer is null. That counts as
    // closed, and the wait below then asks for all of them to be gone.
    for (const auto& window : windows)
        EXPECT_FALSE(window && window->isVisible());
    EXPECT_EQ(grandchildren->at(0)->orvaneNodeInfoController(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(windows.begin(), windows.end(),
                           [](const auto& w) { return w.isNull(); });
    }));
}

TEST_F(OrvaneNodeTest, AWindowClosingByItselfIsForgotten)
{
    const auto node = cannedNode("root");
    auto* window = new OrvaneNodeInfoController;
    node->setOrvaneNodeInfoController(window);
    EXPECT_EQ(window->node(), node);
    window->show();
    window->close();
    // Checked straight after close(): the node must drop its pointer by then, because the window
    // deletes itself and the pointer would dangle.
    EXPECT_EQ(node->orvaneNodeInfoController(), nullptr);
}

TEST_F(OrvaneNodeTest, UnknownHandlerNamesAreDropped)
{
    const auto node = cannedNode("root");
    const auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
        *orvane(), QStringLiteral("canned"));
    const UserInfoPtr info = UserInfo::create();
    // The finish dispatch takes the handler's name from this entry. The request is never sent,
    // only passed to the node as if it had ended.
    info->set(QStringLiteral("didFinishSelector"), QStringLiteral("noSuchHandler:"));
    request->setUserInfo(info);
    node->performRequestFinishedDelegateInBackground(request); // must not crash
    // The unchanged state shows that no handler ran in place of the unknown one.
    EXPECT_EQ(node->freshness(), OrvaneNode::kRefreshNeeded);
}

// Nodes have no lock: a touch from a worker must stop the process in the build the tests
// run, not only in a debug build.
TEST(OrvaneNodeThreadTest, TouchingANodeOffTheGuiThreadEndsTheProcess)
{
    // This style runs the test binary again for each death check instead of only forking, which
    // matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each name is the start of the message expected on exit, so refresh() has to be caught under
    // the name of invalidateChildren. The pointer is passed by reference so that reset() on the
    // worker drops the last reference and the destructor runs there.
    const std::vector<std::pair<std::string, std::function<void(OrvaneNodePtr&)>>> touches = {
        {"OrvaneNode::children", [](OrvaneNodePtr& node) { node->children(); }},
        {"OrvaneNode::invalidateChildren", [](OrvaneNodePtr& node) { node->refresh(); }},
        {"OrvaneNode::orvaneNodeWillBeRemoved",
         [](OrvaneNodePtr& node) { node->orvaneNodeWillBeRemoved(); }},
        {"OrvaneNode::~OrvaneNode", [](OrvaneNodePtr& node) { node.reset(); }},
    };
    for (const auto& [name, touch] : touches) {
        SCOPED_TRACE(name);
        // The block runs in a child process, which creates the node on its main thread and touches
        // it from the worker. The second argument is a pattern matched against the child's error
        // output.
        EXPECT_DEATH(
            {
                OrvaneNodePtr node = std::make_shared<OrvaneContainerNode>(
                    std::weak_ptr<OrvaneAccount>{}, nullptr, QStringLiteral("docs"));
                std::thread worker([&node, &touch] { touch(node); });
                worker.join();
            },
            name + ": called off the GUI thread");
    }
    // The same touches on the GUI thread are allowed.
    OrvaneNodePtr node = std::make_shared<OrvaneContainerNode>(std::weak_ptr<OrvaneAccount>{},
                                                               nullptr, QStringLiteral("docs"));
    // With an expired account and no orvane there is nothing to list, yet both calls must return
    // normally.
    node->children();
    node->orvaneNodeWillBeRemoved();
}

} // namespace
