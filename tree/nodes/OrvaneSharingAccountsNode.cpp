/*
 * Keeps the tree node whose children are other users' accounts, supplying the steps of a paged
 * listing that the base class carries out. The page request is made from m_orvane, the parser
 * turns the reply into rows, the preparer uses those rows to update the user catalog, and
 * mergeListing() turns them into child nodes. The setters and requestChildren() pass through
 * onGuiThread(), so m_orvane and m_reset change on that thread. A new m_orvane drops the running
 * listing and raises m_reset, which performPendingReset() hands over once.
 */
#include "tree/nodes/OrvaneSharingAccountsNode.h"

#include "services/OrvaneAccount.h"
#include "tree/nodes/OrvaneAccountNode.h"

OrvaneSharingAccountsNode::OrvaneSharingAccountsNode(
    std::weak_ptr<OrvaneAccount> orvaneAccountManager, QelOrvanePtr orvane)
    : OrvaneNode(std::move(orvaneAccountManager)), m_orvane(std::move(orvane))
{
    OrvaneNode::setSharingAccount(QString(""));
}

OrvaneSharingAccountsNode::~OrvaneSharingAccountsNode() = default;

void OrvaneSharingAccountsNode::onGuiThread(std::function<void(OrvaneSharingAccountsNode&)> fn)
{
    // On the GUI thread fn runs at once, so its effect is there when the call returns; from
    // elsewhere it is only queued.
    if (Dispatch::isMainThread()) {
        fn(*this);
        return;
    }
    // The queued call must not keep the node alive: if the node is gone by then, fn is dropped.
    // This needs a node owned by a shared_ptr, otherwise weak is empty and nothing runs.
    const std::weak_ptr<OrvaneNode> weak = weak_from_this();
    Dispatch::mainAsync([weak, fn = std::move(fn)] {
        if (const OrvaneNodePtr node = weak.lock())
            fn(static_cast<OrvaneSharingAccountsNode&>(*node));
    });
}

std::optional<QString> OrvaneSharingAccountsNode::url()
{
    // A reference into the base's cache, so the assignment below is remembered. Without m_orvane
    // nothing is stored and a later call tries again.
    std::optional<QString>& cached = cachedUrl();
    if (!cached && m_orvane) cached = m_orvane->storageURLPrefix();
    return cached;
}

QString OrvaneSharingAccountsNode::displayName()
{
    if (!storedDisplayName().isEmpty()) return storedDisplayName();
    return QStringLiteral("sharing accounts");
}

void OrvaneSharingAccountsNode::setOrvane(const QelOrvanePtr& orvane)
{
    onGuiThread([orvane](OrvaneSharingAccountsNode& node) {
        if (!orvane || orvane == node.m_orvane) return;
        node.m_orvane = orvane;
        // The cached URL and the running listing both come from the previous m_orvane, so they go
        // together with it.
        node.clearUrl();
        node.cancelListingRequest();
        node.m_reset = true;
    });
}

void OrvaneSharingAccountsNode::setChildrenUpdatedNotificationName(
    const std::optional<QString>& name)
{
    onGuiThread([name](OrvaneSharingAccountsNode& node) {
        // The qualified name matters: a plain virtual call would come back to this override and
        // recurse without end on the GUI thread.
        node.OrvaneNode::setChildrenUpdatedNotificationName(name);
    });
}

void OrvaneSharingAccountsNode::setInheritChildrenUpdatedNotificationName(bool inherit)
{
    onGuiThread([inherit](OrvaneSharingAccountsNode& node) {
        node.OrvaneNode::setInheritChildrenUpdatedNotificationName(inherit);
    });
}

void OrvaneSharingAccountsNode::requestChildren()
{
    onGuiThread([](OrvaneSharingAccountsNode& node) { node.children(); });
}

QelOrvaneRequestPtr OrvaneSharingAccountsNode::sharingAccountsRequest() const
{
    // Null when no listing request is held or when it is of another type.
    return std::dynamic_pointer_cast<QelOrvaneRequest>(listingRequest());
}

const OrvaneNode::HandlerTable& OrvaneSharingAccountsNode::requestHandlers() const
{
    // Built once and shared by all nodes of this class, which is why the handlers capture nothing
    // and get the node as an argument. The keys must equal the selectors in listingSpec().
    static const HandlerTable handlers = {
        {QStringLiteral("sharingAccountsRequestFinished:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneSharingAccountsNode&>(node).sharingAccountsRequestFinished(request);
         }},
        {QStringLiteral("sharingAccountsRequestFailed:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneSharingAccountsNode&>(node).sharingAccountsRequestFailed(request);
         }},
    };
    return handlers;
}

OrvaneNode::ListingSpec OrvaneSharingAccountsNode::listingSpec() const
{
    return {.accumulatorKey = QStringLiteral("sharingAccounts"),
            .finishSelector = QStringLiteral("sharingAccountsRequestFinished:"),
            .failSelector = QStringLiteral("sharingAccountsRequestFailed:"),
            .failureLabel = QStringLiteral("Sharing accounts listing"),
            .accountRules = false,
            .notModifiedIsSuccess = false};
}

QelOrvaneRequestPtr
OrvaneSharingAccountsNode::listingPageRequest(const std::optional<QString>& marker)
{
    if (!m_orvane) return nullptr;
    return QelOrvaneRequest::listSharingAccountsRequestWithOrvane(*m_orvane, 0, marker);
}

OrvaneNode::PageParser OrvaneSharingAccountsNode::listingPageParser() const
{
    return [](QelOrvaneRequest& request) {
        const QList<QelOrvaneAccountPtr>& accounts = request.sharingAccounts();
        ListingPage page;
        page.complete = request.replyParsedCompletely();
        page.rows.reserve(accounts.size());
        for (const QelOrvaneAccountPtr& account : accounts)
            page.rows.append(account);
        // An empty page leaves lastName as ListingPage sets it.
        if (!accounts.isEmpty()) page.lastName = accounts.last()->name();
        return page;
    };
}

OrvaneNode::ListingPreparer OrvaneSharingAccountsNode::listingPreparer() const
{
    // The returned function captures the account weakly and the node not at all, so it may outlive
    // both.
    const std::weak_ptr<OrvaneAccount> weakAccount = orvaneAccountManager();
    return [weakAccount](const QList<std::any>& rows) -> std::any {
        // Every listed user, the own one included, so that the new nodes show names.
        QStringList identifiers;
        for (const std::any& row : rows) {
            if (const std::optional<QString> name =
                    std::any_cast<const QelOrvaneAccountPtr&>(row)->name())
                identifiers.append(*name);
        }
        const std::shared_ptr<OrvaneAccount> account = weakAccount.lock();
        // Looked up by identifier, the second argument; OrvaneUserNameResolver passes names as the
        // first one instead.
        if (account && !identifiers.isEmpty())
            account->updateUserCatalogForForDisplaynames(std::nullopt, identifiers);
        return {};
    };
}

bool OrvaneSharingAccountsNode::performPendingReset()
{
    if (!m_reset) return false;
    m_reset = false;
    return true;
}

OrvaneNodeList OrvaneSharingAccountsNode::mergeListing(const QList<std::any>& rows, const std::any&)
{
    const std::optional<QString> ownUser = m_orvane ? m_orvane->authUser() : std::nullopt;
    QList<QelOrvaneAccountPtr> others;
    for (const std::any& row : rows) {
        const QelOrvaneAccountPtr& record = std::any_cast<const QelOrvaneAccountPtr&>(row);
        // With own user "u1", the rows "u1", "u2" and a nameless one leave "u2". Dropping nameless
        // records here is what lets identity dereference name() below.
        if (record->name() && record->name() != ownUser) others.append(record);
    }
    const bool inShared = shared();
    const auto identity = [&](const QelOrvaneAccountPtr& record) -> MergeRow {
        const QString storageURL =
            m_orvane->storageURLWithAuthUser(*record->name()).value_or(QString());
        // Must be built the same way as the account node's own URL, as it is the identity under
        // which a row is merged.
        return {Kind::Account, OrvaneAccountNode::urlFor(storageURL, inShared)};
    };
    const auto make = [&](const QelOrvaneAccountPtr& record) -> OrvaneNodePtr {
        auto node = std::make_shared<OrvaneAccountNode>(orvaneAccountManager(), m_orvane);
        adoptAsChild(node, record->name());
        return node;
    };
    const auto patch = [](OrvaneNode&, const QelOrvaneAccountPtr&) {};
    return mergeRows(others, identity, make, patch);
}
