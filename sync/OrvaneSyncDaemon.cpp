#include "sync/OrvaneSyncDaemon.h"

#include <utility>

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/Dispatch.h"
#include "services/OrvaneAccount.h"
#include "services/archive/KeyedArchive.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneSyncDaemonFactory.h"

namespace {

// Makes the daemons of the accounts; installed once for the process.
class DaemonFactory : public OrvaneSyncDaemonFactory
{
public:
    std::shared_ptr<OrvaneSyncDaemonInterface>
    initWithDirectoryPath(const QString& directoryPath,
                          const std::shared_ptr<OrvaneAccount>& orvaneAccount,
                          const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden,
                          bool resetLocalState) override
    {
        return OrvaneSyncDaemon::initWithDirectoryPath(
            directoryPath, orvaneAccount, accountsDictionary, skipHidden, resetLocalState);
    }
};

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // An absent value on either side never counts as equal.
    return a && b && *a == *b;
}

void copySettings(QelOrvane& to, const QelOrvane& from)
{
    to.setAuthUser(from.authUser());
    to.setAuthToken(from.authToken());
    to.setStorageURLPrefix(from.storageURLPrefix());
    to.setAuthURL(from.authURL());
    to.setPublicURLPrefix(from.publicURLPrefix());
    to.setUserCatalogURL(from.userCatalogURL());
}

} // namespace

void OrvaneSyncDaemon::installFactory()
{
    static DaemonFactory factory;
    OrvaneSyncDaemonFactory::setInstance(&factory);
}

OrvaneSyncDaemon::OrvaneSyncDaemon(Passkey)
    : m_networkQueue(HttpRequestQueue::create()),
      m_callbackQueue(std::make_unique<OperationQueue>())
{
}

std::shared_ptr<OrvaneSyncDaemon> OrvaneSyncDaemon::initWithDirectoryPath(
    const QString& directoryPath, const std::shared_ptr<OrvaneAccount>& orvaneAccount,
    const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden, bool resetLocalState)
{
    auto daemon = std::make_shared<OrvaneSyncDaemon>(Passkey{});
    daemon->m_directoryPath = directoryPath;
    daemon->m_orvaneAccount = orvaneAccount;
    daemon->m_uniqueName = orvaneAccount ? orvaneAccount->uniqueName() : QString();
    daemon->setAccountsDictionary(accountsDictionary);
    daemon->m_skipHidden = skipHidden;
    daemon->setOrvane(orvaneAccount ? orvaneAccount->orvane() : nullptr);
    daemon->m_activityFacility = OrvaneActivityFacility::defaultOrvaneActivityFacility();
    daemon->resetLocalStateWithAll(resetLocalState);
    {
        const QString path = daemon->userCatalogFilePath();
        UserCatalog catalog;
        if (QFileInfo::exists(path)) {
            const auto read = KeyedArchive::unarchiveObjectWithFile(path);
            if (read.root) catalog = userCatalogFromArchive(*read.root);
        }
        std::lock_guard lock(daemon->m_listingLock);
        daemon->m_userCatalog = catalog;
    }
    // The request queue is made suspended and cancels nothing on one failure.
    daemon->m_callbackQueue->setSuspended(true);
    daemon->m_callbackQueueName = QCoreApplication::organizationName().toLower() +
                                  QStringLiteral(".") + QCoreApplication::applicationName() +
                                  QStringLiteral(".SyncCallbackQueue.") + daemon->m_uniqueName;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        std::weak_ptr<OrvaneSyncDaemon> weak = daemon;
        daemon->m_willTerminateConnection =
            QObject::connect(app, &QCoreApplication::aboutToQuit, [weak] {
                if (auto self = weak.lock()) self->applicationWillTerminate();
            });
    }
    return daemon;
}

OrvaneSyncDaemon::~OrvaneSyncDaemon()
{
    QObject::disconnect(m_willTerminateConnection);
    resetDaemon();
    writeStoredStates(false);
    {
        // A download in progress resumes in a later run: the daemon's end keeps its file.
        std::lock_guard lock(m_stateLock);
        keepTmpFilesOf(m_storedLocalObjectStates);
        for (const OrvaneLocalObjectState& state : std::as_const(m_currentLocalObjectStates))
            state.keepTmpFile();
    }
    // The queue waits for running handlers when it goes; a handler may be what let the
    // daemon go, so it goes elsewhere. Handed over, not copied: a copy kept here could be
    // the last one if the other went first, and wait here for the handler running this.
    m_networkQueue->reset();
    std::shared_ptr<OperationQueue> queue(std::move(m_callbackQueue));
    queue->cancelAllOperations();
    Dispatch::globalAsync([queue = std::move(queue)]() mutable { queue.reset(); });
}

void OrvaneSyncDaemon::startDaemon()
{
    PendingChanges dropped; // freed outside the lock
    std::lock_guard lock(m_daemonLock);
    if (m_daemonActive) return;
    // A new epoch first, so that the endings of what is cancelled now count for nothing.
    ++m_epoch;
    m_networkQueue->reset();
    m_callbackQueue->cancelAllOperations();
    dropped = std::exchange(m_pendingChanges, PendingChanges{.epoch = m_epoch});
    m_syncOperationCount = 0;
    m_cycleOperation.reset();
    m_newSyncRequested = false;
    m_syncIncomplete = false;
    m_syncLate = false;
    loadLocalState();
    if (!std::exchange(m_leftoversRemoved, true)) removeLeftovers();
    m_networkQueue->go();
    m_callbackQueue->setSuspended(false);
    m_daemonActive = true;
}

void OrvaneSyncDaemon::resetDaemon()
{
    PendingChanges dropped; // never sent; freed outside the lock
    {
        std::lock_guard lock(m_daemonLock);
        if (!m_daemonActive) return;
        ++m_epoch;
        m_networkQueue->reset();
        m_callbackQueue->cancelAllOperations();
        m_callbackQueue->setSuspended(true);
        dropped = std::exchange(m_pendingChanges, PendingChanges{.epoch = m_epoch});
        m_syncOperationCount = 0;
        m_cycleOperation.reset();
        m_daemonActive = false;
        std::lock_guard trash(m_trashLock);
        ++m_trashEmptyings;
    }
    // The work goes on after the decision, outside the lock.
    emptyTempTrash();
    {
        std::lock_guard trash(m_trashLock);
        --m_trashEmptyings;
    }
    m_trashEmptied.notify_all();
    saveLocalStateNow();
}

void OrvaneSyncDaemon::sync()
{
    OrvaneSyncOperationPtr cycle;
    {
        std::lock_guard lock(m_daemonLock);
        cycle = startCycleLocked();
    }
    if (!cycle) return;
    // The first phase waits for the user catalog: never on the caller's thread, and never
    // under the lock the GUI thread takes for isSyncing.
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    Dispatch::globalAsync([weak, cycle] {
        if (auto self = weak.lock()) self->runFirstPhase(cycle);
    });
}

OrvaneSyncOperationPtr OrvaneSyncDaemon::startCycleLocked()
{
    if (m_questionOpen) return nullptr;
    if (isSyncing()) {
        m_newSyncRequested = true;
        return nullptr;
    }
    if (!m_daemonActive || m_accountsCount == 0) return nullptr;
    ++m_epoch;
    OrvaneSyncOperationPtr cycle = syncOperationStarted();
    m_cycleOperation = cycle;
    m_newSyncRequested = false;
    m_syncIncomplete = false;
    m_syncLate = false;
    return cycle;
}

void OrvaneSyncDaemon::syncLate()
{
    std::lock_guard lock(m_daemonLock);
    if (m_questionOpen) return;
    if (isSyncing()) m_syncLate = true;
}

bool OrvaneSyncDaemon::isSyncing() const
{
    std::lock_guard lock(m_daemonLock);
    return m_syncOperationCount != 0 && m_daemonActive;
}

void OrvaneSyncDaemon::applicationWillTerminate()
{
    saveLocalStateNow();
}

void OrvaneSyncDaemon::setDirectoryPath(const QString& directoryPath)
{
    {
        std::lock_guard lock(m_daemonLock);
        if (directoryPath.isEmpty() || directoryPath == m_directoryPath) return;
    }
    resetDaemon();
    resetLocalStateWithAll(true);
    std::lock_guard lock(m_daemonLock);
    m_directoryPath = directoryPath;
}

void OrvaneSyncDaemon::setAccountsDictionary(const OrvaneSyncAccountsDictionary& accountsDictionary)
{
    bool hadOne = false;
    {
        std::lock_guard lock(m_daemonLock);
        if (m_accountsDictionary && *m_accountsDictionary == accountsDictionary) return;
        hadOne = m_accountsDictionary.has_value();
    }
    if (hadOne) resetDaemon();
    {
        std::lock_guard lock(m_daemonLock);
        m_accountsDictionary = accountsDictionary;
        m_accountsCount = quint64(accountsDictionary.size());
        m_accountsNames.clear();
        m_accountsOrvaneContainers.clear();
        const auto addAccount = [this](const QString& key,
                                       const QMap<QString, QSet<QString>>& containers) {
            if (containers.isEmpty() || m_accountsNames.contains(key)) return;
            QList<QelOrvaneContainerPtr> records;
            for (auto it = containers.cbegin(); it != containers.cend(); ++it) {
                QelOrvaneContainerPtr record = QelOrvaneContainer::container();
                record->setName(it.key());
                records.append(record);
            }
            m_accountsNames.append(key);
            m_accountsOrvaneContainers.insert(key, records);
        };
        const auto own = accountsDictionary.constFind(QString());
        if (own != accountsDictionary.cend()) addAccount(QString(), own.value());
        for (auto it = accountsDictionary.cbegin(); it != accountsDictionary.cend(); ++it)
            addAccount(it.key(), it.value());
    }
    if (hadOne) resetLocalStateWithAll(false);
}

void OrvaneSyncDaemon::setOrvane(const QelOrvanePtr& orvane)
{
    bool clearAll = false;
    {
        std::lock_guard lock(m_daemonLock);
        if (!m_orvane) {
            m_orvane = QelOrvane::orvane();
            if (orvane) copySettings(*m_orvane, *orvane);
        }
        if (!orvane) return;
        const bool sameUser = sameText(orvane->authUser(), m_orvane->authUser());
        const bool sameToken = sameText(orvane->authToken(), m_orvane->authToken());
        const bool samePrefix = sameText(orvane->storageURLPrefix(), m_orvane->storageURLPrefix());
        if (sameUser && sameToken && samePrefix) return;
        clearAll = !sameUser || !samePrefix;
    }
    resetDaemon();
    if (clearAll) resetLocalStateWithAll(true);
    std::lock_guard lock(m_daemonLock);
    copySettings(*m_orvane, *orvane);
}

void OrvaneSyncDaemon::setSkipHidden(bool skipHidden)
{
    std::lock_guard lock(m_daemonLock);
    m_skipHidden = skipHidden;
}

QString OrvaneSyncDaemon::directoryPath() const
{
    std::lock_guard lock(m_daemonLock);
    return m_directoryPath;
}

OrvaneSyncAccountsDictionary OrvaneSyncDaemon::accountsDictionary() const
{
    std::lock_guard lock(m_daemonLock);
    return m_accountsDictionary.value_or(OrvaneSyncAccountsDictionary());
}

QelOrvanePtr OrvaneSyncDaemon::orvane() const
{
    std::lock_guard lock(m_daemonLock);
    return m_orvane;
}

bool OrvaneSyncDaemon::skipHidden() const
{
    std::lock_guard lock(m_daemonLock);
    return m_skipHidden;
}

std::shared_ptr<OrvaneAccount> OrvaneSyncDaemon::orvaneAccount() const
{
    return m_orvaneAccount.lock();
}

quint64 OrvaneSyncDaemon::accountsCount() const
{
    std::lock_guard lock(m_daemonLock);
    return m_accountsCount;
}

QStringList OrvaneSyncDaemon::accountsNames() const
{
    std::lock_guard lock(m_daemonLock);
    return m_accountsNames;
}

void OrvaneSyncDaemon::setAccountsNames(const QStringList& accountsNames)
{
    std::lock_guard lock(m_daemonLock);
    m_accountsNames = accountsNames;
}

QMap<QString, QList<QelOrvaneContainerPtr>> OrvaneSyncDaemon::accountsOrvaneContainers() const
{
    std::lock_guard lock(m_daemonLock);
    return m_accountsOrvaneContainers;
}

void OrvaneSyncDaemon::setAccountsOrvaneContainers(
    const QMap<QString, QList<QelOrvaneContainerPtr>>& containers)
{
    std::lock_guard lock(m_daemonLock);
    m_accountsOrvaneContainers = containers;
}

bool OrvaneSyncDaemon::daemonActive() const
{
    return m_daemonActive.load();
}

quint64 OrvaneSyncDaemon::syncOperationCount() const
{
    std::lock_guard lock(m_daemonLock);
    return m_syncOperationCount;
}

std::optional<QDateTime> OrvaneSyncDaemon::lastCompletedSync() const
{
    std::lock_guard lock(m_daemonLock);
    return m_lastCompletedSync;
}

void OrvaneSyncDaemon::setLastCompletedSync(const std::optional<QDateTime>& date)
{
    std::lock_guard lock(m_daemonLock);
    m_lastCompletedSync = date;
}

OrvaneSyncOperationPtr OrvaneSyncDaemon::syncOperationStarted()
{
    std::lock_guard lock(m_daemonLock);
    ++m_syncOperationCount;
    return std::make_shared<OrvaneSyncOperation>(m_epoch);
}

void OrvaneSyncDaemon::syncOperationFinishedWithSuccess(const OrvaneSyncOperationPtr& operation,
                                                        bool success)
{
    bool completed = false;
    bool handOut = false;
    OrvaneSyncOperationPtr followOn;
    {
        std::unique_lock lock(m_daemonLock);
        if (!operation || !operation->markEnded()) return;
        if (operation->epoch() != m_epoch) return;
        if (operation->isHandedOutChange()) handOut = leaveWindowLocked();
        if (!success) m_syncIncomplete = true;
        // A change that waits keeps the count above zero.
        if (m_syncOperationCount == 0 || --m_syncOperationCount != 0) {
            lock.unlock();
            if (handOut) handOutPendingChanges();
            return;
        }
        m_cycleOperation.reset();
        if (!m_syncIncomplete) {
            m_lastCompletedSync = QDateTime::currentDateTimeUtc();
            completed = true;
        }
        {
            std::lock_guard trash(m_trashLock);
            ++m_trashEmptyings;
        }
        // The follow-on cycle is counted here, so that no other thread starts one between.
        if (m_newSyncRequested && m_daemonActive) followOn = startCycleLocked();
    }
    saveLocalStateNow();
    if (completed) postCompletionMessage();
    emptyTempTrash();
    {
        std::lock_guard trash(m_trashLock);
        --m_trashEmptyings;
    }
    m_trashEmptied.notify_all();
    if (followOn) {
        std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
        Dispatch::globalAsync([weak, followOn] {
            if (auto self = weak.lock()) self->runFirstPhase(followOn);
        });
    }
}

void OrvaneSyncDaemon::postCompletionMessage()
{
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    Dispatch::mainAsync([weak] {
        auto self = weak.lock();
        if (!self) return;
        const std::optional<QDateTime> date = self->lastCompletedSync();
        const QString text =
            date ? date->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))
                 : QStringLiteral("(null)");
        const QString message = QStringLiteral("Sync: Completed %1").arg(text);
        self->m_activityFacility->startAndEndActivityWithType(OrvaneActivityOther, message,
                                                              self->orvaneAccount());
        self->logActivity(message);
    });
}

void OrvaneSyncDaemon::waitForTrashEmptying()
{
    std::unique_lock trash(m_trashLock);
    m_trashEmptied.wait(trash, [this] { return m_trashEmptyings == 0; });
}

void OrvaneSyncDaemon::setChangeSinksForTesting(ChangeSinks sinks)
{
    std::lock_guard lock(m_sinksLock);
    m_changeSinks = std::move(sinks);
}
