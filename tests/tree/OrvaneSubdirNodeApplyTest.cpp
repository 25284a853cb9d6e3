/*
 * Drives the information window of a subdirectory node against the loopback service and checks
 * which requests an apply sends, what the service stores afterwards and whether the node stays
 * virtual. A test seeds objects, calls opened() to list the container and show the window, makes
 * its edits, clears the request log and applies, so that the counts leave out the traffic of
 * opening. The helpers and the tests share the current pair of nodes through m_parent and m_node.
 * Replies arrive while the test waits, so results are checked only after a wait such as settled().
 */
#include <array>
#include <chrono>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "support/TestUtil.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/models/OrvaneMetadataModel.h"
#include "tree/info/OrvaneObjectNodeInfoController.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "TreeServiceFixture.h"
#include "ui_OrvaneObjectNodeInfoController.h"

namespace {

using namespace std::chrono_literals;

// A virtual pseudo-directory "photos/" in Ann's container "docs" (and Bob's "shared"),
// opened in its information window.
class OrvaneSubdirNodeApplyTest : public TreeServiceFixture
{
protected:
    void SetUp() override
    {
        // The sharing row "alice" of the replace test names this user. Users go in before the base
        // SetUp() starts the service; containers and objects can follow once it runs.
        m_service.addUser("u-alice", "token-alice", "alice");
        TreeServiceFixture::SetUp();
        m_service.putContainer(kAnn, "docs");
        m_service.putObject(kAnn, "docs", "photos/a.jpg", "jpeg");
    }

    void TearDown() override
    {
        // The child goes before its parent, and both before the base TearDown(), whose event
        // processing must find them gone. Either pointer may be null here, when opened() never ran
        // or a test released the node itself.
        if (m_node) m_node->orvaneNodeWillBeRemoved();
        m_node.reset();
        if (m_parent) m_parent->orvaneNodeWillBeRemoved();
        m_parent.reset();
        TreeServiceFixture::TearDown();
    }

    // Builds a new container node, lists it and shows the window of the child with this exact
    // name, so "photos/" and "photos" are different requests. If no child matches, m_node keeps
    // its former value; a test that opens a second window must therefore reset m_node first, or it
    // would go on with the old node.
    OrvaneObjectNodeInfoController* opened(const std::string& account, const QString& container,
                                           const QString& name, bool waitForApply = true)
    {
        auto parent = std::make_shared<OrvaneContainerNode>(manager(), orvane(), container);
        if (account != kAnn) parent->setSharingAccount(QString::fromStdString(account));
        // This first call only starts the listing; the children are read by the second call, after
        // the freshness says they are ready.
        parent->children();
        EXPECT_TRUE(
            waitUntil([&] { return parent->freshness() == OrvaneNode::kNewChildrenReady; }));
        m_parent = parent;
        for (const OrvaneNodePtr& child : parent->children().value_or(OrvaneNodeList{}))
            if (child->orvaneObject()->name() == name)
                m_node = std::dynamic_pointer_cast<OrvaneSubdirNode>(child);
        if (!m_node) return nullptr;
        m_node->showOrvaneNodeInfo();
        auto* window =
            dynamic_cast<OrvaneObjectNodeInfoController*>(m_node->orvaneNodeInfoController());
        // Waiting for the versions request as well keeps its traffic out of the counts a test
        // takes later. A window whose Apply button stays disabled has to be opened with
        // waitForApply false, or this wait would fail the test.
        if (waitForApply) {
            EXPECT_TRUE(waitUntil([&] {
                return window && window->ui().applyButton->isEnabled() &&
                       !m_node->refreshVersionsObjectRequest();
            }));
        }
        return window;
    }

    // Replaces the whole list, so an empty argument removes all sharing. An empty group or
    // permission becomes nullopt rather than an empty string. The rows are set on the node, past
    // the window, which therefore has to reload.
    void setRows(std::vector<std::array<QString, 3>> rows) // name, group, permission
    {
        QList<QelOrvaneSharingUserPtr> entries;
        for (const auto& [name, group, permission] : rows)
            entries.append(QelOrvaneSharingUser::sharingUserWithName(
                name, group.isEmpty() ? std::nullopt : std::optional<QString>(group),
                permission.isEmpty() ? std::nullopt : std::optional<QString>(permission)));
        m_node->setTranslatedPermissions(entries);
        m_node->orvaneNodeInfoController()->reloadFromNode();
    }

    // Clicks Apply and waits until the write and the refresh after it are over.
    void applied(OrvaneObjectNodeInfoController& window)
    {
        QTest::mouseClick(window.ui().applyButton, Qt::LeftButton);
        settled();
    }

    // An apply is a chain of requests, so all three conditions must hold together: no apply in
    // progress, and neither refresh request pending. The further 100 ms let work run that the last
    // reply has queued, so that a late extra request would still be counted.
    void settled()
    {
        EXPECT_TRUE(waitUntil([&] {
            return !m_node->info().applyInProgress() && !m_node->refreshMetadataObjectRequest() &&
                   !m_node->refreshVersionsObjectRequest();
        }));
        processEventsFor(100);
    }

    // The path may hold a wildcard, as in count("DELETE", "*"), which the tests use to show that
    // no such request went anywhere.
    std::size_t count(const std::string& method, const std::string& path) const
    {
        return m_service.requestCount(method, path);
    }

    // Each match overwrites the one before, so the latest PUT wins. The path is only a prefix:
    // "/v1/u-ann/docs/photos" would also accept a target with a query or ".../photos/a.jpg", so a
    // test that cares compares the whole target.
    std::optional<TestService::LoggedRequest> lastPut(const std::string& path) const
    {
        std::optional<TestService::LoggedRequest> found;
        for (const auto& logged : m_service.requests())
            if (logged.method == "PUT" && logged.target.rfind(path, 0) == 0) found = logged;
        return found;
    }

    // Held for the whole test because some tests list the container again through it.
    OrvaneNodePtr m_parent;
    std::shared_ptr<OrvaneSubdirNode> m_node;
};

// No object is named "photos", so the check finds the path free and the PUT follows without a
// question or a DELETE. The node is listed as "photos/" but writes to "photos", without the slash.
TEST_F(OrvaneSubdirNodeApplyTest, FreePathGetsADirectoryObjectWithTheEdits)
{
    auto* window = opened(kAnn, "docs", "photos/");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(m_node->isVirtual());
    EXPECT_EQ(window->ui().bytesLabel->text(), QStringLiteral("-"));
    // The model hands the new pair to its change handler at once, so it survives the reload in
    // setRows(). It comes back below as the header X-Object-Meta-key with "value".
    window->metadataModel()->addRow();
    setRows({{kAnnName, "", "write"}});
    m_service.clearRequests();
    applied(*window);

    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/photos"), 2u); // the check, then the refresh
    EXPECT_EQ(count("DELETE", "*"), 0u);
    const auto put = lastPut("/v1/u-ann/docs/photos");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->target, "/v1/u-ann/docs/photos");
    EXPECT_EQ(put->header("Content-Type"), "application/directory");
    EXPECT_EQ(put->header("X-Object-Public"), "false");
    EXPECT_EQ(put->header("X-Object-Meta-key"), "value");
    EXPECT_TRUE(put->body.empty());
    const auto stored = m_service.object(kAnn, "docs", "photos");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->contentType, "application/directory");
    // The row was typed with the display name "Ann Example"; the service must receive the user's
    // identifier instead.
    EXPECT_EQ(stored->sharing, "write=u-ann");
    EXPECT_EQ(stored->meta.at("key"), "value");
    // The node now stands for the written object, and the parent was not listed again.
    EXPECT_FALSE(m_node->isVirtual());
    EXPECT_EQ(m_node->orvaneObject()->name(), QStringLiteral("photos"));
    EXPECT_EQ(window->ui().bytesLabel->text(), QStringLiteral("0 B"));
    EXPECT_EQ(m_node->orvaneObject()->contentType(), QStringLiteral("application/directory"));
    EXPECT_EQ(count("GET", "/v1/u-ann/docs"), 0u);
    EXPECT_TRUE(window->ui().applyButton->isEnabled());
}

// A plain file "photos" lies beside "photos/a.jpg", so the check finds an object that is no
// directory. The cases stop the apply at successive points to pin its order: sharing validation,
// HEAD, question, DELETE, PUT.
TEST_F(OrvaneSubdirNodeApplyTest, ObjectInTheWayIsReplacedOnlyWhenTheUserAgrees)
{
    struct Case
    {
        const char* label;
        int answer;         // 0 "OK", 1 "Cancel"
        QString group;      // of the one sharing row
        int deleteFault;    // a status answering the DELETE, 0 none
        bool asked;         // the question was shown
        bool deleted;       // a DELETE was sent
        bool written;       // the directory object was written
        QString alertTitle; // empty: none
    };
    // "invalid group" ends before the HEAD, "cancel" after the question, and "delete answered 404"
    // after the DELETE but before the PUT. Only "ok" gets to the write.
    const std::vector<Case> cases = {
        {"cancel", 1, "", 0, true, false, false, ""},
        {"ok", 0, "", 0, true, true, true, ""},
        {"invalid group", 0, "team-a", 0, false, false, false, "Invalid Input"},
        {"delete answered 404", 0, "", 404, true, true, false, "Unexpected Response Status"},
    };
    // The service's dates have whole seconds. Each case gets a second of its own, so that
    // its seeding is newer than the listing the case before left cached, while everything
    // within a case, the write included, falls in the second its first listing was cached in.
    const auto start = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
    int second = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // The clock must be set before the file is put, so that the file takes the new second:
        // start + 1 s in the first case, start + 4 s in the fourth.
        m_service.setNow(start + std::chrono::seconds(++second));
        m_service.putObject(kAnn, "docs", "photos", "a file");
        auto* window = opened(kAnn, "docs", "photos/");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(m_node->isVirtual());
        setRows({{"alice", test.group, "read"}});
        m_prompt->clear();
        // The answer has to be queued before the apply, since the question comes up while
        // applied() is waiting. In the "invalid group" case it stays unused.
        m_prompt->addAnswers({test.answer});
        m_service.clearRequests();
        if (test.deleteFault)
            m_service.addFault(
                {.method = "DELETE", .path = "/v1/u-ann/docs/photos", .status = test.deleteFault});
        applied(*window);

        // An assertion that ends the test, because front() below needs a question to exist.
        ASSERT_EQ(m_prompt->questionCount(), test.asked ? 1 : 0);
        if (test.asked) {
            const auto question = m_prompt->questions().front();
            EXPECT_EQ(question.title, QStringLiteral("Apply changes"));
            EXPECT_EQ(question.text,
                      QStringLiteral("In order to apply the changes in 'photos', the object at "
                                     "the same path must be replaced. Continue?"));
            EXPECT_EQ(question.buttonTitles, QStringList({"OK", "Cancel"}));
        }
        EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/photos") > 0, test.asked);
        EXPECT_EQ(count("DELETE", "/v1/u-ann/docs/photos"), test.deleted ? 1u : 0u);
        EXPECT_EQ(count("PUT", "/v1/u-ann/docs/photos"), test.written ? 1u : 0u);
        const auto stored = m_service.object(kAnn, "docs", "photos");
        ASSERT_TRUE(stored);
        // In the three cases without a write the plain file must still be there, even after the
        // DELETE that was answered with 404.
        EXPECT_EQ(stored->contentType == "application/directory", test.written);
        if (test.alertTitle.isEmpty()) {
            EXPECT_TRUE(alertTitles().isEmpty());
        } else {
            // The alert may appear after settled() has returned, so it gets a wait of its own.
            ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
            EXPECT_EQ(alertTitles().front(), test.alertTitle);
        }
        EXPECT_EQ(m_node->isVirtual(), !test.written);
        if (test.written) {
            // The first metadata reply lists the parent again, the next does not.
            EXPECT_TRUE(waitUntil([&] { return count("GET", "/v1/u-ann/docs") == 1; }));
            // It shows the directory object in place of the replaced file, though the cached
            // listing carries the date of the write.
            ASSERT_TRUE(
                waitUntil([&] { return m_parent->freshness() == OrvaneNode::kNewChildrenReady; }));
            const OrvaneNodeList listed = m_parent->children().value_or(OrvaneNodeList{});
            // The container still holds "photos/a.jpg" besides the new object "photos", yet both
            // must show as one child, and as the same node the window was opened on.
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed.front(), m_node);
            // The request to list the parent again is used up by the first refresh; the second one
            // below must leave the GET count at 1.
            EXPECT_FALSE(m_node->refreshParent());
            m_node->refreshInfo();
            settled();
            EXPECT_EQ(count("GET", "/v1/u-ann/docs"), 1u);
        }
        // The next case needs a free path and no leftover fault. Resetting m_node also keeps
        // opened() from returning the window of this case should its own lookup find nothing.
        m_service.clearFaults();
        m_node->orvaneNodeWillBeRemoved();
        m_node.reset();
        m_service.removeObject(kAnn, "docs", "photos");
    }
}

TEST_F(OrvaneSubdirNodeApplyTest, DirectoryObjectListedWhileOpenIsReadBeforeApply)
{
    auto* window = opened(kAnn, "docs", "photos/");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(m_node->isVirtual());
    // Someone makes the directory object, and a relisting shows it.
    m_service.putObject(kAnn, "docs", "photos", "",
                        {.contentType = "application/directory",
                         .meta = {{"colour", "blue"}},
                         .sharing = "read=u-bob"});
    // The delay holds the HEAD back for 300 ms, well beyond the 50 ms spent below on showing that
    // an apply is refused meanwhile.
    m_service.addFault({.method = "HEAD", .path = "/v1/u-ann/docs/photos", .delay = 300ms});
    m_service.clearRequests();
    // The forced refresh and the invalidation must come before children(), which starts the new
    // listing.
    m_parent->setForcedRefresh(true);
    m_parent->invalidateChildren();
    m_parent->children();
    ASSERT_TRUE(waitUntil([&] { return m_parent->freshness() == OrvaneNode::kNewChildrenReady; }));
    // The relisting must keep the node the window belongs to. value(0) yields a null pointer for
    // an empty list, so the assertion fails instead of reading out of range.
    ASSERT_EQ(m_parent->children().value_or(OrvaneNodeList{}).value(0), m_node);
    EXPECT_FALSE(m_node->isVirtual());

    // Until the object is read nothing can be written to it.
    EXPECT_FALSE(window->ui().applyButton->isEnabled());
    // Calling the node directly goes past the disabled button and shows that the node itself
    // refuses to apply.
    m_node->applyInfo();
    processEventsFor(50);
    EXPECT_EQ(count("POST", "/v1/*"), 0u);
    EXPECT_EQ(count("PUT", "/v1/*"), 0u);
    ASSERT_TRUE(waitUntil([&] { return window->ui().applyButton->isEnabled(); }));
    EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/photos"), 1u);
    // The one metadata row is "colour" and the one permission is Bob's; both came with the HEAD.
    EXPECT_EQ(window->metadataModel()->rowCount(), 1);
    EXPECT_EQ(m_node->translatedPermissions().size(), 1);

    // Only the public flag is edited. That Bob's sharing and "colour" are still stored afterwards
    // shows that the apply starts from the values read, not from the empty ones of the virtual
    // node.
    window->ui().publicCheckBox->setChecked(true);
    applied(*window);
    const auto stored = m_service.object(kAnn, "docs", "photos");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sharing, "read=u-bob");
    EXPECT_EQ(stored->meta.at("colour"), "blue");
    EXPECT_FALSE(stored->publicPath.empty());
    EXPECT_TRUE(alertTitles().isEmpty());
}

// The node may turn into the directory object only once the PUT has succeeded; after a 403 it must
// keep its name "photos/" and remain usable for another apply.
TEST_F(OrvaneSubdirNodeApplyTest, RefusedWriteLeavesTheNodeVirtual)
{
    auto* window = opened(kAnn, "docs", "photos/");
    ASSERT_NE(window, nullptr);
    m_service.addFault({.method = "PUT", .path = "/v1/u-ann/docs/photos", .status = 403});
    m_service.clearRequests();
    applied(*window);
    ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
    EXPECT_TRUE(m_node->isVirtual());
    EXPECT_EQ(m_node->orvaneObject()->name(), QStringLiteral("photos/"));
    EXPECT_FALSE(m_service.object(kAnn, "docs", "photos"));

    // The next apply checks the path again and writes the object.
    m_service.clearRequests();
    // The fault answered one PUT and is not set again, so this one gets through. The two HEADs are
    // the check and the refresh after the write.
    applied(*window);
    EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/photos"), 2u);
    EXPECT_EQ(count("PUT", "/v1/u-ann/docs/photos"), 1u);
    EXPECT_FALSE(m_node->isVirtual());
    EXPECT_TRUE(m_service.object(kAnn, "docs", "photos"));
}

TEST_F(OrvaneSubdirNodeApplyTest, SecondApplyWhileTheFirstIsInFlightSendsNothing)
{
    auto* window = opened(kAnn, "docs", "photos/");
    ASSERT_NE(window, nullptr);
    m_service.addFault({.method = "PUT", .path = "/v1/u-ann/docs/photos", .delay = 500ms});
    m_service.clearRequests();
    // The second call comes before any event is processed, so the first must mark the apply as
    // running at once, not when a reply arrives.
    m_node->applyInfo();
    m_node->applyInfo();
    // Once the write request exists, its 500 ms delay leaves time for the third call to meet an
    // apply in mid-write.
    ASSERT_TRUE(waitUntil([&] { return m_node->applyMetadataObjectRequest() != nullptr; }));
    EXPECT_FALSE(window->ui().applyButton->isEnabled());
    m_node->applyInfo();
    settled();
    EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/photos"), 2u); // one check, one refresh
    EXPECT_EQ(count("PUT", "/v1/u-ann/docs/photos"), 1u);
}

// Bob's "photos/" exists only through the object below it, while "albums" is a stored directory
// object that Ann may write. The first is created by a PUT, the second updated by a POST, and
// neither may carry sharing.
TEST_F(OrvaneSubdirNodeApplyTest, AnotherUsersPseudoDirectoryGetsOnlyPublicAndMetadata)
{
    m_service.putContainer(kBob, "shared");
    m_service.putObject(kBob, "shared", "photos/a.jpg", "b", {.sharing = "write=u-ann"});
    m_service.putDirectory(kBob, "shared", "albums", "write=u-ann");
    m_service.putObject(kBob, "shared", "albums/b.jpg", "b", {.sharing = "write=u-ann"});

    // A virtual one is listed as read-only: the window offers no apply.
    auto* window = opened(kBob, "shared", "photos/", false);
    ASSERT_NE(window, nullptr);
    processEventsFor(100);
    EXPECT_FALSE(window->ui().applyButton->isEnabled());
    // Asked anyway, it writes to Bob's account without any sharing or lookup.
    // Bob's service refuses Ann the check of a path she may not read; answer it as free.
    setRows({{"Nobody", "", "read"}});
    m_service.addFault({.method = "HEAD", .path = "/v1/u-bob/shared/photos", .status = 404});
    m_service.clearRequests();
    m_node->applyInfo();
    settled();
    auto put = lastPut("/v1/u-bob/shared/photos");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->header("Content-Type"), "application/directory");
    EXPECT_FALSE(put->header("X-Object-Sharing").has_value());
    EXPECT_EQ(count("POST", "/user_catalogs*"), 0u);
    // The first node must be released before opened() runs again, and its window must not be used
    // after this.
    m_node->orvaneNodeWillBeRemoved();
    m_node.reset();

    // A directory object is updated as another user's object is.
    window = opened(kBob, "shared", "albums");
    ASSERT_NE(window, nullptr);
    setRows({{"Nobody", "", "read"}});
    window->ui().publicCheckBox->setChecked(true);
    window->metadataModel()->addRow();
    m_service.clearRequests();
    applied(*window);
    std::vector<TestService::LoggedRequest> posts;
    // Keeping to "/v1/" leaves out POSTs to the user catalogs, so exactly one update of the object
    // must remain.
    for (const auto& logged : m_service.requests())
        if (logged.method == "POST" && logged.target.rfind("/v1/", 0) == 0) posts.push_back(logged);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target.rfind("/v1/u-bob/shared/albums", 0), 0u);
    EXPECT_EQ(posts[0].header("X-Object-Public"), "true");
    EXPECT_EQ(posts[0].header("X-Object-Meta-key"), "value");
    EXPECT_FALSE(posts[0].header("X-Object-Sharing").has_value());
}

// A 202 answer to the POST leads to one refreshing HEAD. A 200, though a success status in HTTP,
// is not the expected answer: it raises an alert and no refresh follows.
TEST_F(OrvaneSubdirNodeApplyTest, DirectoryObjectRepliesLeadToRefreshOrAnAlert)
{
    m_service.putDirectory(kAnn, "docs", "albums");
    auto* window = opened(kAnn, "docs", "albums");
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(m_node->isVirtual());
    // With no rows the apply clears the sharing: the service stores an empty string, which the
    // node reports as no value at all.
    setRows({});
    m_service.clearRequests();
    applied(*window);
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/albums"), 1u); // the refresh after 202
    EXPECT_EQ(count("PUT", "*"), 0u);
    EXPECT_EQ(m_service.object(kAnn, "docs", "albums")->sharing, "");
    EXPECT_FALSE(m_node->orvaneObject()->sharing().has_value());

    m_service.addFault({.method = "POST", .path = "/v1/u-ann/docs/albums", .status = 200});
    m_service.clearRequests();
    applied(*window);
    ASSERT_TRUE(waitUntil([&] { return m_prompt->alertCount() == 1; }));
    EXPECT_EQ(alertTitles().front(), QStringLiteral("Unexpected Response Status"));
    EXPECT_EQ(count("HEAD", "/v1/u-ann/docs/albums"), 0u);
}

} // namespace
