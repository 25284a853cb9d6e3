/*
 * Checks how an object node takes over records and replies: display name, translated user names,
 * refreshes, retries and writes. Nodes are built directly from a local record, without a listing
 * or a real window, while the test service holds the object that the requests reach. refreshInfo()
 * starts a metadata and a versions request, and the node exposes each as a pointer that becomes
 * null when its reply is dealt with. The tests wait on these pointers and then compare the node,
 * the alerts and the service's request log.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "client/QelOrvaneObjectRequest.h"
#include "support/TestUtil.h"
#include "tree/info/OrvaneNodeInfoController.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "TreeServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// The first title belongs to a request whose connection fails, the second to a reply whose status
// is not the expected one.
const QString kHttpRequestError = QStringLiteral("HTTP Request Error");
const QString kUnexpectedStatus = QStringLiteral("Unexpected Response Status");

class OrvaneObjectNodeTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        TreeServiceFixture::SetUp();
        m_service.putContainer(kAnn, "docs");
        // Requests go by container name, so this local record has to carry the same name as the
        // container on the service.
        m_container = QelOrvaneContainer::container();
        m_container->setName(QStringLiteral("docs"));
    }

    // Sharing and modifier stay unset unless given, which is not the same as empty: a node in
    // shared mode reacts to sharing that is not set.
    static QelOrvaneObjectPtr record(const QString& name,
                                     const std::optional<QString>& sharing = std::nullopt,
                                     const std::optional<QString>& modifiedBy = std::nullopt)
    {
        QelOrvaneObjectPtr object = QelOrvaneObject::object();
        object->setName(name);
        object->setSharing(sharing);
        object->setModifiedBy(modifiedBy);
        return object;
    }

    std::shared_ptr<OrvaneObjectNode> objectNode(const QelOrvaneObjectPtr& object)
    {
        return std::make_shared<OrvaneObjectNode>(manager(), orvane(), m_container, object);
    }

    // Refreshes the node's information and waits until both replies are taken.
    void refreshed(OrvaneObjectNode& node)
    {
        // The wait below relies on both request pointers being set when this call returns;
        // otherwise it would end before anything was read.
        node.refreshInfo();
        EXPECT_TRUE(waitUntil([&] {
            return !node.refreshMetadataObjectRequest() && !node.refreshVersionsObjectRequest();
        }));
    }

    static QStringList names(const QList<QelOrvaneSharingUserPtr>& entries)
    {
        QStringList shown;
        // An entry without a name appears as "-", so it shows up in a failed comparison instead of
        // being dropped.
        for (const QelOrvaneSharingUserPtr& entry : entries)
            shown.append(entry->name().value_or("-"));
        return shown;
    }

    std::size_t catalogRequests() const
    {
        return m_service.requestCount("POST", "/user_catalogs*");
    }

    QelOrvaneContainerPtr m_container;
};

TEST_F(OrvaneObjectNodeTest, DisplayNameIsTheLastComponentMadeOnce)
{
    // Only the part after the last inner slash is shown, and a trailing slash is kept: "a/b/"
    // becomes "b/".
    const std::vector<std::pair<QString, QString>> cases = {
        {"a/b.txt", "b.txt"}, {"a/b/", "b/"}, {"c.txt", "c.txt"}};
    for (const auto& [name, shown] : cases) {
        const auto node = objectNode(record(name));
        EXPECT_EQ(node->displayName(), shown) << name.toStdString();
        // The name was fixed by the first displayName() call, so neither a new display name nor a
        // renamed record changes it.
        node->setDisplayName(QStringLiteral("other"));
        node->orvaneObject()->setName(QStringLiteral("x/renamed"));
        EXPECT_EQ(node->displayName(), shown) << name.toStdString();
        EXPECT_TRUE(node->isLeafItem());
        // A leaf answers with no list at all, not with an empty one.
        EXPECT_FALSE(node->children().has_value());
    }
}

TEST_F(OrvaneObjectNodeTest, MetadataReplyTranslatesWithTheCatalogItNeeds)
{
    struct Case
    {
        TestService::CatalogMode mode;
        QString modifiedBy;
        QStringList permissions;
    };
    const std::vector<Case> cases = {
        // Missing first: once asked, the catalog remembers Bob.
        {TestService::CatalogMode::Missing, kBob, {kBob, "*", "u-nobody"}},
        {TestService::CatalogMode::Normal, kBobName, {kBobName, "*", "u-nobody"}},
    };
    for (const Case& test : cases) {
        m_service.setCatalogMode(test.mode);
        // The reader list gives two entries and the writer one, in that order. Nobody knows
        // u-nobody, so the id stays even when the catalog works.
        m_service.putObject(kAnn, "docs", "a/b.txt", "hello",
                            {.sharing = "read=u-bob,*;write=u-nobody", .modifiedBy = kBob});
        const auto node = objectNode(record("a/b.txt"));
        // The service outlives each case, so the log is emptied to count only the lookups of this
        // refresh.
        m_service.clearRequests();
        refreshed(*node);
        EXPECT_EQ(node->translatedModifiedBy(), test.modifiedBy);
        EXPECT_EQ(names(node->translatedPermissions()), test.permissions);
        EXPECT_EQ(node->orvaneObject()->bytes(), 5u);
        EXPECT_TRUE(node->versions().has_value());
        // The modifier and the sharers are resolved together, so one request has to cover all the
        // unknown ids.
        EXPECT_EQ(catalogRequests(), 1u);
        // Everybody is no user to look up.
        for (const auto& logged : m_service.requests()) {
            if (logged.method == "POST") {
                EXPECT_EQ(logged.body.find("\"*\""), std::string::npos);
            }
        }
    }
}

TEST_F(OrvaneObjectNodeTest, EverybodyAndKnownModifierAskNoCatalog)
{
    // With no modifier given the service records Ann, whose name the node knows without asking.
    // Everybody needs no name either, so no lookup is left to make.
    m_service.putObject(kAnn, "docs", "pub.txt", "x", {.sharing = "read=*"});
    const auto node = objectNode(record("pub.txt"));
    refreshed(*node);
    EXPECT_EQ(names(node->translatedPermissions()), QStringList({"*"}));
    EXPECT_EQ(node->translatedModifiedBy(), kAnnName);
    EXPECT_EQ(catalogRequests(), 0u);
}

TEST_F(OrvaneObjectNodeTest, ListingPatchKeepsWhatAnOpenWindowEdits)
{
    for (const bool windowOpen : {true, false}) {
        SCOPED_TRACE(windowOpen ? "window open" : "window closed");
        QelOrvaneObjectPtr first = record("a.txt", "read=u-bob");
        first->setPublicURI(QStringLiteral("/public/x"));
        const auto node = objectNode(first);
        ASSERT_TRUE(node->isPublic());
        // The controller is a bare one without content; what matters is that the node has one at
        // all.
        if (windowOpen) node->setOrvaneNodeInfoController(new OrvaneNodeInfoController);

        // The later record differs in sharing, modifier and size, and it has no public address, so
        // each field shows whether it was taken over.
        QelOrvaneObjectPtr later = record("a.txt", "write=u-carol", kAnn);
        later->setBytes(99);
        node->setLimitedOrvaneObject(later);
        // The pointer stays the same, so whoever already holds the record sees the new values.
        EXPECT_EQ(node->orvaneObject(), first); // patched in place
        EXPECT_EQ(first->bytes(), 99u);
        // Size and modifier are updated in both cases. Only sharing and the public state, which a
        // user may be editing, are held back while a window is open.
        EXPECT_EQ(node->translatedModifiedBy(), kAnnName);
        if (windowOpen) {
            EXPECT_TRUE(node->isPublic());
            EXPECT_EQ(names(node->translatedPermissions()), QStringList({kBob}));
            EXPECT_EQ(first->sharing(), QStringLiteral("read=u-bob"));
        } else {
            EXPECT_FALSE(node->isPublic());
            EXPECT_EQ(names(node->translatedPermissions()), QStringList({"u-carol"}));
        }
        // Detaches the controller before the node goes out of scope at the end of the round.
        node->setOrvaneNodeInfoController(nullptr);
    }
}

TEST_F(OrvaneObjectNodeTest, RefreshNeededOnlyInSharedModeWithoutSharing)
{
    struct Case
    {
        bool shared;
        std::optional<QString> sharing;
        bool posted;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, true}, {true, "read=u-bob", false}, {false, std::nullopt, false}};
    for (const Case& test : cases) {
        // The first record always has sharing, so a notification can only be caused by the record
        // that replaces it.
        const auto node = objectNode(record("a.txt", "read=u-bob"));
        node->setShared(test.shared);
        NotificationRecorder refreshes(OrvaneNode::kBrowserRefreshNeededNotificationName);
        node->setOrvaneObject(record("a.txt", test.sharing));
        // Comparing the senders checks two things at once: that there is exactly one notification
        // and that it comes from this node.
        EXPECT_EQ(refreshes.senders(),
                  test.posted ? std::vector<const void*>{node.get()} : std::vector<const void*>{});
    }
}

TEST_F(OrvaneObjectNodeTest, SecondRefreshWhileOneRunsSendsNothingMore)
{
    m_service.putObject(kAnn, "docs", "a.txt", "hello");
    m_service.addFault({.path = "*/docs/a.txt", .delay = 300ms});
    const auto node = objectNode(record("a.txt"));
    node->refreshInfo();
    // The requests of the first call are still under way, so this one must leave them alone and
    // start no second pair.
    node->refreshInfo();
    ASSERT_TRUE(waitUntil([&] {
        return !node->refreshMetadataObjectRequest() && !node->refreshVersionsObjectRequest();
    }));
    EXPECT_EQ(m_service.requestCount("HEAD", "*/docs/a.txt"), 1u);
    EXPECT_EQ(targets("GET", "*/docs/a.txt?*version=list*").size(), 1u);
}

TEST_F(OrvaneObjectNodeTest, HeadFailingElevenTimesShowsOneAlert)
{
    m_service.putObject(kAnn, "docs", "a.txt", "hello");
    // A count of -1 keeps the fault in force, so each retry loses its connection too and none can
    // succeed.
    m_service.addFault(
        {.method = "HEAD", .path = "*/docs/a.txt", .count = -1, .dropConnection = true});
    const auto node = objectNode(record("a.txt"));
    const QelOrvaneObjectPtr before = node->orvaneObject();
    node->refreshInfo();
    // The longer limit leaves room for all the attempts, as the request pointer is cleared only
    // after the last one.
    ASSERT_TRUE(waitUntil([&] { return !node->refreshMetadataObjectRequest(); }, 30000));
    processEventsFor(50);
    // The first attempt and ten retry copies (the connection layer may add reconnects).
    EXPECT_GE(m_service.requestCount("HEAD", "*/docs/a.txt"), 11u);
    EXPECT_EQ(alertTitles(), QStringList({kHttpRequestError}));
    // The same record object is still in place, so a failed read takes nothing away from what is
    // shown.
    EXPECT_EQ(node->orvaneObject(), before);
}

TEST_F(OrvaneObjectNodeTest, MetadataErrorStatusKeepsTheRecord)
{
    // The object was never stored on the service, so the HEAD is answered with an error status
    // instead of failing to connect.
    QelOrvaneObjectPtr shown = record("gone.txt", "read=u-bob");
    const auto node = objectNode(shown);
    node->refreshInfo();
    ASSERT_TRUE(waitUntil([&] { return !node->refreshMetadataObjectRequest(); }));
    processEventsFor(50);
    EXPECT_EQ(node->orvaneObject(), shown);
    EXPECT_EQ(shown->sharing(), QStringLiteral("read=u-bob"));
    // The versions request asks for the same absent object and may raise an alert of its own, so
    // the list is searched rather than compared.
    EXPECT_TRUE(alertTitles().contains(kUnexpectedStatus));
}

TEST_F(OrvaneObjectNodeTest, UpdateRefreshesOnlyWhenAccepted)
{
    m_service.putObject(kAnn, "docs", "a.txt", "hello");
    // Only 202 counts as accepted. 201 and 204 are success codes in HTTP, yet here they must raise
    // an alert and leave the record unread.
    for (const int status : {201, 204, 202}) {
        SCOPED_TRACE(status);
        m_prompt->clear();
        m_service.clearRequests();
        // Removes anything left from the previous status, so that the fault added next decides the
        // reply.
        m_service.clearFaults();
        m_service.addFault({.method = "POST", .path = "*/docs/a.txt", .status = status});
        const auto node = objectNode(record("a.txt"));
        const auto update = QelOrvaneObjectRequest::updateObjectMetadataRequestWithOrvane(
            *orvane(), "docs", "a.txt", {.sharing = QString()}, true);
        ASSERT_TRUE(node->info().startApply(update));
        ASSERT_TRUE(waitUntil([&] { return !node->applyMetadataObjectRequest(); }));
        // The read after an accepted write starts once the apply is over, so it gets a moment to
        // reach the service before the requests are counted.
        processEventsFor(100);
        const bool accepted = status == 202;
        EXPECT_EQ(alertTitles(), accepted ? QStringList() : QStringList({kUnexpectedStatus}));
        EXPECT_EQ(m_service.requestCount("HEAD", "*/docs/a.txt"), accepted ? 1u : 0u);
    }
}

TEST_F(OrvaneObjectNodeTest, NodeReleasedDuringItsParseCommitsNothing)
{
    // A modifier whose name is unknown forces a catalog lookup, and the delay below stretches the
    // parse so that the node can be released in the middle of it.
    m_service.putObject(kAnn, "docs", "a.txt", "hello", {.modifiedBy = "u-carol"});
    m_service.addFault({.method = "POST", .path = "/user_catalogs*", .delay = 500ms});
    NotificationRecorder refreshes(OrvaneNode::kBrowserRefreshNeededNotificationName);
    auto node = objectNode(record("a.txt", "read=u-bob"));
    // The stored object has no sharing, so in shared mode taking over the reply would post the
    // refresh notification. That makes a late commit visible.
    node->setShared(true);
    node->refreshInfo();
    ASSERT_TRUE(m_service.waitForRequests("HEAD", "*/docs/a.txt", 1, 5s));
    // The HEAD has reached the service; this pause lets its reply come back and the slow lookup
    // begin.
    processEventsFor(100);
    node.reset();
    // Outlasts the 500 ms delay, so a commit that still happened after the release would be
    // counted below.
    processEventsFor(800);
    EXPECT_EQ(refreshes.count(), 0);
}

TEST_F(OrvaneObjectNodeTest, SlowCatalogDoesNotStallTheGuiThread)
{
    m_service.putObject(kAnn, "docs", "a.txt", "hello", {.modifiedBy = "u-carol"});
    m_service.addFault({.method = "POST", .path = "/user_catalogs*", .delay = 2s});
    const auto node = objectNode(record("a.txt"));
    int ticks = 0;
    QTimer timer;
    // The timer fires only while the event loop runs. Over the 2 s delay it could tick about 200
    // times, so asking for more than 40 leaves ample room.
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    node->refreshInfo();
    ASSERT_TRUE(waitUntil([&] { return !node->refreshMetadataObjectRequest(); }, 10000));
    // Shows that the refresh really did wait for the slow catalog; without that the tick count
    // would say nothing.
    EXPECT_GE(clock.elapsed(), 1900);
    // Some ticks may be lost on a loaded machine; a blocked thread gets almost none.
    EXPECT_GT(ticks, 40);
    EXPECT_EQ(node->translatedModifiedBy(), QStringLiteral("u-carol"));
}

} // namespace
