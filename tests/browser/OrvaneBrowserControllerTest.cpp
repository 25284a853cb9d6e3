/*
 * Runs the browser controller against a test service and checks both ends: the requests the
 * service logged and what the window shows or keeps. Most tests put containers or faults into
 * m_service, start a window, and then poll with waitUntil(), because listings are answered later
 * through the event loop. The containers must be in place before the start, since a first listing
 * without "orvane" or "trash" makes the controller send PUTs for them. Tests of settings and
 * queues build the controller by hand and call setOrvane(), which also starts it. Resets are
 * checked by filling state first and seeing what is left.
 */
#include "browser/controller/OrvaneBrowserController.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "client/QelOrvaneContainerRequest.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneBrowserPreviewController.h"
#include "browser/models/OrvaneSidebarModel.h"
#include "BrowserFixture.h"
#include "support/QtPrinters.h"

namespace {

using Kind = OrvaneBrowserController::QueueKind;
using Names = std::vector<std::string>;

// Adds views of the sidebar and of the request log, and a mouse drag, to the fixture that owns
// m_service and m_window. sidebarRows() dereferences m_window and its model without a check, so it
// needs a window that has been given its settings.
class BrowserControllerTest : public BrowserFixture
{
protected:
    // The sidebar rows as shown: each heading followed by its rows.
    Names sidebarRows() const
    {
        // The model has two levels: top rows are headings and their children are the entries. A
        // heading with no children still adds its own name, so after a reset "CONTAINERS" is
        // directly followed by "SHARED".
        Names rows;
        const QAbstractItemModel* model = m_window->sidebarModel();
        for (int group = 0; group < model->rowCount(); ++group) {
            const QModelIndex heading = model->index(group, 0);
            rows.push_back(heading.data().toString().toStdString());
            for (int row = 0; row < model->rowCount(heading); ++row)
                rows.push_back(model->index(row, 0, heading).data().toString().toStdString());
        }
        return rows;
    }
    std::vector<std::string> targetsOf(const std::string& method) const
    {
        std::vector<std::string> targets;
        // Keeps the order of the log, so a test can compare the sequence of requests as well as
        // their number. The method must match exactly; there are no patterns here.
        for (const auto& logged : m_service.requests())
            if (logged.method == method) targets.push_back(logged.target);
        return targets;
    }
    // Listings of Ann's containers, not those of "shared by me".
    std::size_t accountListings() const
    {
        std::size_t count = 0;
        // The "?" right after the account name limits the match to listings of the account itself:
        // "/v1/u-ann?..." counts, while "/v1/u-ann/orvane?..." does not.
        for (const std::string& target : targetsOf("GET"))
            if (target.starts_with("/v1/u-ann?") && target.find("shared") == std::string::npos)
                ++count;
        return count;
    }
    // Drags the splitter's only handle by (dx, dy) with the mouse.
    static void dragHandle(QSplitter* splitter, QPoint delta)
    {
        // QSplitter numbers a handle after the widget to its right or below, and handle 0 is
        // hidden, so the one between two panes has index 1.
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // QSplitterHandle ignores a move unless the event's buttons include the left one, so the
        // event is built by hand with that state. It also works from the global position, which
        // must therefore agree with the local one.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + delta),
                         handle->mapToGlobal(QPointF(start + delta)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + delta);
        // Lets the new sizes reach the panes before the caller reads them.
        processEventsFor(20);
    }
};

// The account starts with two containers of its own and neither standard one. Four rows can appear
// in the sidebar only once both missing containers have been created and shown.
TEST_F(BrowserControllerTest, MissingStandardContainersAreMadeOrvaneFirst)
{
    m_service.putContainer(kAnn, "photos");
    m_service.putContainer(kAnn, "alpha");
    startWindow();
    ASSERT_TRUE(waitUntil([&] { return sidebarContainers().size() == 4; }, 10000))
        << testing::PrintToString(sidebarContainers());
    // "photos" was put first, yet "alpha" comes before it, so the listing's order counts and not
    // the order of creation. The two standard containers are placed ahead of that listing.
    EXPECT_EQ(sidebarContainers(), (Names{"orvane", "trash", "alpha", "photos"}));
    // Comparing the whole list checks three things at once: both PUTs were sent, "orvane" went
    // first, and neither was sent twice.
    EXPECT_EQ(targetsOf("PUT"), (Names{"/v1/u-ann/orvane", "/v1/u-ann/trash"}));
    EXPECT_TRUE(alertTitles().empty());
    // The first container of the first listing became the browser's root, and the
    // sidebar shows it selected.
    ASSERT_TRUE(m_window->rootNode());
    // The first listing held just "alpha" and "photos". The root stays on "alpha" even though
    // "orvane" and "trash" later take the rows above it.
    EXPECT_EQ(m_window->rootNode()->displayName(), QStringLiteral("alpha"));
    auto* outline = m_window->findChild<QTreeView*>(QStringLiteral("outlineView"));
    ASSERT_EQ(outline->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(outline->selectionModel()->selectedIndexes().front().data().toString(),
              QStringLiteral("alpha"));
    EXPECT_EQ(sidebarRows(), (Names{"CONTAINERS", "orvane", "trash", "alpha", "photos", "SHARED",
                                    "shared by me", "shared with me"}));
}

// Both standard containers exist from the start, so the controller has nothing to create. The
// final check on PUTs holds because putContainer() fills the service directly, without a logged
// request.
TEST_F(BrowserControllerTest, SidebarFollowsContainersAddedAndRemoved)
{
    m_service.putContainer(kAnn, "orvane");
    m_service.putContainer(kAnn, "trash");
    m_service.putContainer(kAnn, "m");
    startWindow();
    ASSERT_TRUE(waitUntil([&] { return sidebarContainers().size() == 3; }, 10000));

    m_service.putContainer(kAnn, "a");
    // Passing the timer plays the part of a tick, which saves waiting for the 5000 ms interval.
    m_window->forceRefresh(m_window->refreshTimer());
    ASSERT_TRUE(waitUntil([&] { return sidebarContainers().size() == 4; }, 10000));
    // "a" would sort before "m" but is shown after it: rows already in the sidebar keep their
    // places and a new container goes to the end.
    EXPECT_EQ(sidebarContainers(), (Names{"orvane", "trash", "m", "a"}));

    // An empty container may be deleted through the service's own API.
    const auto deletion =
        QelOrvaneContainerRequest::deleteContainerRequestWithOrvane(*annOrvane(), QStringLiteral("m"));
    // The synchronous start returns with the answer in hand, so the status can be read on the next
    // line. The 204 must be confirmed before the refresh, or the listing could still contain "m".
    deletion->startSynchronous();
    ASSERT_EQ(deletion->responseStatusCode(), 204);
    m_window->forceRefresh(m_window->refreshTimer());
    ASSERT_TRUE(waitUntil([&] { return sidebarContainers().size() == 3; }, 10000));
    EXPECT_EQ(sidebarContainers(), (Names{"orvane", "trash", "a"}));
    EXPECT_EQ(requestCount("PUT", "*"), 0u);
}

// With "trash" present, "orvane" is the one container to create, so each attempt is a single PUT.
// The fault stays in force for all four attempts this test provokes.
TEST_F(BrowserControllerTest, RefusedContainerCreationAlertsOnceAndRelistsNothingAtOnce)
{
    m_service.putContainer(kAnn, "trash");
    m_service.addFault({.method = "PUT", .path = "/v1/u-ann/orvane", .count = -1, .status = 403});
    startWindow();
    // The test fires the timer's action itself; a real tick on a slow machine would add a
    // listing of its own.
    m_window->refreshTimer()->stop();
    ASSERT_TRUE(waitUntil([&] { return requestCount("PUT", "*") == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return m_prompt->prompt().alertCount() == 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !m_window->creatingContainers(); }, 10000));
    // Nothing can be waited for when the expected result is that no request comes, so 200 ms are
    // left for an unwanted listing to show up before counting.
    processEventsFor(200);
    // A refused PUT counts as not created, so nothing lists the account again for it.
    const std::size_t listingsAfterFailure = accountListings();
    EXPECT_EQ(listingsAfterFailure, 1u);

    for (int tick = 0; tick < 3; ++tick) {
        // The count is taken before the refresh so that the wait below asks for exactly one more
        // PUT: 1 becomes 2, then 3, then 4.
        const std::size_t puts = requestCount("PUT", "*");
        m_window->forceRefresh(m_window->refreshTimer());
        // Each later listing tries again. The service has the PUT before the controller has
        // its answer, and a listing meanwhile rightly makes nothing: wait for the controller.
        ASSERT_TRUE(waitUntil([&] { return requestCount("PUT", "*") == puts + 1; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return !m_window->creatingContainers(); }, 10000));
    }
    processEventsFor(200);
    // One listing from the start and one for each of three refreshes make four. A relisting after
    // a refused PUT would push the count higher.
    EXPECT_EQ(accountListings(), listingsAfterFailure + 3);
    // Four PUTs were refused but a single alert was shown: later refusals of the same creation do
    // not disturb the user again.
    EXPECT_EQ(alertTitles(), (std::vector<QString>{QStringLiteral("Unexpected Response Status")}));
    EXPECT_EQ(sidebarContainers(), (Names{"trash"}));
}

TEST_F(BrowserControllerTest, ResetLeavesHeadingsSharingRowsAndAnEmptyBrowser)
{
    m_service.putContainer(kAnn, "orvane");
    m_service.putContainer(kAnn, "trash");
    m_service.putObject(kAnn, "orvane", "a.txt", "a");
    OrvaneBrowserController& window = startWindow();
    // "orvane" holds one object, so one row in the browser means that the container's own listing
    // has arrived, not just the account's.
    ASSERT_TRUE(waitUntil([&] { return window.browserModel()->rowCount() == 1; }, 10000));
    // Gives every item checked after the reset a value that differs from its cleared state. The
    // activity reports 25 of 100 bytes, a progress of 0.25, so the 1.0 found later must come from
    // the reset.
    window.setClipboardNodes({window.rootNode()});
    window.setClipboardParentNode(window.rootNode());
    window.setDraggedNodes({window.rootNode()});
    window.activityUpdate({{"runningActivitiesCount", 1ULL},
                           {"totalDownloadBytes", 100ULL},
                           {"currentDownloadBytes", 25ULL}});

    window.resetBrowser();
    EXPECT_FALSE(window.browserActive());
    EXPECT_EQ(sidebarRows(), (Names{"CONTAINERS", "SHARED", "shared by me", "shared with me"}));
    // The root falls back to the "shared by me" node instead of becoming null, so the model still
    // has a root to ask but shows no rows.
    EXPECT_EQ(window.rootNode(), std::static_pointer_cast<OrvaneNode>(window.sharedNode()));
    EXPECT_EQ(window.browserModel()->rowCount(), 0);
    EXPECT_DOUBLE_EQ(window.progressValue(), 1.0);
    EXPECT_TRUE(window.clipboardNodes().empty());
    EXPECT_FALSE(window.clipboardParentNode());
    EXPECT_TRUE(window.draggedNodes().empty());
    EXPECT_FALSE(window.refreshTimer()->isActive());

    // Starting again lists afresh and shows the first container.
    window.startBrowser();
    ASSERT_TRUE(waitUntil([&] { return window.browserModel()->rowCount() == 1; }, 10000));
    EXPECT_EQ(window.rootNode()->displayName(), QStringLiteral("orvane"));
}

// The cases run in order on one window, each compared with the settings object held just before
// it. The resetting case stands last: a reset empties the container list, and a case after it
// would have to wait for rows before calling front().
TEST_F(BrowserControllerTest, SetOrvaneResetsOnlyForOtherUserTokenOrPrefixes)
{
    m_service.putContainer(kAnn, "orvane");
    m_service.putContainer(kAnn, "trash");
    OrvaneBrowserController& window = startWindow();
    ASSERT_TRUE(waitUntil([&] { return sidebarContainers().size() == 2; }, 10000));

    struct Case
    {
        const char* name;
        QelOrvanePtr given;
        // Stands for two effects that go together: the held settings object is exchanged and the
        // clipboard is emptied.
        bool expectReset;
    };
    const Case cases[] = {
        {"nil is ignored", nullptr, false},
        {"equal fields keep the held object", annOrvane(), false},
        {"a new token replaces it", annOrvane(QStringLiteral("tok-other")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QelOrvanePtr before = window.orvane();
        // The clipboard survives unless the browser is reset.
        window.setClipboardNodes({window.containersNodeChildren().front()});
        window.setOrvane(c.given);
        // Compares pointers, not fields. For equal fields the controller must go on holding its
        // earlier object and drop the new one.
        EXPECT_EQ(window.orvane() != before, c.expectReset);
        EXPECT_EQ(window.clipboardNodes().empty(), c.expectReset);
        if (c.expectReset) {
            EXPECT_EQ(window.orvane(), c.given);
            // The roots list with the new settings.
            EXPECT_EQ(window.accountNode()->orvane(), c.given);
        }
        // Holds after the resetting case too, so new settings on a running browser both reset it
        // and start it again.
        EXPECT_TRUE(window.browserActive());
    }
}

TEST_F(BrowserControllerTest, FirstSetOrvaneHoldsTheSettingsAndStarts)
{
    // Built without startWindow() to see the state before any settings exist, when there is no
    // sidebar model yet and callers get a null pointer.
    m_window = std::make_unique<OrvaneBrowserController>();
    EXPECT_FALSE(m_window->browserInitialized());
    EXPECT_EQ(m_window->sidebarModel(), nullptr);
    const QelOrvanePtr orvane = annOrvane();
    m_window->setOrvane(orvane);
    EXPECT_TRUE(m_window->browserInitialized());
    EXPECT_EQ(m_window->orvane(), orvane);
    EXPECT_TRUE(m_window->browserActive());
    EXPECT_TRUE(m_window->refreshTimer()->isActive());
    EXPECT_EQ(m_window->refreshTimer()->interval(), 5000);
    // A reset stops the browser but does not forget the account, which is why the same settings
    // object is still expected below.
    m_window->resetBrowser();
    EXPECT_FALSE(m_window->browserActive());
    EXPECT_EQ(m_window->orvane(), orvane);
}

TEST_F(BrowserControllerTest, QueuesAreNamedAndRunOnlyWhileStarted)
{
    m_window = std::make_unique<OrvaneBrowserController>();
    m_window->setOrvane(annOrvane());
    // A preparation queue is named after its kind alone, while a callback queue has "Callback" put
    // before "Queue": Move gives "MoveQueue" and Download gives "DownloadCallbackQueue".
    EXPECT_EQ(m_window->preparationQueue(Kind::Move)->name(),
              QStringLiteral("org.orvane.Orvane.MoveQueue"));
    EXPECT_EQ(m_window->callbackQueue(Kind::Download)->name(),
              QStringLiteral("org.orvane.Orvane.DownloadCallbackQueue"));
    for (int i = 0; i < OrvaneBrowserController::kQueueKindCount; ++i) {
        // The cast relies on the kinds being numbered without gaps from 0 to kQueueKindCount - 1;
        // a kind with another value would be skipped here.
        const auto kind = static_cast<Kind>(i);
        EXPECT_FALSE(m_window->preparationQueue(kind)->isSuspended());
        EXPECT_EQ(m_window->preparationQueue(kind)->maxConcurrentOperationCount(), -1);
        EXPECT_EQ(m_window->callbackQueue(kind)->maxConcurrentOperationCount(), -1);
        // Of the three queues of a kind, the network queue is the one with a positive limit: four
        // requests at a time, counted separately for each kind.
        EXPECT_EQ(m_window->networkQueue(kind)->maxConcurrentOperationCount(), 4);
        EXPECT_FALSE(m_window->networkQueue(kind)->isSuspended());
    }
    // A reset suspends the queues and keeps the objects, so they can still be asked for below and
    // can be resumed by a later start.
    m_window->resetBrowser();
    for (int i = 0; i < OrvaneBrowserController::kQueueKindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        EXPECT_TRUE(m_window->preparationQueue(kind)->isSuspended());
        EXPECT_TRUE(m_window->callbackQueue(kind)->isSuspended());
        EXPECT_TRUE(m_window->networkQueue(kind)->isSuspended());
    }
}

TEST_F(BrowserControllerTest, PendingWhileACallbackIsQueuedWithNoRequestRunning)
{
    m_window = std::make_unique<OrvaneBrowserController>();
    m_window->setOrvane(annOrvane());
    m_window->resetBrowser();
    m_window->startBrowser();
    EXPECT_FALSE(m_window->operationsPending());
    // Shared with the queued operation, which spins on another thread, hence the atomic. The
    // lambda holds a reference to it, so the operation must have ended before this variable goes
    // out of scope.
    std::atomic<bool> release{false};
    m_window->callbackQueue(Kind::Upload)->addOperation([&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // An EXPECT lets the test go on after a failure. Leaving early would skip the release below
    // and keep the operation spinning on a variable that is gone.
    EXPECT_TRUE(m_window->operationsPending());
    release = true;
    m_window->callbackQueue(Kind::Upload)->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(m_window->operationsPending());
}

TEST_F(BrowserControllerTest, StatusLineShowsProgressAndMessageOrUsage)
{
    m_service.putContainer(kAnn, "orvane");
    m_service.putContainer(kAnn, "trash");
    OrvaneBrowserController& window = startWindow();

    struct Case
    {
        const char* name;
        QVariantMap summary;
        double progress;
        QString text;
    };
    // With no running activity the byte counts are ignored, so 10 of 100 still gives 1.0. With
    // activities but no totals there is nothing to divide by, and the result is 1.0 again.
    // Otherwise both directions are added up: (15 + 10) / (60 + 40) = 0.25.
    const Case cases[] = {
        {"no running activity",
         {{"runningActivitiesCount", 0ULL}, {"totalUploadBytes", 100ULL},
          {"currentUploadBytes", 10ULL}, {"message", QStringLiteral("Done")}},
         1.0, QStringLiteral("Done")},
        {"running activities without byte totals",
         {{"runningActivitiesCount", 2ULL}, {"message", QStringLiteral("Copying")}},
         1.0, QStringLiteral("Copying")},
        {"25 of 100 over uploads and downloads",
         {{"runningActivitiesCount", 1ULL}, {"totalUploadBytes", 60ULL},
          {"currentUploadBytes", 15ULL}, {"totalDownloadBytes", 40ULL},
          {"currentDownloadBytes", 10ULL}, {"message", QStringLiteral("Downloading 'a' (25%)")}},
         0.25, QStringLiteral("Downloading 'a' (25%)")},
        {"no message before the account's record", {{"runningActivitiesCount", 0ULL}}, 1.0,
         QStringLiteral("Using -")},
    };
    // Before any listing has arrived the account node holds no record.
    for (const Case& c : cases) {
        // The loop must not wait for events: a listing that arrived between cases would replace
        // "Using -" with a real figure.
        SCOPED_TRACE(c.name);
        window.activityUpdate(c.summary);
        EXPECT_DOUBLE_EQ(window.progressValue(), c.progress);
        EXPECT_EQ(window.activityText(), c.text);
    }

    ASSERT_TRUE(waitUntil([&] { return window.accountNode()->orvaneAccount() != nullptr; }, 10000));
    window.activityUpdate({{"runningActivitiesCount", 0ULL}});
    // The exact figure is left open. The checks ask for the prefix and for something other than
    // the dash once the record is there.
    EXPECT_TRUE(window.activityText().startsWith(QStringLiteral("Using "))) << window.activityText().toStdString();
    EXPECT_NE(window.activityText(), QStringLiteral("Using -"));
}

// Names come from the service: one that looks like markup is still only a name.
TEST_F(BrowserControllerTest, RemoteNamesAreShownAsTypedNotAsMarkup)
{
    OrvaneBrowserController& window = startWindow();
    const QString name = QStringLiteral("<b>report</b> <i>final</i>.pdf");
    // The tags sit in the middle of a longer message, which a label that detects markup by itself
    // would still take for rich text.
    window.activityUpdate({{"runningActivitiesCount", 1ULL},
                           {"message", QStringLiteral("Uploading '%1' (0%)").arg(name)}});
    OrvaneBrowserPreviewController* preview = window.sharedPreviewController();
    preview->showPreview({.name = name,
                          .icon = {},
                          .bytes = std::nullopt,
                          .lastModified = std::nullopt,
                          .contentType = QStringLiteral("<u>text</u>/plain")});

    const std::pair<QWidget*, const char*> labels[] = {
        {&window, "activityTextField"},
        {preview, "nameLabel"},
        {preview, "contentTypeLabel"},
    };
    for (const auto& [owner, objectName] : labels) {
        SCOPED_TRACE(objectName);
        auto* label = owner->findChild<QLabel*>(QString::fromLatin1(objectName));
        ASSERT_NE(label, nullptr);
        // Looks at what the label draws. Its text() would return the same string whether or not
        // the tags were interpreted, so comparing that would prove nothing.
        EXPECT_TRUE(drawsTextAsTyped(*label));
    }
}

TEST_F(BrowserControllerTest, SplittersKeepTheirLimitsAndOnlyTheBrowserGrows)
{
    OrvaneBrowserController& window = startWindow();
    auto* vertical = window.findChild<QSplitter*>(QStringLiteral("verticalSplitView"));
    auto* horizontal = window.findChild<QSplitter*>(QStringLiteral("horizontalSplitView"));
    auto* left = window.findChild<QWidget*>(QStringLiteral("leftView"));
    auto* bottom = window.findChild<QWidget*>(QStringLiteral("leftBottomView"));
    ASSERT_TRUE(vertical && horizontal && left && bottom);
    processEventsFor(50);

    // The left pane may be 140 to 220 wide, a span of 80. Each drag is longer than that, so it
    // ends at a limit wherever the handle started.
    dragHandle(vertical, {-200, 0});
    EXPECT_EQ(left->width(), 140);
    dragHandle(vertical, {300, 0});
    EXPECT_EQ(left->width(), 220);
    // Dragging down shrinks the bottom pane and dragging up enlarges it, so the lower limit of 108
    // is checked before the upper one of 142.
    dragHandle(horizontal, {0, 300});
    EXPECT_EQ(bottom->height(), 108);
    dragHandle(horizontal, {0, -300});
    EXPECT_EQ(bottom->height(), 142);

    // A width of 180 lies between the limits, so neither of them can be what holds the left pane
    // still when the window grows.
    vertical->setSizes({180, 640});
    processEventsFor(50);
    // The sizes are read back because QSplitter may adjust what setSizes() asked for to the space
    // it has. The 200 and 150 added below must then go entirely to the other panes.
    const int leftWidth = left->width();
    const int bottomHeight = bottom->height();
    window.resize(window.width() + 200, window.height() + 150);
    processEventsFor(100);
    EXPECT_EQ(left->width(), leftWidth);
    EXPECT_EQ(bottom->height(), bottomHeight);
}

} // namespace
