/*
 * Ties a browser window to one account at a time and controls when its background queues, refresh
 * timer and activity display run. Widget delegates and queues are made on first use, and the
 * queues start out suspended. setOrvane compares the new account with the current one, tears the
 * old session down through resetBrowser if they differ, then calls startBrowser, which opens the
 * queues and starts the timer. Refresh requests may come from other threads and are moved to the
 * GUI thread before they touch the window's state. The active flag has a mutex of its own and
 * decides whether starting or resetting has work to do.
 */
#include "browser/OrvaneBrowserController.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProgressBar>
#include <QShowEvent>
#include <QSplitter>
#include <QTreeView>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacility.h"
#include "services/UsingSizeTransformer.h"
#include "browser/OrvaneBrowserCell.h"
#include "browser/OrvaneBrowserPreviewController.h"
#include "browser/OrvaneColumnView.h"
#include "browser/OrvaneOutlineViewCell.h"

#include "ui_OrvaneBrowserController.h"

namespace {

// QProgressBar counts in whole numbers, so a fraction is scaled to this range: 0.25 becomes 250.
constexpr int kProgressSteps = 1000; // the bar's range stands for 0.0 - 1.0

// Shared by all controllers in the process, since the source below belongs to none of them.
std::mutex s_modifiersMutex;
OrvaneBrowserController::ModifiersSource s_modifiersSource; // guarded by s_modifiersMutex

Qt::KeyboardModifiers currentModifiers()
{
    // The source runs with this mutex held, so it must not call setKeyboardModifiersSource itself:
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(s_modifiersMutex);
    if (s_modifiersSource) return s_modifiersSource();
    return QGuiApplication::keyboardModifiers();
}

// Indexed by the same number as the queue arrays, so the order here decides which name a queue
// gets. "Move" gives names ending in ".MoveQueue" and ".MoveCallbackQueue".
const char* const kQueueNames[OrvaneBrowserController::kQueueKindCount] = {
    "Move", "Copy", "Delete", "Upload", "Download"};

} // namespace

// The queues are shared with the blocks that run on them, so that the last reference may go
// on a worker thread and no destructor waits on the GUI thread.
struct OrvaneBrowserController::Queues
{
    std::array<std::shared_ptr<HttpRequestQueue>, kQueueKindCount> network;
    std::array<std::shared_ptr<OperationQueue>, kQueueKindCount> preparation;
    std::array<std::shared_ptr<OperationQueue>, kQueueKindCount> callback;

    Queues()
    {
        for (int i = 0; i < kQueueKindCount; ++i) {
            network[i] = HttpRequestQueue::create();
            network[i]->setMaxConcurrentOperationCount(kNetworkQueueWidth);
            // Suspended from birth, like the two queues below, so that work added before
            // startBrowser waits for it.
            network[i]->setSuspended(true);
            const QString name = QStringLiteral("%1.%2").arg(kApplicationIdentifier,
                                                             QLatin1String(kQueueNames[i]));
            preparation[i] = std::make_shared<OperationQueue>();
            preparation[i]->setName(name + QStringLiteral("Queue"));
            callback[i] = std::make_shared<OperationQueue>();
            callback[i]->setName(name + QStringLiteral("CallbackQueue"));
            for (auto* queue : {preparation[i].get(), callback[i].get()}) {
                queue->setSuspended(true);
                queue->setMaxConcurrentOperationCount(-1);
            }
        }
    }

    // Empties the queues of all three groups. The suspend flag touches the preparation and
    // callback queues alone; the network queues are reset either way and are started again with
    // go().
    void cancelAll(bool suspend)
    {
        for (auto& queue : network)
            queue->reset();
        for (auto* queues : {&preparation, &callback})
            for (auto& queue : *queues) {
                queue->cancelAllOperations();
                if (suspend) queue->setSuspended(true);
            }
    }
};

OrvaneBrowserController::OrvaneBrowserController(QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::OrvaneBrowserController>())
{
    m_ui->setupUi(this);
    m_outlineViewMenu = new QMenu(this);
    m_browserMenu = new QMenu(this);
    m_refreshTimer = new QTimer(this);
    // Only the interval is set here. The timer starts in startBrowser, once there are queues for a
    // refresh to use.
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this,
            [this] { forceRefresh(m_refreshTimer); });
    updateSplitterPolicies();
}

OrvaneBrowserController::~OrvaneBrowserController()
{
    for (auto token : m_observerTokens)
        NotificationCenter::defaultCenter().removeObserver(token);
    m_observerTokens.clear();
    // The facility has one delegate, and another object may have taken that place since, so it is
    // cleared only while it still points here.
    if (m_activityFacility && m_activityFacility->delegate() == this)
        m_activityFacility->setDelegate(nullptr);
    // Null when the window was never shown or given an account, because initBrowser makes the
    // queues.
    if (m_queues) {
        m_queues->cancelAll(true);
        // Running blocks may wait for the GUI thread; the queues end on a worker thread.
        Dispatch::globalAsync([queues = std::move(m_queues)]() mutable { queues.reset(); });
    }
}

void OrvaneBrowserController::updateSplitterPolicies()
{
    // Resizing the window changes only the browser pane and the top-left pane.
    m_ui->verticalSplitView->setStretchFactor(0, 0);
    m_ui->verticalSplitView->setStretchFactor(1, 1);
    m_ui->horizontalSplitView->setStretchFactor(0, 1);
    m_ui->horizontalSplitView->setStretchFactor(1, 0);
    // The left pane gets 180 pixels and the browser pane the rest: a window 1000 wide is split
    // into 180 and 820.
    m_ui->verticalSplitView->setSizes({180, width() - 180});
}

std::shared_ptr<OrvaneAccount> OrvaneBrowserController::orvaneAccountManager() const
{
    // The controller does not keep the manager alive: the result is null once its last owner has
    // let go, so callers must check it.
    return m_orvaneAccountManager.lock();
}

void OrvaneBrowserController::setOrvaneAccountManager(
    const std::weak_ptr<OrvaneAccount>& orvaneAccountManager)
{
    m_orvaneAccountManager = orvaneAccountManager;
}

OrvaneColumnView* OrvaneBrowserController::browser() const
{
    return m_ui->browser;
}

// An empty source brings back the real keyboard state, as currentModifiers falls through to Qt.
void OrvaneBrowserController::setKeyboardModifiersSource(ModifiersSource source)
{
    std::lock_guard lock(s_modifiersMutex);
    s_modifiersSource = std::move(source);
}

bool OrvaneBrowserController::browserActive() const
{
    std::lock_guard lock(m_activeMutex);
    return m_browserActive;
}

void OrvaneBrowserController::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    ensureInitialized();
}

void OrvaneBrowserController::ensureInitialized()
{
    if (m_browserInitialized) return;
    // Set before the work, so that a nested call returns at once instead of building the delegates
    // and queues twice.
    m_browserInitialized = true;
    initBrowser();
}

void OrvaneBrowserController::initBrowser()
{
    m_browserCell = new OrvaneBrowserCell(this);
    m_ui->browser->setItemDelegate(m_browserCell);
    m_outlineCell = new OrvaneOutlineViewCell(this);
    m_ui->outlineView->setItemDelegate(m_outlineCell);

    m_queues = std::make_shared<Queues>();

    m_ui->activityProgressIndicator->setRange(0, kProgressSteps);
    m_activityFacility = OrvaneActivityFacility::defaultOrvaneActivityFacility();
}

static bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Unset equals unset, but an unset value differs from an empty string.
    return a == b;
}

// A null account is ignored and the current one stays. If the user, token and both URL prefixes
// all match, the object already held is kept and the new one dropped, so a running session is not
// disturbed; startBrowser still runs, which revives a session that had been reset.
void OrvaneBrowserController::setOrvane(const QelOrvanePtr& orvane)
{
    if (!orvane) return;
    ensureInitialized();
    const bool differs = !m_orvane || !sameText(m_orvane->authUser(), orvane->authUser()) ||
                         !sameText(m_orvane->authToken(), orvane->authToken()) ||
                         !sameText(m_orvane->storageURLPrefix(), orvane->storageURLPrefix()) ||
                         !sameText(m_orvane->publicURLPrefix(), orvane->publicURLPrefix());
    if (differs) {
        // Must come before the assignment, so that the old account's work is cancelled and its
        // nodes released before the new account is in place.
        resetBrowser();
        m_orvane = orvane;
    }
    startBrowser();
}

void OrvaneBrowserController::startBrowser()
{
    ensureInitialized();
    {
        std::lock_guard lock(m_activeMutex);
        if (m_browserActive) return;
    }
    // Clears what was queued while the browser was inactive, before the queues open; otherwise it
    // would run in the new session. They are not suspended here because the next lines set them
    // going.
    m_queues->cancelAll(false);
    for (auto& queue : m_queues->network)
        queue->go();
    for (auto* queues : {&m_queues->preparation, &m_queues->callback})
        for (auto& queue : *queues)
            queue->setSuspended(false);

    m_containerAlertsShown.clear();
    m_activityFacility->setDelegate(this);
    m_refreshTimer->start();
    {
        std::lock_guard lock(m_activeMutex);
        m_browserActive = true;
    }
}

// Does nothing unless the browser is active. An active browser has been through startBrowser, so
// the queues and the facility can be used here without null checks. The queues stay suspended
// until the next startBrowser.
void OrvaneBrowserController::resetBrowser()
{
    {
        std::lock_guard lock(m_activeMutex);
        if (!m_browserActive) return;
    }
    // Stopped first, so that no tick asks for a refresh while the session is being taken down.
    m_refreshTimer->stop();
    m_queues->cancelAll(true);

    m_rootNode.reset();
    m_containersNodeChildren.clear();
    // Items of this account must never be pasted or dropped into the next one.
    m_clipboardNodes.clear();
    m_clipboardParentNode.reset();
    m_draggedNodes.clear();
    m_draggedParentNode.reset();

    if (m_activityFacility->delegate() == this) m_activityFacility->setDelegate(nullptr);
    // A full bar is the idle state, the same as activityUpdate shows when nothing runs.
    m_ui->activityProgressIndicator->setValue(kProgressSteps);
    {
        std::lock_guard lock(m_activeMutex);
        m_browserActive = false;
    }
}

// False before initialisation, when there are no queues yet. Otherwise one request or operation in
// any queue is enough, including those waiting in a suspended queue.
bool OrvaneBrowserController::operationsPending() const
{
    if (!m_queues) return false;
    for (const auto& queue : m_queues->network)
        if (queue->requestsCount() > 0) return true;
    for (const auto* queues : {&m_queues->preparation, &m_queues->callback})
        for (const auto& queue : *queues)
            if (queue->operationCount() > 0) return true;
    return false;
}

// Like the two accessors below, needs ensureInitialized to have run, since m_queues is null until
// then.
const std::shared_ptr<HttpRequestQueue>& OrvaneBrowserController::networkQueue(QueueKind kind) const
{
    return m_queues->network[static_cast<int>(kind)];
}

const std::shared_ptr<OperationQueue>& OrvaneBrowserController::preparationQueue(QueueKind kind) const
{
    return m_queues->preparation[static_cast<int>(kind)];
}

const std::shared_ptr<OperationQueue>& OrvaneBrowserController::callbackQueue(QueueKind kind) const
{
    return m_queues->callback[static_cast<int>(kind)];
}

void OrvaneBrowserController::setAccountNode(const std::shared_ptr<OrvaneAccountNode>& accountNode)
{
    m_accountNode = accountNode;
}

void OrvaneBrowserController::setDraggedNodes(std::vector<std::shared_ptr<OrvaneNode>> nodes)
{
    m_draggedNodes = std::move(nodes);
}

void OrvaneBrowserController::setDraggedParentNode(const std::shared_ptr<OrvaneNode>& node)
{
    m_draggedParentNode = node;
}

void OrvaneBrowserController::setClipboardNodes(std::vector<std::shared_ptr<OrvaneNode>> nodes)
{
    m_clipboardNodes = std::move(nodes);
}

void OrvaneBrowserController::setClipboardParentNode(const std::shared_ptr<OrvaneNode>& node)
{
    m_clipboardParentNode = node;
}

OrvaneBrowserPreviewController* OrvaneBrowserController::sharedPreviewController()
{
    if (!m_sharedPreviewController) m_sharedPreviewController = new OrvaneBrowserPreviewController;
    return m_sharedPreviewController;
}

void OrvaneBrowserController::refresh(QObject* sender)
{
    if (!Dispatch::isMainThread()) {
        QPointer<OrvaneBrowserController> self(this);
        QPointer<QObject> from(sender);
        // Keeps two cases apart when the call arrives on the GUI thread: a sender that was null
        // stays null, while one destroyed in the meantime is replaced by the controller. If the
        // controller itself is gone, the call is dropped.
        const bool hadSender = sender != nullptr;
        Dispatch::mainAsync([self, from, hadSender] {
            if (self) self->refresh(hadSender ? (from ? from.data() : self.data()) : nullptr);
        });
        return;
    }
    // A refresh during an edit is dropped, not postponed; a later request or timer tick has to ask
    // again.
    if (m_editingItem) return;
    if (currentModifiers() & Qt::ShiftModifier) {
        refreshColumns(true, sender);
        return;
    }
    refreshColumns(false, sender);
}

// Differs from refresh in passing true whether or not Shift is held. The timer comes through here,
// so its ticks do not depend on the keyboard.
void OrvaneBrowserController::forceRefresh(QObject* sender)
{
    if (!Dispatch::isMainThread()) {
        QPointer<OrvaneBrowserController> self(this);
        QPointer<QObject> from(sender);
        const bool hadSender = sender != nullptr;
        Dispatch::mainAsync([self, from, hadSender] {
            if (self) self->forceRefresh(hadSender ? (from ? from.data() : self.data()) : nullptr);
        });
        return;
    }
    if (m_editingItem) return;
    refreshColumns(true, sender);
}

void OrvaneBrowserController::refreshColumns(bool, QObject*) {}

void OrvaneBrowserController::activityUpdate(const QVariantMap& summary)
{
    using Keys = OrvaneActivityFacilityDelegate;
    // A key missing from the summary reads as 0, so an empty map leads to the idle display.
    const quint64 running = summary.value(Keys::kRunningActivitiesCountKey).toULongLong();
    const quint64 total = summary.value(Keys::kTotalUploadBytesKey).toULongLong() +
                          summary.value(Keys::kTotalDownloadBytesKey).toULongLong();
    const quint64 current = summary.value(Keys::kCurrentUploadBytesKey).toULongLong() +
                            summary.value(Keys::kCurrentDownloadBytesKey).toULongLong();
    QProgressBar* progress = m_ui->activityProgressIndicator;
    // The test of total also prevents a division by zero when activities run but their size is not
    // known.
    if (running != 0 && total != 0) {
        const double fraction = static_cast<double>(current) / static_cast<double>(total);
        // With 30 of 100 bytes uploaded and 20 of 100 downloaded, the fraction is 50 / 200 and the
        // bar stands at 250. The clamp holds it at 1000 if current exceeds total.
        progress->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kProgressSteps));
    } else {
        progress->setValue(kProgressSteps);
    }
    const QVariant message = summary.value(Keys::kMessageKey);
    if (message.isValid() && !message.isNull()) {
        m_ui->activityTextField->setText(message.toString());
        return;
    }
    m_ui->activityTextField->setText(UsingSizeTransformer::usingSize(nullptr));
}

void OrvaneBrowserController::orvaneAccountNodeChildrenUpdated(const void*) {}
void OrvaneBrowserController::orvaneNodeChildrenUpdated(const void*) {}
void OrvaneBrowserController::orvaneBrowserRefreshNeeded()
{
    // Goes through refresh, so a notice from a worker thread is moved to the GUI thread, and the
    // checks for an edit and for Shift apply.
    refresh(nullptr);
}

bool OrvaneBrowserController::shouldEditItem(const OrvaneNode&)
{
    return false;
}

void OrvaneBrowserController::reloadSidebar() {}
void OrvaneBrowserController::setRootNode(const std::shared_ptr<OrvaneNode>& node)
{
    m_rootNode = node;
}
void OrvaneBrowserController::sidebarSelectionChanged() {}
void OrvaneBrowserController::createMissingContainers(bool, bool) {}
void OrvaneBrowserController::containerCreationFinished(const QString&, bool) {}
void OrvaneBrowserController::updatePreview(const QModelIndex&) {}
