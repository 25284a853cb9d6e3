#include "sync/OrvaneSyncDaemon.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "client/QelOrvaneContainerRequest.h"
#include "platform/Dispatch.h"
#include "services/OrvaneUtilities.h"

namespace {

// Whole seconds since 1970.
qint64 secondOf(const QelOrvaneDate& date)
{
    const qint64 us = date.microsecondsSinceEpoch();
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

} // namespace

void OrvaneSyncDaemon::sendListRequest(const UserInfoPtr& userInfo,
                                       const std::optional<QString>& marker)
{
    QString accountName;
    QelOrvaneContainerPtr container;
    bool held = false;
    // Settings first: the daemon lock is never taken under the listing lock.
    const QStringList names = accountsNames();
    const auto allContainers = accountsOrvaneContainers();
    {
        std::lock_guard lock(m_listingLock);
        if (m_accountsIndex >= quint64(names.size())) return;
        accountName = names.at(qsizetype(m_accountsIndex));
        const auto containers = allContainers.value(accountName);
        if (m_containersIndex >= quint64(containers.size())) return;
        container = containers.at(qsizetype(m_containersIndex));
        held = m_heldListings.value(accountName).contains(container->name().value_or(QString()));
    }
    QelOrvaneContainerRequest::ListObjectsParameters parameters;
    // Asked for explicitly: a shorter page than this says the server's limit is smaller.
    parameters.limit = kListingPageSize;
    parameters.marker = marker;
    // The condition only while the listing it stands for is held (a 304 reuses it).
    if (held) parameters.ifModifiedSince = container->lastModified();
    const auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
        *orvane(), container->name().value_or(QString()), parameters);
    turnToAccount(request, accountName);
    if (marker)
        userInfo->set(kListingMarkerKey, *marker);
    else
        userInfo->remove(kListingMarkerKey);
    userInfo->set(kRetriesKey, kRetries);
    queueRequest(request, userInfo);
}

void OrvaneSyncDaemon::listRequestFinished(const HttpRequestPtr& request, Operation* operation)
{
    if (isCancelled(operation)) return listRequestFailed(request, operation);
#ifdef __GLIBC__
    // The previous page's reply, text and objects (tens of MiB for a full page) were freed
    // on the pool thread that parsed them, whose arena keeps them: without this, each page
    // of a large listing would stay resident beside the next.
    malloc_trim(0);
#endif
    const auto listing = std::dynamic_pointer_cast<QelOrvaneContainerRequest>(request);
    const UserInfoPtr userInfo = request->userInfo();
    const int status = request->responseStatusCode();
    if (!listing || (status != 200 && status != 304 && status != 403))
        return listRequestFailed(request, operation);

    QString accountName;
    QelOrvaneContainerPtr container;
    const QStringList names = accountsNames();
    const auto allContainers = accountsOrvaneContainers();
    {
        std::lock_guard lock(m_listingLock);
        if (m_accountsIndex >= quint64(names.size())) return listRequestFailed(request, operation);
        accountName = names.at(qsizetype(m_accountsIndex));
        const auto containers = allContainers.value(accountName);
        if (m_containersIndex >= quint64(containers.size()))
            return listRequestFailed(request, operation);
        container = containers.at(qsizetype(m_containersIndex));
    }
    const QString containerName = container->name().value_or(QString());

    if (status == 200) {
        const QList<QelOrvaneObjectPtr>& page = listing->objects();
        // A page cut short is not the container's listing. One that stays unreadable (a
        // name the XML cannot carry, say) stops this container only, deleting nothing.
        if (!listing->replyParsedCompletely()) {
            if (!isCancelled(operation) && !request->isCancelled() &&
                resendWhileRetriesLast(request, userInfo))
                return;
            return skipContainer(request, operation, accountName, containerName,
                                 QStringLiteral("The listing of '%1' cannot be read; it is not "
                                                "synchronised this time.")
                                     .arg(containerName));
        }
        const std::optional<QString> marker = userInfo->string(kListingMarkerKey);
        {
            const std::optional<QelOrvaneDate> modified = listing->lastModified();
            std::lock_guard lock(m_listingLock);
            FirstListingPage& first = m_firstListingPage;
            if (!marker)
                first = {modified, listing->responseHeaderDate(QStringLiteral("Date")), false};
            else if (modified.has_value() != first.lastModified.has_value() ||
                     (modified && secondOf(*modified) != secondOf(*first.lastModified)))
                first.changedSince = true;
        }
        qsizetype listedBefore = 0;
        {
            std::lock_guard lock(m_listingLock);
            listedBefore = m_objects ? m_objects->size() : 0;
        }
        // A short page ends the listing only with the container's count reached: a server
        // whose pages are smaller than ours must not make the tail look deleted. Without a
        // count, pages are asked for until one comes back empty.
        const std::optional<QString> countText =
            listing->responseHeader(QStringLiteral("X-Container-Object-Count"));
        bool countKnown = false;
        const quint64 count = countText ? countText->trimmed().toULongLong(&countKnown) : 0;
        const bool more = !page.isEmpty() && (page.size() >= kListingPageSize || !countKnown ||
                                              quint64(listedBefore + page.size()) < count);
        // A page must move past its marker, or paging never ends. The service orders names
        // by their UTF-8 bytes, which UTF-16 order does not always follow.
        const QString last = page.isEmpty() ? QString() : page.back()->name().value_or(QString());
        if (more && marker && !(last.toUtf8() > marker->toUtf8()))
            return listRequestFailed(request, operation);
        {
            std::lock_guard lock(m_listingLock);
            if (!m_objects) m_objects.emplace();
            for (const QelOrvaneObjectPtr& object : page)
                m_objects->insert(RemoteObject::fromObject(*object));
        }
        if (more) {
            sendListRequest(userInfo, last);
            return;
        }
        const quint64 blockSize = listing->blockSize();
        if (blockSize == 0 || !listing->blockHash()) {
            // Nothing can be hashed without them, and a failed hash reads as a deletion.
            return skipContainer(request, operation, accountName, containerName,
                                 QStringLiteral("the server does not offer block hashmaps; %1 "
                                                "is not synchronised")
                                     .arg(containerName));
        }
        std::lock_guard lock(m_listingLock);
        container->setBlockHash(listing->blockHash());
        container->setBlockSize(blockSize);
        // A change later in the second of Last-Modified would be answered 304: the
        // condition is kept only when the first page's Date lies in a later second, and
        // no later page saw the container change.
        const FirstListingPage& first = m_firstListingPage;
        const bool holds = !first.changedSince && first.lastModified && first.date &&
                           secondOf(*first.date) > secondOf(*first.lastModified);
        container->setLastModified(holds ? first.lastModified : std::nullopt);
        m_objects->squeeze();
        const RemoteListingPtr objects =
            std::make_shared<const RemoteListing>(std::move(*m_objects));
        m_remoteObjects[accountName].insert(containerName, objects);
        m_heldListings[accountName].insert(containerName, objects);
        m_objects.reset();
    } else if (status == 304) {
        RemoteListingPtr held;
        {
            std::lock_guard lock(m_listingLock);
            held = m_heldListings.value(accountName).value(containerName);
        }
        if (!held) {
            // Nothing to reuse: list again without the condition.
            container->setLastModified(std::nullopt);
            {
                std::lock_guard lock(m_listingLock);
                m_objects.reset();
            }
            sendListRequest(userInfo, std::nullopt);
            return;
        }
        std::lock_guard lock(m_listingLock);
        m_remoteObjects[accountName].insert(containerName, held);
    } else {
        std::lock_guard lock(m_listingLock);
        if (accountName.isEmpty()) {
            // An own container that cannot be read this cycle is left alone: as an empty
            // listing it would trash every local copy.
            m_skippedContainers.insert({accountName, containerName});
            markSyncIncomplete();
        } else {
            m_remoteObjects[accountName].insert(containerName, std::make_shared<RemoteListing>());
        }
    }
    listNextPair(request, operation);
}

void OrvaneSyncDaemon::skipContainer(const HttpRequestPtr& request, Operation* operation,
                                     const QString& accountName, const QString& containerName,
                                     const QString& message)
{
    {
        std::lock_guard lock(m_listingLock);
        m_objects.reset();
        m_skippedContainers.insert({accountName, containerName});
    }
    markSyncIncomplete();
    OrvaneUtilities::fileActionFailedAlertWithTitle(QStringLiteral("Sync Error"), message,
                                                    std::nullopt);
    listNextPair(request, operation);
}

void OrvaneSyncDaemon::listNextPair(const HttpRequestPtr& request, Operation* operation)
{
    bool more = false;
    const QStringList names = accountsNames();
    const auto containers = accountsOrvaneContainers();
    {
        std::lock_guard lock(m_listingLock);
        ++m_containersIndex;
        if (m_accountsIndex < quint64(names.size()) &&
            m_containersIndex >=
                quint64(containers.value(names.at(qsizetype(m_accountsIndex))).size())) {
            ++m_accountsIndex;
            m_containersIndex = 0;
        }
        more = m_accountsIndex < quint64(names.size());
    }
    if (more) {
        sendListRequest(request->userInfo(), std::nullopt);
        return;
    }
    endListingPhase(request, operation);
}

void OrvaneSyncDaemon::endListingPhase(const HttpRequestPtr& request, Operation* operation)
{
    {
        std::lock_guard lock(m_listingLock);
        m_previousRemoteObjects = m_remoteObjects;
    }
    if (isCancelled(operation)) return listRequestFailed(request, operation);
    const UserInfoPtr userInfo = request->userInfo();
    endActivity(userInfo, kFinishedActivityMessageKey);
    CurrentStates previous;
    {
        std::lock_guard lock(m_stateLock);
        previous.swap(m_currentLocalObjectStates);
        m_currentLocalObjectStates.reserve(previous.size());
    }
    // The last scan's states take a while to free in a large folder: not on the cycle's way.
    // (A temporary file only they still held is deleted a moment later; its name is unique.)
    Dispatch::globalAsync([previous = std::move(previous)] {});
    if (!scanLocalFolders(userInfo, operation)) return;
    if (!filterRemoteListings(userInfo, operation)) return;
    if (!reconcile(userInfo, operation)) return;
    saveLocalStateNow();
}

void OrvaneSyncDaemon::listRequestFailed(const HttpRequestPtr& request, Operation* operation)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    const auto dropPages = [this] {
        std::lock_guard lock(m_listingLock);
        m_objects.reset();
    };
    const std::shared_ptr<Operation> stored =
        operation ? nullptr
                  : userInfo->get<std::weak_ptr<Operation>>(kOperationKey)
                        .value_or(std::weak_ptr<Operation>())
                        .lock();
    // Its completion ends the activity as stopped and counts.
    if (isCancelled(operation ? operation : stored.get())) return dropPages();
    if (request->isCancelled()) {
        dropPages();
        endAsStopped(userInfo);
        return;
    }
    // Unlike a transfer, a listing is resent even while late or a new cycle is asked for.
    if (resendWhileRetriesLast(request, userInfo)) return;
    dropPages();
    endAsFailed(userInfo);
}
