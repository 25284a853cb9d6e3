#include "tree/nodes/OrvaneNode.h"

#include <QHashFunctions>
#include <QScopeGuard>
#include <QSet>

#include "platform/NotificationCenter.h"
#include "platform/UserPrompt.h"
#include "platform/http/UserInfo.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/info/OrvaneNodeInfoController.h"

namespace {
const QString kPriorityKey = QStringLiteral("priority");
const QString kRetriesKey = QStringLiteral("retries");
const QString kDidFinishSelectorKey = QStringLiteral("didFinishSelector");
const QString kDidFailSelectorKey = QStringLiteral("didFailSelector");
// The marker of a listing page, so that its reply can tell whether the service moved on.
const QString kMarkerKey = QStringLiteral("marker");
} // namespace

OrvaneNode::OrvaneNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager)
    : m_orvaneAccountManager(std::move(orvaneAccountManager))
{
}

OrvaneNode::~OrvaneNode()
{
    Dispatch::requireMainThread("OrvaneNode::~OrvaneNode");
    if (m_listingRequest) m_listingRequest->clearDelegatesAndCancel();
    if (OrvaneNodeInfoController* controller = m_orvaneNodeInfoController) {
        controller->setNode({});
        controller->close();
        controller->deleteLater();
    }
}

std::optional<QString> OrvaneNode::url()
{
    return m_url;
}

bool OrvaneNode::isEqual(OrvaneNode& other)
{
    if (kind() != other.kind()) return false;
    const std::optional<QString> mine = url();
    if (!mine) return false;
    const std::optional<QString> theirs = other.url();
    return theirs && *mine == *theirs;
}

size_t OrvaneNode::hash()
{
    const std::optional<QString> identity = url();
    return identity ? qHash(*identity) : 0;
}

std::optional<OrvaneNodeList> OrvaneNode::children()
{
    Dispatch::requireMainThread("OrvaneNode::children");
    if (!isListingNode()) return std::nullopt;
    if (performPendingReset()) {
        dropListing();
        m_freshness = kRefreshNeeded;
        m_forcedRefresh = true;
        postChildrenUpdatedNotificationName();
    }
    if (m_freshness == kRefreshNeeded) {
        m_freshness = kListingInFlight;
        startListingPage(std::nullopt, {});
    } else if (m_freshness == kNewChildrenReady) {
        if (m_newChildren) m_children = std::exchange(m_newChildren, std::nullopt);
        m_freshness = kFresh;
    }
    return m_children;
}

void OrvaneNode::setForcedRefresh(bool forcedRefresh)
{
    Dispatch::requireMainThread("OrvaneNode::setForcedRefresh");
    m_forcedRefresh = forcedRefresh;
}

void OrvaneNode::invalidateChildren()
{
    Dispatch::requireMainThread("OrvaneNode::invalidateChildren");
    if (m_freshness == kFresh) m_freshness = kRefreshNeeded;
}

void OrvaneNode::invalidateChildrenRecursive()
{
    Dispatch::requireMainThread("OrvaneNode::invalidateChildrenRecursive");
    if (m_freshness != kFresh) return;
    if (m_children) {
        const OrvaneNodeList children = *m_children;
        for (const OrvaneNodePtr& child : children)
            child->invalidateChildrenRecursive();
    }
    m_freshness = kRefreshNeeded;
}

void OrvaneNode::refresh()
{
    invalidateChildren();
    children();
}

void OrvaneNode::forceRefresh()
{
    m_forcedRefresh = true;
    refresh();
}

QString OrvaneNode::displayName()
{
    return m_displayName;
}

void OrvaneNode::setDisplayName(const QString& displayName)
{
    m_displayName = displayName;
}

QIcon OrvaneNode::icon()
{
    return m_icon;
}

void OrvaneNode::setIcon(const QIcon& icon)
{
    m_icon = icon;
}

void OrvaneNode::setOrvane(const QelOrvanePtr&) {}

void OrvaneNode::setOrvaneAccountManager(const std::weak_ptr<OrvaneAccount>& manager)
{
    m_orvaneAccountManager = manager;
}

void OrvaneNode::setParent(const std::weak_ptr<OrvaneNode>& parent)
{
    m_parent = parent;
}

void OrvaneNode::setShared(bool shared)
{
    if (shared == m_shared) return;
    m_shared = shared;
    m_url.reset();
}

void OrvaneNode::setSharingAccount(const std::optional<QString>& sharingAccount)
{
    if (sharingAccount == m_sharingAccount) return;
    m_sharingAccount = sharingAccount;
    m_url.reset();
}

void OrvaneNode::setChildrenUpdatedNotificationName(const std::optional<QString>& name)
{
    m_childrenUpdatedNotificationName = name;
}

void OrvaneNode::setInheritChildrenUpdatedNotificationName(bool inherit)
{
    m_inheritChildrenUpdatedNotificationName = inherit;
}

void OrvaneNode::postChildrenUpdatedNotificationName()
{
    std::optional<QString> name = m_childrenUpdatedNotificationName;
    if (m_inheritChildrenUpdatedNotificationName) {
        OrvaneNodePtr root;
        for (OrvaneNodePtr up = parent(); up; up = up->parent())
            root = up;
        name = root ? root->m_childrenUpdatedNotificationName : m_childrenUpdatedNotificationName;
    }
    if (name) NotificationCenter::defaultCenter().post(*name, static_cast<const OrvaneNode*>(this));
}

void OrvaneNode::showOrvaneNodeInfo(QWidget*) {}

OrvaneNodeInfoController* OrvaneNode::orvaneNodeInfoController() const
{
    return m_orvaneNodeInfoController;
}

void OrvaneNode::setOrvaneNodeInfoController(OrvaneNodeInfoController* controller)
{
    Dispatch::requireMainThread("OrvaneNode::setOrvaneNodeInfoController");
    OrvaneNodeInfoController* old = m_orvaneNodeInfoController;
    if (old == controller) return;
    m_orvaneNodeInfoController = controller;
    if (old) {
        old->setNode({});
        old->close();
        old->deleteLater();
    }
    if (controller) controller->setNode(weak_from_this());
}

void OrvaneNode::orvaneNodeInfoWillClose(OrvaneNodeInfoController*)
{
    OrvaneNodeInfoController* controller = m_orvaneNodeInfoController;
    if (!controller) return;
    m_orvaneNodeInfoController = nullptr;
    controller->setNode({});
    controller->deleteLater();
}

void OrvaneNode::orvaneNodeWillBeRemoved()
{
    Dispatch::requireMainThread("OrvaneNode::orvaneNodeWillBeRemoved");
    if (OrvaneNodeInfoController* controller = m_orvaneNodeInfoController) {
        m_orvaneNodeInfoController = nullptr;
        controller->setNode({});
        controller->close();
        controller->deleteLater();
    }
    if (!m_children) return;
    const OrvaneNodeList children = *m_children;
    for (const OrvaneNodePtr& child : children)
        child->orvaneNodeWillBeRemoved();
}

const OrvaneNode::HandlerTable& OrvaneNode::requestHandlers() const
{
    static const HandlerTable none;
    return none;
}

void OrvaneNode::performRequestFinishedDelegateInBackground(const HttpRequestPtr& request)
{
    Dispatch::requireMainThread("OrvaneNode::performRequestFinishedDelegateInBackground");
    const UserInfoPtr info = request->userInfo();
    const std::optional<QString> name = info ? info->string(kDidFinishSelectorKey) : std::nullopt;
    if (!name) return;
    const HandlerTable& handlers = requestHandlers();
    const auto handler = handlers.constFind(*name);
    if (handler != handlers.constEnd()) (*handler)(*this, request);
}

void OrvaneNode::performRequestFailedDelegateInBackground(const HttpRequestPtr& request)
{
    Dispatch::requireMainThread("OrvaneNode::performRequestFailedDelegateInBackground");
    const UserInfoPtr info = request->userInfo();
    const std::optional<QString> name = info ? info->string(kDidFailSelectorKey) : std::nullopt;
    if (!name) return;
    const HandlerTable& handlers = requestHandlers();
    const auto handler = handlers.constFind(*name);
    if (handler != handlers.constEnd()) (*handler)(*this, request);
}

void OrvaneNode::startRequest(const HttpRequestPtr& request, int priority,
                              const QString& finishSelector, const QString& failSelector,
                              const UserInfoPtr& userInfo)
{
    Dispatch::requireMainThread("OrvaneNode::startRequest");
    const UserInfoPtr info = userInfo ? userInfo : UserInfo::create();
    info->set(kPriorityKey, priority);
    info->set(kRetriesKey, kRequestRetries);
    info->set(kDidFinishSelectorKey, finishSelector);
    info->set(kDidFailSelectorKey, failSelector);
    request->setUserInfo(info);
    attachHandlers(request);
    OrvaneUtilities::prepareRequest(request, priority);
    request->startAsynchronous();
}

void OrvaneNode::attachHandlers(const HttpRequestPtr& request)
{
    // The request holds its delegate weakly, so that a node can go while its request runs.
    const std::weak_ptr<OrvaneNode> weak = weak_from_this();
    request->setFinishedHandler([weak](const HttpRequestPtr& finished) {
        if (const OrvaneNodePtr node = weak.lock())
            node->performRequestFinishedDelegateInBackground(finished);
    });
    request->setFailedHandler([weak](const HttpRequestPtr& failed) {
        if (const OrvaneNodePtr node = weak.lock())
            node->performRequestFailedDelegateInBackground(failed);
    });
}

HttpRequestPtr OrvaneNode::startRetryCopy(const HttpRequestPtr& request)
{
    const UserInfoPtr info = request->userInfo();
    if (!info) return nullptr;
    const qint64 retries = info->integer(kRetriesKey).value_or(0);
    if (retries <= 0) return nullptr;
    HttpRequestPtr copy = OrvaneUtilities::copyRequest(request);
    info->set(kRetriesKey, static_cast<int>(retries - 1));
    // A request whose handler ran has let go of its handlers, and so has its copy.
    attachHandlers(copy);
    OrvaneUtilities::prepareRequest(copy,
                                    static_cast<int>(info->integer(kPriorityKey).value_or(0)));
    copy->startAsynchronous();
    return copy;
}

bool OrvaneNode::isOtherUsersAccount() const
{
    return m_sharingAccount && !m_sharingAccount->isEmpty();
}

void OrvaneNode::applyCacheRule(QelOrvaneRequest& request, bool useCache) const
{
    if (isOtherUsersAccount()) {
        if (const QelOrvanePtr settings = orvane())
            request.setRequestUserFromDefaultTo(*m_sharingAccount, *settings);
        request.setCachePolicy(HttpCachePolicy::NoCache);
        return;
    }
    request.setCachePolicy(useCache ? HttpCachePolicy::UseCacheRevalidating
                                    : HttpCachePolicy::DoNotReadCache);
}

std::optional<QString> OrvaneNode::accountStorageURL() const
{
    const QelOrvanePtr settings = orvane();
    if (!settings) return std::nullopt;
    if (isOtherUsersAccount()) return settings->storageURLWithAuthUser(*m_sharingAccount);
    return settings->storageURL();
}

QelOrvaneRequestPtr OrvaneNode::listingPageRequest(const std::optional<QString>&)
{
    return nullptr;
}

OrvaneNode::PageParser OrvaneNode::listingPageParser() const
{
    return [](QelOrvaneRequest&) { return ListingPage{}; };
}

OrvaneNodeList OrvaneNode::mergeListing(const QList<std::any>&, const std::any&)
{
    return {};
}

void OrvaneNode::cancelListingRequest()
{
    if (m_listingRequest) m_listingRequest->clearDelegatesAndCancel();
    m_listingRequest.reset();
}

void OrvaneNode::dropListing()
{
    cancelListingRequest();
    m_children.reset();
    m_newChildren.reset();
}

void OrvaneNode::startListingPage(const std::optional<QString>& marker, const QList<std::any>& rows)
{
    const ListingSpec spec = listingSpec();
    const QelOrvaneRequestPtr request = listingPageRequest(marker);
    if (!request) {
        // Nothing to list with (no settings yet): stay stale for the next request.
        m_listingRequest.reset();
        m_freshness = kRefreshNeeded;
        return;
    }
    if (spec.accountRules) applyCacheRule(*request, !m_forcedRefresh);
    const UserInfoPtr info = UserInfo::create();
    if (marker) {
        info->set(kMarkerKey, *marker);
        info->set(spec.accumulatorKey, rows);
    }
    m_listingRequest = request;
    startRequest(request, kListingPriority, spec.finishSelector, spec.failSelector, info);
}

void OrvaneNode::listingRequestFinished(const HttpRequestPtr& request)
{
    if (!request || request != m_listingRequest) return;
    const ListingSpec spec = listingSpec();
    const int status = request->responseStatusCode();
    if (status == 304 && spec.notModifiedIsSuccess) {
        listingTail();
        return;
    }
    const auto page = std::dynamic_pointer_cast<QelOrvaneRequest>(request);
    if (status != 200 || !page) {
        listingRequestFailed(request);
        return;
    }
    const PageParser parse = listingPageParser();
    const ListingPreparer prepare = listingPreparer();
    const RowKey rowKey = listingRowKey();
    const UserInfoPtr info = request->userInfo();
    // A single page from the cache to a node that has children changes nothing.
    const bool mayKeepChildren =
        request->didUseCachedResponse() && !info->contains(kMarkerKey) && m_children.has_value();
    inBackground<OrvaneNode>(this, [=]() -> std::function<void(OrvaneNode&)> {
        ListingPage parsed = parse(*page);
        if (!parsed.complete) {
            // A page cut short would drop every row after the cut: try again instead.
            return [request](OrvaneNode& node) {
                if (request == node.m_listingRequest) node.listingRequestFailed(request);
            };
        }
        QList<std::any> rows =
            info->get<QList<std::any>>(spec.accumulatorKey).value_or(QList<std::any>{});
        // The request may end on the GUI thread: it should not take the rows along.
        info->remove(spec.accumulatorKey);
        const std::optional<QString> marker = info->string(kMarkerKey);
        // The service sorts by the names' UTF-8 bytes and starts after the marker: a page
        // that does not reach beyond it repeats what was listed, and asking on would page
        // in a circle.
        const bool repeated =
            marker && parsed.lastName && parsed.lastName->toUtf8() <= marker->toUtf8();
        if (!repeated) rows += parsed.rows;
        const bool more = !repeated && parsed.rows.size() >= kListingPageSize && parsed.lastName;
        // Rows kept from the cache were checked when they were first listed.
        qsizetype unsound = 0;
        if (!more && !mayKeepChildren && rowKey) unsound = dropUnsoundRows(rows, rowKey);
        std::any prepared;
        if (!more && !mayKeepChildren && prepare) prepared = prepare(rows);
        return [request, parsed = std::move(parsed), rows = std::move(rows), more, mayKeepChildren,
                prepared = std::move(prepared), unsound](OrvaneNode& node) mutable {
            if (request != node.m_listingRequest) return;
            // Tens of thousands of rows are freed on a worker, not in the user's way.
            const auto releaseRows = qScopeGuard([&] {
                Dispatch::globalAsync([parsed = std::move(parsed), rows = std::move(rows),
                                       prepared = std::move(prepared)] {});
            });
            node.listingPageArrived(parsed);
            if (more) {
                node.startListingPage(parsed.lastName, rows);
                return;
            }
            if (!(mayKeepChildren && node.m_children))
                node.m_newChildren = node.mergeListing(rows, prepared);
            const QString label = node.listingSpec().failureLabel;
            node.listingTail();
            if (unsound > 0)
                UserPrompt::alert(
                    QStringLiteral("Invalid Listing"),
                    QStringLiteral("%1 %2: %3 rows without a name or pseudo-directories "
                                   "without their \"/\" were left out.")
                        .arg(label, request->url(), QString::number(unsound)));
        };
    });
}

qsizetype OrvaneNode::dropUnsoundRows(QList<std::any>& rows, const RowKey& key)
{
    qsizetype unsound = 0;
    QSet<QString> seen;
    rows.removeIf([&](const std::any& row) {
        const std::optional<QString> identity = key(row);
        if (!identity) {
            ++unsound;
            return true;
        }
        if (seen.contains(*identity)) return true;
        seen.insert(*identity);
        return false;
    });
    return unsound;
}

void OrvaneNode::listingRequestFailed(const HttpRequestPtr& request)
{
    if (!request || request != m_listingRequest) return;
    const ListingSpec spec = listingSpec();
    const std::optional<HttpError> error = request->error();
    const QString message = error ? QStringLiteral("%1 %2 failed: %3")
                                        .arg(spec.failureLabel, request->url(), error->description)
                                  : QStringLiteral("%1 %2 failed: (%3) %4")
                                        .arg(spec.failureLabel, request->url(),
                                             QString::number(request->responseStatusCode()),
                                             request->responseStatusMessage());
    OrvaneActivityFacility::defaultOrvaneActivityFacility()->startAndEndActivityWithType(
        OrvaneActivityOther, message);
    if (HttpRequestPtr copy = startRetryCopy(request)) {
        m_listingRequest = std::move(copy);
        return;
    }
    m_newChildren.reset();
    m_listingRequest.reset();
    m_forcedRefresh = false;
    m_freshness = kRefreshNeeded;
}

void OrvaneNode::listingTail()
{
    m_listingRequest.reset();
    m_forcedRefresh = false;
    m_freshness = kNewChildrenReady;
    postChildrenUpdatedNotificationName();
}

void OrvaneNode::adoptAsChild(const OrvaneNodePtr& child,
                              const std::optional<QString>& sharingAccount)
{
    Dispatch::requireMainThread("OrvaneNode::adoptAsChild");
    child->setParent(weak_from_this());
    child->setShared(m_shared);
    child->setSharingAccount(sharingAccount);
    child->setInheritChildrenUpdatedNotificationName(m_inheritChildrenUpdatedNotificationName);
}

void OrvaneNode::removeUnkept(const QList<bool>& kept)
{
    if (!m_children) return;
    for (qsizetype i = 0; i < m_children->size() && i < kept.size(); ++i) {
        if (!kept.at(i)) m_children->at(i)->orvaneNodeWillBeRemoved();
    }
}
