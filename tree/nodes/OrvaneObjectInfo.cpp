/*
 * Holds one object's record for a node, with a readable copy of its user names, and runs the
 * requests that read metadata, read versions and write edits. Each kind of request has its own
 * field; a reply or failure is matched to its field by pointer, and one that no field holds is
 * ignored. Read replies are evaluated on a worker and committed on the GUI thread if the field
 * still holds the same request. An edit passes from applyEdits(), through a name lookup where
 * needed, to write() and startApply(); an accepted reply then calls the refreshInfo hook.
 */
#include "tree/nodes/OrvaneObjectInfo.h"

#include <QSet>

#include "services/OrvaneAccount.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "tree/info/OrvaneNodeInfoController.h"
#include "tree/info/OrvaneObjectNodeInfoController.h"
#include "tree/nodes/OrvaneUserNameResolver.h"
#include "platform/UserPrompt.h"

namespace {
// The node's handler table has to lead these names back to the two handlers below. The node drops
// an unknown name, and the request's field would then stay occupied and block the next request of
// its kind.
const QString kObjectRequestFinished = QStringLiteral("objectRequestFinished:");
const QString kObjectRequestFailed = QStringLiteral("objectRequestFailed:");

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Names that stand for no user: the empty one and everybody.
bool namesAUser(const std::optional<QString>& name)
{
    return name && !name->isEmpty() && *name != QStringLiteral("*");
}
} // namespace

// The node is kept by reference, so this object must not outlive it. The hooks may be empty; each
// is tested before it is called.
OrvaneObjectInfo::OrvaneObjectInfo(OrvaneNode& node, QList<int> applySuccessStatuses, Hooks hooks)
    : m_node(node), m_applySuccessStatuses(std::move(applySuccessStatuses)),
      m_hooks(std::move(hooks))
{
}

OrvaneObjectInfo::~OrvaneObjectInfo()
{
    cancelRequests();
}

bool OrvaneObjectInfo::storeRecord(const QelOrvaneObjectPtr& record)
{
    // Compares pointers, not contents: handing in the held record again returns false and leaves
    // the translated names as they are, even if its fields were changed in between.
    if (record == m_record) return false;
    m_record = record;
    updateModifiedBy();
    updatePermissions();
    return true;
}

// Changes the held record in place and does not recompute the translated names. Fields not copied
// here, such as metadata(), contentEncoding() and manifest(), keep their values, which
// writeOptions() later sends.
void OrvaneObjectInfo::copyListingFields(const QelOrvaneObject& from, bool withSharing)
{
    if (!m_record) return;
    QelOrvaneObject& to = *m_record;
    to.setSubdir(from.subdir());
    to.setName(from.name());
    to.setHash(from.hash());
    to.setObjectHash(from.objectHash());
    to.setUUID(from.UUID());
    to.setBytes(from.bytes());
    to.setContentType(from.contentType());
    to.setLastModified(from.lastModified());
    to.setVersion(from.version());
    to.setVersionTimestamp(from.versionTimestamp());
    to.setModifiedBy(from.modifiedBy());
    to.setSharedBy(from.sharedBy());
    to.setAllowedTo(from.allowedTo());
    // Without withSharing the record keeps the sharing text and public URI it already has,
    // whatever the listing row says.
    if (withSharing) {
        to.setSharing(from.sharing());
        to.setPublicURI(from.publicURI());
    }
}

OrvaneObjectInfo::ListingFields OrvaneObjectInfo::listingFields(const QelOrvaneObject& row)
{
    // A missing date stays none instead of becoming 0, which would read as the epoch itself.
    const auto micros = [](const std::optional<QelOrvaneDate>& date) -> std::optional<qint64> {
        if (!date) return std::nullopt;
        return date->microsecondsSinceEpoch();
    };
    return {.subdir = row.subdir(),
            .name = row.name(),
            .hash = row.hash(),
            .objectHash = row.objectHash(),
            .UUID = row.UUID(),
            .contentType = row.contentType(),
            .version = row.version(),
            .modifiedBy = row.modifiedBy(),
            .sharedBy = row.sharedBy(),
            .allowedTo = row.allowedTo(),
            .sharing = row.sharing(),
            .publicURI = row.publicURI(),
            .bytes = row.bytes(),
            .lastModified = micros(row.lastModified()),
            .versionTimestamp = micros(row.versionTimestamp())};
}

// Without an account there is no catalog to ask, so the raw identifier is shown; without a record
// the value becomes none.
void OrvaneObjectInfo::updateModifiedBy()
{
    const std::optional<QString> modifiedBy = m_record ? m_record->modifiedBy() : std::nullopt;
    const std::shared_ptr<OrvaneAccount> account = m_node.orvaneAccountManager();
    if (!modifiedBy || !account) {
        m_translatedModifiedBy = modifiedBy;
        return;
    }
    m_translatedModifiedBy = account->displaynameForUUID(*modifiedBy, true);
}

void OrvaneObjectInfo::updatePermissions()
{
    m_translatedPermissions.clear();
    if (!m_record) return;
    const QList<QelOrvaneSharingUserPtr> entries = m_record->permissions();
    const std::shared_ptr<OrvaneAccount> account = m_node.orvaneAccountManager();
    if (!account) {
        m_translatedPermissions = entries;
        return;
    }
    m_translatedPermissions.reserve(entries.size());
    for (const QelOrvaneSharingUserPtr& entry : entries) {
        // The name is replaced on a copy, so the record keeps its identifiers;
        // catalogIdentifiers() and applyEdits() rely on finding identifiers there.
        QelOrvaneSharingUserPtr translated = entry->copy();
        const std::optional<QString> name = entry->name();
        if (namesAUser(name)) translated->setName(account->displaynameForUUID(*name, true));
        m_translatedPermissions.append(std::move(translated));
    }
}

// Lists the identifiers worth asking the user catalog for, each once and in order of first
// appearance. onlyUnknown applies to the sharing entries alone; the modifier is listed only if
// unknown. Example: modifier "a" is unknown, the entries are "a", "*" and "b", and "b" is known.
// The result is "a", "b" with onlyUnknown false, and just "a" with it true.
QStringList OrvaneObjectInfo::catalogIdentifiers(const OrvaneAccount* account,
                                                 const QelOrvaneObject& record, bool onlyUnknown)
{
    if (!account) return {};
    const auto unknown = [account](const QString& id) {
        return !account->displaynameForUUID(id).has_value();
    };
    QStringList identifiers;
    QSet<QString> seen;
    const auto add = [&](const QString& id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            identifiers.append(id);
        }
    };
    if (const std::optional<QString> modifiedBy = record.modifiedBy();
        namesAUser(modifiedBy) && unknown(*modifiedBy))
        add(*modifiedBy);
    for (const QelOrvaneSharingUserPtr& entry : record.permissions()) {
        const std::optional<QString> name = entry->name();
        if (namesAUser(name) && (!onlyUnknown || unknown(*name))) add(*name);
    }
    return identifiers;
}

void OrvaneObjectInfo::startInfoRequest(QelOrvaneObjectRequestPtr& field,
                                        const QelOrvaneObjectRequestPtr& request)
{
    m_node.applyCacheRule(*request, true);
    // The field is filled before the start, so that a handler finds its request held however soon
    // it runs.
    field = request;
    m_node.startRequest(request, OrvaneNode::kInfoPriority, kObjectRequestFinished,
                        kObjectRequestFailed);
}

void OrvaneObjectInfo::refreshMetadata(const QString& containerName, const QString& objectName)
{
    const QelOrvanePtr orvane = m_node.orvane();
    // The field stays set through retries and while a worker evaluates the reply, so a further
    // call does nothing until the result is committed or given up.
    if (m_metadataRequest || !orvane) return;
    startInfoRequest(m_metadataRequest, QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(
                                            *orvane, containerName, objectName));
}

void OrvaneObjectInfo::refreshVersions(const QString& containerName, const QString& objectName)
{
    const QelOrvanePtr orvane = m_node.orvane();
    if (m_versionsRequest || !orvane) return;
    startInfoRequest(m_versionsRequest, QelOrvaneObjectRequest::objectVersionsRequestWithOrvane(
                                            *orvane, containerName, objectName));
}

bool OrvaneObjectInfo::startApply(const QelOrvaneObjectRequestPtr& request)
{
    // One write at a time: a second one is refused instead of replacing the request in flight,
    // whose reply would then match no field.
    if (m_applyRequest || !request) return false;
    m_applyRequest = request;
    m_node.startRequest(request, OrvaneNode::kInfoPriority, kObjectRequestFinished,
                        kObjectRequestFailed);
    return true;
}

// Returns the address of the member, not the request, so that the caller can tell the kind of
// request by comparing addresses and can empty or replace the field in place.
QelOrvaneObjectRequestPtr* OrvaneObjectInfo::fieldHolding(const HttpRequest* request)
{
    if (!request) return nullptr;
    for (QelOrvaneObjectRequestPtr* field :
         {&m_applyRequest, &m_metadataRequest, &m_versionsRequest}) {
        if (field->get() == request) return field;
    }
    return nullptr;
}

void OrvaneObjectInfo::objectRequestFinished(const HttpRequestPtr& request)
{
    QelOrvaneObjectRequestPtr* field = fieldHolding(request.get());
    if (!field) return;
    // A second reference keeps the request alive after its field is emptied below.
    const QelOrvaneObjectRequestPtr held = *field;
    if (field == &m_applyRequest) {
        // Emptied before the window reloads and before refreshInfo runs, so that both already find
        // the write finished.
        m_applyRequest.reset();
        if (OrvaneNodeInfoController* controller = m_node.orvaneNodeInfoController())
            controller->reloadFromNode();
        // Tested against the list given at construction, not the 2xx range: with a list holding
        // only 202, a reply of 200 raises the alert.
        if (m_applySuccessStatuses.contains(held->responseStatusCode())) {
            if (m_hooks.refreshInfo) m_hooks.refreshInfo();
        } else {
            OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(held);
        }
        return;
    }
    if (!isSuccess(held->responseStatusCode())) {
        // An error reply says nothing about the object: keep what is shown, so that the
        // next write does not send an emptied record back.
        field->reset();
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(held);
        return;
    }
    // The field is left set here on purpose: the commit compares it with the request to find out
    // whether the reply is still wanted.
    if (field == &m_metadataRequest)
        metadataReplied(held);
    else
        versionsReplied(held);
}

void OrvaneObjectInfo::metadataReplied(const QelOrvaneObjectRequestPtr& request)
{
    // Fetched on the GUI thread because the worker part must not touch the node; held weakly so
    // that the work does not keep the account alive.
    const std::weak_ptr<OrvaneAccount> weakAccount = m_node.orvaneAccountManager();
    OrvaneNode::inBackground<OrvaneNode>(
        &m_node, [this, request, weakAccount]() -> std::function<void(OrvaneNode&)> {
            const QelOrvaneObjectPtr record = request->object();
            if (const std::shared_ptr<OrvaneAccount> account = weakAccount.lock()) {
                // Passing false asks for every user named in the sharing entries, known ones
                // included. The catalog is refreshed before the commit, so names translated there
                // can come from the new entries.
                const QStringList identifiers = catalogIdentifiers(account.get(), *record, false);
                if (!identifiers.isEmpty())
                    account->updateUserCatalogForForDisplaynames(std::nullopt, identifiers);
            }
            // Runs only while the node, and so this, exists.
            return [this, request, record](OrvaneNode& node) {
                // The field differs if cancelRequests() ran while the worker was busy, or if
                // another request has taken its place since; either way this reply is out of date.
                if (m_metadataRequest != request) return;
                // An edit still open in the window is ended before the record beneath it is
                // replaced.
                if (OrvaneNodeInfoController* controller = node.orvaneNodeInfoController())
                    controller->endEditing();
                m_metadataRequest.reset();
                // Lets applyObjectInfo() through. Before a metadata reply is taken, a write would
                // send back a record whose metadata had not been read for this window.
                m_metadataApplied = true;
                if (m_hooks.setOrvaneObject) m_hooks.setOrvaneObject(record);
                if (m_hooks.metadataTaken) m_hooks.metadataTaken();
                // Asked for again because the hooks ran in between and the node may have another
                // controller by now, or none.
                if (OrvaneNodeInfoController* controller = node.orvaneNodeInfoController())
                    controller->reloadFromNode();
            };
        });
}

void OrvaneObjectInfo::versionsReplied(const QelOrvaneObjectRequestPtr& request)
{
    OrvaneNode::inBackground<OrvaneNode>(
        &m_node, [this, request]() -> std::function<void(OrvaneNode&)> {
            const std::optional<QList<QelOrvaneObjectPtr>> versions = request->versions();
            const bool complete = request->replyParsedCompletely();
            return [this, request, versions, complete](OrvaneNode& node) {
                if (m_versionsRequest != request) return;
                m_versionsRequest.reset();
                if (!complete) {
                    // A reply cut short would drop every version after the cut.
                    OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
                    return;
                }
                if (OrvaneNodeInfoController* controller = node.orvaneNodeInfoController())
                    controller->endEditing();
                // The list is replaced as a whole, and a complete reply without versions leaves it
                // empty. An incomplete one has returned above and keeps the earlier list.
                m_versions = versions.value_or(QList<QelOrvaneObjectPtr>{});
                if (OrvaneNodeInfoController* controller = node.orvaneNodeInfoController())
                    controller->reloadFromNode();
            };
        });
}

void OrvaneObjectInfo::objectRequestFailed(const HttpRequestPtr& request)
{
    QelOrvaneObjectRequestPtr* field = fieldHolding(request.get());
    if (!field) return;
    // The copy takes the failed request's place in the same field, so its reply is recognised
    // later. The user sees an alert only when startRetryCopy() returns null, that is, when no
    // retry is left.
    if (HttpRequestPtr copy = m_node.startRetryCopy(request)) {
        *field = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(copy);
        return;
    }
    field->reset();
    OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
}

namespace {

// Having no group is valid, and so is an empty one. Example: "devops" passes, "dev-ops" is refused
// for its '-'.
bool isValidSharingGroup(const std::optional<QString>& group)
{
    if (!group) return true;
    for (const QChar character : *group) {
        if (QStringLiteral(" -_~,;").contains(character)) return false;
    }
    return true;
}

// The entries to write: the ones with a name, identifiers for names, "read" by default.
// None when a name is neither resolved nor one the window showed untranslated: sent as
// typed it would share with whoever the service takes it for.
std::optional<QList<QelOrvaneSharingUserPtr>>
entriesToWrite(const QList<QelOrvaneSharingUserPtr>& edited,
               const QMap<QString, QString>& identifiers, const QSet<QString>& untranslated)
{
    QList<QelOrvaneSharingUserPtr> entries;
    for (const QelOrvaneSharingUserPtr& entry : edited) {
        const QString name = entry->name().value_or(QString());
        // A row left blank in the window is skipped without an alert.
        if (name.isEmpty()) continue;
        QelOrvaneSharingUserPtr written = entry->copy();
        // Example: with identifiers holding "Ann" for "u1", a row "Ann" is written as "u1". A row
        // "*" or one in untranslated keeps its name.
        if (namesAUser(name) && !untranslated.contains(name)) {
            const auto identifier = identifiers.constFind(name);
            if (identifier == identifiers.constEnd()) {
                UserPrompt::alert(QStringLiteral("Invalid User"),
                                  QStringLiteral("User '%1' doesn't exist.").arg(name));
                // One unresolved name gives up the whole list, not just its entry; write() then
                // returns before it has changed the record.
                return std::nullopt;
            }
            written->setName(*identifier);
        }
        if (!written->permission() || written->permission()->isEmpty())
            written->setPermission(QStringLiteral("read"));
        entries.append(std::move(written));
    }
    return entries;
}

// What the rows hold now, apart from the rows the window goes on editing.
QList<QelOrvaneSharingUserPtr> copiedEntries(const QList<QelOrvaneSharingUserPtr>& entries)
{
    QList<QelOrvaneSharingUserPtr> copies;
    copies.reserve(entries.size());
    for (const QelOrvaneSharingUserPtr& entry : entries)
        copies.append(entry->copy());
    return copies;
}

} // namespace

void OrvaneObjectInfo::applyObjectInfo(const QString& containerName, const QString& objectName)
{
    if (!m_metadataApplied) return;
    // On another user's account the sharing rows are neither checked nor written to the record,
    // and the write options leave the sharing out.
    const bool withSharing = !m_node.isOtherUsersAccount();
    applyEdits({.withSharing = withSharing,
                .beforeWrite = {},
                .buildWrite = [this, containerName, objectName, withSharing] {
                    // Called from write(), on the GUI thread and after the permissions were
                    // stored, so the options are read from the record as it is then, not as it was
                    // when the plan was made.
                    const QelOrvanePtr orvane = m_node.orvane();
                    if (!orvane) return QelOrvaneObjectRequestPtr();
                    return QelOrvaneObjectRequest::updateObjectMetadataRequestWithOrvane(
                        *orvane, containerName, objectName, writeOptions(withSharing), false);
                }});
}

// Checks the edits, then writes at once or after a worker has resolved the names. Does nothing
// while an apply is in progress, without a record or without a storage client on the node.
void OrvaneObjectInfo::applyEdits(ApplyPlan plan)
{
    if (applyInProgress() || !m_record || !m_node.orvane() || !plan.buildWrite) return;
    if (OrvaneNodeInfoController* controller = m_node.orvaneNodeInfoController())
        controller->endEditing();
    // The rows that are written are thus the same ones whose names are looked up, whatever the
    // window does to its own rows during the lookup.
    const QList<QelOrvaneSharingUserPtr> edited = copiedEntries(m_translatedPermissions);
    QStringList lookup;
    QSet<QString> untranslated;
    const std::shared_ptr<OrvaneAccount> account = m_node.orvaneAccountManager();
    if (plan.withSharing) {
        for (const QelOrvaneSharingUserPtr& entry : edited) {
            if (!isValidSharingGroup(entry->group())) {
                UserPrompt::alert(QStringLiteral("Invalid Input"),
                                  QStringLiteral("Group names cannot contain ' ', '-', '_', '~', "
                                                 "',' or ';'."));
                return;
            }
        }
        // Names the window showed as identifiers because the catalog had none for them go
        // out as they are: no lookup by display name could find them.
        if (account) {
            // Reads the record, which holds identifiers, not the edited rows, which hold shown
            // names. Example: the record has "u1", known as Ann, and "u7", unknown to the catalog;
            // the rows are "Ann", "u7" and "Bob". untranslated becomes "u7" and lookup becomes
            // "Ann", "Bob".
            for (const QelOrvaneSharingUserPtr& entry : m_record->permissions()) {
                const std::optional<QString> name = entry->name();
                if (namesAUser(name) && !account->displaynameForUUID(*name))
                    untranslated.insert(*name);
            }
            for (const QelOrvaneSharingUserPtr& entry : edited) {
                const std::optional<QString> name = entry->name();
                if (namesAUser(name) && !untranslated.contains(*name) && !lookup.contains(*name))
                    lookup.append(*name);
            }
        }
    }
    // With no name to resolve and no preparatory step, nothing needs a worker and the write starts
    // within this call.
    if (lookup.isEmpty() && !plan.beforeWrite) {
        write(plan, edited, {}, untranslated);
        return;
    }
    // Each run takes a new number, and cancelRequests() raises it too. Example: a run numbered 5
    // is cancelled, the counter becomes 6, and the commit of run 5 returns without writing. There
    // is no request to compare during the lookup, hence the number.
    const quint64 resolution = ++m_resolution;
    m_resolving = true;
    if (OrvaneNodeInfoController* controller = m_node.orvaneNodeInfoController())
        controller->reloadFromNode();
    const std::weak_ptr<OrvaneAccount> weakAccount = account;
    OrvaneNode::inBackground<OrvaneNode>(
        &m_node,
        [this, weakAccount, lookup, edited, untranslated, resolution,
         plan = std::move(plan)]() -> std::function<void(OrvaneNode&)> {
            OrvaneUserNameResolver::Resolution resolved;
            // Starts true only if there is nothing to look up. If the account is gone by now, it
            // stays false and nothing is written.
            resolved.ok = lookup.isEmpty();
            if (!lookup.isEmpty())
                if (const std::shared_ptr<OrvaneAccount> account = weakAccount.lock())
                    resolved = OrvaneUserNameResolver::resolveDisplaynames(*account, lookup);
            // The entries are settled before anything is changed on the service, so that
            // a refused entry leaves everything as it was.
            std::function<void(OrvaneNode&)> before;
            if (resolved.ok && plan.beforeWrite) {
                // Runs on the worker and returns the part meant for the GUI thread. An empty
                // result means that the step failed and stops the write.
                before = plan.beforeWrite();
                if (!before) resolved.ok = false;
            }
            return
                [this, resolved, edited, untranslated, resolution, plan, before](OrvaneNode& node) {
                    if (resolution != m_resolution) return;
                    m_resolving = false;
                    // The record is tested again because it can have changed during the lookup.
                    // The prepared step runs before write(), so that buildWrite() sees what it
                    // did.
                    if (resolved.ok && m_record) {
                        if (before) before(node);
                        write(plan, edited, resolved.identifiers, untranslated);
                    }
                    // Reloads after a failed lookup as well, since m_resolving has changed and the
                    // window was last loaded while it was set.
                    if (OrvaneNodeInfoController* controller = node.orvaneNodeInfoController())
                        controller->reloadFromNode();
                };
        });
}

void OrvaneObjectInfo::write(const ApplyPlan& plan, const QList<QelOrvaneSharingUserPtr>& edited,
                             const QMap<QString, QString>& identifiers,
                             const QSet<QString>& untranslated)
{
    // What was typed meanwhile belongs to this write.
    if (OrvaneNodeInfoController* controller = m_node.orvaneNodeInfoController())
        controller->endEditing();
    if (plan.withSharing) {
        const std::optional<QList<QelOrvaneSharingUserPtr>> entries =
            entriesToWrite(edited, identifiers, untranslated);
        if (!entries) return;
        m_record->setPermissions(*entries);
    }
    // Must follow setPermissions(): the request takes its sharing text from the record.
    const QelOrvaneObjectRequestPtr request = plan.buildWrite();
    if (!request) return;
    // Reads are turned to the other user's account by applyCacheRule(); a write does not pass
    // through it and is turned here.
    if (m_node.isOtherUsersAccount())
        request->setRequestUserFromDefaultTo(*m_node.sharingAccount(), *m_node.orvane());
    startApply(request);
    if (OrvaneNodeInfoController* controller = m_node.orvaneNodeInfoController())
        controller->reloadFromNode();
}

QelOrvaneObjectWriteOptions OrvaneObjectInfo::writeOptions(bool withSharing) const
{
    QelOrvaneObjectWriteOptions options{.isPublic = m_isPublic ? 1u : 2u};
    if (!m_record) return options;
    options.metadata = m_record->metadata();
    // Encoding, disposition and manifest depend on this flag too, so without it a write carries
    // only the metadata and the public setting.
    if (withSharing) {
        options.contentEncoding = m_record->contentEncoding();
        options.contentDisposition = m_record->contentDisposition();
        options.manifest = m_record->manifest();
        // No sharing text clears the object's sharing on the service.
        options.sharing = m_record->sharing().value_or(QString());
    }
    return options;
}

void OrvaneObjectInfo::showWindow()
{
    OrvaneNodeInfoController* controller = m_node.orvaneNodeInfoController();
    // Only a new window fetches the object's information again; an open one is just brought to the
    // front and keeps its edits.
    if (!controller) {
        controller = new OrvaneObjectNodeInfoController(m_node.shared_from_this());
        m_node.setOrvaneNodeInfoController(controller);
        // Cleared before refreshInfo, so that edits in the new window wait for a metadata reply
        // committed after this point.
        m_metadataApplied = false;
        if (m_hooks.refreshInfo) m_hooks.refreshInfo();
        controller->reloadFromNode();
    }
    controller->showAndActivate();
}

// Stops everything under way. Raising the number voids a running name lookup, clearing the
// delegates keeps handlers from running, and the emptied fields make a commit still coming from a
// worker drop its result.
void OrvaneObjectInfo::cancelRequests()
{
    m_resolving = false;
    ++m_resolution;
    for (QelOrvaneObjectRequestPtr* field :
         {&m_applyRequest, &m_metadataRequest, &m_versionsRequest}) {
        if (*field) (*field)->clearDelegatesAndCancel();
        field->reset();
    }
}
