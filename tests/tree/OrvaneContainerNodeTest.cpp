/*
 * Checks how container and pseudo-directory nodes turn listings from a test service into child
 * nodes: which rows count, how pages are chained, retried and cached, and how a relisting is
 * merged into the nodes already there. A listing takes two calls: children() starts it when one is
 * due, and once freshness() reports kNewChildrenReady the next children() adopts the result.
 * listed() wraps these steps and relisted() invalidates the children first. Comparing node
 * pointers tells a kept node from a rebuilt one, and the request log tells what the service was
 * asked.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QPointer>

#include "client/QelOrvaneRequest.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/info/OrvaneNodeInfoController.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "TreeServiceFixture.h"

namespace {

using namespace std::chrono_literals;
using Kind = OrvaneNode::Kind;

// Adds an empty container "docs" and the helpers that run a listing to its end. The fixture does
// not hold the nodes; they live as long as the pointers in the test.
class OrvaneContainerNodeTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        TreeServiceFixture::SetUp();
        m_service.putContainer(kAnn, "docs");
    }

    // Each call makes a new node that has listed nothing yet, even for a name used before.
    std::shared_ptr<OrvaneContainerNode> containerNode(const QString& name = QStringLiteral("docs"))
    {
        return std::make_shared<OrvaneContainerNode>(manager(), orvane(), name);
    }

    // Starts a listing when one is due, waits until it is ready and adopts it.
    std::optional<OrvaneNodeList> listed(OrvaneNode& node, int timeoutMs = 10000)
    {
        // The result is dropped on purpose: it is the list from before, or none on a new node. The
        // call at the end adopts the new list and makes the node fresh again.
        node.children();
        EXPECT_TRUE(waitUntil([&] { return node.freshness() == OrvaneNode::kNewChildrenReady; },
                              timeoutMs));
        return node.children();
    }

    std::optional<OrvaneNodeList> relisted(OrvaneNode& node)
    {
        // Fresh children would be returned as they are and no listing would start, so the wait in
        // listed() would run into its timeout.
        node.invalidateChildren();
        return listed(node);
    }

    // "name:kind" of each node.
    static QStringList shown(const std::optional<OrvaneNodeList>& nodes)
    {
        QStringList rows;
        // An absent list gets a text of its own, so that a node without a listing cannot pass for
        // an empty container.
        if (!nodes) return {"<none>"};
        for (const OrvaneNodePtr& node : *nodes) {
            const char* kind = node->kind() == Kind::Subdir   ? "dir"
                               : node->kind() == Kind::Object ? "obj"
                                                              : "?";
            rows.append(node->displayName() + ":" + kind);
        }
        return rows;
    }

    // The "?" after the path leaves out requests for objects below it, such as /docs/a.txt. The
    // result points into the given log, so the caller has to keep that log in a variable for as
    // long as it uses the pointers.
    std::vector<const TestService::LoggedRequest*>
    listingsOf(const std::vector<TestService::LoggedRequest>& log, const std::string& path)
    {
        std::vector<const TestService::LoggedRequest*> found;
        for (const auto& logged : log)
            if (logged.method == "GET" && logged.target.rfind(path + "?", 0) == 0)
                found.push_back(&logged);
        return found;
    }

    std::string docsPath() const { return "/v1/" + std::string(kAnn) + "/docs"; }
};

// An object and a pseudo-directory row may carry the same name. The directory object photos and
// the row photos/ become one node, while the plain file notes keeps a node of its own beside the
// one for notes/.
TEST_F(OrvaneContainerNodeTest, RowsBecomeObjectAndPseudoDirectoryNodes)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<std::string, std::string>> objects; // name, content type
        std::optional<std::string> within; // list the pseudo-directory node of this object
        QStringList expected;
    };
    const std::string dir = "application/directory";
    const std::vector<Case> cases = {
        {"directory object stands for its row",
         {{"photos", dir}, {"photos/a.jpg", "image/jpeg"}},
         std::nullopt,
         {"photos:dir"}},
        {"plain file beside a row of its name",
         {{"notes", "text/plain"}, {"notes/x", "text/plain"}},
         std::nullopt,
         {"notes:obj", "notes:dir"}},
        {"inside a pseudo-directory",
         {{"photos", dir},
          {"photos/", dir},
          {"photos2/x", "text/plain"},
          {"photos/a.jpg", "image/jpeg"},
          {"photos/b/c.txt", "text/plain"}},
         "photos",
         {"a.jpg:obj", "b:dir"}},
    };
    int container = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // A container for each case keeps the objects of one case out of the listing of the next.
        const std::string name = "c" + std::to_string(++container);
        m_service.putContainer(kAnn, name);
        for (const auto& [object, type] : test.objects)
            m_service.putObject(kAnn, name, object, type == dir ? "" : "x", {.contentType = type});
        const auto node = containerNode(QString::fromStdString(name));
        std::optional<OrvaneNodeList> children = listed(*node);
        // This goes one level deeper for the case that names a directory. Below photos/,
        // photos/a.jpg gives a.jpg and photos/b/c.txt gives b. The object photos/ itself gives no
        // row, and photos2/x lies outside, since the match includes the slash.
        if (test.within) {
            OrvaneNodePtr parent;
            for (const OrvaneNodePtr& child : children.value_or(OrvaneNodeList{}))
                if (child->orvaneObject()->name() == QString::fromStdString(*test.within))
                    parent = child;
            ASSERT_NE(parent, nullptr);
            children = listed(*parent);
        }
        EXPECT_EQ(shown(children), test.expected);
    }
}

// Rows without a usable name, and pseudo-directories without their slash, are dropped with an
// alert; repeated rows are dropped silently. One alert stands for a whole listing: the last case
// mixes two sorts of invalid rows and still expects 1.
TEST_F(OrvaneContainerNodeTest, RowsTheServiceShouldNotHaveSentAreLeftOut)
{
    m_service.putObject(kAnn, "docs", "a.txt", "a");
    // The name is one letter short of the injected row "photos". Cutting the last character of
    // that row as if it were a slash would turn it into "photo" and confuse it with this object.
    m_service.putObject(kAnn, "docs", "photo", "p");
    m_service.putObject(kAnn, "docs", "b/c.txt", "c");
    const std::string emptyObject =
        "<object><name></name><hash>h</hash><bytes>1</bytes><content_type>text/plain"
        "</content_type><last_modified>2026-01-01T00:00:00.000000</last_modified></object>";
    const std::string copyOfA =
        "<object><name>a.txt</name><hash>h</hash><bytes>1</bytes><content_type>text/plain"
        "</content_type><last_modified>2026-01-01T00:00:00.000000</last_modified></object>";
    struct Case
    {
        const char* label;
        std::string rows; // put into the listing
        int alerts;
    };
    const std::vector<Case> cases = {
        {"an object without a name", emptyObject, 1},
        {"pseudo-directories without a name", "<subdir name=\"\"/><subdir name=\"/\"/><subdir/>",
         1},
        {"a pseudo-directory without its slash", "<subdir name=\"photos\"/>", 1},
        {"repeated rows", copyOfA + "<subdir name=\"b/\"/>", 0},
        {"all of them", emptyObject + "<subdir name=\"photos\"/>" + copyOfA, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        m_prompt->clear();
        const auto node = containerNode();
        // Twice: a new list, then one merged into the nodes of the first.
        for (int pass = 0; pass < 2; ++pass) {
            m_service.addFault({.method = "GET", .path = docsPath(), .insertBeforeEnd = test.rows});
            // A forced listing bypasses the cache. Otherwise the second pass could be answered
            // with "not modified", which has no rows to insert anything into.
            node->setForcedRefresh(true);
            const auto children = relisted(*node);
            EXPECT_EQ(shown(children), QStringList({"a.txt:obj", "b:dir", "photo:obj"}));
        }
        processEventsFor(20);
        // Both passes report the bad rows, hence twice the number of alerts for one listing.
        EXPECT_EQ(m_prompt->alertCount(), 2 * test.alerts);
        if (test.alerts > 0) {
            EXPECT_EQ(alertTitles().first(), QStringLiteral("Invalid Listing"));
        }
        node->orvaneNodeWillBeRemoved();
    }

    // A virtual record without the slash stands for no shorter prefix.
    EXPECT_EQ(OrvaneSubdirNode::prefixOf(*QelOrvaneObject::subdirWithName("photos")), "photos");
    EXPECT_EQ(OrvaneSubdirNode::prefixOf(*QelOrvaneObject::subdirWithName("photos/")), "photos");
}

// For an object whose name ends in a slash the content type decides: x/ is a directory and y/
// stays an object. Both keep the slash in the displayed name, as it belongs to the name of the
// object.
TEST_F(OrvaneContainerNodeTest, SlashNamedObjectRowsByContentType)
{
    // The service rolls such names up into pseudo-directory rows; other services list them.
    m_service.addFault(
        {.method = "GET",
         .path = docsPath(),
         .status = 200,
         .body = "<?xml version=\"1.0\"?><container name=\"docs\"><object><name>x/</name>"
                 "<content_type>application/directory</content_type></object><object>"
                 "<name>y/</name><content_type>text/plain</content_type></object></container>",
         .contentType = "application/xml"});
    const auto node = containerNode();
    EXPECT_EQ(shown(listed(*node)), QStringList({"x/:dir", "y/:obj"}));
}

// Only a full page calls for another request. "big" holds exactly 10000 objects, so a second
// request with the marker o09999 is needed to learn that nothing follows. "short" lacks o00000,
// stops at 9999 rows and is done after one request.
TEST_F(OrvaneContainerNodeTest, FullPagesAskForTheNextAfterTheLastName)
{
    m_service.putContainer(kAnn, "big");
    m_service.putContainer(kAnn, "short");
    for (int i = 0; i < OrvaneNode::kListingPageSize; ++i) {
        char name[16];
        // The zero padding makes the order by text equal to the order by number, so o09999 is
        // really the last name on the page.
        std::snprintf(name, sizeof name, "o%05d", i);
        m_service.putObject(kAnn, "big", name, "");
        if (i > 0) m_service.putObject(kAnn, "short", name, "");
    }
    const auto big = containerNode(QStringLiteral("big"));
    EXPECT_EQ(listed(*big, 30000).value_or(OrvaneNodeList{}).size(), 10000);
    const auto pages = targets("GET", "*/big[?]*");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].find("marker="), std::string::npos);
    EXPECT_NE(pages[1].find("marker=o09999"), std::string::npos);

    const auto shortNode = containerNode(QStringLiteral("short"));
    EXPECT_EQ(listed(*shortNode, 30000).value_or(OrvaneNodeList{}).size(), 9999);
    EXPECT_EQ(targets("GET", "*/short[?]*").size(), 1u);
}

// The service ignores the marker and sends the same 10000 rows each time, so the page size alone
// would never end the listing. It has to stop at the second page, which brings nothing new, and
// must not add the rows twice.
TEST_F(OrvaneContainerNodeTest, ServiceRepeatingAFullPageEndsTheListing)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><container name=\"docs\">");
    // Counting from 10000 gives names of equal length, r10000 to r19999, so the rows are sorted as
    // in a real listing.
    for (int i = 0; i < OrvaneNode::kListingPageSize; ++i)
        xml += "<object><name>r" + QByteArray::number(10000 + i) +
               "</name><bytes>1</bytes><content_type>text/plain</content_type></object>";
    xml += "</container>";
    // A count of -1 keeps the fault in force for all requests; without it the second page would
    // come from the real, empty container.
    m_service.addFault({.method = "GET",
                        .path = docsPath(),
                        .count = -1,
                        .status = 200,
                        .body = xml.toStdString(),
                        .contentType = "application/xml"});
    const auto node = containerNode();
    EXPECT_EQ(listed(*node, 30000).value_or(OrvaneNodeList{}).size(), 10000);
    EXPECT_EQ(targets("GET", docsPath() + "[?]*").size(), 2u);
}

// The damaged page arrives with status 200, so the fault shows only when the body is parsed. Rows
// read before the break must not reach the children: one retry delivers the whole list, and just
// one update is posted. The activity message therefore names a failure with the code 200.
TEST_F(OrvaneContainerNodeTest, TruncatedPageIsRetriedNotMerged)
{
    m_service.putObject(kAnn, "docs", "a.txt", "a");
    m_service.putObject(kAnn, "docs", "b.txt", "b");
    m_service.putObject(kAnn, "docs", "c.txt", "c");
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    m_service.addFault(
        {.method = "GET", .path = docsPath(), .damage = TestService::Fault::BodyDamage::Truncate});
    const auto node = containerNode();
    EXPECT_EQ(shown(listed(*node)), QStringList({"a.txt:obj", "b.txt:obj", "c.txt:obj"}));
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(targets("GET", docsPath() + "[?]*").size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return m_activities.messages().size() == 1; }));
    EXPECT_TRUE(m_activities.messages()[0].startsWith("Container listing http://127.0.0.1"));
    EXPECT_TRUE(m_activities.messages()[0].contains("failed: (200)"));
}

TEST_F(OrvaneContainerNodeTest, NotModifiedGoesStraightToTheTail)
{
    m_service.putObject(kAnn, "docs", "a.txt", "a");
    const auto node = containerNode();
    const auto first = listed(*node);
    ASSERT_TRUE(first && first->size() == 1);
    // Stored before the 304 is served, so a listing that read rows after all would show two
    // children. Getting the first list back proves that the reply was taken at its word.
    m_service.putObject(kAnn, "docs", "b.txt", "b");
    m_service.addFault({.method = "GET", .path = docsPath(), .status = 304});
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    EXPECT_EQ(relisted(*node), first);
    // The update is posted even though nothing changed, as the listing has still come to its end.
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(node->freshness(), OrvaneNode::kFresh);
}

TEST_F(OrvaneContainerNodeTest, CacheServesUnchangedPagesAndForcedListingsBypassIt)
{
    m_service.putObject(kAnn, "docs", "a.txt", "hello");
    const auto node = containerNode();
    const auto first = listed(*node);
    ASSERT_TRUE(first && first->size() == 1);
    const QelOrvaneObjectPtr record = first->at(0)->orvaneObject();
    record->setBytes(12345); // a rebuild would copy the listed size back

    // The text "hello" has 5 bytes, so 12345 can only be the value set by hand. That it survives
    // shows that the node was not patched from an unchanged page.
    EXPECT_EQ(relisted(*node), first);
    EXPECT_EQ(record->bytes(), 12345u);

    // The forced listing reads the row anew and patches the node with what changed.
    m_service.putObject(kAnn, "docs", "a.txt", "hello again");
    // This call starts the listing itself; what is left to do is to wait and adopt the result.
    node->forceRefresh();
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
    node->children();
    // Forcing holds for one listing. The flag is cleared afterwards, and the fourth request below
    // is conditional again. The 11 bytes expected next are those of "hello again".
    EXPECT_FALSE(node->forcedRefresh());
    EXPECT_EQ(record->bytes(), 11u);
    relisted(*node);

    const auto log = m_service.requests();
    const auto listings = listingsOf(log, docsPath());
    ASSERT_EQ(listings.size(), 4u);
    EXPECT_FALSE(listings[0]->header("If-Modified-Since").has_value());
    EXPECT_TRUE(listings[1]->header("If-Modified-Since").has_value());
    EXPECT_EQ(listings[1]->status, 304);
    EXPECT_FALSE(listings[2]->header("If-Modified-Since").has_value()); // forced
    EXPECT_TRUE(listings[3]->header("If-Modified-Since").has_value());
}

TEST_F(OrvaneContainerNodeTest, AnotherUsersContainerIsTurnedUncachedAndReadOnly)
{
    m_service.putContainer(kBob, "shared");
    m_service.putObject(kBob, "shared", "dir/x.txt", "x", {.sharing = "read=u-ann"});
    m_service.putObject(kBob, "shared", "y.txt", "y", {.sharing = "read=u-ann"});
    const auto node = containerNode(QStringLiteral("shared"));
    // Set before the first listing, because it decides whose account is asked. The children take
    // it over, as the check of the first child shows.
    node->setSharingAccount(QString::fromLatin1(kBob));
    const auto children = listed(*node);
    EXPECT_EQ(shown(children), QStringList({"dir:dir", "y.txt:obj"}));
    ASSERT_TRUE(children && children->size() == 2);
    EXPECT_EQ(children->at(0)->orvaneObject()->allowedTo(), QStringLiteral("read"));
    EXPECT_EQ(children->at(0)->sharingAccount(), QString::fromLatin1(kBob));
    relisted(*node);
    const auto log = m_service.requests();
    const auto listings = listingsOf(log, "/v1/u-bob/shared");
    // Both listings must go without If-Modified-Since, also the second one, where the user's own
    // container would send it.
    ASSERT_EQ(listings.size(), 2u);
    for (const auto* listing : listings)
        EXPECT_FALSE(listing->header("If-Modified-Since"));
    EXPECT_EQ(children->at(0)->orvaneObject()->allowedTo(), QStringLiteral("read"));
}

// A listing gives up after eleven failed attempts. The node then goes back to kRefreshNeeded and
// keeps its old children, with no update and no alert; the failures appear in the activity
// messages only.
TEST_F(OrvaneContainerNodeTest, ElevenFailuresLeaveTheOldChildrenQuietly)
{
    m_service.putObject(kAnn, "docs", "a.txt", "a");
    const auto node = containerNode();
    const auto first = listed(*node);
    ASSERT_TRUE(first && first->size() == 1);
    m_service.addFault({.method = "GET", .path = docsPath(), .count = -1, .status = 500});
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    node->invalidateChildren();
    node->children();
    // listed() cannot be used here, since a failed listing never reaches kNewChildrenReady.
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kRefreshNeeded; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return m_activities.messages().size() >= 11; }, 5000));
    // Gives a surplus attempt or message the time to show up before the exact counts are checked.
    processEventsFor(200);
    const QStringList messages = m_activities.messages();
    EXPECT_EQ(messages.size(), 11);
    for (const QString& message : messages)
        EXPECT_TRUE(message.startsWith("Container listing ") && message.contains("failed: (500)"))
            << message.toStdString();
    // One successful listing at the start plus the eleven failures make 12 requests.
    EXPECT_EQ(targets("GET", docsPath() + "[?]*").size(), 12u);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(node->childrenSnapshot(), first);
    EXPECT_FALSE(node->forcedRefresh());
    EXPECT_TRUE(alertTitles().isEmpty());
}

// A relisting is compared with the one before on the worker: the nodes of unchanged rows
// are kept and left alone, changed rows patch their node, new rows get nodes of their own.
TEST_F(OrvaneContainerNodeTest, RelistingPatchesOnlyTheRowsThatChanged)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d/x.txt"})
        m_service.putObject(kAnn, "docs", name, "one");
    const auto node = containerNode();
    const auto first = listed(*node);
    ASSERT_EQ(shown(first), QStringList({"a.txt:obj", "b.txt:obj", "c.txt:obj", "d:dir"}));
    // A value no listing tells: a row that patched its node would overwrite it.
    for (const OrvaneNodePtr& child : *first)
        child->orvaneObject()->setVersion(QStringLiteral("probe"));

    // One row goes, one changes and one is new, which moves the indexes: b.txt goes from 1 to 0,
    // while c.txt stays at 2 because bb.txt fills the gap.
    m_service.removeObject(kAnn, "docs", "a.txt");
    m_service.putObject(kAnn, "docs", "b.txt", "changed");
    m_service.putObject(kAnn, "docs", "bb.txt", "new");
    node->setForcedRefresh(true);
    const auto second = relisted(*node);
    ASSERT_EQ(shown(second), QStringList({"b.txt:obj", "bb.txt:obj", "c.txt:obj", "d:dir"}));
    EXPECT_EQ(second->at(0), first->at(1));
    EXPECT_EQ(second->at(2), first->at(2));
    EXPECT_EQ(second->at(3), first->at(3));
    // The text "changed" has 7 bytes, so the node of b.txt was patched and lost its probe. The
    // nodes of c.txt and d had unchanged rows and still carry theirs.
    EXPECT_EQ(first->at(1)->orvaneObject()->bytes(), 7u);
    EXPECT_NE(first->at(1)->orvaneObject()->version(), QStringLiteral("probe"));
    EXPECT_EQ(first->at(2)->orvaneObject()->version(), QStringLiteral("probe"));
    EXPECT_EQ(first->at(3)->orvaneObject()->version(), QStringLiteral("probe"));
    EXPECT_EQ(second->at(1)->orvaneObject()->bytes(), 3u);

    // After a new container record the comparison no longer holds: the children are merged
    // by url as before and every row patches its node again.
    QelOrvaneContainerPtr record = QelOrvaneContainer::container();
    record->setName(QStringLiteral("docs"));
    node->setOrvaneContainer(record);
    node->setForcedRefresh(true);
    const auto third = relisted(*node);
    ASSERT_EQ(shown(third), QStringList({"b.txt:obj", "bb.txt:obj", "c.txt:obj", "d:dir"}));
    EXPECT_EQ(third->at(2), second->at(2));
    // The file c.txt has not changed since the start and its node is the same, yet the probe is
    // gone: its row was applied again.
    EXPECT_NE(third->at(2)->orvaneObject()->version(), QStringLiteral("probe"));
}

// A row the relisting repeats still shows its modifier by name once the catalog, which
// failed the first listing, has answered.
TEST_F(OrvaneContainerNodeTest, UnchangedRowShowsTheModifierTheCatalogLearnedSince)
{
    // The file stays the same between both listings, so the row alone gives no reason to touch its
    // node. While the catalog fails, the account id stands in for the name; the second listing has
    // to replace it all the same.
    m_service.putObject(kAnn, "docs", "a.txt", "hello", {.modifiedBy = kBob});
    m_service.addFault({.method = "POST", .path = "/user_catalogs*", .count = 1, .status = 500});
    const auto node = containerNode();
    const auto first = listed(*node);
    ASSERT_TRUE(first && first->size() == 1);
    const auto object = std::static_pointer_cast<OrvaneObjectNode>(first->at(0));
    EXPECT_EQ(object->translatedModifiedBy(), QString::fromLatin1(kBob));

    node->setForcedRefresh(true);
    const auto second = relisted(*node);
    ASSERT_TRUE(second && second->size() == 1);
    EXPECT_EQ(second->at(0), first->at(0));
    EXPECT_EQ(object->translatedModifiedBy(), QString::fromLatin1(kBobName));
}

// A row that stays keeps its node together with the children listed below it and the open window.
// A row that goes has its window closed and its node's pointer to it cleared.
TEST_F(OrvaneContainerNodeTest, RelistingKeepsSubtreesAndClosesDroppedWindows)
{
    m_service.putObject(kAnn, "docs", "dir/inner.txt", "i");
    m_service.putObject(kAnn, "docs", "gone.txt", "g");
    const auto node = containerNode();
    const auto first = listed(*node);
    ASSERT_EQ(shown(first), QStringList({"dir:dir", "gone.txt:obj"}));
    const OrvaneNodePtr dir = first->at(0);
    const auto inner = listed(*dir);
    ASSERT_EQ(shown(inner), QStringList({"inner.txt:obj"}));
    auto* keptWindow = new OrvaneNodeInfoController;
    auto* droppedWindow = new OrvaneNodeInfoController;
    dir->setOrvaneNodeInfoController(keptWindow);
    first->at(1)->setOrvaneNodeInfoController(droppedWindow);
    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching a dangling pointer. The test waits for it because it need not happen at once.
    QPointer<OrvaneNodeInfoController> dropped = droppedWindow;

    m_service.removeObject(kAnn, "docs", "gone.txt");
    node->setForcedRefresh(true);
    const auto second = relisted(*node);
    ASSERT_EQ(shown(second), QStringList({"dir:dir"}));
    EXPECT_EQ(second->at(0), dir);
    EXPECT_EQ(dir->childrenSnapshot(), inner);
    EXPECT_EQ(dir->orvaneNodeInfoController(), keptWindow);
    EXPECT_EQ(first->at(1)->orvaneNodeInfoController(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return dropped.isNull(); }));

    m_service.removeObject(kAnn, "docs", "dir/inner.txt");
    node->setForcedRefresh(true);
    const auto emptied = relisted(*node);
    // A container that has lost its last object gives an empty list, not an absent one, and the
    // old children must not stay.
    ASSERT_TRUE(emptied.has_value());
    EXPECT_TRUE(emptied->isEmpty());
    dir->setOrvaneNodeInfoController(nullptr);
}

// The listing fills in the block hash and size, while the policies come from a container record.
// Before either has arrived, the policies read as not set.
TEST_F(OrvaneContainerNodeTest, BlockLayoutAndPolicyFromTheRecords)
{
    m_service.putObject(kAnn, "docs", "a.txt", "a");
    const auto node = containerNode();
    EXPECT_EQ(node->policyVersioning(), std::nullopt);
    EXPECT_EQ(node->policyQuota(), std::nullopt);
    listed(*node);
    EXPECT_EQ(node->orvaneContainer()->blockHash(), QStringLiteral("sha256"));
    EXPECT_GT(node->orvaneContainer()->blockSize(), 0u);

    QelOrvaneContainerPtr later = QelOrvaneContainer::container();
    later->setName(QStringLiteral("docs"));
    later->setCount(7);
    later->setPolicy(QelOrvaneContainer::Dictionary{{"versioning", "auto"}, {"quota", "100"}});
    node->setOrvaneNodeInfoController(new OrvaneNodeInfoController);
    // The new count is taken over in any case here, but the policies are held back while an info
    // window is attached, so that a record arriving meanwhile does not overwrite what the user is
    // changing. The same call without the window brings in "auto" and 100.
    node->setLimitedOrvaneContainer(later);
    EXPECT_EQ(node->orvaneContainer()->count(), 7u);
    EXPECT_EQ(node->policyVersioning(), std::nullopt); // being edited
    node->setOrvaneNodeInfoController(nullptr);
    node->setLimitedOrvaneContainer(later);
    EXPECT_EQ(node->policyVersioning(), QStringLiteral("auto"));
    EXPECT_EQ(node->policyQuota(), 100);
    // The values are copied into the node's record; the node does not adopt the object it was
    // given.
    EXPECT_NE(node->orvaneContainer(), later);
}

// Building a node from a shared row posts nothing. Only a later patch that changes the sharing of
// an existing node asks the browser to refresh.
TEST_F(OrvaneContainerNodeTest, ListingInSharedModeMakesNodesThatPostOnlyWhenPatched)
{
    m_service.putObject(kAnn, "docs", "a.txt", "a", {.sharing = "read=u-bob"});
    NotificationRecorder refreshes(OrvaneNode::kBrowserRefreshNeededNotificationName);
    const auto node = containerNode();
    node->setShared(true);
    const auto children = listed(*node);
    ASSERT_TRUE(children && children->size() == 1);
    EXPECT_TRUE(children->at(0)->shared());
    EXPECT_EQ(refreshes.count(), 0);
    // The service leaves shared listings to its sharing; a row without it means "unshared".
    m_service.addFault({.method = "GET",
                        .path = docsPath(),
                        .status = 200,
                        .body =
                            "<?xml version=\"1.0\"?><container name=\"docs\"><object><name>a.txt"
                            "</name><bytes>1</bytes><content_type>text/plain</content_type>"
                            "</object></container>",
                        .contentType = "application/xml"});
    node->forceRefresh();
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
    // Exactly one refresh is posted, and its sender is the patched child, not the container. That
    // the same child is the sender also shows that its node was reused.
    EXPECT_EQ(refreshes.senders(), std::vector<const void*>{children->at(0).get()});
}

// --- Pseudo-directory nodes ---

class OrvaneSubdirNodeTest : public OrvaneContainerNodeTest
{
protected:
    // Builds the node straight from a record without listing a parent, so a test can choose
    // between a virtual row and a real directory object. The container record carries just the
    // name needed for the paths.
    std::shared_ptr<OrvaneSubdirNode> subdirNode(const QelOrvaneObjectPtr& record)
    {
        QelOrvaneContainerPtr container = QelOrvaneContainer::container();
        container->setName(QStringLiteral("docs"));
        return std::make_shared<OrvaneSubdirNode>(manager(), orvane(), container, record);
    }

    // Makes the record of a stored object with the directory type, as opposed to the virtual one
    // from subdirWithName(). The name is kept as given, including a slash at its end.
    static QelOrvaneObjectPtr directoryObject(const QString& name)
    {
        QelOrvaneObjectPtr record = QelOrvaneObject::object();
        record->setName(name);
        record->setContentType(QStringLiteral("application/directory"));
        return record;
    }
};

// The slash at the end means different things. In the virtual row a/b/ it is the separator, so the
// prefix is a/b and the displayed name b. In a directory object it is part of the name, so the
// prefix stays a/b/ and the displayed name is b/.
TEST_F(OrvaneSubdirNodeTest, PrefixUrlAndDisplayName)
{
    struct Case
    {
        QelOrvaneObjectPtr record;
        QString prefix;
        QString displayName;
    };
    const std::vector<Case> cases = {
        {QelOrvaneObject::subdirWithName("photos/"), "photos", "photos"},
        {directoryObject("photos"), "photos", "photos"},
        {directoryObject("a/b/"), "a/b/", "b/"},
        {QelOrvaneObject::subdirWithName("a/b/"), "a/b", "b"},
    };
    const QString storage = QString::fromStdString(m_service.storageUrl(kAnn));
    for (const Case& test : cases) {
        const auto node = subdirNode(test.record);
        EXPECT_EQ(node->prefix(), test.prefix);
        EXPECT_EQ(node->displayName(), test.displayName);
        // The displayed name follows from the record, so setting another one has no effect.
        node->setDisplayName(QStringLiteral("renamed"));
        EXPECT_EQ(node->displayName(), test.displayName);
        EXPECT_EQ(node->url(), "subdir " + storage + "/docs/" + test.prefix);
        // Shared mode is part of the url. Children are merged by url, so the suffix keeps the
        // shared form of a directory apart from the plain one.
        node->setShared(true);
        EXPECT_EQ(node->url(), "subdir " + storage + "/docs/" + test.prefix + "?shared");
    }
}

// The prefix ends in a slash already. With a second one the listing would look below a/b// and
// miss c.txt. The directory object itself must not appear among its own children either.
TEST_F(OrvaneSubdirNodeTest, SlashNamedDirectoryObjectListsWhatLiesBelowIt)
{
    m_service.putDirectory(kAnn, "docs", "a/b/");
    m_service.putObject(kAnn, "docs", "a/b/c.txt", "c");
    const auto node = subdirNode(directoryObject("a/b/"));
    EXPECT_EQ(shown(listed(*node)), QStringList({"c.txt:obj"}));
}

// A virtual directory has no object on the service that could be asked. Its refresh puts a blank
// record of the same name in place of the old one, which drops the sharing. No browser refresh is
// posted for this, although the node is in shared mode.
TEST_F(OrvaneSubdirNodeTest, VirtualRefreshSendsNothingAndPostsNothing)
{
    QelOrvaneObjectPtr row = QelOrvaneObject::subdirWithName("photos/");
    row->setSharing(QStringLiteral("read=u-bob"));
    const auto node = subdirNode(row);
    node->setShared(true);
    NotificationRecorder refreshes(OrvaneNode::kBrowserRefreshNeededNotificationName);
    node->refreshInfo();
    processEventsFor(100);
    EXPECT_TRUE(m_service.requests().empty());
    EXPECT_NE(node->orvaneObject(), row);
    EXPECT_TRUE(node->orvaneObject()->subdir());
    EXPECT_EQ(node->orvaneObject()->name(), QStringLiteral("photos/"));
    EXPECT_FALSE(node->orvaneObject()->sharing().has_value());
    EXPECT_FALSE(node->versions().has_value());
    EXPECT_EQ(refreshes.count(), 0);
}

// The refresh of a directory object asks for its metadata and its versions under the prefix. With
// refreshParent set it also makes the parent list again, once: the flag is cleared in the process.
TEST_F(OrvaneSubdirNodeTest, DirectoryObjectRefreshesOnPrefixAndParentOnce)
{
    m_service.putDirectory(kAnn, "docs", "photos", "read=u-bob");
    const auto container = containerNode();
    const auto children = listed(*container);
    ASSERT_EQ(shown(children), QStringList({"photos:dir"}));
    auto& dir = static_cast<OrvaneSubdirNode&>(*children->at(0));
    // Metadata and versions are separate requests that may end in either order, so the test waits
    // until neither is pending.
    const auto metadataDone = [&] {
        return waitUntil([&] {
            return !dir.refreshMetadataObjectRequest() && !dir.refreshVersionsObjectRequest();
        });
    };
    dir.setRefreshParent(true);
    const std::size_t listingsBefore = targets("GET", docsPath() + "[?]*").size();
    container->children(); // fresh: refresh() below must start the parent's listing
    dir.refreshInfo();
    ASSERT_TRUE(metadataDone());
    EXPECT_EQ(m_service.requestCount("HEAD", docsPath() + "/photos"), 1u);
    EXPECT_EQ(targets("GET", docsPath() + "/photos?*version=list*").size(), 1u);
    EXPECT_EQ(dir.translatedPermissions().size(), 1);
    EXPECT_FALSE(dir.refreshParent());
    ASSERT_TRUE(waitUntil(
        [&] { return targets("GET", docsPath() + "[?]*").size() == listingsBefore + 1; }));
    ASSERT_TRUE(waitUntil([&] { return container->freshness() == OrvaneNode::kNewChildrenReady; }));
    // Adopting the list makes the parent fresh again. A listing wrongly asked for by the next
    // refresh would then really start and be counted.
    container->children();

    dir.refreshInfo();
    ASSERT_TRUE(metadataDone());
    // Leaves time for an unwanted listing of the parent to reach the log; the count has to stay at
    // one more than before the first refresh.
    processEventsFor(100);
    EXPECT_EQ(targets("GET", docsPath() + "[?]*").size(), listingsBefore + 1);
}

} // namespace
