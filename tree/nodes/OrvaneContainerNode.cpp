/*
 * Turns a container listing into child nodes, and reads and writes the container's policy through
 * metadata requests. Listing pages are parsed into rows, listingPreparer classifies them and
 * compares them by url with the listing before, and mergeListing reuses, patches or makes nodes
 * from that result. Between two merges the basis, the children and the container record they were
 * made with are kept, and the quick comparison counts only while all of them still match. Metadata
 * requests are recognised by pointer in two members, one for the refresh and one for the apply,
 * and a policy can be applied only after a refresh has landed.
 */
#include "tree/nodes/OrvaneContainerNode.h"

#include <QSet>

#include "platform/Dispatch.h"
#include "platform/UserPrompt.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneUtilities.h"
#include "tree/info/OrvaneContainerNodeInfoController.h"
#include "tree/nodes/OrvaneNodeIcons.h"
#include "tree/nodes/OrvaneObjectInfo.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"

namespace {

// The refresh and the apply share this pair of selectors, so the handlers have to compare the
// request pointer with the two members to learn which one answered.
const QString kContainerMetadataRequestFinished =
    QStringLiteral("containerMetadataRequestFinished:");
const QString kContainerMetadataRequestFailed = QStringLiteral("containerMetadataRequestFailed:");
const QString kDirectoryDelimiter = QStringLiteral("/");

// The block layout a listing reply tells about its container.
struct BlockLayout
{
    // Zero counts as not known: listingPageArrived fills the record's layout while its size is 0
    // or its hash is missing.
    quint64 blockSize = 0;
    std::optional<QString> blockHash;
};

// Where a listing's children live: what their urls are made of.
struct ListingPlace
{
    // All three members go into each child's url. When one differs, urls computed for the other
    // place match nothing, so both the comparison and the reuse of the worker's urls depend on
    // this equality.
    QString storageURL;
    QString containerName;
    bool shared = false;
    bool operator==(const ListingPlace&) const = default;
};

} // namespace

// What one merge leaves for the next listing to compare with. It is held through pointers to
// const, so a worker can read it while the GUI thread keeps or replaces its own pointer.
struct OrvaneContainerNode::ListingBasis
{
    struct Row
    {
        qsizetype index = 0; // among the children the merge made
        bool asSubdir = false;
        OrvaneObjectInfo::ListingFields fields;
        QStringList unknownNames; // of the catalog when the row was listed
    };
    ListingPlace place;
    QHash<QString, Row> rows; // by url
};

namespace {

// The rows of a finished listing that become children, with the kind each becomes, and how
// they compare with the listing before (when the worker had one).
struct ClassifiedRows
{
    // rows, asSubdir, urls, oldIndex and unchanged run in parallel: the same index means the same
    // row in each of them.
    QList<QelOrvaneObjectPtr> rows;
    QList<bool> asSubdir;
    QStringList urls;
    // Against the basis: the child of the same url and kind (or -1), and whether the row
    // tells it nothing new.
    std::shared_ptr<const void> basis;
    QList<qsizetype> oldIndex;
    QList<bool> unchanged;
    // Held without its type and cast back with static_cast in mergeListing, so nothing but a
    // ListingBasis may be stored here.
    std::shared_ptr<const void> nextBasis; // an OrvaneContainerNode::ListingBasis
};

// Works in two passes, because a directory object may come after the pseudo-directory row it
// replaces. With the rows "a/" (subdir) and "a" (a directory object), the first pass collects "a";
// the second drops "a/", since its name without the slash is in the set, and keeps "a" marked
// asSubdir. One child results instead of two. With within "a/", the names "a/" and "ab" are
// skipped and "a/b" stays.
ClassifiedRows classifyRows(const QList<std::any>& anyRows, const std::optional<QString>& within)
{
    QList<QelOrvaneObjectPtr> rows;
    rows.reserve(anyRows.size());
    QSet<QString> directoryObjects;
    for (const std::any& value : anyRows) {
        const QelOrvaneObjectPtr row = std::any_cast<QelOrvaneObjectPtr>(value);
        rows.append(row);
        if (!row->subdir() && OrvaneUtilities::isContentTypeDirectory(row->contentType()))
            directoryObjects.insert(row->name().value_or(QString()));
    }
    ClassifiedRows classified;
    classified.rows.reserve(rows.size());
    classified.asSubdir.reserve(rows.size());
    for (const QelOrvaneObjectPtr& row : rows) {
        const QString name = row->name().value_or(QString());
        // A pseudo-directory lists below its own name: its own object and "/" entry and
        // neighbours that merely share the start of the name are no children of it.
        if (within && !(name.startsWith(*within) && name.size() > within->size())) continue;
        bool asSubdir = false;
        if (row->subdir()) {
            // The directory object of the same name stands for the pseudo-directory.
            if (directoryObjects.contains(name.chopped(name.endsWith(QLatin1Char('/')) ? 1 : 0)))
                continue;
            asSubdir = true;
        } else {
            asSubdir = OrvaneUtilities::isContentTypeDirectory(row->contentType());
        }
        classified.rows.append(row);
        classified.asSubdir.append(asSubdir);
    }
    return classified;
}

} // namespace

OrvaneContainerNode::OrvaneContainerNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager,
                                         QelOrvanePtr orvane, QelOrvaneContainerPtr orvaneContainer,
                                         QIcon icon)
    : OrvaneNode(std::move(orvaneAccountManager)), m_orvane(std::move(orvane))
{
    // Gives the node a record from the start. setOrvaneContainer ignores null afterwards, which is
    // why the other methods dereference m_orvaneContainer without a check.
    setOrvaneContainer(orvaneContainer ? orvaneContainer : QelOrvaneContainer::container());
    if (!icon.isNull()) {
        OrvaneNode::setIcon(icon);
        // Marks the icon as settled, so that icon() does not replace the one handed in with one
        // chosen by container name.
        m_iconMade = true;
    }
}

OrvaneContainerNode::OrvaneContainerNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager,
                                         QelOrvanePtr orvane, const QString& containerName,
                                         QIcon icon)
    : OrvaneContainerNode(
          std::move(orvaneAccountManager), std::move(orvane),
          [&containerName] {
              QelOrvaneContainerPtr record = QelOrvaneContainer::container();
              record->setName(containerName);
              return record;
          }(),
          std::move(icon))
{
}

OrvaneContainerNode::~OrvaneContainerNode()
{
    // Both requests are detached before they are cancelled, so that neither reports to a node that
    // is being destroyed.
    if (m_applyMetadataContainerRequest) m_applyMetadataContainerRequest->clearDelegatesAndCancel();
    if (m_refreshMetadataContainerRequest)
        m_refreshMetadataContainerRequest->clearDelegatesAndCancel();
}

QString OrvaneContainerNode::urlFor(const QString& storageURL, const QString& containerName,
                                    bool shared)
{
    // The three texts go in with one arg() call, which replaces in a single pass: a "%1" or "%20"
    // inside a storage URL or name is not taken for a placeholder. The storage URL S, the
    // container "photos" and shared give "S/photos?shared".
    return QStringLiteral("%1/%2%3").arg(storageURL, containerName,
                                         shared ? QStringLiteral("?shared") : QString());
}

std::optional<QString> OrvaneContainerNode::url()
{
    // Built on first use and then kept. Whatever changes a part of it has to call clearUrl(), as
    // setOrvane does for the storage URL.
    std::optional<QString>& cached = cachedUrl();
    if (!cached)
        cached = urlFor(accountStorageURL().value_or(QString()),
                        m_orvaneContainer->name().value_or(QString()), shared());
    return cached;
}

QString OrvaneContainerNode::displayName()
{
    return m_orvaneContainer->name().value_or(QString());
}

QIcon OrvaneContainerNode::icon()
{
    if (!m_iconMade) {
        const QString name = m_orvaneContainer->name().value_or(QString());
        const QString type = name == QLatin1String("orvane")  ? QStringLiteral("thom")
                             : name == QLatin1String("trash") ? QStringLiteral("ftrh")
                                                              : QStringLiteral("hdsk");
        OrvaneNode::setIcon(OrvaneNodeIcons::iconForFileType(type));
        m_iconMade = true;
    }
    return storedIcon();
}

void OrvaneContainerNode::setOrvane(const QelOrvanePtr& orvane)
{
    // Settings are compared by pointer, so an equal copy still counts as new and clears the url.
    if (!orvane || orvane == m_orvane) return;
    m_orvane = orvane;
    clearUrl();
}

void OrvaneContainerNode::setOrvaneContainer(const QelOrvaneContainerPtr& orvaneContainer)
{
    // Null or the record already held leaves the pointer alone, yet the policy members below are
    // derived again either way. setLimitedOrvaneContainer relies on this when it passes the node's
    // own record after changing its policy.
    if (orvaneContainer && orvaneContainer != m_orvaneContainer)
        m_orvaneContainer = orvaneContainer;
    const QelOrvaneContainer::Dictionary policy =
        m_orvaneContainer ? m_orvaneContainer->policy().value_or(QelOrvaneContainer::Dictionary{})
                          : QelOrvaneContainer::Dictionary{};
    const auto versioning = policy.constFind(QStringLiteral("versioning"));
    // A missing key becomes nullopt rather than a default, and applyInfo leaves such a value out
    // of what it sends. A quota of 0 is a value and stays distinct from none.
    m_policyVersioning =
        versioning != policy.constEnd() ? std::optional<QString>(*versioning) : std::nullopt;
    const auto quota = policy.constFind(QStringLiteral("quota"));
    m_policyQuota = quota != policy.constEnd()
                        ? std::optional<qint64>(QelOrvaneRequest::integerOfText(*quota))
                        : std::nullopt;
}

// Copies what an account listing tells into the record already held instead of swapping the
// record. Its metadata and block layout survive, and because the pointer stays the same,
// mergeListing can still use its quick comparison.
void OrvaneContainerNode::setLimitedOrvaneContainer(const QelOrvaneContainerPtr& orvaneContainer)
{
    if (!orvaneContainer || orvaneContainer == m_orvaneContainer) return;
    QelOrvaneContainer& own = *m_orvaneContainer;
    own.setName(orvaneContainer->name());
    own.setCount(orvaneContainer->count());
    own.setBytes(orvaneContainer->bytes());
    own.setLastModified(orvaneContainer->lastModified());
    own.setUntilTimestamp(orvaneContainer->untilTimestamp());
    // While the window is open the policy stays as the user is editing it.
    if (orvaneNodeInfoController()) return;
    own.setPolicy(orvaneContainer->policy());
    // Passing the own record changes no pointer; it brings m_policyVersioning and m_policyQuota in
    // line with the policy just copied.
    setOrvaneContainer(m_orvaneContainer);
}

QelOrvaneContainerRequestPtr OrvaneContainerNode::containerRequest() const
{
    // Null while there is no listing request, or when it is of another type.
    return std::dynamic_pointer_cast<QelOrvaneContainerRequest>(listingRequest());
}

const OrvaneNode::HandlerTable& OrvaneContainerNode::requestHandlers() const
{
    // One table for all nodes of this class, made on first use. Its keys must equal the selector
    // texts in listingSpec() and those given to startRequest, or an answer finds no handler.
    static const HandlerTable handlers = {
        {QStringLiteral("containerRequestFinished:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneContainerNode&>(node).containerRequestFinished(request);
         }},
        {QStringLiteral("containerRequestFailed:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneContainerNode&>(node).containerRequestFailed(request);
         }},
        {kContainerMetadataRequestFinished,
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneContainerNode&>(node).containerMetadataRequestFinished(request);
         }},
        {kContainerMetadataRequestFailed,
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneContainerNode&>(node).containerMetadataRequestFailed(request);
         }},
    };
    return handlers;
}

OrvaneNode::ListingSpec OrvaneContainerNode::listingSpec() const
{
    return {.accumulatorKey = QStringLiteral("objects"),
            .finishSelector = QStringLiteral("containerRequestFinished:"),
            .failSelector = QStringLiteral("containerRequestFailed:"),
            .failureLabel = QStringLiteral("Container listing"),
            .accountRules = true,
            .notModifiedIsSuccess = true};
}

QelOrvaneRequestPtr OrvaneContainerNode::listingPageRequest(const std::optional<QString>& marker)
{
    // Without settings there is nothing to address, so no request is made.
    if (!m_orvane) return nullptr;
    return QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
        *m_orvane, m_orvaneContainer->name().value_or(QString()),
        {.marker = marker,
         .prefix = m_prefix,
         .delimiter = kDirectoryDelimiter,
         .shared = shared()});
}

OrvaneNode::PageParser OrvaneContainerNode::listingPageParser() const
{
    // Captures nothing of the node, so it can parse a page without touching the node's state.
    return [](QelOrvaneRequest& request) {
        auto& listing = static_cast<QelOrvaneContainerRequest&>(request);
        const QList<QelOrvaneObjectPtr>& objects = listing.objects();
        ListingPage page;
        page.complete = listing.replyParsedCompletely();
        page.rows.reserve(objects.size());
        for (const QelOrvaneObjectPtr& object : objects)
            page.rows.append(object);
        // The name of the last row as received, before rows are dropped by key or classification.
        // An empty page leaves it unset.
        if (!objects.isEmpty()) page.lastName = objects.last()->name();
        // Travels with the page to listingPageArrived, which looks for exactly this type.
        page.extra = BlockLayout{listing.blockSize(), listing.blockHash()};
        return page;
    };
}

OrvaneNode::RowKey OrvaneContainerNode::listingRowKey() const
{
    // An empty name would address the container itself, a pseudo-directory "/" or one
    // without its "/" a prefix the service never listed.
    return [](const std::any& value) -> std::optional<QString> {
        // The two key prefixes keep an object named "a/" and the pseudo-directory "a/" apart,
        // which would otherwise share a key. Rows without a key are those addressing nothing below
        // the container: "" for an object, "/" or "a" for a pseudo-directory.
        const QelOrvaneObject& row = *std::any_cast<const QelOrvaneObjectPtr&>(value);
        const QString name = row.name().value_or(QString());
        if (row.subdir()) {
            if (!name.endsWith(QLatin1Char('/')) || name.size() < 2) return std::nullopt;
            return QStringLiteral("subdir ") + name;
        }
        if (name.isEmpty()) return std::nullopt;
        return QStringLiteral("object ") + name;
    };
}

// Gathers by value everything the returned function needs, since that function runs on a worker
// and must not read the node. The account is held weakly, and if it is gone the catalog step is
// skipped while classification and comparison still run.
OrvaneNode::ListingPreparer OrvaneContainerNode::listingPreparer() const
{
    std::optional<QString> within;
    // Only a pseudo-directory restricts the names; for the container itself within stays empty and
    // no row is dropped for its name's start.
    if (kind() == Kind::Subdir)
        within = OrvaneUtilities::subdirPrefix(m_prefix.value_or(QString()));
    const std::weak_ptr<OrvaneAccount> weakAccount = orvaneAccountManager();
    const ListingPlace place{accountStorageURL().value_or(QString()),
                             m_orvaneContainer->name().value_or(QString()), shared()};
    const std::shared_ptr<const ListingBasis> basis = m_listingBasis;
    return [within, weakAccount, place, basis](const QList<std::any>& rows) -> std::any {
        ClassifiedRows classified = classifyRows(rows, within);
        // One catalog request for the people the rows name that the catalog does not know.
        QList<QStringList> unknownOfRow(classified.rows.size());
        if (const std::shared_ptr<OrvaneAccount> account = weakAccount.lock()) {
            QStringList unknown;
            QSet<QString> seen;
            for (qsizetype i = 0; i < classified.rows.size(); ++i) {
                unknownOfRow[i] = OrvaneObjectInfo::catalogIdentifiers(
                    account.get(), *classified.rows.at(i), true);
                // The set removes duplicates while the list keeps the order: a person named by a
                // hundred rows is asked for once.
                for (const QString& id : unknownOfRow.at(i)) {
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        unknown.append(id);
                    }
                }
            }
            if (!unknown.isEmpty()) {
                account->updateUserCatalogForForDisplaynames(std::nullopt, unknown);
                // What the catalog still lacks: a row whose names it learns later patches
                // its node then, to show them translated.
                for (qsizetype i = 0; i < classified.rows.size(); ++i)
                    if (!unknownOfRow.at(i).isEmpty())
                        unknownOfRow[i] = OrvaneObjectInfo::catalogIdentifiers(
                            account.get(), *classified.rows.at(i), true);
            }
        }
        // The comparison with the last listing, here rather than on the GUI thread.
        auto next = std::make_shared<ListingBasis>();
        next->place = place;
        next->rows.reserve(classified.rows.size());
        // A basis from another place holds other urls, so it is left out. Then each oldIndex stays
        // -1 and classified.basis stays null, which sends mergeListing down its slower path.
        const bool comparable = basis && basis->place == place;
        const qsizetype count = classified.rows.size();
        classified.urls.reserve(count);
        classified.oldIndex.fill(-1, count);
        classified.unchanged.fill(false, count);
        for (qsizetype i = 0; i < count; ++i) {
            const QelOrvaneObject& row = *classified.rows.at(i);
            const bool asSubdir = classified.asSubdir.at(i);
            const QString url =
                asSubdir ? OrvaneSubdirNode::urlFor(place.storageURL, place.containerName,
                                                    OrvaneSubdirNode::prefixOf(row), place.shared)
                         : OrvaneObjectNode::urlFor(place.storageURL, place.containerName,
                                                    row.name().value_or(QString()), place.shared);
            ListingBasis::Row print{i, asSubdir, OrvaneObjectInfo::listingFields(row),
                                    unknownOfRow.at(i)};
            if (comparable) {
                const auto old = basis->rows.constFind(url);
                // The kind has to match as well as the url: an object that has become a directory
                // needs a node of another class and cannot be patched.
                if (old != basis->rows.constEnd() && old->asSubdir == asSubdir) {
                    // Example: the last listing had the unknown name "u1" for a row, and the
                    // catalog knows it now. The fields are equal but the lists are ["u1"] and [],
                    // so the row counts as changed and its node is patched.
                    classified.oldIndex[i] = old->index;
                    // A name the catalog has learned since is shown translated once the
                    // row patches its node.
                    classified.unchanged[i] =
                        old->fields == print.fields && old->unknownNames == print.unknownNames;
                }
            }
            classified.urls.append(url);
            // Stored under the index the row's child will have. If two rows give the same url, the
            // later one replaces the earlier in the hash.
            next->rows.insert(url, std::move(print));
        }
        // Names the basis the indexes refer to. mergeListing compares this pointer with
        // m_listingBasis to see whether another merge has come in between.
        if (comparable) classified.basis = basis;
        classified.nextBasis = std::move(next);
        return classified;
    };
}

void OrvaneContainerNode::listingPageArrived(const ListingPage& page)
{
    const auto* layout = std::any_cast<BlockLayout>(&page.extra);
    if (!layout) return;
    // Takes the layout only while the record lacks a part of it, and then sets both parts, so that
    // hash and size come from the same reply.
    if (!m_orvaneContainer->blockHash() || m_orvaneContainer->blockSize() == 0) {
        m_orvaneContainer->setBlockHash(layout->blockHash);
        m_orvaneContainer->setBlockSize(layout->blockSize);
    }
}

OrvaneNodeList OrvaneContainerNode::mergeListing(const QList<std::any>&, const std::any& prepared)
{
    const auto* classified = std::any_cast<ClassifiedRows>(&prepared);
    if (!classified) return {};
    const bool otherUser = isOtherUsersAccount();
    const std::optional<QString> sharing = sharingAccount();

    // Concerns only rows the service sent as pseudo-directories; a directory object shown as one
    // keeps its own permission. It runs after making and after patching, so new and reused nodes
    // are treated alike.
    const auto readOnlyForOtherUser = [&](OrvaneNode& node, qsizetype i) {
        if (otherUser && classified->rows.at(i)->subdir())
            if (const QelOrvaneObjectPtr record = node.orvaneObject())
                record->setAllowedTo(QStringLiteral("read"));
    };
    const auto make = [&](qsizetype i) -> OrvaneNodePtr {
        const QelOrvaneObjectPtr& row = classified->rows.at(i);
        OrvaneNodePtr node;
        if (classified->asSubdir.at(i))
            node = std::make_shared<OrvaneSubdirNode>(orvaneAccountManager(), m_orvane,
                                                      m_orvaneContainer, row);
        else
            node = std::make_shared<OrvaneObjectNode>(orvaneAccountManager(), m_orvane,
                                                      m_orvaneContainer, row);
        adoptAsChild(node, sharing);
        readOnlyForOtherUser(*node, i);
        return node;
    };
    const auto patch = [&](OrvaneNode& old, qsizetype i) {
        const QelOrvaneObjectPtr& row = classified->rows.at(i);
        if (old.kind() == Kind::Subdir) {
            auto& subdir = static_cast<OrvaneSubdirNode&>(old);
            // Hands over the current container record before the row, as the node may still hold
            // the record of an earlier merge.
            subdir.setOrvaneContainer(m_orvaneContainer);
            subdir.setLimitedOrvaneObject(row);
        } else {
            auto& object = static_cast<OrvaneObjectNode&>(old);
            object.setOrvaneContainer(m_orvaneContainer);
            object.setLimitedOrvaneObject(row);
        }
        readOnlyForOtherUser(old, i);
    };

    OrvaneNodeList merged;
    const std::optional<OrvaneNodeList>& children = childrenSnapshot();
    // The worker's comparison holds while the children are the ones the last merge made
    // (same list, same container record, same place of the urls).
    const ListingPlace place{accountStorageURL().value_or(QString()),
                             m_orvaneContainer->name().value_or(QString()), shared()};
    // Equal data pointers and sizes prove that the list is untouched: m_basisChildren shares its
    // buffer, so a write to either copy would have detached it to another address. The container
    // record is part of the test because unchanged nodes are not patched below and would go on
    // holding the old record.
    const bool compared = classified->basis && classified->basis == m_listingBasis &&
                          m_listingBasis->place == place && children &&
                          children->constData() == m_basisChildren.constData() &&
                          children->size() == m_basisChildren.size() &&
                          m_basisContainer == m_orvaneContainer;
    if (compared) {
        // Indexed by old child. Old children a, b, c and rows a, c, d give oldIndex 0, 2, -1: a
        // and c are reused, d is made, and kept ends as true, false, true, so removeUnkept is told
        // that b has gone.
        QList<bool> kept(children->size(), false);
        merged.reserve(classified->rows.size());
        for (qsizetype i = 0; i < classified->rows.size(); ++i) {
            const qsizetype old = classified->oldIndex.at(i);
            // The test of kept guards against two rows of one url, which carry the same old index:
            // the first takes the node and the second gets its own, so no node stands in the list
            // twice.
            if (old < 0 || old >= children->size() || kept.at(old)) {
                merged.append(make(i));
                continue;
            }
            const OrvaneNodePtr& node = children->at(old);
            if (!classified->unchanged.at(i)) patch(*node, i);
            kept[old] = true;
            // Each pass appends exactly one node, so a child's position equals its row's index.
            // The indexes stored in the next basis depend on that.
            merged.append(node);
        }
        removeUnkept(kept);
    } else {
        // The slower path matches children by kind and url on the GUI thread. It passes row
        // indexes rather than rows, so that identity, make and patch can reach all the parallel
        // lists.
        QList<qsizetype> indexes(classified->rows.size());
        for (qsizetype i = 0; i < indexes.size(); ++i)
            indexes[i] = i;
        // The worker's urls, unless the settings they are made of changed meanwhile.
        const auto* next = static_cast<const ListingBasis*>(classified->nextBasis.get());
        const bool urlsHold = next && next->place == place;
        const auto identity = [&](qsizetype i) -> MergeRow {
            const QelOrvaneObject& row = *classified->rows.at(i);
            if (classified->asSubdir.at(i))
                return {Kind::Subdir,
                        urlsHold ? classified->urls.at(i)
                                 : OrvaneSubdirNode::urlFor(place.storageURL, place.containerName,
                                                            OrvaneSubdirNode::prefixOf(row),
                                                            place.shared)};
            return {Kind::Object, urlsHold ? classified->urls.at(i)
                                           : OrvaneObjectNode::urlFor(
                                                 place.storageURL, place.containerName,
                                                 row.name().value_or(QString()), place.shared)};
        };
        merged = mergeRows(indexes, identity, make, patch);
    }
    // The last basis is freed on a worker, as it holds a row for every child.
    Dispatch::globalAsync([old = std::exchange(m_listingBasis, {})] {});
    // The three basis members are replaced together, as they describe one merge. m_basisChildren
    // shares its buffer with the returned list, and that is what the next comparison of data
    // pointers looks for.
    m_listingBasis = std::static_pointer_cast<const ListingBasis>(classified->nextBasis);
    m_basisChildren = merged;
    m_basisContainer = m_orvaneContainer;
    return merged;
}

const QStringList& OrvaneContainerNode::policyVersioningValues()
{
    // applyInfo sends a versioning text only if it is in this list, so adding a value here also
    // allows it to be sent.
    static const QStringList values = {QStringLiteral("auto"), QStringLiteral("manual"),
                                       QStringLiteral("none")};
    return values;
}

void OrvaneContainerNode::showOrvaneNodeInfo(QWidget*)
{
    auto* controller = orvaneNodeInfoController();
    if (!controller) {
        // shared_from_this() requires the node to be owned by a shared_ptr already.
        controller = new OrvaneContainerNodeInfoController(
            std::static_pointer_cast<OrvaneContainerNode>(shared_from_this()));
        setOrvaneNodeInfoController(controller);
        // Blocks applyInfo until fresh metadata has landed, so a newly opened window cannot write
        // back values from an older record. If a refresh is already in flight, refreshInfo starts
        // no other and that answer lifts the block.
        m_metadataApplied = false;
        refreshInfo();
        controller->reloadFromNode();
    }
    controller->showAndActivate();
}

void OrvaneContainerNode::refreshInfo()
{
    if (m_refreshMetadataContainerRequest || !m_orvane) return;
    const QelOrvaneContainerRequestPtr request =
        QelOrvaneContainerRequest::containerMetadataRequestWithOrvane(
            *m_orvane, m_orvaneContainer->name().value_or(QString()));
    applyCacheRule(*request, true);
    // Stored before the start, because the handlers drop any request that is not in one of the two
    // members.
    m_refreshMetadataContainerRequest = request;
    startRequest(request, kInfoPriority, kContainerMetadataRequestFinished,
                 kContainerMetadataRequestFailed);
}

// Does nothing while another apply runs, without settings, or before a refresh has landed. The
// last condition protects the metadata: it is sent along with the policy, and a record known only
// from a listing may not hold it.
void OrvaneContainerNode::applyInfo()
{
    if (m_applyMetadataContainerRequest || !m_orvane || !m_metadataApplied) return;
    if (OrvaneNodeInfoController* controller = orvaneNodeInfoController()) controller->endEditing();
    QelOrvaneContainer::Dictionary policy;
    // A policy the service did not tell, or versioning text beyond the three choices, is not
    // sent: the service keeps its value.
    if (m_policyVersioning && policyVersioningValues().contains(*m_policyVersioning))
        policy.insert(QStringLiteral("versioning"), *m_policyVersioning);
    // Quota travels as text. Versioning "manual" and quota 5000 give {"versioning": "manual",
    // "quota": "5000"}; a quota that is nullopt leaves its key out.
    if (m_policyQuota) policy.insert(QStringLiteral("quota"), QString::number(*m_policyQuota));
    const QelOrvaneContainerRequestPtr request =
        QelOrvaneContainerRequest::updateContainerMetadataRequestWithOrvane(
            *m_orvane, m_orvaneContainer->name().value_or(QString()),
            {.policy = policy,
             .metadata = m_orvaneContainer->metadata().value_or(QelOrvaneContainer::Dictionary{}),
             .update = false});
    // Relies on sharingAccount() being set whenever isOtherUsersAccount() holds, as it is
    // dereferenced without a check.
    if (isOtherUsersAccount()) request->setRequestUserFromDefaultTo(*sharingAccount(), *m_orvane);
    m_applyMetadataContainerRequest = request;
    startRequest(request, kInfoPriority, kContainerMetadataRequestFinished,
                 kContainerMetadataRequestFailed);
    if (OrvaneNodeInfoController* controller = orvaneNodeInfoController())
        controller->reloadFromNode();
}

void OrvaneContainerNode::containerMetadataRequestFinished(const HttpRequestPtr& request)
{
    if (!request) return;
    if (request == m_applyMetadataContainerRequest) {
        // Released first, so that the reload below finds no apply under way and the user can apply
        // again.
        m_applyMetadataContainerRequest.reset();
        const int status = request->responseStatusCode();
        if (status == 401) {
            OrvaneUtilities::httpAuthenticationError();
        } else if (status < 200 || status >= 300) {
            UserPrompt::alert(QStringLiteral("Change Refused"),
                              QStringLiteral("The service refused the change of container "
                                             "'%1' (%2 %3); the values it holds are shown again.")
                                  .arg(m_orvaneContainer->name().value_or(QString()),
                                       QString::number(status), request->responseStatusMessage()));
        }
        // Runs after success and refusal alike: the node still holds the edited values, and only a
        // new fetch tells what the service has kept.
        refreshInfo();
        if (OrvaneNodeInfoController* controller = orvaneNodeInfoController())
            controller->reloadFromNode();
        return;
    }
    if (request != m_refreshMetadataContainerRequest) return;
    const int status = request->responseStatusCode();
    if (status < 200 || status >= 300) {
        m_refreshMetadataContainerRequest.reset();
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
        return;
    }
    // The member stays set while the worker reads the record, so refreshInfo cannot start a second
    // fetch meanwhile. The worker holds the request itself and does not touch the node.
    const QelOrvaneContainerRequestPtr fetch = m_refreshMetadataContainerRequest;
    inBackground<OrvaneContainerNode>(this, [fetch]() -> std::function<void(OrvaneContainerNode&)> {
        const QelOrvaneContainerPtr record = fetch->container();
        return [fetch, record](OrvaneContainerNode& node) {
            // Drops the result if the member was cleared or given another request while the worker
            // ran.
            if (fetch != node.m_refreshMetadataContainerRequest) return;
            // Looked up now and not before the background step, as the window may have been opened
            // or closed meanwhile. Editing is ended before the record is replaced, so an open edit
            // does not write into the fetched values.
            OrvaneNodeInfoController* controller = node.orvaneNodeInfoController();
            if (controller) controller->endEditing();
            node.m_refreshMetadataContainerRequest.reset();
            // A new record pointer makes the next mergeListing fail its comparison, and the slower
            // path then hands this record to the children it patches.
            node.setOrvaneContainer(record);
            node.m_metadataApplied = true;
            if (controller) controller->reloadFromNode();
        };
    });
}

void OrvaneContainerNode::containerMetadataRequestFailed(const HttpRequestPtr& request)
{
    // Points at the member that holds the failed request, so refresh and apply share the code
    // below. A request in neither member is ignored.
    QelOrvaneContainerRequestPtr* field = nullptr;
    if (request && request == m_applyMetadataContainerRequest)
        field = &m_applyMetadataContainerRequest;
    if (request && request == m_refreshMetadataContainerRequest)
        field = &m_refreshMetadataContainerRequest;
    if (!field) return;
    // The copy takes the failed request's place in the same member; otherwise its answer would not
    // be recognised. Without a copy the member is emptied, which lets a later refresh or apply
    // start.
    if (HttpRequestPtr copy = startRetryCopy(request)) {
        *field = std::dynamic_pointer_cast<QelOrvaneContainerRequest>(copy);
        return;
    }
    field->reset();
    OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
    if (OrvaneNodeInfoController* controller = orvaneNodeInfoController())
        controller->reloadFromNode();
}
