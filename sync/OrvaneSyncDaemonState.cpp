/*
 * Keeps the daemon's stored and current object states in memory, writes the stored ones to an
 * archive, and derives the folder names and paths that syncing uses. Changes to the stored states
 * raise a generation counter under m_stateLock; saveLocalState schedules a worker, and
 * writeStoredStates writes a snapshot and records the generation it reached. Listings and the user
 * catalog are guarded by m_listingLock instead. m_saveWriteLock lets one write of the states run
 * at a time and is taken before m_stateLock, never while holding it. Loading and resetting replace
 * the states and bring archive, temporary files and listings into line.
 */
#include "sync/OrvaneSyncDaemon.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <type_traits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Dispatch.h"
#include "platform/Workspace.h"
#include "services/archive/KeyedArchive.h"
#include "services/archive/KeyedArchiveWriter.h"
#include "services/OrvaneUtilities.h"

namespace {

// Steady time, because saveLocalState measures an interval with it: a wall clock set back would
// stretch the wait between two writes.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The least time between the end of one write and the start of a scheduled one, and also how long
// a worker sleeps before it looks again while a write is running.
constexpr qint64 kSaveIntervalMs = 1000;

// One container's states within the stored states, or null; const states are searched
// without detaching them. The caller holds the state lock.
template <typename States>
using ContainerStatesIn =
    std::conditional_t<std::is_const_v<States>, const OrvaneSyncDaemon::ContainerStates,
                       OrvaneSyncDaemon::ContainerStates>;
template <typename States>
ContainerStatesIn<States>* findContainerStates(States& states, const QString& accountName,
                                               const QString& containerName)
{
    const auto account = states.find(accountName);
    if (account == states.end()) return nullptr;
    const auto container = account->find(containerName);
    if (container == account->end()) return nullptr;
    // Points into the map itself, so it is good only while the lock is held and the map is not
    // changed.
    return &*container;
}

// Makes a directory stand at path: anything else there goes first. Failures are silent;
// the archive writes and temporary files then fail where they are reported.
void prepareFolder(const QString& path)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder counts as a folder and stays.
    if (OrvaneUtilities::itemExists(info) && !info.isDir()) QFile::remove(path);
    // Asks with a new QFileInfo, since info may still hold what it read before the removal.
    if (!QFileInfo(path).isDir()) QDir().mkpath(path);
}

// Removes what below folder is neither kept nor a folder holding something kept, never
// following a link; true when folder ended empty.
bool removeUnkept(const std::filesystem::path& folder, const QSet<QString>& kept)
{
    std::error_code failure;
    // The whole listing is read before anything is removed, so the removals cannot disturb the
    // iteration.
    std::vector<std::filesystem::path> entries;
    std::filesystem::directory_iterator listing(folder, failure);
    for (; !failure && listing != std::filesystem::directory_iterator(); listing.increment(failure))
        entries.push_back(listing->path());
    // A folder that could not be listed in full is left as it is and reported as not empty, which
    // keeps its parents too.
    if (failure) return false;
    bool empty = true;
    for (const std::filesystem::path& entry : entries) {
        std::error_code entryFailure;
        // symlink_status describes the link, not its target, so a link to a folder is removed as
        // an entry and never entered.
        const auto status = std::filesystem::symlink_status(entry, entryFailure);
        if (entryFailure) {
            empty = false;
        } else if (std::filesystem::is_directory(status)) {
            // The contents go first, and the folder only if they all went. With "a/b/part" kept,
            // the call for "b" returns false, so "b" stays, and then "a" does too.
            if (!removeUnkept(entry, kept) || !std::filesystem::remove(entry, entryFailure))
                empty = false;
        } else if (kept.contains(QDir::cleanPath(QFile::decodeName(entry.native().c_str()))) ||
                   !std::filesystem::remove(entry, entryFailure)) {
            // Kept on purpose or impossible to remove: in both cases the folder above must stay.
            empty = false;
        }
    }
    return empty;
}

// The name mkstemp (and QSaveFile) give an unfinished write of the archive named
// archiveName: that name, a dot and six letters or digits.
bool isUnfinishedWriteOf(const QString& name, const QString& archiveName)
{
    // Seven more characters are the dot and the six after it: for "x.archive", 9 long,
    // "x.archive.Ab12Cd" is 16 long and matches, while "x.archive.bak" is too short.
    if (name.size() != archiveName.size() + 7 || !name.startsWith(archiveName) ||
        name[archiveName.size()] != QLatin1Char('.'))
        return false;
    // isLetterOrNumber also accepts letters outside ASCII, which such a name does not contain;
    // hence the separate bound.
    for (qsizetype i = archiveName.size() + 1; i < name.size(); ++i)
        if (name[i].unicode() > 0x7f || !name[i].isLetterOrNumber()) return false;
    return true;
}

} // namespace

// Works out a path on the first call and prepares its folder then; later calls return the cached
// path without looking at the disk. The lock is held throughout, so two threads cannot both
// prepare it.
QString OrvaneSyncDaemon::preparedPath(std::optional<QString>& cache, const QString& name,
                                       bool isFolder) const
{
    std::lock_guard lock(m_pathsLock);
    if (cache) return *cache;
    const QString folder = Workspace::cachesDirectory();
    const QString path = QDir(folder).filePath(name.arg(m_uniqueName));
    // For an archive only the folder around it is made, as the file itself comes with the first
    // write. For a temporary folder the path itself must exist.
    prepareFolder(isFolder ? path : folder);
    cache = path;
    return path;
}

QString OrvaneSyncDaemon::userCatalogFilePath() const
{
    return preparedPath(m_userCatalogFilePath, QStringLiteral("%1-SyncUserCatalog.archive"), false);
}

QString OrvaneSyncDaemon::orvaneStateFilePath() const
{
    return preparedPath(m_orvaneStateFilePath, QStringLiteral("%1-OrvaneLocalObjectStates.archive"),
                        false);
}

QString OrvaneSyncDaemon::tempDownloadsDirPath() const
{
    return preparedPath(m_tempDownloadsDirPath, QStringLiteral("%1-TempDownloads"), true);
}

QString OrvaneSyncDaemon::tempTrashDirPath() const
{
    return preparedPath(m_tempTrashDirPath, QStringLiteral("%1-TempTrash"), true);
}

// --- Archives ---

KeyedArchiveValue OrvaneSyncDaemon::archivedUserCatalog(const UserCatalog& catalog)
{
    // One entry for each account name, holding display name and suffix; userCatalogFromArchive
    // reads the same two keys back.
    KeyedArchiveValue::Dictionary root;
    for (auto it = catalog.cbegin(); it != catalog.cend(); ++it) {
        KeyedArchiveValue::Dictionary entry;
        entry.insert(QStringLiteral("displayname"),
                     KeyedArchiveValue::fromString(it->displayname));
        entry.insert(QStringLiteral("suffix"), KeyedArchiveValue::fromUnsigned(it->suffix));
        root.insert(it.key(), KeyedArchiveValue::fromDictionary(entry));
    }
    return KeyedArchiveValue::fromDictionary(root);
}

OrvaneSyncDaemon::UserCatalog OrvaneSyncDaemon::userCatalogFromArchive(const KeyedArchiveValue& value)
{
    UserCatalog catalog;
    const auto root = value.toDictionary();
    // A root of the wrong type gives an empty catalog. Below it, an entry without a readable
    // display name is skipped and the rest are still loaded.
    if (!root) return catalog;
    for (auto it = root->cbegin(); it != root->cend(); ++it) {
        const auto entry = it->toDictionary();
        if (!entry) continue;
        const auto name = entry->value(QStringLiteral("displayname")).toString();
        if (!name) continue;
        const KeyedArchiveValue suffix = entry->value(QStringLiteral("suffix"));
        // The suffix may come back as an unsigned or a signed number. If toUnsigned gives nothing,
        // toInteger is tried, and a missing suffix ends as 0, which relativeDirPathForAccount
        // takes as no suffix.
        catalog.insert(it.key(),
                       {*name, suffix.toUnsigned().value_or(quint64(suffix.toInteger().value_or(0)))});
    }
    return catalog;
}

KeyedArchiveValue OrvaneSyncDaemon::archivedStoredStates(const StoredStates& states)
{
    // Three levels of dictionaries: account, container, object key. archiveStoredStatesToFile
    // writes the same shape piece by piece and storedStatesFromArchive reads it, so a change of
    // layout concerns all three.
    KeyedArchiveValue::Dictionary root;
    for (auto account = states.cbegin(); account != states.cend(); ++account) {
        KeyedArchiveValue::Dictionary containers;
        for (auto container = account->cbegin(); container != account->cend(); ++container) {
            KeyedArchiveValue::Dictionary objects;
            for (auto object = container->cbegin(); object != container->cend(); ++object)
                objects.insert(object.key(), object->archivedValue());
            containers.insert(container.key(), KeyedArchiveValue::fromDictionary(objects));
        }
        root.insert(account.key(), KeyedArchiveValue::fromDictionary(containers));
    }
    return KeyedArchiveValue::fromDictionary(root);
}

bool OrvaneSyncDaemon::archiveStoredStatesToFile(const StoredStates& states, const QString& path)
{
    // A whole archive in memory takes several times its size; a state at a time does not.
    KeyedArchiveWriter writer(path);
    writer.beginDictionary();
    for (auto account = states.cbegin(); account != states.cend(); ++account) {
        // In each dictionary the key is written first and its value follows, here another
        // dictionary. Each beginDictionary needs its endDictionary before the next key of the
        // level above.
        writer.key(account.key());
        writer.beginDictionary();
        for (auto container = account->cbegin(); container != account->cend(); ++container) {
            writer.key(container.key());
            writer.beginDictionary();
            for (auto object = container->cbegin(); object != container->cend(); ++object) {
                writer.key(object.key());
                writer.value(object->archivedValue());
            }
            writer.endDictionary();
        }
        writer.endDictionary();
    }
    writer.endDictionary();
    // The result decides in writeStoredStates whether the snapshot's generation counts as saved.
    return writer.commit();
}

OrvaneSyncDaemon::StoredStates OrvaneSyncDaemon::storedStatesFromArchive(const KeyedArchiveValue& value)
{
    StoredStates states;
    const auto root = value.toDictionary();
    if (!root) return states;
    for (auto account = root->cbegin(); account != root->cend(); ++account) {
        const auto containers = account->toDictionary();
        if (!containers) continue;
        // Created before its containers are read, so an account without any containers still comes
        // back as known.
        QMap<QString, ContainerStates>& accountStates = states[account.key()];
        for (auto container = containers->cbegin(); container != containers->cend(); ++container) {
            const auto objects = container->toDictionary();
            if (!objects) continue;
            ContainerStates& containerStates = accountStates[container.key()];
            // A state that cannot be read is left out by itself; the others of its container are
            // kept.
            for (auto object = objects->cbegin(); object != objects->cend(); ++object)
                if (auto state = OrvaneLocalObjectState::fromArchivedValue(*object))
                    containerStates.insert(object.key(), *state);
        }
    }
    return states;
}

void OrvaneSyncDaemon::saveUserCatalog() const
{
    // Copied under the lock and written outside it, so the listing work does not wait for the
    // disk.
    UserCatalog catalog;
    {
        std::lock_guard lock(m_listingLock);
        catalog = m_userCatalog;
    }
    // A failed write is not reported: the entry stays in memory and goes with the next one.
    KeyedArchive::archiveRootObject(archivedUserCatalog(catalog), userCatalogFilePath());
}

// --- Loading, saving, resetting ---

void OrvaneSyncDaemon::keepTmpFilesOf(const StoredStates& states) const
{
    // A state takes its temporary file along when its last holder goes. This call lets whole sets
    // of states be dropped while their files stay.
    for (const auto& account : states)
        for (const auto& container : account)
            for (const OrvaneLocalObjectState& state : container)
                state.keepTmpFile();
}

void OrvaneSyncDaemon::loadLocalState()
{
    // Changes not yet written would be lost by the reload.
    writeStoredStates(false);
    StoredStates loaded;
    {
        const QString path = orvaneStateFilePath();
        if (QFileInfo::exists(path)) {
            const auto read = KeyedArchive::unarchiveObjectWithFile(path);
            // A missing or unreadable archive leaves the states empty. The loop below then adds
            // the selected accounts and containers with nothing in them.
            if (read.root) loaded = storedStatesFromArchive(*read.root);
        }
    }
    bool added = false;
    const QStringList names = accountsNames();
    const auto containers = accountsOrvaneContainers();
    for (const QString& account : names) {
        // Makes sure each selected account and container has an entry, even an empty one, and
        // notes whether that made the states differ from the archive. setStoredState would create
        // a missing entry, but updateStoredState would not.
        if (!loaded.contains(account)) added = true;
        QMap<QString, ContainerStates>& accountStates = loaded[account];
        for (const QelOrvaneContainerPtr& container : containers.value(account)) {
            const QString name = container->name().value_or(QString());
            if (accountStates.contains(name)) continue;
            accountStates.insert(name, {});
            added = true;
        }
    }
    // Declared outside the locked block, so the old states are destroyed at the end of the method,
    // after the state lock is released.
    StoredStates replaced;
    {
        std::lock_guard lock(m_stateLock);
        replaced = std::move(m_storedLocalObjectStates);
        // A reload keeps the files of downloads that can resume; the reloaded states name them.
        keepTmpFilesOf(replaced);
        m_storedLocalObjectStates = std::move(loaded);
        m_storedStatesLoaded = true;
        // Other states now, whatever the archive holds: a walk of the old ones must notice.
        markStoredStatesChanged();
        // With nothing added, memory equals the archive and the next save has nothing to write.
        // Otherwise the saved generation stays behind the stored one, and the next save writes the
        // added entries.
        if (!added) m_savedGeneration = m_storedGeneration;
    }
}

// Clears temporary downloads that no state names any more, and unfinished archive writes left
// behind by a process that ended too early. Both the stored and the current states are asked,
// since either may hold a temporary file.
void OrvaneSyncDaemon::removeLeftovers()
{
    // A download's file is named in memory first and in the archive only with the next save.
    QSet<QString> kept;
    {
        std::lock_guard lock(m_stateLock);
        for (const auto& account : m_storedLocalObjectStates)
            for (const auto& container : account)
                for (const OrvaneLocalObjectState& state : container)
                    if (const auto tmp = state.tmpFilePath()) kept.insert(QDir::cleanPath(*tmp));
        for (const OrvaneLocalObjectState& state : std::as_const(m_currentLocalObjectStates))
            if (const auto tmp = state.tmpFilePath()) kept.insert(QDir::cleanPath(*tmp));
    }
    // Names were cleaned with cleanPath when collected, and removeUnkept cleans each path it finds
    // in the same way, so that the comparison holds.
    removeUnkept(QFile::encodeName(tempDownloadsDirPath()).toStdString(), kept);

    // A write killed before its rename.
    const QFileInfo states(orvaneStateFilePath());
    const QString catalog = QFileInfo(userCatalogFilePath()).fileName();
    // Holds off writeStoredStates, whose unfinished file in this folder would match the pattern
    // below and be deleted in the middle of the write.
    std::lock_guard write(m_saveWriteLock);
    const QDir folder = states.dir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isUnfinishedWriteOf(name, states.fileName()) && !isUnfinishedWriteOf(name, catalog))
            continue;
        const QString path = folder.filePath(name);
        // A link is left alone even if its name fits, because an unfinished write is a plain file.
        if (!QFileInfo(path).isSymLink()) QFile::remove(path);
    }
}

// The caller holds m_stateLock. Each change of the stored states must come through here: a change
// that leaves the counter as it was looks saved, and saveLocalState skips it.
void OrvaneSyncDaemon::markStoredStatesChanged()
{
    ++m_storedGeneration;
}

void OrvaneSyncDaemon::saveLocalState()
{
    // Written on a worker, never by the thread that changed the state: writing a large state
    // takes a while, and a pass that changes thousands of keys must not wait for each write.
    {
        std::lock_guard lock(m_stateLock);
        // Nothing new to write, or a worker is already waiting. That worker takes its snapshot
        // later, so it picks up this change as well.
        if (m_storedGeneration == m_savedGeneration || m_saveScheduled) return;
        m_saveScheduled = true;
    }
    // Weak, so a waiting worker does not keep the daemon alive.
    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    Dispatch::globalAsync([weak] {
        // At most one write a second, counted from the end of the last one.
        for (;;) {
            qint64 wait = 0;
            {
                // Locked anew in each round and released before the sleep, so the daemon can go
                // away while the worker sleeps.
                const auto self = weak.lock();
                if (!self) return;
                std::lock_guard lock(self->m_stateLock);
                // While a write is running its end is unknown, so a full interval is waited.
                // Otherwise the rest of the interval counts: 300 ms after the last write, 1000 -
                // 300 = 700 ms remain; after 1500 ms the result is -500 and the loop ends.
                wait = self->m_stateWriting ? kSaveIntervalMs
                                            : kSaveIntervalMs - (steadyMs() - self->m_lastSaveMs);
                if (wait <= 0) {
                    // Cleared before the write, not after it. A change made while the write runs
                    // is not in its snapshot and must be able to schedule another worker.
                    self->m_saveScheduled = false;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        if (const auto self = weak.lock()) self->writeStoredStates(false);
    });
}

void OrvaneSyncDaemon::saveLocalStateNow()
{
    // Writes on the calling thread and returns when the write is done, without the wait between
    // two writes.
    writeStoredStates(false);
}

void OrvaneSyncDaemon::writeStoredStates(bool force)
{
    // Read before waiting for the write lock: it is the generation this caller needs on disk. If
    // it needs 7 and the writer ahead of it has saved 8, there is nothing left to do.
    quint64 wanted = 0;
    {
        std::lock_guard lock(m_stateLock);
        wanted = m_storedGeneration;
    }
    // Taken before the state lock, and the state lock is not held while waiting for it, so the
    // states stay usable during a long write.
    std::lock_guard write(m_saveWriteLock);
    StoredStates snapshot;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_stateLock);
        // Callers that waited while another write ran are all served by the next one: it
        // snapshots after their changes.
        if (!force && m_savedGeneration >= wanted) return;
        // The copy shares its data with the member, so it is quick to take under the lock. A
        // change made during the write copies what it touches, and the snapshot stays as it was.
        snapshot = m_storedLocalObjectStates;
        generation = m_storedGeneration;
        m_stateWriting = true;
    }
    // The archive is built and written outside the state lock, from the snapshot.
    const bool written = archiveStoredStatesToFile(snapshot, orvaneStateFilePath());
    {
        std::lock_guard lock(m_stateLock);
        // Let go under the lock: a change after it may then find the states unshared and
        // write them in place, and the lock orders that after this walk's reads (the share
        // count alone is read without ordering). Unless a change copied states meanwhile,
        // this frees nothing.
        snapshot = {};
        m_stateWriting = false;
        m_lastSaveMs = steadyMs();
        // The counter must not go back: loadLocalState can move it forward while this write runs.
        // If the snapshot was 5 and a reload has set 7, it stays at 7.
        if (written && generation > m_savedGeneration) m_savedGeneration = generation;
    }
    // The pages of a copy a change made while the write ran go back now rather than stay
    // with the thread that freed them.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// With all set, forgets all stored states, temporary downloads and listings, so that syncing
// starts afresh. Otherwise it drops only what belongs to accounts and containers that are no
// longer selected. In both cases the time of the last completed sync is cleared.
void OrvaneSyncDaemon::resetLocalStateWithAll(bool all)
{
    setLastCompletedSync(std::nullopt);
    if (all) {
        {
            std::lock_guard lock(m_stateLock);
            m_storedLocalObjectStates.clear();
            m_storedStatesLoaded = true;
            markStoredStatesChanged();
        }
        // The archive has to be emptied before the reload reads it, or the old states would come
        // straight back.
        writeStoredStates(true);
        // Puts in an empty entry for each selected account and container; the forced write after
        // it stores them.
        loadLocalState();
        writeStoredStates(true);
        OrvaneUtilities::removeContentsAtPath(tempDownloadsDirPath());
        // What the server said before describes what no stored state remembers now.
        {
            std::lock_guard lock(m_listingLock);
            m_heldListings.clear();
            m_previousRemoteObjects.clear();
        }
        // A last modified time is of use only with a held listing to go with a 304 answer. The
        // listings are gone, so the times go too.
        for (const auto& containers : accountsOrvaneContainers())
            for (const QelOrvaneContainerPtr& container : containers)
                container->setLastModified(std::nullopt);
        return;
    }

    bool loaded = false;
    {
        std::lock_guard lock(m_stateLock);
        loaded = m_storedStatesLoaded;
    }
    // Without the load there would be nothing to prune: unselected states would stay in the
    // archive and return with the next load.
    if (!loaded) loadLocalState();
    const OrvaneSyncAccountsDictionary selection = accountsDictionary();
    const QString downloads = tempDownloadsDirPath();
    // The loop walks this copy while it removes from the member, so its iterators stay valid.
    StoredStates before = storedLocalObjectStates();
    for (auto account = before.cbegin(); account != before.cend(); ++account) {
        const QString key = account.key();
        const auto selected = selection.constFind(key);
        // A selected account loses only its unselected containers; one that is not selected falls
        // through and goes as a whole.
        if (selected != selection.cend()) {
            for (auto container = account->cbegin(); container != account->cend(); ++container) {
                if (selected->contains(container.key())) continue;
                OrvaneUtilities::removeContentsAtPath(
                    tempDownloadsDirPathForAccount(key, container.key()), true);
                // Locked for each removal and only after the files are gone, so the state lock is
                // not held during disk work.
                std::lock_guard lock(m_stateLock);
                m_storedLocalObjectStates[key].remove(container.key());
                markStoredStatesChanged();
            }
            continue;
        }
        // Containers with an empty account name sit directly in the downloads folder, next to the
        // folder of the shared accounts, so they are removed one by one. Any other account has a
        // folder of its own that goes in one step.
        if (key.isEmpty()) {
            for (auto container = account->cbegin(); container != account->cend(); ++container)
                OrvaneUtilities::removeContentsAtPath(
                    tempDownloadsDirPathForAccount(key, container.key()), true);
        } else if (const auto folder = OrvaneUtilities::safeLocalPath(
                       downloads, kSharedWithMe + QLatin1Char('/') + folderNameForServiceText(key))) {
            OrvaneUtilities::removeContentsAtPath(*folder, true);
        }
        std::lock_guard lock(m_stateLock);
        m_storedLocalObjectStates.remove(key);
        markStoredStatesChanged();
    }
    // The copy still holds the removed states; it is let go before the write, which may take a
    // while.
    before.clear();
    writeStoredStates(false);
    // A container no longer selected needs no listing for a 304.
    std::lock_guard lock(m_listingLock);
    // Both listings are pruned by the same rule. erase returns the next position, which is why the
    // loop headers have no increment.
    for (RemoteObjects* listings : {&m_heldListings, &m_previousRemoteObjects})
        for (auto account = listings->begin(); account != listings->end();) {
            const auto selected = selection.constFind(account.key());
            if (selected == selection.cend()) {
                account = listings->erase(account);
                continue;
            }
            for (auto container = account->begin(); container != account->end();)
                container = selected->contains(container.key()) ? std::next(container)
                                                                : account->erase(container);
            ++account;
        }
}

// --- Folders ---

bool OrvaneSyncDaemon::createSyncDirectory(const QString& path) const
{
    static const QString kTitle = QStringLiteral("Local Sync Directory Error");
    const QFileInfo info(path);
    if (info.exists()) {
        // A link to a folder is accepted too, because isDir follows it.
        if (info.isDir()) return true;
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            kTitle, QStringLiteral("File already exists at the local sync directory path at '%1'")
                        .arg(path),
            std::nullopt);
        return false;
    }
    // Cleared first, so that an old error is not shown as the reason. If it is still 0 after the
    // failure, as with an empty path, the alert gives no reason.
    errno = 0;
    if (path.isEmpty() || !QDir().mkpath(path)) {
        const int error = errno;
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            kTitle, QStringLiteral("Cannot create local sync directory at '%1'").arg(path),
            error ? std::optional<QString>(qt_error_string(error)) : std::nullopt);
        return false;
    }
    return true;
}

// Turns any text from the service into a single folder name that serviceTextForFolderName can turn
// back: "a/b%" becomes "a%2Fb%25". Empty text becomes a lone "%", which no other text yields,
// since a percent sign in the text is written as "%25". "." and ".." are escaped because they
// would name existing folders.
QString OrvaneSyncDaemon::folderNameForServiceText(const QString& text)
{
    if (text.isEmpty()) return QStringLiteral("%");
    if (text == QStringLiteral(".")) return QStringLiteral("%2E");
    if (text == QStringLiteral("..")) return QStringLiteral("%2E%2E");
    QString name;
    name.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == QLatin1Char('%'))
            name += QStringLiteral("%25");
        else if (ch == QLatin1Char('/'))
            name += QStringLiteral("%2F");
        else if (ch == QChar(0))
            name += QStringLiteral("%00");
        else
            name += ch;
    }
    return name;
}

// Undoes folderNameForServiceText: "a%2Fb" gives "a/b" and a lone "%" gives empty text. A percent
// sign that starts no readable escape is copied as it stands, so a folder named by hand also gives
// a text.
QString OrvaneSyncDaemon::serviceTextForFolderName(const QString& folderName)
{
    if (folderName == QStringLiteral("%")) return QString();
    QString text;
    for (qsizetype i = 0; i < folderName.size(); ++i) {
        // Two characters must follow the percent sign. In "%2F" i is 0 and 2 < 3 holds; in "%2" it
        // does not, and the sign is copied.
        if (folderName[i] == QLatin1Char('%') && i + 2 < folderName.size()) {
            bool ok = false;
            const int code = folderName.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                text += QChar(code);
                // Skips the two digits; the loop itself steps past the percent sign.
                i += 2;
                continue;
            }
        }
        text += folderName[i];
    }
    return text;
}

QString OrvaneSyncDaemon::relativeDirPathForAccount(const QString& accountName,
                                                    const QString& containerName) const
{
    const QString container = folderNameForServiceText(containerName);
    if (accountName.isEmpty()) return container;
    QString middle;
    {
        std::lock_guard lock(m_listingLock);
        const auto entry = m_userCatalog.constFind(accountName);
        // An account missing from the catalog is shown by its account name. With display name
        // "Team" and suffix 2 the folder is "Team (2)"; with suffix 0 it is "Team".
        if (entry == m_userCatalog.cend())
            middle = accountName;
        else if (entry->suffix != 0)
            middle = QStringLiteral("%1 (%2)").arg(entry->displayname).arg(entry->suffix);
        else
            middle = entry->displayname;
    }
    // Account and container are escaped separately, so a slash inside either adds no folder level;
    // the only separators are the ones put in here.
    return kSharedWithMe + QLatin1Char('/') + folderNameForServiceText(middle) +
           QLatin1Char('/') + container;
}

QString OrvaneSyncDaemon::dirPathForAccount(const QString& accountName,
                                            const QString& containerName) const
{
    // An empty result means safeLocalPath gave no path for this name, so callers have to check for
    // it before using the path.
    return OrvaneUtilities::safeLocalPath(directoryPath(),
                                          relativeDirPathForAccount(accountName, containerName))
        .value_or(QString());
}

// Built from the account name rather than the display name, so the folder of unfinished downloads
// stays the same when the user catalog changes.
QString OrvaneSyncDaemon::tempDownloadsDirPathForAccount(const QString& accountName,
                                                         const QString& containerName) const
{
    const QString container = folderNameForServiceText(containerName);
    const QString relative = accountName.isEmpty()
                                 ? container
                                 : kSharedWithMe + QLatin1Char('/') +
                                       folderNameForServiceText(accountName) + QLatin1Char('/') +
                                       container;
    return OrvaneUtilities::safeLocalPath(tempDownloadsDirPath(), relative).value_or(QString());
}

// --- Plain accessors ---

OrvaneSyncDaemon::UserCatalog OrvaneSyncDaemon::userCatalog() const
{
    std::lock_guard lock(m_listingLock);
    return m_userCatalog;
}

void OrvaneSyncDaemon::setUserCatalog(const UserCatalog& userCatalog)
{
    // Changes the catalog in memory only; saveUserCatalog writes it to disk.
    std::lock_guard lock(m_listingLock);
    m_userCatalog = userCatalog;
}

OrvaneSyncDaemon::RemoteObjects OrvaneSyncDaemon::remoteObjects() const
{
    std::lock_guard lock(m_listingLock);
    return m_remoteObjects;
}

void OrvaneSyncDaemon::setRemoteObjects(const RemoteObjects& remoteObjects)
{
    std::lock_guard lock(m_listingLock);
    m_remoteObjects = remoteObjects;
}

OrvaneSyncDaemon::RemoteObjects OrvaneSyncDaemon::previousRemoteObjects() const
{
    std::lock_guard lock(m_listingLock);
    return m_previousRemoteObjects;
}

void OrvaneSyncDaemon::setPreviousRemoteObjects(const RemoteObjects& remoteObjects)
{
    std::lock_guard lock(m_listingLock);
    m_previousRemoteObjects = remoteObjects;
}

OrvaneSyncDaemon::StoredStates OrvaneSyncDaemon::storedLocalObjectStates() const
{
    // The result is a snapshot: later changes to the states do not show in it, and changes to it
    // do not reach the daemon.
    std::lock_guard lock(m_stateLock);
    return m_storedLocalObjectStates;
}

void OrvaneSyncDaemon::setStoredLocalObjectStates(const StoredStates& states)
{
    std::lock_guard lock(m_stateLock);
    m_storedLocalObjectStates = states;
    // States set from outside count as loaded, so a later partial reset prunes them instead of
    // reading the archive over them. The change is marked here, but a save must be asked for
    // separately.
    m_storedStatesLoaded = true;
    markStoredStatesChanged();
}

OrvaneSyncDaemon::CurrentStates OrvaneSyncDaemon::currentLocalObjectStates() const
{
    std::lock_guard lock(m_stateLock);
    return m_currentLocalObjectStates;
}

void OrvaneSyncDaemon::setCurrentLocalObjectStates(const CurrentStates& states)
{
    // Current states are not part of the archive, so no generation is raised and no write follows.
    std::lock_guard lock(m_stateLock);
    m_currentLocalObjectStates = states;
}

// --- Stored and current state steps ---

std::optional<OrvaneLocalObjectState> OrvaneSyncDaemon::storedState(const QString& accountName,
                                                                    const QString& containerName,
                                                                    const QString& key) const
{
    std::lock_guard lock(m_stateLock);
    const ContainerStates* states =
        findContainerStates(m_storedLocalObjectStates, accountName, containerName);
    if (!states) return std::nullopt;
    const auto state = states->constFind(key);
    if (state == states->cend()) return std::nullopt;
    return *state;
}

// Creates the account and container entries where they are missing, unlike updateStoredState,
// which changes only a record that already exists.
void OrvaneSyncDaemon::setStoredState(const QString& accountName, const QString& containerName,
                                      const QString& key, const OrvaneLocalObjectState& state)
{
    std::optional<OrvaneLocalObjectState> replaced;
    {
        std::lock_guard lock(m_stateLock);
        ContainerStates& states = m_storedLocalObjectStates[accountName][containerName];
        const auto old = states.find(key);
        // This copy keeps the old state alive past the insert. Otherwise it could be destroyed
        // there, and its temporary file deleted while the lock is held.
        if (old != states.end()) replaced = *old;
        states.insert(key, state);
        markStoredStatesChanged();
    }
    // A temporary file the replaced state held alone goes outside the lock.
    replaced.reset();
}

// Changes one record in place under a single hold of the lock, so no other change can slip in
// between reading and writing it. Returns false, and leaves change uncalled, when there is no
// record for the key.
bool OrvaneSyncDaemon::updateStoredState(const QString& accountName, const QString& containerName,
                                         const QString& key,
                                         const std::function<void(OrvaneLocalObjectState&)>& change)
{
    std::lock_guard lock(m_stateLock);
    ContainerStates* states =
        findContainerStates(m_storedLocalObjectStates, accountName, containerName);
    if (!states) return false;
    const auto state = states->find(key);
    if (state == states->end()) return false;
    // Runs with the state lock held, so change should do no more than set values on the state it
    // is given.
    change(*state);
    markStoredStatesChanged();
    return true;
}

void OrvaneSyncDaemon::removeStoredState(const QString& accountName, const QString& containerName,
                                         const QString& key)
{
    std::optional<OrvaneLocalObjectState> removed;
    {
        std::lock_guard lock(m_stateLock);
        ContainerStates* states =
            findContainerStates(m_storedLocalObjectStates, accountName, containerName);
        if (!states) return;
        const auto state = states->find(key);
        // With no record nothing is marked as changed, so removing a key twice causes no extra
        // write.
        if (state == states->end()) return;
        removed = *state;
        states->erase(state);
        markStoredStatesChanged();
    }
    // The state's temporary file, if this was its last holder, goes outside the lock.
    removed.reset();
}

// Checks a file found on disk against its stored state and, if nothing changed, takes that state
// over as the current one. Absent means no record for the key, Changed means another path, size or
// modification time, and Kept means the current states now hold it. Folder and name are compared
// as views, so no path has to be put together for an unchanged file.
OrvaneSyncDaemon::StoredMatch
OrvaneSyncDaemon::keepUnchangedStoredState(const QString& accountName, const QString& containerName,
                                           const QString& key, QStringView folder, QStringView name,
                                           quint64 size, qint64 modifiedMs,
                                           const OrvaneLocalObjectState::FileIdentity& identity)
{
    std::lock_guard lock(m_stateLock);
    const ContainerStates* states =
        findContainerStates(std::as_const(m_storedLocalObjectStates), accountName, containerName);
    if (!states) return StoredMatch::Absent;
    const auto state = states->constFind(key);
    if (state == states->cend()) return StoredMatch::Absent;
    if (!state->localFilePath().equals(folder, name) ||
        state->isModifiedComparedTo(size, modifiedMs))
        return StoredMatch::Changed;
    // Only the copy gets the new file identity. The stored record stays as it was, so an unchanged
    // file marks nothing as changed and causes no write.
    OrvaneLocalObjectState current = *state;
    current.setFileIdentity(identity);
    // Keyed by the stored path (an equal one), which the state holds anyway.
    m_currentLocalObjectStates.insert(state->localFilePath(), std::move(current));
    return StoredMatch::Kept;
}

std::optional<OrvaneLocalObjectState>
OrvaneSyncDaemon::currentState(const OrvaneLocalPath& path) const
{
    std::lock_guard lock(m_stateLock);
    const auto state = m_currentLocalObjectStates.constFind(path);
    if (state == m_currentLocalObjectStates.cend()) return std::nullopt;
    return *state;
}

void OrvaneSyncDaemon::setCurrentState(const QString& path, const OrvaneLocalObjectState& state)
{
    // The state's own path where it is this one: one record for both.
    const OrvaneLocalPath key =
        state.localFilePath().equals(path) ? state.localFilePath() : OrvaneLocalPath(path);
    std::lock_guard lock(m_stateLock);
    m_currentLocalObjectStates.insert(key, state);
}

void OrvaneSyncDaemon::removeCurrentState(const QString& path)
{
    std::lock_guard lock(m_stateLock);
    // Has no effect when the path is not there, so callers need not check first.
    m_currentLocalObjectStates.remove(path);
}
