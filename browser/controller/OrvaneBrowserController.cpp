#include "browser/controller/OrvaneBrowserController.h"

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
#include "platform/ServerText.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "services/transformers/UsingSizeTransformer.h"
#include "client/QelOrvaneContainerRequest.h"
#include "tree/nodes/OrvaneAccountNode.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneEmptyNode.h"
#include "tree/nodes/OrvaneNodeIcons.h"
#include "tree/nodes/OrvaneSharingAccountsNode.h"
#include "browser/views/OrvaneBrowserCell.h"
#include "browser/models/OrvaneBrowserModel.h"
#include "browser/views/OrvaneBrowserPreviewController.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/views/OrvaneColumnView.h"
#include "browser/views/OrvaneOutlineViewCell.h"
#include "browser/models/OrvaneSidebarList.h"
#include "browser/models/OrvaneSidebarModel.h"

#include "ui_OrvaneBrowserController.h"

namespace {

constexpr int kProgressSteps = 1000; // the bar's range stands for 0.0 - 1.0

std::mutex s_modifiersMutex;
OrvaneBrowserController::ModifiersSource s_modifiersSource; // guarded by s_modifiersMutex

Qt::KeyboardModifiers currentModifiers()
{
    std::lock_guard lock(s_modifiersMutex);
    if (s_modifiersSource) return s_modifiersSource();
    return QGuiApplication::keyboardModifiers();
}

} // namespace

OrvaneBrowserController::OrvaneBrowserController(QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::OrvaneBrowserController>()),
      m_self(std::make_shared<OrvaneBrowserController*>(this))
{
    m_ui->setupUi(this);
    m_outlineViewMenu = new QMenu(this);
    m_browserMenu = new QMenu(this);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { forceRefresh(m_refreshTimer); });
    updateSplitterPolicies();
}

OrvaneBrowserController::~OrvaneBrowserController()
{
    m_self.reset();
    if (OrvaneNodeDownloading::instance() == this) OrvaneNodeDownloading::setInstance(nullptr);
    for (auto token : m_observerTokens)
        NotificationCenter::defaultCenter().removeObserver(token);
    m_observerTokens.clear();
    removeOwnStagingFolders();
    if (m_activityFacility && m_activityFacility->delegate() == this)
        m_activityFacility->setDelegate(nullptr);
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
    m_ui->verticalSplitView->setSizes({180, width() - 180});
}

std::shared_ptr<OrvaneAccount> OrvaneBrowserController::orvaneAccountManager() const
{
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
    m_browserInitialized = true;
    initBrowser();
}

void OrvaneBrowserController::initBrowser()
{
    // Drops of local files and drags out are wired by the drag-and-drop code; both views
    // take part in drags and drops from the start.
    m_ui->browser->setDragEnabled(true);
    m_ui->browser->setAcceptDrops(true);
    m_ui->outlineView->setAcceptDrops(true);

    const auto makeCell = [this](QObject* owner) {
        auto* cell = new OrvaneBrowserCell(owner);
        connect(cell, &OrvaneBrowserCell::editingStarted, this,
                [this](const QModelIndex&) { m_editingItem = true; });
        // An editor that closes without a new name must not hold refreshes off for ever.
        connect(cell, &OrvaneBrowserCell::editingEnded, this,
                [this](const QModelIndex&) { m_editingItem = false; });
        return cell;
    };
    m_browserCell = makeCell(this);
    m_ui->browser->setItemDelegate(m_browserCell);
    m_ui->browser->setColumnDelegateFactory(
        [makeCell](QAbstractItemView& column) { return makeCell(&column); });
    m_ui->browser->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_queues = std::make_shared<OrvaneBrowserQueues>(kApplicationIdentifier);

    m_ui->activityProgressIndicator->setRange(0, kProgressSteps);
    m_ui->activityProgressIndicator->setValue(kProgressSteps);
    m_activityFacility = OrvaneActivityFacility::defaultOrvaneActivityFacility();
    m_road = std::make_shared<const Road>(Road{m_self, m_queues, m_activityFacility});
    OrvaneNodeDownloading::setInstance(this);

    const std::shared_ptr<OrvaneAccount> account = m_orvaneAccountManager.lock();
    m_accountNode = std::make_shared<OrvaneAccountNode>(account, m_orvane);
    m_containersNode = OrvaneEmptyNode::emptyNode(QStringLiteral("CONTAINERS"));
    m_sharedNode = OrvaneEmptyNode::emptyNode(QStringLiteral("SHARED"));
    m_mySharedNode = std::make_shared<OrvaneAccountNode>(account, m_orvane);
    m_mySharedNode->setShared(true);
    m_mySharedNode->setDisplayName(QStringLiteral("shared by me"));
    m_mySharedNode->setIcon(OrvaneNodeIcons::iconForFileType(QStringLiteral("user")));
    m_othersSharedNode = std::make_shared<OrvaneSharingAccountsNode>(account, m_orvane);
    m_othersSharedNode->setDisplayName(QStringLiteral("shared with me"));
    m_othersSharedNode->setIcon(QIcon::fromTheme(QStringLiteral("system-users"),
                                                 style()->standardIcon(QStyle::SP_DriveNetIcon)));
    m_containersNodeChildren.clear();

    m_outlineCell = new OrvaneOutlineViewCell(this);
    m_ui->outlineView->setItemDelegate(m_outlineCell);
    m_sidebarModel = new OrvaneSidebarModel(this);
    m_sidebarModel->setRoots({m_containersNode, m_sharedNode, m_mySharedNode, m_othersSharedNode});
    m_ui->outlineView->setModel(m_sidebarModel);
    m_ui->outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui->outlineView->expandAll();
    connect(m_ui->outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { sidebarSelectionChanged(); });

    m_browserModel = new OrvaneBrowserModel(this);
    m_browserModel->setEditPolicy([this](OrvaneNode& node) { return shouldEditItem(node); });
    m_browserModel->setRenameHandler(
        [this](const QString& value, OrvaneNode& item) { setObjectValue(value, item); });
    m_ui->browser->setModel(m_browserModel);
    connect(m_browserModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                followRename(parent, first, last);
            });
    m_ui->browser->setPreviewWidget(sharedPreviewController());
    installMenus();
    connect(m_ui->browser, &QColumnView::updatePreviewWidget, this,
            [this](const QModelIndex& index) { updatePreview(index); });
    initDragAndDrop();

    const std::weak_ptr<OrvaneBrowserController*> self = m_self;
    auto onGui = [self](auto fn) {
        return [self, fn](const Notification& notification) {
            if (auto alive = self.lock()) fn(**alive, notification);
        };
    };
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* accountSender = static_cast<const OrvaneNode*>(m_accountNode.get());
    m_observerTokens.push_back(
        center.observe(OrvaneNode::kChildrenUpdatedNotificationName, accountSender,
                       NotificationCenter::Delivery::GuiThread,
                       onGui([](OrvaneBrowserController& c, const Notification& n) {
                           c.orvaneAccountNodeChildrenUpdated(n.sender);
                       })));
    m_observerTokens.push_back(
        center.observe(OrvaneNode::kChildrenUpdatedNotificationName, nullptr,
                       NotificationCenter::Delivery::GuiThread,
                       onGui([](OrvaneBrowserController& c, const Notification& n) {
                           c.orvaneNodeChildrenUpdated(n.sender);
                       })));
    m_observerTokens.push_back(
        center.observe(OrvaneNode::kBrowserRefreshNeededNotificationName, nullptr,
                       NotificationCenter::Delivery::GuiThread,
                       onGui([](OrvaneBrowserController& c, const Notification&) {
                           c.orvaneBrowserRefreshNeeded();
                       })));
}

static bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a == b;
}

void OrvaneBrowserController::setOrvane(const QelOrvanePtr& orvane)
{
    if (!orvane) return;
    ensureInitialized();
    const bool differs = !m_orvane || !sameText(m_orvane->authUser(), orvane->authUser()) ||
                         !sameText(m_orvane->authToken(), orvane->authToken()) ||
                         !sameText(m_orvane->storageURLPrefix(), orvane->storageURLPrefix()) ||
                         !sameText(m_orvane->publicURLPrefix(), orvane->publicURLPrefix());
    if (differs) {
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
    m_queues->cancelAll(false);
    // What earlier runs staged and no file manager can still be copying.
    removeStaleStagingFolders();
    for (auto& queue : m_queues->network)
        queue->go();
    for (auto* queues : {&m_queues->preparation, &m_queues->callback})
        for (auto& queue : *queues)
            queue->setSuspended(false);

    ++m_startGeneration;
    m_containerAlertsShown.clear();
    const std::shared_ptr<OrvaneAccount> account = m_orvaneAccountManager.lock();
    for (OrvaneNode* root : std::initializer_list<OrvaneNode*>{
             m_accountNode.get(), m_mySharedNode.get(), m_othersSharedNode.get()}) {
        root->setOrvane(m_orvane);
        root->setOrvaneAccountManager(account);
        root->forceRefresh();
    }
    m_activityFacility->setDelegate(this);
    m_refreshTimer->start();
    {
        std::lock_guard lock(m_activeMutex);
        m_browserActive = true;
    }
}

void OrvaneBrowserController::resetBrowser()
{
    {
        std::lock_guard lock(m_activeMutex);
        if (!m_browserActive) return;
    }
    m_refreshTimer->stop();
    m_queues->cancelAll(true);
    ++m_startGeneration;

    for (OrvaneNode* root : std::initializer_list<OrvaneNode*>{
             m_accountNode.get(), m_mySharedNode.get(), m_othersSharedNode.get()})
        root->orvaneNodeWillBeRemoved();
    m_rootNode.reset();
    m_browserModel->setRootNode(nullptr);

    m_containersNodeChildren.clear();
    reloadSidebar();
    // With the list empty the row after the first heading is "SHARED": the browser shows
    // that heading's (empty) children until the next container listing arrives.
    m_ui->outlineView->selectionModel()->clearSelection();
    setRootNode(m_sharedNode);

    // Items of this account must never be pasted or dropped into the next one.
    m_clipboardNodes.clear();
    m_clipboardParentNode.reset();
    m_clipboardCopy = false;
    m_draggedNodes.clear();
    m_draggedParentNode.reset();
    m_dragToken.clear();
    m_editingItem = false;

    if (m_activityFacility->delegate() == this) m_activityFacility->setDelegate(nullptr);
    m_ui->activityProgressIndicator->setValue(kProgressSteps);
    {
        std::lock_guard lock(m_activeMutex);
        m_browserActive = false;
    }
}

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

const std::shared_ptr<HttpRequestQueue>& OrvaneBrowserController::networkQueue(QueueKind kind) const
{
    return m_queues->network[static_cast<int>(kind)];
}

const std::shared_ptr<OperationQueue>&
OrvaneBrowserController::preparationQueue(QueueKind kind) const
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
    validateEditMenu();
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

void OrvaneBrowserController::runOnGuiThread(std::function<void(OrvaneBrowserController&)> fn)
{
    const std::weak_ptr<OrvaneBrowserController*> self = m_self;
    Dispatch::mainAsync([self, fn = std::move(fn)] {
        if (auto alive = self.lock()) fn(**alive);
    });
}

void OrvaneBrowserController::refresh(QObject* sender)
{
    if (!Dispatch::isMainThread()) {
        // The sender only says whether to list the containers too; it is not kept.
        const bool withSender = sender != nullptr;
        runOnGuiThread(
            [withSender](OrvaneBrowserController& c) { c.refresh(withSender ? &c : nullptr); });
        return;
    }
    if (m_editingItem) return;
    const bool forced = (currentModifiers() & Qt::ShiftModifier) != 0;
    refreshColumns(forced, sender);
}

void OrvaneBrowserController::forceRefresh(QObject* sender)
{
    if (!Dispatch::isMainThread()) {
        const bool withSender = sender != nullptr;
        runOnGuiThread([withSender](OrvaneBrowserController& c) {
            c.forceRefresh(withSender ? &c : nullptr);
        });
        return;
    }
    if (m_editingItem) return;
    refreshColumns(true, sender);
}

void OrvaneBrowserController::refreshColumns(bool forced, QObject* sender)
{
    if (!m_browserInitialized) return;
    if (sender && m_accountNode) {
        if (forced)
            m_accountNode->forceRefresh();
        else
            m_accountNode->refresh();
    }
    const QList<QModelIndex> parents = m_ui->browser->columnParents();
    std::vector<OrvaneNodePtr> nodes;
    for (auto it = parents.crbegin(); it != parents.crend(); ++it)
        if (OrvaneNodePtr node = m_browserModel->sharedNodeForIndex(*it)) nodes.push_back(node);
    if (nodes.empty() && m_rootNode) nodes.push_back(m_rootNode);
    for (const OrvaneNodePtr& node : nodes) {
        if (forced) node->setForcedRefresh(true);
        node->invalidateChildren();
    }
    // No column counts as valid: each shown one is asked again, which lists a stale node.
    for (const OrvaneNodePtr& node : nodes)
        m_browserModel->reask(node.get());
    ++m_refreshCount;
    if (forced) ++m_forcedRefreshCount;
}

void OrvaneBrowserController::activityUpdate(const QVariantMap& summary)
{
    using Keys = OrvaneActivityFacilityDelegate;
    const quint64 running = summary.value(Keys::kRunningActivitiesCountKey).toULongLong();
    const quint64 total = summary.value(Keys::kTotalUploadBytesKey).toULongLong() +
                          summary.value(Keys::kTotalDownloadBytesKey).toULongLong();
    const quint64 current = summary.value(Keys::kCurrentUploadBytesKey).toULongLong() +
                            summary.value(Keys::kCurrentDownloadBytesKey).toULongLong();
    double fraction = 1.0;
    if (running != 0 && total != 0)
        fraction = static_cast<double>(current) / static_cast<double>(total);
    m_ui->activityProgressIndicator->setValue(
        static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kProgressSteps));

    const QVariant message = summary.value(Keys::kMessageKey);
    if (message.isValid() && !message.isNull()) {
        ServerText::setLabelText(*m_ui->activityTextField, message.toString());
        return;
    }
    const QelOrvaneAccountPtr record = m_accountNode ? m_accountNode->orvaneAccount() : nullptr;
    ServerText::setLabelText(*m_ui->activityTextField,
                             UsingSizeTransformer::usingSize(record.get()));
}

double OrvaneBrowserController::progressValue() const
{
    return double(m_ui->activityProgressIndicator->value()) / kProgressSteps;
}

QString OrvaneBrowserController::activityText() const
{
    return m_ui->activityTextField->text();
}

void OrvaneBrowserController::orvaneAccountNodeChildrenUpdated(const void* notifiedNode)
{
    if (!Dispatch::isMainThread()) {
        runOnGuiThread([notifiedNode](OrvaneBrowserController& c) {
            c.orvaneAccountNodeChildrenUpdated(notifiedNode);
        });
        return;
    }
    if (!m_browserInitialized || !m_accountNode) return;
    const std::optional<OrvaneNodeList> listed = m_accountNode->children();
    const OrvaneNodeList children = listed.value_or(OrvaneNodeList());

    const OrvaneSidebarList::Seen seen =
        OrvaneSidebarList::update(m_containersNodeChildren, children);
    // Only a completed listing tells what is missing; the notification of a reset has no list.
    if (listed) createMissingContainers(seen.orvane, seen.trash);

    reloadSidebar();
    const bool rootIsHeading =
        !m_rootNode || m_rootNode == m_containersNode || m_rootNode == m_sharedNode;
    if (rootIsHeading && !m_containersNodeChildren.empty()) {
        const OrvaneNodePtr first = m_containersNodeChildren.front();
        setRootNode(first);
        const QModelIndex row = m_sidebarModel->indexForNode(first.get());
        QSignalBlocker blocker(m_ui->outlineView->selectionModel());
        m_ui->outlineView->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        m_ui->outlineView->viewport()->update();
    }
    if (notifiedNode) refresh(nullptr);
}

void OrvaneBrowserController::createMissingContainers(bool orvaneSeen, bool trashSeen)
{
    std::vector<QString> missing;
    if (!orvaneSeen) missing.push_back(kOrvaneContainerName);
    if (!trashSeen) missing.push_back(kTrashContainerName);
    if (missing.empty() || m_creatingContainers || !m_orvane) return;
    m_creatingContainers = true;

    // A PUT to a hung server may take minutes: it runs on a worker, one at a time, "orvane"
    // first, with the settings of this start.
    const QelOrvanePtr orvane = m_orvane;
    const quint64 generation = m_startGeneration;
    const std::weak_ptr<OrvaneBrowserController*> self = m_self;
    Dispatch::globalAsync([self, orvane, generation, missing] {
        std::vector<std::pair<QString, HttpRequestPtr>> results;
        for (const QString& name : missing) {
            HttpRequestPtr request =
                QelOrvaneContainerRequest::createOrUpdateContainerRequestWithOrvane(*orvane, name);
            if (request) OrvaneUtilities::startAndWaitForRequest(request);
            results.emplace_back(name, request);
        }
        Dispatch::mainAsync([self, generation, results] {
            auto alive = self.lock();
            if (!alive) return;
            (*alive)->containerCreationsFinished(generation, results);
        });
    });
}

void OrvaneBrowserController::containerCreationsFinished(
    quint64 generation, const std::vector<std::pair<QString, HttpRequestPtr>>& results)
{
    m_creatingContainers = false;
    // The browser was stopped or restarted meanwhile: the answer is for an old start.
    if (generation != m_startGeneration) return;
    bool created = false;
    for (const auto& [name, request] : results) {
        if (!request) continue;
        const int status = request->responseStatusCode();
        if (!request->error() && status >= 200 && status < 300) {
            created = true;
            continue;
        }
        if (!m_containerAlertsShown.insert(name).second) continue;
        if (request->error())
            OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
        else
            OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
    }
    // Past the response cache: a revalidated listing could still lack the new container and
    // so ask to create it again.
    if (created && m_accountNode) m_accountNode->forceRefresh();
}

void OrvaneBrowserController::orvaneNodeChildrenUpdated(const void* notifiedNode)
{
    if (!Dispatch::isMainThread()) {
        runOnGuiThread([notifiedNode](OrvaneBrowserController& c) {
            c.orvaneNodeChildrenUpdated(notifiedNode);
        });
        return;
    }
    if (!m_browserInitialized || !notifiedNode) return;
    if (notifiedNode == static_cast<const void*>(static_cast<OrvaneNode*>(m_accountNode.get())))
        return;
    // Only a node the browser shows is looked at: the sender is an identity, and only the
    // nodes the model holds are known to be alive.
    const auto* node = static_cast<const OrvaneNode*>(notifiedNode);
    if (!m_browserModel->isPublished(node)) return;
    OrvaneNode* shown = m_browserModel->nodeForIndex(m_browserModel->indexForNode(node));
    if (node == m_browserModel->rootNode().get()) shown = m_browserModel->rootNode().get();
    if (!shown || shown != node) return;
    if (shown->orvane() != m_orvane) return;
    m_browserModel->reask(shown);
}

void OrvaneBrowserController::orvaneBrowserRefreshNeeded()
{
    refresh(nullptr);
}

bool OrvaneBrowserController::shouldEditItem(const OrvaneNode& node)
{
    if (node.shared() || node.sharingAccount().has_value()) return false;
    return node.kind() == OrvaneNode::Kind::Object || node.kind() == OrvaneNode::Kind::Subdir;
}

void OrvaneBrowserController::reloadSidebar()
{
    m_sidebarModel->setContainers(m_containersNodeChildren);
    m_ui->outlineView->expandAll();
}

void OrvaneBrowserController::setRootNode(const OrvaneNodePtr& node)
{
    m_rootNode = node;
    m_browserModel->setRootNode(node);
    // The first column lists at once; later relistings arrive as row changes.
    if (m_browserModel->canFetchMore({})) m_browserModel->fetchMore({});
}

void OrvaneBrowserController::sidebarSelectionChanged()
{
    const QModelIndexList selected = m_ui->outlineView->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    OrvaneNode* node = m_sidebarModel->nodeForIndex(selected.front());
    if (!node) return;
    setRootNode(node->shared_from_this());
    refresh(nullptr);
}

void OrvaneBrowserController::updatePreview(const QModelIndex& index)
{
    OrvaneNode* node = m_browserModel->nodeForIndex(index);
    if (!node || !index.isValid()) return;
    OrvaneBrowserPreviewController::Preview preview;
    preview.name = node->displayName();
    preview.icon = node->icon();
    if (const QelOrvaneObjectPtr object = node->orvaneObject()) {
        preview.bytes = object->bytes();
        if (const auto modified = object->lastModified())
            preview.lastModified = modified->toDateTime();
        preview.contentType = object->contentType();
    }
    sharedPreviewController()->showPreview(preview);
}
