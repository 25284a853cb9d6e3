/*
 * The fixture fills and starts a local service, points the shared client at it and runs a sync
 * daemon over a scratch folder. A test prepares files and records, sends a change through
 * applyLocalChange, and then inspects the service's requests, the daemon's stored states or the
 * archive on disk. The change runs on a worker thread while the calling thread keeps processing
 * events. Activities reported by the daemon gather in a list shared between threads under a lock.
 */
#include "SyncChangeFixture.h"

#include <atomic>
#include <thread>


#include "services/archive/KeyedArchive.h"
#include "support/TestUtil.h"

void SyncChangeFixture::SetUp()
{
    m_service.addUser(kAnn, "tok-ann", "Ann");
    m_service.addUser(kBob, "tok-bob", "Bob");
    for (const char* name : {"orvane", "trash", "work"})
        m_service.putContainer(kAnn, name, {.blockSize = kBlockSize});
    m_service.putContainer(kBob, "shared", {.blockSize = kBlockSize});
    m_service.putDirectory(kBob, "shared", "rw", "write=u-ann");
    m_service.putDirectory(kBob, "shared", "ro", "read=u-ann");
    // The service has to be listening before its URL is read below. If this fails, the test body
    // is skipped but TearDown still runs, with no daemon made.
    ASSERT_TRUE(m_service.start());

    const QString url = QString::fromStdString(m_service.url());
    const QelOrvanePtr orvane = QelOrvane::orvane();
    orvane->setAuthURL(url + "/v1");
    orvane->setStorageURLPrefix(url + "/v1");
    orvane->setAuthUser(QString::fromLatin1(kAnn));
    orvane->setAuthToken(QStringLiteral("tok-ann"));

    m_account = OrvaneAccount::orvaneAccount();
    // The signed-in account's own containers go under the empty account name, while Bob's go under
    // his identifier. Tests must use the same keys for paths and stored states.
    const OrvaneSyncAccountsDictionary selection = {
        {QString(), {{"orvane", {}}, {"trash", {}}, {"work", {}}}},
        {QString::fromLatin1(kBob), {{"shared", {}}}},
    };
    m_daemon = OrvaneSyncDaemon::initWithDirectoryPath(m_scratch.syncRoot(), m_account, selection,
                                                       false, true);
    m_daemon->setOrvane(orvane);
    m_daemon->setUserCatalog({{QString::fromLatin1(kBob), {.displayname = "Bob", .suffix = 0}}});
    // Installed before the daemon starts, so that no early activity is missed. The lock lets the
    // callback append from one thread while a test reads the list from another.
    m_daemon->setChangeActivityObserverForTesting(
        [this](const std::shared_ptr<OrvaneActivity>& activity) {
            std::lock_guard lock(m_activitiesLock);
            m_activities.push_back(activity);
        });
    m_daemon->startDaemon();
}

void SyncChangeFixture::TearDown()
{
    // The observer captures this fixture, so it is detached before the daemon is let go. The check
    // covers a SetUp that ended early.
    if (m_daemon) m_daemon->setChangeActivityObserverForTesting(nullptr);
    m_daemon.reset();
    m_account.reset();
    // Handlers already queued to the GUI thread run while the service still listens.
    processEventsFor(50);
}

QelOrvaneContainerPtr SyncChangeFixture::container(const QString& name, quint64 blockSize)
{
    QelOrvaneContainerPtr record = QelOrvaneContainer::container();
    record->setName(name);
    record->setBlockSize(blockSize);
    record->setBlockHash(QStringLiteral("sha256"));
    return record;
}

QString SyncChangeFixture::localPath(const QString& accountName, const QString& containerName,
                                     const QString& name) const
{
    return m_daemon->dirPathForAccount(accountName, containerName) + QLatin1Char('/') + name;
}

QString SyncChangeFixture::writeLocalFile(const QString& accountName,
                                          const QString& containerName, const QString& name,
                                          const QByteArray& bytes) const
{
    const QString path = localPath(accountName, containerName, name);
    // A failed write is recorded without stopping, since a fatal assertion cannot be used in a
    // function that returns a value; the path is returned either way.
    EXPECT_TRUE(SyncScratch::writeFile(path, bytes));
    return path;
}

OrvaneLocalObjectState SyncChangeFixture::scannedState(const QString& path)
{
    // Uses the fixture's block size, so the hashes match containers made with the default size; a
    // container record with another size needs its state hashed separately.
    return OrvaneLocalObjectState::hashFile(path, QStringLiteral("sha256"), kBlockSize).state;
}

QelOrvaneObjectPtr SyncChangeFixture::objectNamed(const QString& name,
                                                  const std::optional<QString>& contentType)
{
    QelOrvaneObjectPtr object = QelOrvaneObject::object();
    object->setName(name);
    object->setContentType(contentType);
    return object;
}

void SyncChangeFixture::applyLocalChange(const OrvaneLocalObjectState& state,
                                         const QelOrvaneObjectPtr& object, const QString& path,
                                         const QString& accountName,
                                         const QelOrvaneContainerPtr& orvaneContainer)
{
    std::atomic<bool> done{false};
    // The update runs off the calling thread because its handlers hand work to the GUI thread;
    // calling it directly or joining at once could leave that work waiting forever.
    std::thread worker([&] {
        m_daemon->updateServerStateWithCurrentState(state, object, path, accountName,
                                                    orvaneContainer);
        done = true;
    });
    // Not a fatal assertion: returning here would destroy a thread that is still joinable, which
    // terminates the program. The join is also needed because the lambda refers to this function's
    // arguments and locals.
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
    worker.join();
    // The call returning does not mean its operations have ended, so they are waited for
    // separately.
    EXPECT_TRUE(waitForOperations());
}

bool SyncChangeFixture::waitForOperations(int timeoutMs)
{
    const bool ended = waitUntil([this] { return m_daemon->syncOperationCount() == 0; }, timeoutMs);
    // Trash emptying is waited for only once the count has reached zero; after a timeout the
    // function goes on to report false.
    if (ended) m_daemon->waitForTrashEmptying();
    // The endings of activities were queued before the operations ended.
    processEventsFor(20);
    return ended;
}

void SyncChangeFixture::restartDaemon()
{
    m_daemon->resetDaemon();
    m_daemon->startDaemon();
}

void SyncChangeFixture::storeState(const QString& accountName, const QString& containerName,
                                   const QString& key, const OrvaneLocalObjectState& state)
{
    OrvaneSyncDaemon::StoredStates states = m_daemon->storedLocalObjectStates();
    // Creates the account and container levels if they are missing. The whole set is read, changed
    // and handed back, so call this while no operation is running, or a state stored in between
    // may be lost.
    states[accountName][containerName][key] = state;
    m_daemon->setStoredLocalObjectStates(states);
}

std::optional<OrvaneLocalObjectState> SyncChangeFixture::storedState(const QString& accountName,
                                                                     const QString& containerName,
                                                                     const QString& key) const
{
    const OrvaneSyncDaemon::StoredStates states = m_daemon->storedLocalObjectStates();
    // A missing account or container gives an empty map here, so absence at any level ends as no
    // value. The search by iterator tells an absent key from a stored default state.
    const auto container = states.value(accountName).value(containerName);
    const auto found = container.constFind(key);
    if (found == container.constEnd()) return std::nullopt;
    return *found;
}

bool SyncChangeFixture::archiveEntrySatisfies(
    const QString& accountName, const QString& containerName, const QString& key,
    const std::function<bool(const std::optional<OrvaneLocalObjectState>&)>& predicate,
    int timeoutMs) const
{
    const QString path = m_daemon->orvaneStateFilePath();
    return waitUntil(
        [&] {
            const KeyedArchive::Result read = KeyedArchive::unarchiveObjectWithFile(path);
            // An archive that is not there yet or cannot be read counts as "not yet", and the next
            // round tries again until the timeout.
            if (!read.root) return false;
            const auto states = OrvaneSyncDaemon::storedStatesFromArchive(*read.root);
            const auto container = states.value(accountName).value(containerName);
            const auto found = container.constFind(key);
            // An absent entry reaches the predicate as no value, so a test can also wait for an
            // entry to disappear.
            return predicate(found == container.constEnd()
                                 ? std::nullopt
                                 : std::optional<OrvaneLocalObjectState>(*found));
        },
        timeoutMs);
}

std::vector<std::shared_ptr<OrvaneActivity>> SyncChangeFixture::activities() const
{
    // The copy is made under the lock, so the caller can go through it while new activities
    // arrive.
    std::lock_guard lock(m_activitiesLock);
    return m_activities;
}

bool SyncChangeFixture::waitForMessageEnding(const std::shared_ptr<OrvaneActivity>& activity,
                                             const QString& suffix, int timeoutMs)
{
    return waitUntil(
        [&] { return activity && activity->message().value_or(QString()).endsWith(suffix); },
        timeoutMs);
}

std::vector<std::string> SyncChangeFixture::loggedRequests() const
{
    std::vector<std::string> result;
    for (const auto& logged : m_service.requests())
        result.push_back(logged.method + " " + logged.target);
    return result;
}
