/*
 * Represents an account in the tree: it lists the containers as children and keeps the account
 * record with an editable copy of its groups. A record arrives from a refresh or with a listing
 * page, and a background step turns user identifiers into display names, merging in edits made
 * meanwhile. applyInfo takes the way back: it waits for a running translation, checks the group
 * names, resolves display names to identifiers and sends the update, whose success starts a
 * refresh. Late results are recognised by counters or by comparing request pointers, and are
 * dropped.
 */
#include "tree/nodes/OrvaneAccountNode.h"

#include <utility>

#include <QSet>

#include "platform/NotificationCenter.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneNodeIcons.h"
#include "tree/nodes/OrvaneUserNameResolver.h"
#include "platform/UserPrompt.h"

namespace {
// These names link startRequest to the table in requestHandlers(), so both have to use the same
// constants.
const QString kAccountMetadataRequestFinished = QStringLiteral("accountMetadataRequestFinished:");
const QString kAccountMetadataRequestFailed = QStringLiteral("accountMetadataRequestFailed:");

// An empty member and "*" stand for no single user, so neither is looked up in the catalog.
bool namesAUser(const QString& member)
{
    return !member.isEmpty() && member != QStringLiteral("*");
}

// The members of all groups that stand for users, each once.
QStringList memberIdentifiers(const OrvaneAccountNode::Groups& groups)
{
    // The list keeps the order of first appearance and the set finds repeats: groups a: [x, *] and
    // b: [x, y] give x, y.
    QStringList identifiers;
    QSet<QString> seen;
    for (const QStringList& members : groups) {
        for (const QString& member : members) {
            if (namesAUser(member) && !seen.contains(member)) {
                seen.insert(member);
                identifiers.append(member);
            }
        }
    }
    return identifiers;
}

// The translated groups with what the user changed from base meanwhile: groups added,
// renamed, removed or given other members.
OrvaneAccountNode::Groups withEdits(OrvaneAccountNode::Groups translated,
                                    const OrvaneAccountNode::Groups& base,
                                    const OrvaneAccountNode::Groups& edited)
{
    // Example: base has a: [x] and b: [y], the user renamed b to c, and translated has a: [X] and
    // b: [Y]. This loop removes b; the next one skips a, which is unchanged, and inserts c: [y].
    // The result is a: [X] and c: [y].
    for (auto group = base.cbegin(); group != base.cend(); ++group) {
        if (!edited.contains(group.key())) translated.remove(group.key());
    }
    for (auto group = edited.cbegin(); group != edited.cend(); ++group) {
        // An unchanged group is skipped, or its older names would overwrite the fresh translation.
        const auto was = base.constFind(group.key());
        if (was == base.constEnd() || *was != *group) translated.insert(group.key(), *group);
    }
    return translated;
}

} // namespace

OrvaneAccountNode::OrvaneAccountNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager,
                                     QelOrvanePtr orvane)
    : OrvaneNode(std::move(orvaneAccountManager)), m_orvane(std::move(orvane))
{
}

OrvaneAccountNode::~OrvaneAccountNode()
{
    cancelMetadataRequests();
}

// Runs fn at once on the main thread and otherwise queues it there, so a caller on another thread
// returns before the change is made. The queued call holds a weak pointer: it does not keep the
// node alive, and it does nothing once the node is gone.
void OrvaneAccountNode::onGuiThread(std::function<void(OrvaneAccountNode&)> fn)
{
    if (Dispatch::isMainThread()) {
        fn(*this);
        return;
    }
    const std::weak_ptr<OrvaneNode> weak = weak_from_this();
    Dispatch::mainAsync([weak, fn = std::move(fn)] {
        if (const OrvaneNodePtr node = weak.lock()) fn(static_cast<OrvaneAccountNode&>(*node));
    });
}

QString OrvaneAccountNode::urlFor(const QString& storageURL, bool shared)
{
    // The suffix keeps the shared view of an account apart from the plain one, as two different
    // URLs.
    return storageURL + (shared ? QStringLiteral("?shared") : QString());
}

std::optional<QString> OrvaneAccountNode::url()
{
    std::optional<QString>& cached = cachedUrl();
    // The value stays cached until clearUrl(), which setOrvane calls because the storage URL may
    // differ afterwards.
    if (!cached) cached = urlFor(accountStorageURL().value_or(QString()), shared());
    return cached;
}

// A stored name comes first, then "account" for the user's own account. For another user's account
// the catalog name is used, and the bare identifier if there is no name or no manager.
QString OrvaneAccountNode::displayName()
{
    if (!storedDisplayName().isEmpty()) return storedDisplayName();
    if (!isOtherUsersAccount()) return QStringLiteral("account");
    if (const std::shared_ptr<OrvaneAccount> manager = orvaneAccountManager())
        return manager->displaynameForUUID(*sharingAccount(), true).value_or(*sharingAccount());
    return *sharingAccount();
}

QIcon OrvaneAccountNode::icon()
{
    if (storedIcon().isNull())
        OrvaneNode::setIcon(OrvaneNodeIcons::iconForFileType(QStringLiteral("user")));
    return storedIcon();
}

void OrvaneAccountNode::setOrvane(const QelOrvanePtr& orvane)
{
    // The record and the groups are not dropped here. m_reset marks them as outdated, and
    // performPendingReset() clears them later. A null or unchanged pointer has no effect, so it
    // does not cancel running requests.
    onGuiThread([orvane](OrvaneAccountNode& node) {
        if (!orvane || orvane == node.m_orvane) return;
        node.m_orvane = orvane;
        node.clearUrl();
        node.cancelListingRequest();
        node.cancelMetadataRequests();
        node.m_reset = true;
    });
}

void OrvaneAccountNode::setOrvaneAccount(const QelOrvaneAccountPtr& orvaneAccount)
{
    // The comparison is by pointer: the same record object starts no new translation, while null
    // does, and that empties the groups.
    if (orvaneAccount == m_orvaneAccount) return;
    m_orvaneAccount = orvaneAccount;
    updateGroups();
}

void OrvaneAccountNode::setChildrenUpdatedNotificationName(const std::optional<QString>& name)
{
    onGuiThread([name](OrvaneAccountNode& node) {
        node.OrvaneNode::setChildrenUpdatedNotificationName(name);
    });
}

void OrvaneAccountNode::setInheritChildrenUpdatedNotificationName(bool inherit)
{
    onGuiThread([inherit](OrvaneAccountNode& node) {
        node.OrvaneNode::setInheritChildrenUpdatedNotificationName(inherit);
    });
}

void OrvaneAccountNode::requestChildren()
{
    // The returned children are ignored; the call is made for the listing it can start.
    onGuiThread([](OrvaneAccountNode& node) { node.children(); });
}

void OrvaneAccountNode::refreshInfo()
{
    onGuiThread([](OrvaneAccountNode& node) {
        // One refresh at a time. The field stays set until the reply has been read in the
        // background, so calls made in that time are ignored too.
        if (node.m_refreshMetadataAccountRequest || !node.m_orvane) return;
        const QelOrvaneAccountRequestPtr request =
            QelOrvaneAccountRequest::accountMetadataRequestWithOrvane(*node.m_orvane);
        if (!node.isOtherUsersAccount())
            request->setCachePolicy(HttpCachePolicy::UseCacheRevalidating);
        node.m_refreshMetadataAccountRequest = request;
        node.startRequest(request, kInfoPriority, kAccountMetadataRequestFinished,
                          kAccountMetadataRequestFailed);
    });
}

QelOrvaneAccountRequestPtr OrvaneAccountNode::accountRequest() const
{
    return std::dynamic_pointer_cast<QelOrvaneAccountRequest>(listingRequest());
}

// Also gives up a running name resolution: raising m_resolution makes its result stale, and
// clearing m_resolving lets a new apply start.
void OrvaneAccountNode::cancelMetadataRequests()
{
    for (QelOrvaneAccountRequestPtr* field :
         {&m_applyMetadataAccountRequest, &m_refreshMetadataAccountRequest}) {
        if (*field) (*field)->clearDelegatesAndCancel();
        field->reset();
    }
    m_resolving = false;
    ++m_resolution;
}

void OrvaneAccountNode::setTranslatedGroups(const Groups& groups)
{
    storeTranslatedGroups(groups);
}

void OrvaneAccountNode::storeTranslatedGroups(const Groups& groups)
{
    m_translatedGroups = groups;
    // Posted after the groups are stored, because observers read them back at once. The sender is
    // cast to the base class, since observers register with that pointer.
    NotificationCenter::defaultCenter().post(kGroupsUpdatedNotificationName,
                                             static_cast<const OrvaneNode*>(this));
}

void OrvaneAccountNode::updateGroups()
{
    // true asks the catalog again for members whose names are already known.
    translateGroups(true);
}

void OrvaneAccountNode::translateGroups(bool refreshKnown)
{
    // Each call outdates the earlier ones: if number 4 is still running when number 5 starts, the
    // result of 4 no longer matches m_groupsGeneration and is dropped.
    const quint64 generation = ++m_groupsGeneration;
    const Groups groups = m_orvaneAccount ? m_orvaneAccount->groups().value_or(Groups{}) : Groups{};
    const std::weak_ptr<OrvaneAccount> weakAccount = orvaneAccountManager();
    // With no groups or no account there is nothing to look up, so the groups are stored directly
    // and an apply that waited for the translation goes on.
    if (groups.isEmpty() || weakAccount.expired()) {
        m_translationBase.reset();
        storeTranslatedGroups(groups);
        applyAfterTranslation();
        return;
    }
    // Edits made while an earlier translation ran are measured from where they started.
    if (!m_translationBase) m_translationBase = m_translatedGroups;
    // The work uses copies and a weak account pointer, not the node. Changes to the node are made
    // in the returned function, which receives it as an argument.
    inBackground<OrvaneAccountNode>(
        this,
        [groups, weakAccount, generation,
         refreshKnown]() -> std::function<void(OrvaneAccountNode&)> {
            Groups translated = groups;
            if (const std::shared_ptr<OrvaneAccount> account = weakAccount.lock()) {
                QStringList identifiers = memberIdentifiers(groups);
                if (!refreshKnown) {
                    identifiers.removeIf([&account](const QString& id) {
                        return account->displaynameForUUID(id).has_value();
                    });
                }
                if (!identifiers.isEmpty())
                    account->updateUserCatalogForForDisplaynames(std::nullopt, identifiers);
                for (QStringList& members : translated) {
                    for (QString& member : members) {
                        if (namesAUser(member)) member = *account->displaynameForUUID(member, true);
                    }
                }
            }
            return [translated, generation](OrvaneAccountNode& node) {
                // Only the newest record's groups are shown.
                if (generation != node.m_groupsGeneration) return;
                // Taking the base out ends this translation, so the next one measures edits from a
                // new starting point.
                const Groups base = std::exchange(node.m_translationBase, std::nullopt)
                                        .value_or(node.m_translatedGroups);
                node.storeTranslatedGroups(withEdits(translated, base, node.m_translatedGroups));
                // Comes after the store, so that a waiting apply sends the merged groups.
                node.applyAfterTranslation();
            };
        });
}

void OrvaneAccountNode::applyAfterTranslation()
{
    // The flag has to be cleared before applyInfo() runs, because applyInProgress() counts it and
    // the call would return at once.
    if (std::exchange(m_applyAfterTranslation, false)) applyInfo();
}

// Covers the three stages of an apply: waiting for a translation, resolving names and the request
// itself.
bool OrvaneAccountNode::applyInProgress() const
{
    return m_applyAfterTranslation || m_resolving || m_applyMetadataAccountRequest != nullptr;
}

void OrvaneAccountNode::applyInfo()
{
    // Without a record the write would replace the account's groups and metadata by
    // nothing; a second call waits for the first.
    if (applyInProgress() || !m_orvane || !m_orvaneAccount) return;
    // While a translation runs, the groups may not yet match the newest record. The call is
    // remembered and repeated by applyAfterTranslation().
    if (!groupsTranslated()) {
        m_applyAfterTranslation = true;
        return;
    }
    const Groups edited = m_translatedGroups;
    // An empty set is not sent as an empty map but as one group named "group" with a single empty
    // member.
    if (edited.isEmpty()) {
        startApply({{QStringLiteral("group"), {QString()}}});
        return;
    }
    // Every name is checked before anything is sent; the first bad one ends the apply and leaves
    // the edits as they are.
    for (auto group = edited.cbegin(); group != edited.cend(); ++group) {
        if (!isValidGroupName(group.key())) {
            UserPrompt::alert(QStringLiteral("Invalid Input"),
                              QStringLiteral("Group names cannot be empty or contain ' ', '-', "
                                             "'_', '~', ',' or ';'."));
            return;
        }
    }
    const std::shared_ptr<OrvaneAccount> account = orvaneAccountManager();
    if (!account) {
        startApply(edited);
        return;
    }
    const QStringList users = memberIdentifiers(edited);
    // No member stands for a user here, so no lookup is needed. Groups containing "*" are reduced
    // to it and the others are left out: a: [*, ""] and b: [""] give a: [*]. If nothing remains,
    // the same placeholder group is sent as for an empty set.
    if (users.isEmpty()) {
        Groups everybody;
        for (auto group = edited.cbegin(); group != edited.cend(); ++group)
            if (group->contains(QStringLiteral("*")))
                everybody.insert(group.key(), {QStringLiteral("*")});
        if (everybody.isEmpty()) everybody.insert(QStringLiteral("group"), {QString()});
        startApply(everybody);
        return;
    }
    // A member the catalog had no name for is shown as its identifier: it goes out as it
    // is, since no lookup by display name could find it.
    QSet<QString> untranslated;
    // The record still holds identifiers, unlike m_translatedGroups, so it shows which members the
    // catalog could not name.
    for (const QString& member : memberIdentifiers(m_orvaneAccount->groups().value_or(Groups{}))) {
        if (!account->displaynameForUUID(member)) untranslated.insert(member);
    }
    QStringList lookup;
    for (const QString& user : users)
        if (!untranslated.contains(user)) lookup.append(user);
    // The number identifies this lookup: if it is 7 and cancelMetadataRequests() raises the
    // counter to 8, the late result is ignored.
    const quint64 resolution = ++m_resolution;
    m_resolving = true;
    const std::weak_ptr<OrvaneAccount> weakAccount = account;
    inBackground<OrvaneAccountNode>(
        this,
        [weakAccount, lookup, edited, untranslated,
         resolution]() -> std::function<void(OrvaneAccountNode&)> {
            OrvaneUserNameResolver::Resolution resolved;
            if (const std::shared_ptr<OrvaneAccount> account = weakAccount.lock())
                resolved = OrvaneUserNameResolver::resolveDisplaynames(*account, lookup);
            return [resolved, edited, untranslated, resolution](OrvaneAccountNode& node) {
                // m_resolving is left alone in this case, since it may already belong to a newer
                // apply.
                if (resolution != node.m_resolution) return; // reset meanwhile
                node.m_resolving = false;
                // A failed resolution sends nothing, and the edits stay in the node.
                if (!resolved.ok) return;
                if (resolved.catalogMissing) {
                    node.startApply(edited);
                    return;
                }
                // Rebuilds the groups with identifiers. With n resolved to id1 and no entry for m,
                // the members [n, *, "", m] become [id1, *, m]: the empty one is dropped, and a
                // name without an entry goes out unchanged.
                Groups groups;
                for (auto group = edited.cbegin(); group != edited.cend(); ++group) {
                    QStringList members;
                    for (const QString& member : *group) {
                        if (member.isEmpty()) continue;
                        if (member == QStringLiteral("*") || untranslated.contains(member))
                            members.append(member);
                        else
                            members.append(resolved.identifiers.value(member, member));
                    }
                    groups.insert(group.key(), members);
                }
                node.startApply(groups);
            };
        });
}

// One refused character is enough: "my group" fails at the space, "mygroup" passes.
bool OrvaneAccountNode::isValidGroupName(const QString& name)
{
    if (name.isEmpty()) return false;
    for (const QChar character : name) {
        if (QStringLiteral(" -_~,;").contains(character)) return false;
    }
    return true;
}

void OrvaneAccountNode::startApply(const Groups& groups)
{
    // Checked again, because the call can come from a finished background lookup, some time after
    // applyInfo() made the same checks.
    if (m_applyMetadataAccountRequest || !m_orvane || !m_orvaneAccount) return;
    // The record's metadata goes along unchanged, because the write replaces metadata as well as
    // groups.
    const QelOrvaneAccountRequestPtr request =
        QelOrvaneAccountRequest::updateAccountMetadataRequestWithOrvane(
            *m_orvane,
            {.groups = groups, .metadata = m_orvaneAccount->metadata(), .update = false});
    // Stored before the start, since the handlers recognise a request by comparing it with this
    // field.
    m_applyMetadataAccountRequest = request;
    startRequest(request, kInfoPriority, kAccountMetadataRequestFinished,
                 kAccountMetadataRequestFailed);
}

// Handles replies to both the update and the refresh, told apart by pointer. A request that
// matches neither field, such as a cancelled one, is ignored.
void OrvaneAccountNode::accountMetadataRequestFinished(const HttpRequestPtr& request)
{
    if (!request) return;
    const int status = request->responseStatusCode();
    const bool success = status >= 200 && status < 300;
    if (request == m_applyMetadataAccountRequest) {
        // Cleared before the outcome is looked at, so that a refused update does not block the
        // next apply.
        m_applyMetadataAccountRequest.reset();
        if (!success) {
            // The edits stay, so that they can be corrected and applied again.
            OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
            return;
        }
        refreshInfo();
        return;
    }
    if (request != m_refreshMetadataAccountRequest) return;
    if (!success) {
        // An error reply says nothing about the groups: emptying them here would let the
        // next write delete them all on the service.
        m_refreshMetadataAccountRequest.reset();
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
        return;
    }
    const QelOrvaneAccountRequestPtr fetch = m_refreshMetadataAccountRequest;
    // The record is read in the background while the field keeps pointing to the request. If the
    // refresh is cancelled meanwhile, the pointers differ and the record is dropped.
    inBackground<OrvaneAccountNode>(this, [fetch]() -> std::function<void(OrvaneAccountNode&)> {
        const QelOrvaneAccountPtr record = fetch->account();
        return [fetch, record](OrvaneAccountNode& node) {
            if (fetch != node.m_refreshMetadataAccountRequest) return;
            node.m_refreshMetadataAccountRequest.reset();
            // Goes through the setter, so the groups are translated again with all names
            // refreshed.
            node.setOrvaneAccount(record);
        };
    });
}

void OrvaneAccountNode::accountMetadataRequestFailed(const HttpRequestPtr& request)
{
    QelOrvaneAccountRequestPtr* field = nullptr;
    if (request && request == m_applyMetadataAccountRequest) field = &m_applyMetadataAccountRequest;
    if (request && request == m_refreshMetadataAccountRequest)
        field = &m_refreshMetadataAccountRequest;
    if (!field) return;
    // A retry is a new request object. The field must point to it, or its reply would match
    // nothing and be ignored.
    if (HttpRequestPtr copy = startRetryCopy(request)) {
        *field = std::dynamic_pointer_cast<QelOrvaneAccountRequest>(copy);
        return;
    }
    // Without a retry the field is released, so that a later call can start a new request.
    field->reset();
    OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
}

const OrvaneNode::HandlerTable& OrvaneAccountNode::requestHandlers() const
{
    // Built once and shared by all account nodes, which is why the handlers take the node as an
    // argument instead of capturing it.
    static const HandlerTable handlers = {
        {QStringLiteral("accountRequestFinished:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneAccountNode&>(node).accountRequestFinished(request);
         }},
        {QStringLiteral("accountRequestFailed:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneAccountNode&>(node).accountRequestFailed(request);
         }},
        {kAccountMetadataRequestFinished,
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneAccountNode&>(node).accountMetadataRequestFinished(request);
         }},
        {kAccountMetadataRequestFailed,
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneAccountNode&>(node).accountMetadataRequestFailed(request);
         }},
    };
    return handlers;
}

OrvaneNode::ListingSpec OrvaneAccountNode::listingSpec() const
{
    // The two selector names must equal keys in requestHandlers(), where the listing's replies are
    // looked up.
    return {.accumulatorKey = QStringLiteral("containers"),
            .finishSelector = QStringLiteral("accountRequestFinished:"),
            .failSelector = QStringLiteral("accountRequestFailed:"),
            .failureLabel = QStringLiteral("Account listing"),
            .accountRules = true,
            .notModifiedIsSuccess = true};
}

QelOrvaneRequestPtr OrvaneAccountNode::listingPageRequest(const std::optional<QString>& marker)
{
    // Without m_orvane there is nothing to build a request from, so the result is null.
    if (!m_orvane) return nullptr;
    return QelOrvaneAccountRequest::listContainersRequestWithOrvane(
        *m_orvane, {.marker = marker, .shared = shared()});
}

OrvaneNode::PageParser OrvaneAccountNode::listingPageParser() const
{
    // Captures nothing, so the page depends on the request alone. The rows go into std::any as
    // QelOrvaneContainerPtr, and listingRowKey() and mergeListing() cast them back to exactly that
    // type; another type would make the cast throw.
    return [](QelOrvaneRequest& request) {
        auto& listing = static_cast<QelOrvaneAccountRequest&>(request);
        const QList<QelOrvaneContainerPtr>& containers = listing.containers();
        ListingPage page;
        page.complete = listing.replyParsedCompletely();
        page.rows.reserve(containers.size());
        for (const QelOrvaneContainerPtr& container : containers)
            page.rows.append(container);
        if (!containers.isEmpty()) page.lastName = containers.last()->name();
        // Carries the account record that came with the listing to listingPageArrived().
        page.extra = listing.account();
        return page;
    };
}

OrvaneNode::RowKey OrvaneAccountNode::listingRowKey() const
{
    // An empty name would address the account itself.
    return [](const std::any& value) -> std::optional<QString> {
        const std::optional<QString> name =
            std::any_cast<const QelOrvaneContainerPtr&>(value)->name();
        if (!name || name->isEmpty()) return std::nullopt;
        return name;
    };
}

// Does the part that setOrvane() put off and returns whether there was anything to do. Setting the
// record to null also empties the translated groups and tells their observers.
bool OrvaneAccountNode::performPendingReset()
{
    if (!m_reset) return false;
    m_reset = false;
    cancelMetadataRequests();
    setOrvaneAccount(nullptr);
    return true;
}

void OrvaneAccountNode::listingPageArrived(const ListingPage& page)
{
    // Listings come every few seconds: only members the catalog does not know are looked up.
    const auto* record = std::any_cast<QelOrvaneAccountPtr>(&page.extra);
    // The pointer form of any_cast gives null for another type instead of throwing. A missing
    // record leaves the groups untouched.
    if (!record || *record == m_orvaneAccount) return;
    // Assigned directly, because setOrvaneAccount() would look up the known names again as well.
    m_orvaneAccount = *record;
    translateGroups(false);
}

// Hands mergeRows three functions: identity keys a row by kind and URL, make builds and adopts a
// container node for a row, and patch passes a row's record to an existing node.
OrvaneNodeList OrvaneAccountNode::mergeListing(const QList<std::any>& rows, const std::any&)
{
    const QString storageURL = accountStorageURL().value_or(QString());
    const bool inShared = shared();
    const std::optional<QString> sharing = sharingAccount();
    const auto identity = [&](const std::any& row) -> MergeRow {
        const QelOrvaneContainerPtr& record = std::any_cast<const QelOrvaneContainerPtr&>(row);
        // The URL includes the shared suffix choice, so the key has to be built with the same
        // inShared value as the children's own URLs.
        return {Kind::Container, OrvaneContainerNode::urlFor(
                                     storageURL, record->name().value_or(QString()), inShared)};
    };
    const auto make = [&](const std::any& row) -> OrvaneNodePtr {
        auto node = std::make_shared<OrvaneContainerNode>(
            orvaneAccountManager(), m_orvane, std::any_cast<const QelOrvaneContainerPtr&>(row));
        adoptAsChild(node, sharing);
        return node;
    };
    const auto patch = [](OrvaneNode& old, const std::any& row) {
        static_cast<OrvaneContainerNode&>(old).setLimitedOrvaneContainer(
            std::any_cast<const QelOrvaneContainerPtr&>(row));
    };
    return mergeRows(rows, identity, make, patch);
}
