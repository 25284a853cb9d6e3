/*
 * Shows one directory level inside a container, in a state decided by the record in m_info: a
 * virtual row or a stored object. A new record goes through setOrvaneObject(), after which
 * applyRecordRules() brings the prefix, the cached URL and the public flag in line with it.
 * Refreshing and applying both branch on isVirtual(). Applying to a virtual node writes an empty
 * directory object, and the 201 reply, arriving through requestHandlers(), turns the record into a
 * stored one.
 */
#include "tree/nodes/OrvaneSubdirNode.h"

#include "platform/NotificationCenter.h"
#include "platform/UserPrompt.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNodeIcons.h"
#include "tree/info/OrvaneNodeInfoController.h"

// The info holder is a base class, so it gets these callbacks before m_refreshParent and
// m_displayNameMade are initialised: it may keep them while it is constructed, but not call them.
OrvaneSubdirNode::OrvaneSubdirNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager,
                                   QelOrvanePtr orvane, QelOrvaneContainerPtr orvaneContainer,
                                   QelOrvaneObjectPtr orvaneObject)
    : OrvaneContainerNode(std::move(orvaneAccountManager), std::move(orvane),
                          std::move(orvaneContainer)),
      OrvaneObjectInfoHolder(
          *this, {201, 202},
          {.setOrvaneObject = [this](const QelOrvaneObjectPtr& record) { setOrvaneObject(record); },
           .refreshInfo = [this] { refreshInfo(); },
           .metadataTaken =
               [this] {
                   if (!m_refreshParent) return;
                   // Cleared before the refresh, so that one raised flag lists the parent once.
                   m_refreshParent = false;
                   // Past the cache: the write may fall in the second of the parent's
                   // cached listing, which the service would then call unchanged.
                   if (const OrvaneNodePtr up = parent()) up->forceRefresh();
               }})
{
    // A null object is replaced by an empty record, so that the rules have a record to work on
    // from the start.
    setOrvaneObject(orvaneObject ? orvaneObject : QelOrvaneObject::object());
}

OrvaneSubdirNode::~OrvaneSubdirNode() = default;

QString OrvaneSubdirNode::urlFor(const QString& storageURL, const QString& containerName,
                                 const QString& prefix, bool shared)
{
    // Storage URL "S", container "c" and prefix "a/b" give "subdir S/c/a/b?shared" in shared mode.
    // One arg() call fills all places in a single pass, so a "%3" inside a container name stays as
    // it is.
    return QStringLiteral("subdir %1/%2/%3%4")
        .arg(storageURL, containerName, prefix, shared ? QStringLiteral("?shared") : QString());
}

QString OrvaneSubdirNode::prefixOf(const QelOrvaneObject& record)
{
    QString name = record.name().value_or(QString());
    // One slash only: "a/b/" gives "a/b", and "a//" gives "a/".
    if (record.subdir() && name.endsWith(QLatin1Char('/'))) name.chop(1);
    return name;
}

std::optional<QString> OrvaneSubdirNode::url()
{
    std::optional<QString>& cached = cachedUrl();
    if (!cached) {
        const QelOrvaneContainerPtr container = orvaneContainer();
        // Missing parts become empty strings, so a URL always results. It stays cached until
        // clearUrl(), which applyRecordRules() calls when the prefix changes.
        cached = urlFor(accountStorageURL().value_or(QString()),
                        container ? container->name().value_or(QString()) : QString(),
                        prefix().value_or(QString()), shared());
    }
    return cached;
}

QString OrvaneSubdirNode::displayName()
{
    // A flag instead of a test for an empty string, so that an empty name also counts as made. The
    // name comes from the record held at the first call.
    if (!m_displayNameMade) {
        const QString name =
            m_info.record() ? m_info.record()->name().value_or(QString()) : QString();
        QString shown = OrvaneUtilities::lastPathComponent(name);
        if (!isVirtual() && name.endsWith(QLatin1Char('/')) && !shown.endsWith(QLatin1Char('/')))
            shown += QLatin1Char('/');
        OrvaneNode::setDisplayName(shown);
        m_displayNameMade = true;
    }
    return storedDisplayName();
}

QIcon OrvaneSubdirNode::icon()
{
    if (storedIcon().isNull())
        OrvaneNode::setIcon(OrvaneNodeIcons::iconForFileType(QStringLiteral("fldr")));
    return storedIcon();
}

void OrvaneSubdirNode::setOrvane(const QelOrvanePtr& orvane)
{
    OrvaneContainerNode::setOrvane(orvane);
}

void OrvaneSubdirNode::showOrvaneNodeInfo(QWidget*)
{
    m_info.showWindow();
}

bool OrvaneSubdirNode::isVirtual() const
{
    // False also without a record, so a caller that goes on to treat the node as a stored object
    // has to check the record itself.
    return m_info.record() && m_info.record()->subdir();
}

void OrvaneSubdirNode::applyRecordRules()
{
    const QelOrvaneObjectPtr& record = m_info.record();
    if (!record) return;
    const QString newPrefix = prefixOf(*record);
    // An unset prefix differs even from an empty one, so it is set in that case too.
    if (prefix() != newPrefix) {
        setPrefix(newPrefix);
        clearUrl();
    }
    m_info.setIsPublic(record->publicURI().has_value());
    if (shared() && !record->subdir() && !record->sharing())
        NotificationCenter::defaultCenter().post(kBrowserRefreshNeededNotificationName,
                                                 static_cast<const OrvaneNode*>(this));
}

void OrvaneSubdirNode::setOrvaneObject(const QelOrvaneObjectPtr& orvaneObject)
{
    // Stored first, because the rules read the record back from m_info.
    m_info.storeRecord(orvaneObject);
    applyRecordRules();
}

void OrvaneSubdirNode::setLimitedOrvaneObject(const QelOrvaneObjectPtr& orvaneObject)
{
    // A listing row carries limited fields, so they are copied into the present record instead of
    // replacing it. The same pointer would mean copying a record onto itself.
    if (!orvaneObject || orvaneObject == m_info.record()) return;
    const bool windowOpen = orvaneNodeInfoController() != nullptr;
    // Taken before the copy, after which isVirtual() may already answer for the new row.
    const bool becameObject = isVirtual() && !orvaneObject->subdir();
    m_info.copyListingFields(*orvaneObject, !windowOpen);
    m_info.updateModifiedBy();
    if (windowOpen && becameObject) {
        // The window shows a bare pseudo-directory record: written to the object now
        // standing there, it would replace sharing and metadata nobody read.
        m_info.setMetadataApplied(false);
        refreshInfo();
        orvaneNodeInfoController()->reloadFromNode();
    }
    // While the window is open the prefix, public flag and permissions are not derived again from
    // the row, so the listing does not change them under the user's edits.
    if (windowOpen) return;
    applyRecordRules();
    m_info.updatePermissions();
}

void OrvaneSubdirNode::refreshInfo()
{
    // A pointer of its own, since setOrvaneObject() below replaces the record m_info holds.
    const QelOrvaneObjectPtr record = m_info.record();
    if (!record) return;
    if (isVirtual()) {
        const QelOrvaneObjectPtr bare =
            QelOrvaneObject::subdirWithName(record->name().value_or(QString()));
        // What the listing allows stays: the window offers writing by it.
        bare->setAllowedTo(record->allowedTo());
        setOrvaneObject(bare);
        // Nothing to fetch: the window may apply at once.
        m_info.setMetadataApplied(true);
        return;
    }
    const QelOrvaneContainerPtr container = orvaneContainer();
    // For a stored object the prefix is the whole object name, so it can serve as the path to ask
    // for.
    m_info.refreshMetadata(container->name().value_or(QString()), prefix().value_or(QString()));
    refreshVersions();
}

void OrvaneSubdirNode::refreshVersions()
{
    const QelOrvaneObjectPtr& record = m_info.record();
    if (!record || isVirtual()) return;
    m_info.refreshVersions(orvaneContainer()->name().value_or(QString()),
                           record->name().value_or(QString()));
}

void OrvaneSubdirNode::applyInfo()
{
    const QelOrvaneObjectPtr record = m_info.record();
    const QelOrvaneContainerPtr container = orvaneContainer();
    if (!record || !container) return;
    if (!isVirtual()) {
        m_info.applyObjectInfo(container->name().value_or(QString()),
                               record->name().value_or(QString()));
        return;
    }
    applyAsDirectoryObject();
}

void OrvaneSubdirNode::applyAsDirectoryObject()
{
    const QelOrvanePtr orvane = this->orvane();
    // One apply at a time: a second one would check, remove and write at the same path while the
    // first is still at it.
    if (!orvane || m_info.applyInProgress()) return;
    const QString containerName = orvaneContainer()->name().value_or(QString());
    // The prefix has no closing slash: the virtual row "a/b/" is written as the object "a/b".
    const QString objectName = prefix().value_or(QString());
    // Empty for the user's own account.
    const QString otherAccount =
        isOtherUsersAccount() ? sharingAccount().value_or(QString()) : QString();
    const QString shownName = displayName();
    // Another user's pseudo-directory is written as that user's directory objects are
    // updated: public flag and metadata only.
    const bool withSharing = otherAccount.isEmpty();
    // Points a request at the other user's account, and leaves it alone for the own one. It
    // returns the request so that it can wrap the call that makes it.
    const auto turned = [orvane, otherAccount](const QelOrvaneObjectRequestPtr& request) {
        if (!otherAccount.isEmpty()) request->setRequestUserFromDefaultTo(otherAccount, *orvane);
        return request;
    };
    // beforeWrite blocks on requests and a question, so it captures plain values and not the node.
    // An empty function as its result stops the apply; any other lets the write go on and is meant
    // to be run on the node.
    m_info.applyEdits(
        {.withSharing = withSharing,
         .beforeWrite = [orvane, containerName, objectName, shownName,
                         turned]() -> std::function<void(OrvaneNode&)> {
             // The virtual row tells nothing about an object stored under the same path without
             // the slash, so the service is asked first.
             const QelOrvaneObjectRequestPtr head =
                 turned(QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(
                     *orvane, containerName, objectName));
             OrvaneUtilities::startAndWaitForRequest(head);
             if (head->error()) {
                 OrvaneUtilities::httpRequestErrorAlertWithRequest(head);
                 return {};
             }
             // Nothing stands in the way. The function does nothing but is not empty, which is
             // what lets the write go ahead.
             if (head->responseStatusCode() == 404) return [](OrvaneNode&) {};
             if (head->responseStatusCode() != 200) {
                 OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(head);
                 return {};
             }
             // The answer is the button's index: 0 is "OK", and any other value stops before
             // something is removed.
             const int answer = UserPrompt::question(
                 QStringLiteral("Apply changes"),
                 QStringLiteral("In order to apply the changes in '%1', the object at the same "
                                "path must be replaced. Continue?")
                     .arg(shownName),
                 {QStringLiteral("OK"), QStringLiteral("Cancel")});
             if (answer != 0) return {};
             const QelOrvaneObjectRequestPtr removal =
                 turned(QelOrvaneObjectRequest::deleteObjectRequestWithOrvane(
                     *orvane, containerName, objectName));
             OrvaneUtilities::startAndWaitForRequest(removal);
             if (removal->error()) {
                 OrvaneUtilities::httpRequestErrorAlertWithRequest(removal);
                 return {};
             }
             if (removal->responseStatusCode() != 204) {
                 OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(removal);
                 return {};
             }
             // Only the path that removed an object raises the flag; the metadataTaken callback
             // then has the parent listed again.
             return [](OrvaneNode& node) {
                 static_cast<OrvaneSubdirNode&>(node).setRefreshParent(true);
             };
         },
         .buildWrite =
             [this, orvane, containerName, objectName, withSharing] {
                 QelOrvaneObjectWriteOptions options = m_info.writeOptions(withSharing);
                 // Set after writeOptions(), so it wins over a content type from there. With the
                 // empty body it makes the object a directory.
                 options.contentType = QStringLiteral("application/directory");
                 return QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
                     *orvane, containerName, objectName, options, QByteArray());
             }});
}

void OrvaneSubdirNode::objectRequestFinished(const HttpRequestPtr& request)
{
    const QelOrvaneObjectRequestPtr& apply = m_info.applyRequest();
    // The directory object exists only once the service took it: until then the node stays
    // virtual and a next apply writes it again.
    if (request && apply && apply.get() == request.get() && isVirtual() &&
        request->responseStatusCode() == 201) {
        const QelOrvaneObjectPtr& record = m_info.record();
        // The record "a/b/" becomes the stored object "a/b". prefixOf() gives "a/b" for both, so
        // prefix and URL stay valid.
        record->setSubdir(false);
        record->setName(prefix().value_or(QString()));
    }
    // Comes last, so that the holder works with the changed record, and the comparison above with
    // the request as it was.
    m_info.objectRequestFinished(request);
}

const OrvaneNode::HandlerTable& OrvaneSubdirNode::requestHandlers() const
{
    // Built once, through the first node that asks, and then used by every node of this class. The
    // handlers therefore take the node as an argument and must not capture this.
    static const HandlerTable handlers = [this] {
        HandlerTable table = OrvaneContainerNode::requestHandlers();
        table.insert(QStringLiteral("objectRequestFinished:"),
                     [](OrvaneNode& node, const HttpRequestPtr& request) {
                         static_cast<OrvaneSubdirNode&>(node).objectRequestFinished(request);
                     });
        table.insert(QStringLiteral("objectRequestFailed:"),
                     [](OrvaneNode& node, const HttpRequestPtr& request) {
                         static_cast<OrvaneSubdirNode&>(node).objectRequestFailed(request);
                     });
        return table;
    }();
    return handlers;
}
