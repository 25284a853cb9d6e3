/*
 * Runs account and sharing-accounts nodes against a test service and checks their listings,
 * notifications and group edits. Nodes work asynchronously: children() starts a request,
 * freshness() turns to kNewChildrenReady once the reply is in, and a further children() call hands
 * out the new list. Tests shape the replies with putContainer, setAccountGroup and addFault, then
 * read the service's request log. Groups travel both ways: they are read with HEAD and shown with
 * display names, and applyInfo() turns the names back into user identifiers, writes them with POST
 * and reads them again. The later fixtures derive from the account fixture and share its helpers.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QTableView>

#include "services/OrvaneTreeRootFactory.h"
#include "support/TestUtil.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/models/OrvaneGroupMembersModel.h"
#include "tree/models/OrvaneGroupsModel.h"
#include "tree/info/OrvaneNodeInfoController.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "tree/nodes/OrvaneTreeNodeFactory.h"
#include "TreeServiceFixture.h"

namespace {

using namespace std::chrono_literals;
using Groups = OrvaneAccountNode::Groups;

// Five digits with leading zeros make text order equal number order: 7 gives "c00007", and
// "c09999" sorts before "c10000". The paging test relies on this for its marker.
QString containerName(int i)
{
    return QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0'));
}

class OrvaneAccountNodeTest : public TreeServiceFixture
{
protected:
    // A node of its own for each call, separate from the root that m_account hands out, so it
    // starts with no children, record or groups.
    std::shared_ptr<OrvaneAccountNode> accountNode()
    {
        return std::make_shared<OrvaneAccountNode>(manager(), orvane());
    }

    // The first children() call sets a needed refresh going, the second takes over its result. A
    // timeout fails the expectation but does not end the test, so check the size or the names
    // before indexing into the list.
    std::optional<OrvaneNodeList> listed(OrvaneNode& node, int timeoutMs = 10000)
    {
        node.children();
        EXPECT_TRUE(waitUntil([&] { return node.freshness() == OrvaneNode::kNewChildrenReady; },
                              timeoutMs));
        return node.children();
    }

    // No list yet and an empty list both come out as an empty QStringList; a test that must tell
    // them apart has to look at has_value() itself.
    static QStringList names(const std::optional<OrvaneNodeList>& nodes)
    {
        QStringList shown;
        for (const OrvaneNodePtr& node : nodes.value_or(OrvaneNodeList{}))
            shown.append(node->displayName());
        return shown;
    }

    std::string annPath() const { return "/v1/" + std::string(kAnn); }

    // An account listing reply naming these containers.
    static std::string accountListing(const QStringList& containers)
    {
        std::string xml = "<?xml version=\"1.0\"?><account>";
        for (const QString& name : containers)
            xml += "<container><name>" + name.toStdString() +
                   "</name><count>0</count><bytes>0</bytes></container>";
        return xml + "</account>";
    }
};

TEST_F(OrvaneAccountNodeTest, PagesOfContainersAndCachedPagesAreMerged)
{
    // One container more than a page holds: c00000 to c09999 fill the first page and c10000 alone
    // makes up the second.
    for (int i = 0; i < OrvaneNode::kListingPageSize + 1; ++i)
        m_service.putContainer(kAnn, containerName(i).toStdString());
    const auto node = accountNode();
    const auto first = listed(*node, 30000);
    ASSERT_EQ(first.value_or(OrvaneNodeList{}).size(), 10001);
    const auto pages = targets("GET", annPath() + "[?]*");
    ASSERT_EQ(pages.size(), 2u);
    // The next page is asked for by the last name of the page before.
    EXPECT_NE(pages[1].find("marker=c09999"), std::string::npos);
    ASSERT_NE(node->orvaneAccount(), nullptr);

    // Both pages come from the cache now, and a listing of two pages is merged all the same.
    first->at(0)->orvaneContainer()->setCount(999);
    node->invalidateChildren();
    const auto second = listed(*node, 30000);
    // The lists hold node pointers, so equality means that the same nodes were kept, not that new
    // ones with equal names were built.
    EXPECT_EQ(second, first);
    // The 999 set above is gone: a kept node takes the count from the listing even when that comes
    // from the cache.
    EXPECT_EQ(first->at(0)->orvaneContainer()->count(), 0u);
    const auto log = m_service.requests();
    // The service answered the last request with Not Modified, so its body did come from the
    // cache.
    EXPECT_EQ(log.back().status, 304);
}

TEST_F(OrvaneAccountNodeTest, NotModifiedKeepsChildrenRecordAndGroupsButPosts)
{
    m_service.putContainer(kAnn, "docs");
    m_service.setAccountGroup(kAnn, "team", {kBob});
    const auto node = accountNode();
    const auto first = listed(*node);
    // The groups need their user names translated and may come later than the containers, so they
    // get a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return !node->translatedGroups().isEmpty(); }));
    const QelOrvaneAccountPtr record = node->orvaneAccount();
    const Groups groups = node->translatedGroups();
    EXPECT_EQ(groups, Groups({{"team", {kBobName}}}));

    // Forced, so that the answer is not turned into the cached page on the way.
    m_service.addFault({.method = "GET", .path = annPath(), .status = 304});
    // Created after the first listing, so that it counts the refresh alone.
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    node->forceRefresh();
    EXPECT_EQ(listed(*node), first);
    // An unchanged listing still posts once, which tells observers that the refresh they may be
    // waiting for has ended.
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(node->orvaneAccount(), record);
    EXPECT_EQ(node->translatedGroups(), groups);
}

TEST_F(OrvaneAccountNodeTest, DroppedContainersAreToldKeptOnesTakeTheNewRecord)
{
    m_service.putContainer(kAnn, "docs");
    m_service.putContainer(kAnn, "gone");
    const auto node = accountNode();
    const auto first = listed(*node);
    ASSERT_EQ(names(first), QStringList({"docs", "gone"}));
    // Serves as a marker: a node dropped from the listing loses its controller. The list in first
    // keeps the node itself alive, so this can still be checked afterwards.
    first->at(1)->setOrvaneNodeInfoController(new OrvaneNodeInfoController);
    m_service.addFault({.method = "GET",
                        .path = annPath(),
                        .status = 200,
                        .body = "<?xml version=\"1.0\"?><account><container><name>docs</name>"
                                "<count>3</count><bytes>9</bytes></container></account>",
                        .contentType = "application/xml"});
    node->forceRefresh();
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
    const auto second = node->children();
    ASSERT_EQ(names(second), QStringList({"docs"}));
    // The kept container is the same node with a new record: its count goes from 0 to 3 without
    // the node being replaced.
    EXPECT_EQ(second->at(0), first->at(0));
    EXPECT_EQ(second->at(0)->orvaneContainer()->count(), 3u);
    EXPECT_EQ(first->at(1)->orvaneNodeInfoController(), nullptr);
}

TEST_F(OrvaneAccountNodeTest, ContainerRowsWithoutANameOrRepeatedAreLeftOut)
{
    m_service.putContainer(kAnn, "docs");
    // Adds three bad rows to the real reply: an empty name, no name at all, and docs a second
    // time. The real docs row survives, and the three rows together raise one alert.
    m_service.addFault({.method = "GET",
                        .path = annPath(),
                        .insertBeforeEnd =
                            "<container><name></name><count>0</count></container>"
                            "<container><count>0</count></container>"
                            "<container><name>docs</name><count>3</count></container>"});
    const auto node = accountNode();
    const auto children = listed(*node);
    EXPECT_EQ(names(children), QStringList({"docs"}));
    processEventsFor(20);
    EXPECT_EQ(alertTitles(), QStringList({"Invalid Listing"}));
    node->orvaneNodeWillBeRemoved();
}

TEST_F(OrvaneAccountNodeTest, SharedModeListsSharedContainers)
{
    m_service.putContainer(kAnn, "docs");
    m_service.putContainer(kAnn, "private");
    // Only docs holds a shared object, so private has to be missing from the shared listing.
    m_service.putObject(kAnn, "docs", "a.txt", "a", {.sharing = "read=u-bob"});
    const auto node = accountNode();
    // Set before the first children() call, because the ?shared in the URL decides what the
    // service lists.
    node->setShared(true);
    EXPECT_EQ(node->url(), QString::fromStdString(m_service.storageUrl(kAnn)) + "?shared");
    const auto children = listed(*node);
    EXPECT_EQ(names(children), QStringList({"docs"}));
    ASSERT_TRUE(children && !children->isEmpty());
    EXPECT_TRUE(children->at(0)->shared());
    EXPECT_EQ(targets("GET", annPath() + "[?]*shared=*").size(), 1u);
}

TEST_F(OrvaneAccountNodeTest, DisplayNames)
{
    struct Case
    {
        // With a sharing account the node shows the user's name from the catalog, or the bare
        // identifier if there is none. Without one it shows the stored name, or "account" if that
        // is empty.
        std::optional<QString> sharingAccount;
        QString stored;
        QString expected;
    };
    // Puts Bob's name into the catalog beforehand. Nobody asks for u-carol, so her identifier is
    // shown as it is.
    m_account->updateUserCatalogForForDisplaynames(std::nullopt, QStringList{kBob});
    const std::vector<Case> cases = {
        {std::nullopt, {}, "account"},
        {QString(kBob), {}, kBobName},
        {QString("u-carol"), {}, "u-carol"},
        {std::nullopt, "shared by me", "shared by me"},
    };
    for (const Case& test : cases) {
        const auto node = accountNode();
        node->setSharingAccount(test.sharingAccount);
        node->setDisplayName(test.stored);
        EXPECT_EQ(node->displayName(), test.expected);
    }
    // The account behind the weak pointer does not exist, so there is no catalog to ask and the
    // identifier is shown, even though m_account knows Bob's name.
    auto orphan = std::make_shared<OrvaneAccountNode>(std::weak_ptr<OrvaneAccount>(), orvane());
    orphan->setSharingAccount(QString(kBob));
    EXPECT_EQ(orphan->displayName(), QString(kBob));
}

TEST_F(OrvaneAccountNodeTest, NewSettingsResetTheNodeAtItsNextChildrenRequest)
{
    m_service.putContainer(kAnn, "docs");
    const auto node = accountNode();
    const auto first = listed(*node);
    ASSERT_EQ(names(first), QStringList({"docs"}));
    // Handing over the settings the node already has is no change.
    node->setOrvane(orvane());
    EXPECT_FALSE(node->resetPending());

    // A new object with the same user, token and URLs as the old one; it still marks the node for
    // a reset.
    QelOrvanePtr renewed = QelOrvane::orvane();
    renewed->setAuthUser(orvane()->authUser());
    renewed->setAuthToken(orvane()->authToken());
    renewed->setStorageURLPrefix(orvane()->storageURLPrefix());
    renewed->setAuthURL(orvane()->authURL());
    node->setOrvane(renewed);
    EXPECT_TRUE(node->resetPending());
    EXPECT_EQ(node->childrenSnapshot(), first); // nothing until asked
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    // This request carries out the reset: it returns no list, posts one update so that observers
    // drop the old rows, clears the record and the groups, and starts a new listing.
    EXPECT_FALSE(node->children().has_value());
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(node->orvaneAccount(), nullptr);
    EXPECT_TRUE(node->translatedGroups().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kNewChildrenReady; }));
    EXPECT_EQ(names(node->children()), QStringList({"docs"}));
    const auto log = m_service.requests();
    // The reset must forget the old modification date too. Otherwise the service could answer 304
    // for a list that the node no longer holds.
    EXPECT_FALSE(log.back().header("If-Modified-Since").has_value());
}

TEST_F(OrvaneAccountNodeTest, ElevenFailedAttemptsLeaveTheNodeStaleAndQuiet)
{
    const auto node = accountNode();
    // With a count of -1 the fault does not wear off, so every attempt at the listing fails.
    m_service.addFault({.method = "GET", .path = annPath(), .count = -1, .status = 503});
    NotificationRecorder updates(OrvaneNode::kChildrenUpdatedNotificationName);
    node->children();
    ASSERT_TRUE(waitUntil([&] { return node->freshness() == OrvaneNode::kRefreshNeeded; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return m_activities.messages().size() >= 11; }));
    // Leaves time for a twelfth attempt to show itself; the wait above would be content with
    // eleven or more.
    processEventsFor(200);
    EXPECT_EQ(m_activities.messages().size(), 11);
    EXPECT_TRUE(m_activities.messages().first().startsWith("Account listing "));
    EXPECT_EQ(updates.count(), 0);
    // The node still has no list at all, which is not the same as an account without containers.
    EXPECT_FALSE(node->childrenSnapshot().has_value());
}

TEST_F(OrvaneAccountNodeTest, LoginListsBothRootsAndFetchesTheGroups)
{
    m_service.putContainer(kAnn, "docs");
    m_service.setAccountGroup(kAnn, "team", {kBob});
    // The account gets its tree roots through the installed factory, so this has to come before
    // the first accountNode() call.
    OrvaneTreeNodeFactory::install();
    // Takes the factory out again when the test returns, also early through a failed ASSERT, so
    // that later tests do not run with it.
    struct Uninstall
    {
        ~Uninstall() { OrvaneTreeRootFactory::setInstance(nullptr); }
    } uninstall;
    const auto root = std::dynamic_pointer_cast<OrvaneAccountNode>(m_account->accountNode());
    const auto sharing =
        std::dynamic_pointer_cast<OrvaneSharingAccountsNode>(m_account->sharingAccountsNode());
    ASSERT_NE(root, nullptr);
    ASSERT_NE(sharing, nullptr);
    processEventsFor(20);
    EXPECT_TRUE(root->inheritChildrenUpdatedNotificationName());
    // The root has no notification name of its own and uses the inherited one.
    EXPECT_FALSE(root->childrenUpdatedNotificationName().has_value());

    m_account->authenticateWithServerURL(QString::fromStdString(m_service.url()), QString(kAnn),
                                         QString(kAnnToken));
    // The test has not called children() on either root, so it is the login that sets both
    // listings and the fetch of the groups going. The three finish independently, hence one wait
    // for all of them.
    ASSERT_TRUE(waitUntil([&] {
        return root->freshness() == OrvaneNode::kNewChildrenReady &&
               sharing->freshness() == OrvaneNode::kNewChildrenReady &&
               !root->translatedGroups().isEmpty();
    }));
    EXPECT_TRUE(m_service.waitForRequests("HEAD", annPath(), 1, 5s));
    EXPECT_EQ(names(root->children()), QStringList({"docs"}));
    EXPECT_EQ(root->translatedGroups(), Groups({{"team", {kBobName}}}));
}

// A worker (a catalog lookup, a sync cycle) may hold the last reference to an account: its
// tree roots must still go on the GUI thread, which stops the process otherwise.
TEST_F(OrvaneAccountNodeTest, AnAccountLetGoOnAWorkerLeavesItsRootsToTheGuiThread)
{
    OrvaneTreeNodeFactory::install();
    struct Uninstall
    {
        ~Uninstall() { OrvaneTreeRootFactory::setInstance(nullptr); }
    } uninstall;
    // A fresh account, because the fixture's m_account would hold on to its roots for the whole
    // test.
    OrvaneAccountPtr account = OrvaneAccount::orvaneAccount();
    // Weak pointers, so that the test itself does not keep the roots alive.
    const std::weak_ptr<OrvaneTreeRootInterface> root = account->accountNode();
    const std::weak_ptr<OrvaneTreeRootInterface> sharing = account->sharingAccountsNode();
    ASSERT_FALSE(root.expired());
    ASSERT_FALSE(sharing.expired());
    // The account is moved into the lambda, not copied: a reference left here would make this
    // thread the last owner and the worker's reset would release nothing.
    std::thread worker([held = std::move(account)]() mutable { held.reset(); });
    worker.join();
    // The worker is finished by now, but the roots may go only once this thread handles its
    // events, so their end has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return root.expired() && sharing.expired(); }));
}

// --- Sharing accounts ---

class OrvaneSharingAccountsNodeTest : public OrvaneAccountNodeTest
{
protected:
    std::shared_ptr<OrvaneSharingAccountsNode> sharingNode()
    {
        return std::make_shared<OrvaneSharingAccountsNode>(manager(), orvane());
    }

    // A sharing-accounts reply naming these users.
    static std::string sharingListing(const QStringList& users)
    {
        std::string xml = "<?xml version=\"1.0\"?><accounts>";
        for (const QString& user : users)
            xml += "<account><name>" + user.toStdString() + "</name></account>";
        return xml + "</accounts>";
    }

    // Queues one reply for the sharing listing. Replies are used up in the order they were added,
    // so a further one answers the next page or the next refresh.
    void answerSharingListing(const QStringList& users)
    {
        m_service.addFault({.method = "GET",
                            .path = "/v1",
                            .status = 200,
                            .body = sharingListing(users),
                            .contentType = "application/xml"});
    }
};

TEST_F(OrvaneSharingAccountsNodeTest, OnlyTheOwnUserGivesAnEmptyList)
{
    answerSharingListing({kAnn});
    const auto node = sharingNode();
    EXPECT_EQ(node->sharingAccount(), QString(""));
    EXPECT_EQ(node->displayName(), QStringLiteral("sharing accounts"));
    const auto children = listed(*node);
    // A finished listing without sharers is an empty list; a missing value would mean that nothing
    // has been listed yet.
    ASSERT_TRUE(children.has_value());
    EXPECT_TRUE(children->isEmpty());
}

TEST_F(OrvaneSharingAccountsNodeTest, SharersComeAndGoAndTheCatalogLearnsThemAll)
{
    // The reply names Ann too. As the own user she gets no child node, but the catalog is asked
    // about her along with the others.
    answerSharingListing({kAnn, kBob, "u-carol"});
    // Must be known to the service before the listing, or Carol would appear under her identifier.
    m_service.addUser("u-carol", "token-carol", "Carol Example");
    const auto node = sharingNode();
    const auto first = listed(*node);
    ASSERT_EQ(names(first), QStringList({kBobName, "Carol Example"}));
    EXPECT_EQ(first->at(0)->sharingAccount(), QString(kBob));
    EXPECT_EQ(first->at(0)->parent(), node);
    bool askedForAll = false;
    // A single request has to name all three users; separate lookups would not set the flag.
    for (const auto& logged : m_service.requests()) {
        if (logged.method == "POST" && logged.body.find(kAnn) != std::string::npos &&
            logged.body.find(kBob) != std::string::npos &&
            logged.body.find("u-carol") != std::string::npos)
            askedForAll = true;
    }
    EXPECT_TRUE(askedForAll);

    // Bob keeps his node with its listed subtree; Carol stops sharing.
    m_service.putContainer(kBob, "shared");
    m_service.putObject(kBob, "shared", "a.txt", "a", {.sharing = "read=u-ann"});
    // Listed before the sharers are refreshed, so that the test can see whether Bob's subtree
    // survives the merge.
    const auto bobsContainers = listed(*first->at(0));
    answerSharingListing({kBob});
    first->at(1)->setOrvaneNodeInfoController(new OrvaneNodeInfoController);
    node->invalidateChildren();
    const auto second = listed(*node);
    ASSERT_EQ(names(second), QStringList({kBobName}));
    EXPECT_EQ(second->at(0), first->at(0));
    EXPECT_EQ(second->at(0)->childrenSnapshot(), bobsContainers);
    EXPECT_EQ(first->at(1)->orvaneNodeInfoController(), nullptr);
}

TEST_F(OrvaneSharingAccountsNodeTest, AFullPageAsksForTheNext)
{
    QStringList users;
    // Exactly one full page, u-00000 to u-09999. The node cannot tell from it whether more follow,
    // so it must ask again after u-09999; the empty second reply ends the listing.
    for (int i = 0; i < OrvaneNode::kListingPageSize; ++i)
        users.append(QStringLiteral("u-%1").arg(i, 5, 10, QLatin1Char('0')));
    answerSharingListing(users);
    m_service.addFault({.method = "GET",
                        .path = "/v1",
                        .status = 200,
                        .body = sharingListing({}),
                        .contentType = "application/xml"});
    const auto node = sharingNode();
    EXPECT_EQ(listed(*node, 30000).value_or(OrvaneNodeList{}).size(), 10000);
    const auto pages = targets("GET", "/v1[?]*");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[1].find("marker=u-09999"), std::string::npos);
}

// --- Groups ---

class OrvaneAccountGroupsTest : public OrvaneAccountNodeTest
{
protected:
    // An account node holding a record, with these groups typed into it.
    std::shared_ptr<OrvaneAccountNode> nodeWithGroups(const Groups& typed,
                                                      const Groups& recorded = {})
    {
        auto node = accountNode();
        // Set by hand, so the node has the record that applyInfo() requires without a fetch from
        // the service.
        QelOrvaneAccountPtr record = QelOrvaneAccount::account();
        record->setGroups(recorded);
        record->setMetadata(QelOrvaneAccount::Dictionary{{"colour", "blue"}});
        node->setOrvaneAccount(record);
        // The recorded groups must be translated before others are typed, since groups typed
        // during a translation are merged with those read. With no recorded groups this holds at
        // once, and the short run of events after it gives the translation its time.
        EXPECT_TRUE(waitUntil([&] { return node->translatedGroups().size() == recorded.size(); }));
        processEventsFor(20);
        node->setTranslatedGroups(typed);
        // From here on, writes() and catalogBodies() see only what the test itself causes.
        m_service.clearRequests();
        return node;
    }

    // Applies and waits until the write (if any) has been answered and read back.
    void applied(OrvaneAccountNode& node)
    {
        node.applyInfo();
        EXPECT_TRUE(waitUntil([&] { return !node.applyInProgress(); }));
        // The reading back follows the write, so it is waited for second. If nothing was sent,
        // both conditions hold already and only the short run of events remains.
        EXPECT_TRUE(waitUntil([&] { return !node.refreshMetadataAccountRequest(); }));
        processEventsFor(50);
    }

    std::map<std::string, std::vector<std::string>> serviceGroups() const
    {
        return m_service.account(kAnn)->groups;
    }

    // Counts since the last clearRequests().
    std::size_t writes() const { return m_service.requestCount("POST", annPath()); }

    std::vector<std::string> catalogBodies() const
    {
        std::vector<std::string> bodies;
        // rfind with position 0 is a test for a prefix, which keeps the POSTs that write the
        // account out of the result.
        for (const auto& logged : m_service.requests())
            if (logged.method == "POST" && logged.target.rfind("/user_catalogs", 0) == 0)
                bodies.push_back(logged.body);
        return bodies;
    }
};

TEST_F(OrvaneAccountGroupsTest, WhatIsSentForEachSetOfGroups)
{
    using ServiceGroups = std::map<std::string, std::vector<std::string>>;
    struct Case
    {
        const char* label;
        Groups typed;
        ServiceGroups sent;
        // Counts only lookups by Bob's display name. Those by identifier, needed to show the
        // groups after reading them back, are left out.
        int catalogLookups;
    };
    m_account->updateUserCatalogForForDisplaynames(std::nullopt, QStringList{kBob});
    // Empty members are dropped, and a group left without members, like g2, is not sent. "*" goes
    // out as it is, a display name becomes an identifier, and group names turn to lower case:
    // {"team", {kBobName, "", "*"}} is stored as {"team", {kBob, "*"}}.
    const std::vector<Case> cases = {
        {"no groups", {}, {}, 0},
        {"only empty and everybody", {{"g1", {"", "*"}}, {"g2", {""}}}, {{"g1", {"*"}}}, 0},
        {"display name, empty and everybody",
         {{"team", {kBobName, "", "*"}}},
         {{"team", {kBob, "*"}}},
         1},
        {"a capital letter", {{"Team", {"*"}}}, {{"team", {"*"}}}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Not part of the typed groups, so it has to disappear: a write replaces the whole set on
        // the service.
        m_service.setAccountGroup(kAnn, "old", {kBob});
        const auto node = nodeWithGroups(test.typed);
        applied(*node);
        // Having no groups is also a state worth sending; it is how the last group gets deleted.
        EXPECT_EQ(writes(), 1u);
        EXPECT_EQ(serviceGroups(), test.sent);
        // nodeWithGroups() put this into the record only, so it reaches the service only if the
        // write carries the account's other metadata along.
        EXPECT_EQ(m_service.account(kAnn)->meta.at("colour"), "blue");
        const auto lookups = catalogBodies();
        const auto byName = std::count_if(lookups.begin(), lookups.end(), [](const std::string& b) {
            return b.find(kBobName) != std::string::npos;
        });
        EXPECT_EQ(byName, test.catalogLookups);
        if (test.catalogLookups > 0) {
            EXPECT_NE(lookups.front().find(kBobName), std::string::npos);
            // The star stands for everybody and is no user name, so it must not be looked up.
            EXPECT_EQ(lookups.front().find("\"*\""), std::string::npos);
        }
        EXPECT_TRUE(alertTitles().isEmpty());
    }
}

TEST_F(OrvaneAccountGroupsTest, RefusedGroupsSendNothing)
{
    struct Case
    {
        const char* label;
        // Without a catalog no name can be looked up, so user names are checked by their
        // characters instead.
        TestService::CatalogMode mode;
        Groups typed;
        QString title;
        QString text;
    };
    const std::vector<Case> cases = {
        {"underscore",
         TestService::CatalogMode::Normal,
         {{"a_b", {"*"}}},
         "Invalid Input",
         "Group names cannot be empty or contain ' ', '-', '_', '~', ',' or ';'."},
        {"empty name",
         TestService::CatalogMode::Normal,
         {{"", {"*"}}},
         "Invalid Input",
         "Group names cannot be empty or contain ' ', '-', '_', '~', ',' or ';'."},
        {"one unknown user",
         TestService::CatalogMode::Normal,
         {{"team", {"Nobody"}}},
         "Invalid User",
         "User 'Nobody' doesn't exist."},
        {"two unknown users",
         TestService::CatalogMode::Normal,
         {{"team", {"Nobody", "Noone"}}},
         "Invalid Users",
         "Users 'Nobody', 'Noone' don't exist."},
        {"no catalog, colon",
         TestService::CatalogMode::Missing,
         {{"team", {"a:b"}}},
         "Invalid Input",
         "Users cannot contain ' ', '~', ',', ';' or ':'."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        m_service.setCatalogMode(test.mode);
        m_prompt->clear();
        const auto node = nodeWithGroups(test.typed);
        applied(*node);
        EXPECT_EQ(writes(), 0u);
        // One alert in each case, also when two users are unknown: their names share a single
        // text.
        ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
        const auto alert = m_prompt->alerts().front();
        EXPECT_EQ(alert.title, test.title);
        // The unknown names come in no particular order.
        const QString swapped = QStringLiteral("Users 'Noone', 'Nobody' don't exist.");
        EXPECT_TRUE(alert.text == test.text ||
                    (test.title == "Invalid Users" && alert.text == swapped))
            << alert.text.toStdString();
        // Group names are checked before any user is looked up, so a bad one costs no request at
        // all.
        if (test.title == "Invalid Input" && test.mode == TestService::CatalogMode::Normal) {
            EXPECT_TRUE(catalogBodies().empty());
        }
        EXPECT_EQ(node->translatedGroups(), test.typed); // kept for correcting
    }
}

TEST_F(OrvaneAccountGroupsTest, WithoutCatalogNamesGoOutAsTyped)
{
    m_service.setCatalogMode(TestService::CatalogMode::Missing);
    // The hyphen is allowed in a user name though not in a group name, and with no catalog to
    // translate it "a-b" is itself taken for the identifier.
    const auto node = nodeWithGroups({{"team", {"a-b"}}});
    applied(*node);
    EXPECT_EQ(serviceGroups(),
              (std::map<std::string, std::vector<std::string>>{{"team", {"a-b"}}}));
}

TEST_F(OrvaneAccountGroupsTest, UntranslatedIdentifierIsSentWithoutLookup)
{
    // The record holds u-carol, for whom the catalog gives no name, so the node shows the
    // identifier itself. Looked up as a display name it would be refused like "Nobody" above, so
    // an identifier known from the record must go out unchanged.
    const auto node = nodeWithGroups({{"team", {"u-carol"}}}, {{"team", {"u-carol"}}});
    ASSERT_EQ(node->translatedGroups(), Groups({{"team", {"u-carol"}}}));
    applied(*node);
    EXPECT_EQ(serviceGroups(),
              (std::map<std::string, std::vector<std::string>>{{"team", {"u-carol"}}}));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(OrvaneAccountGroupsTest, OneWriteAtATimeAndNoneWithoutARecord)
{
    auto bare = accountNode();
    bare->setTranslatedGroups({{"team", {"*"}}});
    // Without a record there is nothing to write the groups into, and the call does nothing.
    bare->applyInfo();
    processEventsFor(100);
    EXPECT_EQ(writes(), 0u);

    const auto node = nodeWithGroups({{"team", {"*"}}});
    // Keeps the first write under way while the next calls come in.
    m_service.addFault({.method = "POST", .path = annPath(), .delay = 300ms});
    node->applyInfo();
    EXPECT_TRUE(node->applyInProgress());
    // Dropped, not queued. applied() calls applyInfo() once more during the delay, so the single
    // write counted below stands for three calls.
    node->applyInfo();
    applied(*node);
    EXPECT_EQ(writes(), 1u);
    // A written set of groups is read back.
    EXPECT_EQ(m_service.requestCount("HEAD", annPath()), 1u);
    EXPECT_EQ(node->translatedGroups(), Groups({{"team", {"*"}}}));
}

TEST_F(OrvaneAccountGroupsTest, ApplyWaitsForTheTranslationAndAnEditDuringItKeepsIt)
{
    m_service.setAccountGroup(kAnn, "team", {kBob});
    m_service.setAccountGroup(kAnn, "other", {kBob});
    // Opens the window this test needs: the record has arrived, but its user names are still being
    // looked up.
    m_service.addFault({.method = "POST", .path = "/user_catalogs*", .delay = 500ms});
    const auto node = accountNode();
    node->refreshInfo();
    ASSERT_TRUE(waitUntil([&] { return node->orvaneAccount() != nullptr; }));
    EXPECT_FALSE(node->groupsTranslated());
    EXPECT_TRUE(node->translatedGroups().isEmpty());
    // Typed while the names are looked up, over the empty groups shown.
    node->setTranslatedGroups({{"all", {"*"}}});
    // The node counts as applying from here, but sends nothing until the translation is done.
    // Writing at once would send only "all" and so delete "team" and "other" on the service.
    node->applyInfo();
    processEventsFor(50);
    EXPECT_EQ(writes(), 0u);
    EXPECT_TRUE(node->applyInProgress());

    // The apply goes out once the names are in, with the edit and the groups read.
    ASSERT_TRUE(waitUntil([&] { return node->groupsTranslated(); }));
    EXPECT_TRUE(waitUntil([&] { return !node->applyInProgress(); }));
    EXPECT_TRUE(waitUntil([&] { return !node->refreshMetadataAccountRequest(); }));
    processEventsFor(50);
    // The typed group is merged with the two that were read instead of replacing them or being
    // lost to them.
    EXPECT_EQ(node->translatedGroups(),
              Groups({{"all", {"*"}}, {"other", {kBobName}}, {"team", {kBobName}}}));
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(serviceGroups(), (std::map<std::string, std::vector<std::string>>{
                                   {"all", {"*"}}, {"other", {kBob}}, {"team", {kBob}}}));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(OrvaneAccountGroupsTest, FailedFetchKeepsTheGroups)
{
    m_service.setAccountGroup(kAnn, "team", {kBob});
    const auto node = accountNode();
    node->refreshInfo();
    ASSERT_TRUE(waitUntil([&] { return !node->translatedGroups().isEmpty(); }));
    const Groups groups = node->translatedGroups();
    // Fails the second fetch only. The groups from the first one must stay, since an empty set
    // shown by mistake could later be applied and written.
    m_service.addFault({.method = "HEAD", .path = annPath(), .status = 500});
    node->refreshInfo();
    ASSERT_TRUE(waitUntil([&] { return !node->refreshMetadataAccountRequest(); }));
    processEventsFor(50);
    EXPECT_EQ(node->translatedGroups(), groups);
    EXPECT_EQ(alertTitles(), QStringList({"Unexpected Response Status"}));
}

TEST_F(OrvaneAccountGroupsTest, GroupsModelAddsAndRefusesNames)
{
    const auto node = nodeWithGroups({});
    OrvaneGroupsModel model;
    model.setAccountNode(node);
    // Real views on both models, so the rows have to reach them the way they do in the program.
    QTableView groupsView;
    QTableView membersView;
    groupsView.setModel(&model);
    membersView.setModel(model.membersModel());
    groupsView.show();
    membersView.show();

    // A new group comes with the placeholder name "group" and one member "user", and the node
    // holds both at once, without a separate save.
    const int row = model.addGroup();
    ASSERT_EQ(row, 0);
    EXPECT_EQ(groupsView.model()->index(0, 0).data().toString(), QStringLiteral("group"));
    ASSERT_EQ(membersView.model()->rowCount(), 1);
    EXPECT_EQ(membersView.model()->index(0, 0).data().toString(), QStringLiteral("user"));
    EXPECT_EQ(node->translatedGroups(), Groups({{"group", {"user"}}}));

    // A space is refused and the old name stays. "Team" below is accepted but kept in lower case.
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("my team")));
    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("Team")));
    EXPECT_EQ(node->translatedGroups(), Groups({{"team", {"user"}}}));
    EXPECT_EQ(model.membersModel()->addMember(), -1); // "user" is there already
    EXPECT_TRUE(model.membersModel()->setData(model.membersModel()->index(0, 0), "Bob"));
    // Now that the first member is called "bob", the placeholder "user" is free again and gets row
    // 1. The node holds the members in lower case.
    EXPECT_EQ(model.membersModel()->addMember(), 1);
    EXPECT_EQ(node->translatedGroups(), Groups({{"team", {"bob", "user"}}}));

    // A new set of groups from the service replaces what is shown.
    node->setTranslatedGroups({{"other", {"x"}}});
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.groupAt(0), QStringLiteral("other"));
}

} // namespace
