/*
 * Checks how a browser request ends: the message its activity is left with, the alerts shown, the
 * retries sent and the files left on disk. The tests start a download through the window, often
 * with faults set on the loopback service, or hand a request to the queue or to completionTail,
 * and wait for the activity's message to change. That message is the signal of the end, so several
 * waits are followed by a short spell of event processing in which a late alert or file would
 * show. The last test needs no window and checks item rules and path joining alone.
 */
#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>

#include "platform/http/HttpRequestQueue.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

namespace Keys = OrvaneBrowserRequestKeys;
using Kind = OrvaneBrowserController::QueueKind;

// One real download of "f.bin" through the road, with faults on its GETs.
class BrowserCompletionTest : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        m_service.putObject(kAnn, "orvane", "f.bin", "0123456789");
        recordActivities();
        ASSERT_TRUE(QDir().mkpath(scratch("out")));
    }
    // The activity of the latest download.
    ActivityPtr activity() const
    {
        // Null until a download has started its activity, so a test has to check before it uses
        // the pointer.
        const auto all = activities();
        return all.empty() ? nullptr : all.back();
    }
    QString message() const { return messageOf(activity()); }
    // Builds the node by hand with an empty account pointer, so the download needs no listing of
    // the container. The size of 10 is what the node reports, whatever the service holds.
    void download()
    {
        const auto container = std::make_shared<QelOrvaneContainer>();
        container->setName(QStringLiteral("orvane"));
        const auto object = QelOrvaneObject::object();
        object->setName(QStringLiteral("f.bin"));
        object->setBytes(10);
        m_window->downloadNode(std::make_shared<OrvaneObjectNode>(std::weak_ptr<OrvaneAccount>(),
                                                                  m_window->orvane(), container,
                                                                  object),
                               {.toDirectory = scratch("out")});
    }
    std::size_t gets() const { return requestCount("GET", "/v1/u-ann/orvane/f.bin"); }
};

// A download is sent once and tried again up to ten times, 11 GETs in all, for a 404 as for a 503;
// two faults followed by a good reply make 3. An error that outlasts the retries raises one alert
// and a success raises none.
TEST_F(BrowserCompletionTest, RetriesThenEndsWithTheRightAlert)
{
    struct Case
    {
        const char* name;
        std::vector<TestService::Fault> faults;
        std::size_t expectedGets;
        QString ending;
        std::vector<QString> alerts;
    };
    using Fault = TestService::Fault;
    const char* path = "/v1/u-ann/orvane/f.bin";
    const std::vector<Case> cases = {
        {"503 always", {Fault{.method = "GET", .path = path, .count = -1, .status = 503}}, 11,
         " (failed)", {"Unexpected Response Status"}},
        {"404 always", {Fault{.method = "GET", .path = path, .count = -1, .status = 404}}, 11,
         " (failed)", {"Unexpected Response Status"}},
        {"503 twice, then 200", {Fault{.method = "GET", .path = path, .count = 2, .status = 503}},
         3, " (100%)", {}},
        // The copy's flag is reset, so a last attempt without a reply gives the HTTP error.
        {"500 ten times, then no reply",
         {Fault{.method = "GET", .path = path, .count = 10, .status = 500},
          Fault{.method = "GET", .path = path, .count = -1, .dropConnection = true}},
         0, " (failed)", {"HTTP Request Error"}},
    };
    startWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without these clearings the second case would count 22 GETs and still meet the first
        // one's faults and alert.
        m_service.clearFaults();
        m_service.clearRequests();
        m_prompt->prompt().clear();
        for (const Fault& fault : c.faults)
            m_service.addFault(fault);
        // Otherwise message() could still give the last case's ending and the wait would end at
        // once.
        clearActivities();
        download();
        // Takes either ending, so a wrong one shows in the comparison below and not as a timeout
        // of 30 seconds.
        ASSERT_TRUE(waitUntil([&] {
            return message().endsWith(" (failed)") || message().endsWith(" (100%)");
        }, 30000)) << message().toStdString();
        processEventsFor(100);
        EXPECT_EQ(message(), QStringLiteral("Downloading 'f.bin'") + c.ending);
        // 0: the client's own retries of a lost connection make the count its business.
        if (c.expectedGets != 0) {
            EXPECT_EQ(gets(), c.expectedGets);
        }
        std::vector<QString> titles = alertTitles();
        EXPECT_EQ(titles, c.alerts);
    }
}

TEST_F(BrowserCompletionTest, ResetWhileRunningEndsAsStoppedWithoutAlert)
{
    OrvaneBrowserController& window = startWindow();
    // The reply is held back for 1.5 seconds, so the reset falls on a request that is still
    // running.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/f.bin", .count = 1,
                        .delay = std::chrono::milliseconds(1500)});
    download();
    ASSERT_TRUE(waitUntil([&] {
        return activity() && window.networkQueue(Kind::Download)->requestsCount() == 1;
    }, 5000));
    processEventsFor(100);
    window.resetBrowser();
    ASSERT_TRUE(waitUntil([&] { return message().endsWith(" (stopped)"); }, 5000))
        << message().toStdString();
    // Longer than the 1.5 seconds of the held reply: had the reset left the request alive, its
    // reply would by now have had time to change the message, raise an alert or write the file.
    processEventsFor(1800);
    EXPECT_EQ(message(), QStringLiteral("Downloading 'f.bin' (stopped)"));
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_FALSE(QFileInfo::exists(scratch("out/f.bin")));
}

TEST_F(BrowserCompletionTest, AFailedOrStoppedDownloadLeavesNothingInTheFolder)
{
    OrvaneBrowserController& window = startWindow();
    const char* path = "/v1/u-ann/orvane/f.bin";
    // Hidden entries count as well, or a partial file under a dotted name would go unnoticed.
    const auto leftInFolder = [&] {
        return QDir(scratch("out"))
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    };

    // Every attempt breaks off after four bytes, each retry continuing the partial file,
    // and the eleven attempts never reach the end.
    m_service.putObject(kAnn, "orvane", "f.bin", std::string(1000, 'x'));
    // Eleven attempts of four bytes reach at most 44 of the 1000. The 10 bytes stored by SetUp
    // would be complete on the third attempt, and the download would succeed.
    m_service.addFault({.method = "GET", .path = path, .count = -1, .closeAfterBodyBytes = 4});
    download();
    ASSERT_TRUE(waitUntil([&] { return message().endsWith(" (failed)"); }, 30000))
        << message().toStdString();
    processEventsFor(100);
    EXPECT_EQ(leftInFolder(), QStringList());

    // Stopped while the body trickles in.
    m_service.clearFaults();
    // One byte every 300 ms makes 1000 bytes last about five minutes, so the reset falls inside
    // the body.
    m_service.addFault({.method = "GET",
                        .path = path,
                        .count = -1,
                        .chunkBytes = 1,
                        .chunkPause = std::chrono::milliseconds(300)});
    clearActivities();
    download();
    // Waits for the partial file itself: an empty folder after the reset proves something just
    // because it was not empty before.
    ASSERT_TRUE(waitUntil([&] { return !leftInFolder().isEmpty(); }, 10000));
    window.resetBrowser();
    ASSERT_TRUE(waitUntil([&] { return message().endsWith(" (stopped)"); }, 5000))
        << message().toStdString();
    processEventsFor(500);
    EXPECT_EQ(leftInFolder(), QStringList());
}

// The download itself can succeed here: f.bin exists and the test sets no fault. The stopped
// ending therefore comes from the user info, where the operation type is absent or unknown, or the
// handler's name is.
TEST_F(BrowserCompletionTest, UnknownOperationTypeStopsWithoutRunningAHandler)
{
    OrvaneBrowserController& window = startWindow();
    OrvaneActivityFacility& facility = *window.activityFacility();
    struct Case
    {
        const char* name;
        // Left empty, the key is not put in the user info at all, which is a different case from
        // an unknown value.
        std::optional<QString> operationType;
        std::optional<QString> finishHandler;
    };
    const Case cases[] = {
        {"no operation type", std::nullopt, Keys::kDownloadObjectFinished},
        {"an unknown operation type", QStringLiteral("rename"), Keys::kDownloadObjectFinished},
        {"an unknown handler name", Keys::kOperationDownload, QStringLiteral("noSuchHandler:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequestPtr request = OrvaneUtilities::objectDataRequestWithOrvane(
            *window.orvane(), "orvane", "f.bin", {.toDirectory = scratch("out")});
        ASSERT_TRUE(request);
        OrvaneBrowserController::makeRequestDelegate(window.road(), request);
        const ActivityPtr started =
            facility.startActivityWithType(OrvaneActivityDownload, QStringLiteral("d (0%)"), 10, 0);
        const UserInfoPtr userInfo = request->userInfo();
        userInfo->set(Keys::kActivity, started);
        userInfo->set(Keys::kStoppedActivityMessage, QStringLiteral("d (stopped)"));
        userInfo->set(Keys::kFinishedActivityMessage, QStringLiteral("d (100%)"));
        if (c.operationType) userInfo->set(Keys::kOperationType, *c.operationType);
        if (c.finishHandler) userInfo->set(Keys::kDidFinishSelector, *c.finishHandler);
        userInfo->set(Keys::kDidFailSelector, Keys::kRequestFailed);
        window.networkQueue(Kind::Download)->addOperation(OrvaneUtilities::prepareRequest(request));
        ASSERT_TRUE(waitUntil([&] { return started->message() != QStringLiteral("d (0%)"); }, 5000));
        processEventsFor(100);
        EXPECT_EQ(started->message(), QStringLiteral("d (stopped)"));
    }
}

TEST_F(BrowserCompletionTest, TailWithBothRefreshKeysOnlyForcesTheWindowRefresh)
{
    OrvaneBrowserController& window = startWindow();
    ASSERT_TRUE(waitUntil([&] { return window.rootNode() &&
                                       window.rootNode()->kind() == OrvaneNode::Kind::Container &&
                                       window.rootNode()->freshness() != OrvaneNode::kListingInFlight; },
                          10000));
    // Let the start's listings and their notifications run out; no timer tick meanwhile.
    window.refreshTimer()->stop();
    processEventsFor(500);
    // The account's next listing comes late, so its notification's own refresh stays out of
    // what is counted here.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann", .count = -1,
                        .delay = std::chrono::milliseconds(1500)});
    // This request is not sent; it merely carries the user info to completionTail, which is called
    // directly below.
    const auto request = HttpRequest::create(QStringLiteral("http://127.0.0.1:9/unused"));
    const UserInfoPtr userInfo = UserInfo::create();
    const ActivityPtr started = window.activityFacility()->startActivityWithType(
        OrvaneActivityOther, QStringLiteral("Working"));
    userInfo->set(Keys::kActivity, started);
    userInfo->set(Keys::kFinishedActivityMessage, QStringLiteral("Working (finished)"));
    userInfo->set(Keys::kForceRefresh, true);
    userInfo->set(Keys::kRefresh, true);
    request->setUserInfo(userInfo);
    // Every plain refresh reads the modifiers (for Shift); a forced one does not.
    std::atomic<int> plainRefreshes{0};
    OrvaneBrowserController::setKeyboardModifiersSource([&plainRefreshes] {
        ++plainRefreshes;
        return Qt::KeyboardModifiers();
    });
    // The window may have refreshed during the start, so the test compares with counts taken here
    // and not with zero.
    const quint64 forcedBefore = window.forcedRefreshCount();
    const quint64 refreshesBefore = window.refreshCount();
    OrvaneBrowserController::completionTail(window.road(), request);
    ASSERT_TRUE(waitUntil([&] { return window.forcedRefreshCount() > forcedBefore; }, 5000));
    EXPECT_EQ(window.forcedRefreshCount(), forcedBefore + 1);
    // A forced refresh counts in both counters. A rise of 2 here would mean that the plain refresh
    // asked for by kRefresh ran as well.
    EXPECT_EQ(window.refreshCount(), refreshesBefore + 1);
    EXPECT_EQ(plainRefreshes.load(), 0);
    OrvaneBrowserController::setKeyboardModifiersSource(nullptr);
    EXPECT_EQ(started->message(), QStringLiteral("Working (finished)"));
}

// A trailing slash makes a real directory object a single item ("dir/"), while "dir" without it is
// a tree and a folder target. With the subdir flag set, "dir/" is a tree and a target too. A
// container is a target but neither a single item nor a tree.
TEST(BrowserItem, KindsAndPathJoin)
{
    using K = OrvaneNode::Kind;
    struct KindCase
    {
        const char* name;
        K kind;
        bool subdir;
        const char* objectName;
        bool single, tree, target;
    };
    const KindCase kinds[] = {
        {"object", K::Object, false, "a.txt", true, false, false},
        {"directory object ending in /", K::Subdir, false, "dir/", true, false, false},
        {"directory object", K::Subdir, false, "dir", false, true, true},
        {"virtual pseudo-directory", K::Subdir, true, "dir/", false, true, true},
        {"container", K::Container, false, "", false, false, true},
        {"account", K::Account, false, "", false, false, false},
    };
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvaneBrowserItem::isSingleItem(c.kind, c.subdir, c.objectName), c.single);
        EXPECT_EQ(OrvaneBrowserItem::isTreeItem(c.kind, c.subdir, c.objectName), c.tree);
        EXPECT_EQ(OrvaneBrowserItem::isFolderTarget(c.kind, c.subdir, c.objectName), c.target);
    }
    struct JoinCase
    {
        const char* prefix;
        const char* name;
        const char* joined;
    };
    // The join puts one slash between the parts, none after an empty prefix, and drops the slash
    // at the end of the name: "a/" and "b/" give "a/b".
    for (const JoinCase& c : {JoinCase{"", "b", "b"}, JoinCase{"a", "b", "a/b"},
                              JoinCase{"a/", "b/", "a/b"}, JoinCase{"a/x", "b.txt", "a/x/b.txt"},
                              JoinCase{"", "b/", "b"}}) {
        EXPECT_EQ(OrvaneBrowserItem::joinPath(c.prefix, c.name), QString::fromUtf8(c.joined))
            << c.prefix << " + " << c.name;
    }
}

} // namespace
