#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include "platform/Dispatch.h"
#include "platform/http/HttpRequest.h"
#include "client/QelOrvane.h"
#include "client/QelOrvaneAccount.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneObject.h"
#include "client/QelOrvaneRequest.h"

class OrvaneAccount;
class OrvaneNode;
class OrvaneNodeInfoController;
class QWidget;

using OrvaneNodePtr = std::shared_ptr<OrvaneNode>;
using OrvaneNodeList = QList<OrvaneNodePtr>;

// One node of an account's remote tree. Children are listed lazily: children() never waits,
// it returns what the node has and starts a listing when the list is stale; the merged answer
// is announced with the children-updated notification (sender: the node that changed, as an
// OrvaneNode pointer) and adopted by the next children() call.
//
// Threading: nodes have no lock. Every field is read and written on the GUI thread only, and
// the main entry points stop the process when called elsewhere (in every build type). A
// reply is parsed on a worker (Dispatch::globalAsync) together with any user-catalog refresh
// it needs, holding the node weakly, and the result is committed on the GUI thread; a reply
// whose request is no longer in the node's field, at arrival or at commit, is dropped. Nodes
// therefore die on the GUI thread.
class OrvaneNode : public std::enable_shared_from_this<OrvaneNode>
{
    friend class OrvaneObjectInfo;

public:
    // The exact class of a node; the browser tells items apart by it.
    enum class Kind
    {
        Node,
        Empty,
        Account,
        SharingAccounts,
        Container,
        Subdir,
        Object,
    };

    // The state of the children list.
    enum Freshness : qint64
    {
        kFresh = 0,
        kRefreshNeeded = 1,
        kListingInFlight = 2,
        kNewChildrenReady = 3,
    };

    static inline const QString kChildrenUpdatedNotificationName =
        QStringLiteral("OrvaneNodeChildrenUpdated");
    // Posted by object and pseudo-directory nodes in shared mode whose record lost its
    // sharing: the item is listed as shared but is no longer.
    static inline const QString kBrowserRefreshNeededNotificationName =
        QStringLiteral("OrvaneBrowserRefreshNeeded");

    static constexpr int kListingPriority = 8;
    static constexpr int kInfoPriority = 4;
    static constexpr int kRequestRetries = 10;
    static constexpr int kListingPageSize = 10000;

    explicit OrvaneNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager = {});
    virtual ~OrvaneNode();
    OrvaneNode(const OrvaneNode&) = delete;
    OrvaneNode& operator=(const OrvaneNode&) = delete;

    virtual Kind kind() const { return Kind::Node; }

    // --- Identity ---
    // Built by the subclass on first use and cached until what it is made of changes; none
    // for a placeholder.
    virtual std::optional<QString> url();
    // Same exact class and equal url; a node without url equals nothing.
    bool isEqual(OrvaneNode& other);
    size_t hash();

    // --- Children ---
    // Listing nodes: the listing cycle (starts a listing when stale, adopts a ready list);
    // other nodes: none.
    virtual std::optional<OrvaneNodeList> children();
    // The adopted list as it stands; starts and adopts nothing.
    const std::optional<OrvaneNodeList>& childrenSnapshot() const { return m_children; }
    const std::optional<OrvaneNodeList>& newChildren() const { return m_newChildren; }
    qint64 freshness() const { return m_freshness; }
    bool forcedRefresh() const { return m_forcedRefresh; }
    // Set before invalidating to make the next listings bypass the response cache.
    void setForcedRefresh(bool forcedRefresh);
    // Fresh (0) becomes refresh needed (1); other states are left alone.
    void invalidateChildren();
    // Only from fresh: the subtree first, in list order, then this node.
    void invalidateChildrenRecursive();
    void refresh();
    void forceRefresh();

    // --- Shown values ---
    virtual QString displayName();
    virtual void setDisplayName(const QString& displayName);
    virtual QIcon icon();
    virtual void setIcon(const QIcon& icon);
    bool isLeafItem() const { return m_isLeafItem; }

    // --- Records (none in the base) ---
    virtual QelOrvanePtr orvane() const { return nullptr; }
    virtual void setOrvane(const QelOrvanePtr& orvane);
    virtual QelOrvaneAccountPtr orvaneAccount() const { return nullptr; }
    virtual QelOrvaneContainerPtr orvaneContainer() const { return nullptr; }
    virtual QelOrvaneObjectPtr orvaneObject() const { return nullptr; }

    // --- Place in the tree ---
    std::shared_ptr<OrvaneAccount> orvaneAccountManager() const
    {
        return m_orvaneAccountManager.lock();
    }
    void setOrvaneAccountManager(const std::weak_ptr<OrvaneAccount>& manager);
    OrvaneNodePtr parent() const { return m_parent.lock(); }
    void setParent(const std::weak_ptr<OrvaneNode>& parent);
    bool shared() const { return m_shared; }
    // A changed value clears the cached url.
    void setShared(bool shared);
    const std::optional<QString>& sharingAccount() const { return m_sharingAccount; }
    void setSharingAccount(const std::optional<QString>& sharingAccount);

    // --- Children-updated notification ---
    const std::optional<QString>& childrenUpdatedNotificationName() const
    {
        return m_childrenUpdatedNotificationName;
    }
    void setChildrenUpdatedNotificationName(const std::optional<QString>& name);
    bool inheritChildrenUpdatedNotificationName() const
    {
        return m_inheritChildrenUpdatedNotificationName;
    }
    void setInheritChildrenUpdatedNotificationName(bool inherit);
    // Posts the node's own name, or with inheritance the root's; nothing without a name.
    void postChildrenUpdatedNotificationName();

    // --- Information window ---
    // Shows the node's information window; the base has none.
    virtual void showOrvaneNodeInfo(QWidget* sender = nullptr);
    OrvaneNodeInfoController* orvaneNodeInfoController() const;
    // The node owns the controller; a replaced one is closed and deleted later.
    void setOrvaneNodeInfoController(OrvaneNodeInfoController* controller);
    // The window is closing: the node lets go of its controller.
    void orvaneNodeInfoWillClose(OrvaneNodeInfoController* controller);
    // The node leaves the tree: its window closes, then its children are told, depth first.
    void orvaneNodeWillBeRemoved();

    // --- First-level request handlers ---
    // Run the handler named in the request's "didFinishSelector" / "didFailSelector"; an
    // unknown name is dropped.
    void performRequestFinishedDelegateInBackground(const HttpRequestPtr& request);
    void performRequestFailedDelegateInBackground(const HttpRequestPtr& request);

protected:
    using RequestHandler = std::function<void(OrvaneNode&, const HttpRequestPtr&)>;
    using HandlerTable = QHash<QString, RequestHandler>;
    // The class's handlers by name; subclasses extend their parent's table.
    virtual const HandlerTable& requestHandlers() const;

    // Gives the request the node as its delegate (held weakly), the user info of a tree
    // request, prepares it with the priority and starts it on the shared queue.
    void startRequest(const HttpRequestPtr& request, int priority, const QString& finishSelector,
                      const QString& failSelector, const UserInfoPtr& userInfo = nullptr);
    // The retry copy of a failed request with "retries" one lower, the node again as its
    // delegate, prepared again with its stored "priority" and started; null when no retry
    // is left.
    HttpRequestPtr startRetryCopy(const HttpRequestPtr& request);
    // Makes the node the request's delegate, held weakly.
    void attachHandlers(const HttpRequestPtr& request);
    // Own items use the shared response cache (listings unless forced); another user's are
    // turned to that user's account and never cached.
    void applyCacheRule(QelOrvaneRequest& request, bool revalidate) const;
    // Whether the node shows another user's account (a non-empty sharingAccount).
    bool isOtherUsersAccount() const;
    // The storage URL of the node's account: the sharing account's when set.
    std::optional<QString> accountStorageURL() const;
    void clearUrl() { m_url.reset(); }
    std::optional<QString>& cachedUrl() { return m_url; }
    void setLeafItem(bool leaf) { m_isLeafItem = leaf; }
    const QString& storedDisplayName() const { return m_displayName; }
    const QIcon& storedIcon() const { return m_icon; }

    // Runs work on a worker and the closure it returns on the GUI thread, unless the node
    // went meanwhile. work must not touch the node.
    template <typename Self>
    static void inBackground(Self* self, std::function<std::function<void(Self&)>()> work)
    {
        std::weak_ptr<OrvaneNode> weak = self->weak_from_this();
        Dispatch::globalAsync([weak, work = std::move(work)] {
            std::function<void(Self&)> commit = work();
            if (!commit) return;
            Dispatch::mainAsync([weak, commit = std::move(commit)] {
                if (auto node = weak.lock()) commit(static_cast<Self&>(*node));
            });
        });
    }

    // --- The listing cycle, for listing subclasses ---
    struct ListingSpec
    {
        QString accumulatorKey; // user-info key of the rows of the earlier pages
        QString finishSelector; // the listing handler names
        QString failSelector;
        QString failureLabel;             // "Container listing": the activity message's start
        bool accountRules = true;         // cache and turning by sharingAccount (else neither)
        bool notModifiedIsSuccess = true; // 304 goes to the tail
    };
    // One page as a worker read it.
    struct ListingPage
    {
        bool complete = false;           // parsed to its end
        QList<std::any> rows;            // this page's rows
        std::optional<QString> lastName; // the name of the page's last row
        std::any extra;                  // what else the page said (the account record)
    };
    using PageParser = std::function<ListingPage(QelOrvaneRequest&)>;
    // Run on a worker over all rows of a finished listing (catalog refreshes); the result
    // goes to mergeListing().
    using ListingPreparer = std::function<std::any(const QList<std::any>& rows)>;

    // Whether the node lists at all.
    virtual bool isListingNode() const { return false; }
    virtual ListingSpec listingSpec() const { return {}; }
    // A new unstarted page request; the base adds cache rule, user info and start.
    virtual QelOrvaneRequestPtr listingPageRequest(const std::optional<QString>& marker);
    // Taken on the GUI thread, run on a worker; must not touch the node.
    virtual PageParser listingPageParser() const;
    virtual ListingPreparer listingPreparer() const { return {}; }
    // What a row of a finished listing stands for: none for a row the service should not
    // have sent (no name, a pseudo-directory without its "/"), else a key that two rows share
    // only when one repeats the other. Run on a worker; must not touch the node.
    using RowKey = std::function<std::optional<QString>(const std::any& row)>;
    // None: every row is taken as it is.
    virtual RowKey listingRowKey() const { return {}; }
    // Drops the rows the key refuses and every repeat of a kept row; how many it refused.
    static qsizetype dropUnsoundRows(QList<std::any>& rows, const RowKey& key);
    // The reset an account or sharing-accounts node owes after new settings (step one of
    // children()); true when it was pending and performed.
    virtual bool performPendingReset() { return false; }
    // GUI thread: a complete 200 page arrived (before accumulating).
    virtual void listingPageArrived(const ListingPage&) {}
    // GUI thread: builds newChildren from all rows and what the preparer made of them.
    virtual OrvaneNodeList mergeListing(const QList<std::any>& rows, const std::any& prepared);

    // A merged list ready for adoption by the next children() call.
    void setNewChildren(std::optional<OrvaneNodeList> newChildren)
    {
        m_newChildren = std::move(newChildren);
    }
    // The listing in flight, or null.
    const HttpRequestPtr& listingRequest() const { return m_listingRequest; }
    // Drops the listing request (cancelled, no handler runs) and both lists.
    void dropListing();
    // Cancels the listing request so that no handler runs, and forgets it.
    void cancelListingRequest();
    // Starts page one (marker none) or a next page with the accumulated rows.
    void startListingPage(const std::optional<QString>& marker, const QList<std::any>& rows);
    void listingRequestFinished(const HttpRequestPtr& request);
    void listingRequestFailed(const HttpRequestPtr& request);
    void listingTail();

    // The merge: rows in order; an old child of the same kind and url (found by hash) is
    // kept and patched, other rows become new nodes that then get this node as parent and
    // its shared, sharing-account and inherit values; dropped children are told.
    struct MergeRow
    {
        Kind kind = Kind::Node;
        QString url;
    };
    template <typename Row, typename Identity, typename Make, typename Patch>
    OrvaneNodeList mergeRows(const QList<Row>& rows, Identity identity, Make make, Patch patch);
    void adoptAsChild(const OrvaneNodePtr& child, const std::optional<QString>& sharingAccount);
    void removeUnkept(const QList<bool>& kept);

private:
    qint64 m_freshness = kRefreshNeeded;                 // GUI thread
    bool m_forcedRefresh = false;                        // GUI thread
    std::optional<QString> m_url;                        // GUI thread; cache
    std::weak_ptr<OrvaneAccount> m_orvaneAccountManager; // GUI thread
    std::weak_ptr<OrvaneNode> m_parent;                  // GUI thread
    bool m_shared = false;                               // GUI thread
    std::optional<QString> m_sharingAccount;             // GUI thread
    std::optional<OrvaneNodeList> m_children;            // GUI thread
    std::optional<OrvaneNodeList> m_newChildren;         // GUI thread
    std::optional<QString> m_childrenUpdatedNotificationName =
        kChildrenUpdatedNotificationName;                          // GUI thread
    bool m_inheritChildrenUpdatedNotificationName = false;         // GUI thread
    QString m_displayName;                                         // GUI thread
    bool m_isLeafItem = false;                                     // GUI thread
    QIcon m_icon;                                                  // GUI thread
    QPointer<OrvaneNodeInfoController> m_orvaneNodeInfoController; // GUI thread; owned
    HttpRequestPtr m_listingRequest;                               // GUI thread; the page in flight
};

template <typename Row, typename Identity, typename Make, typename Patch>
OrvaneNodeList OrvaneNode::mergeRows(const QList<Row>& rows, Identity identity, Make make,
                                     Patch patch)
{
    QHash<QString, qsizetype> oldByUrl;
    QList<bool> kept;
    if (m_children) {
        oldByUrl.reserve(m_children->size());
        kept.fill(false, m_children->size());
        for (qsizetype i = 0; i < m_children->size(); ++i) {
            if (const std::optional<QString> url = m_children->at(i)->url())
                oldByUrl.insert(*url, i);
        }
    }
    OrvaneNodeList merged;
    merged.reserve(rows.size());
    for (const Row& row : rows) {
        const MergeRow id = identity(row);
        if (m_children) {
            const auto found = oldByUrl.constFind(id.url);
            if (found != oldByUrl.constEnd()) {
                const OrvaneNodePtr& old = m_children->at(*found);
                if (old->kind() == id.kind) {
                    patch(*old, row);
                    kept[*found] = true;
                    merged.append(old);
                    continue;
                }
            }
        }
        if (OrvaneNodePtr node = make(row)) merged.append(std::move(node));
    }
    removeUnkept(kept);
    return merged;
}
