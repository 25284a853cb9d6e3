#include "sync/OrvaneSyncDaemon.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "services/OrvaneAccount.h"
#include "services/OrvaneUtilities.h"

namespace {

// The HTTP client's partial downloads are its own business, never the user's files.
bool isPartialDownloadName(const QString& name)
{
    return name.endsWith(QStringLiteral(".orvane-partial")) ||
           name.endsWith(QStringLiteral(".orvane-partial-validator"));
}

// first + second + third in a text of exactly that length: the keys and paths the scan
// makes are kept by the states as long as they are tracked, and a sum grown by appending
// holds up to twice the room.
QString joined(QStringView first, QStringView second, QStringView third = {})
{
    QString text(first.size() + second.size() + third.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const QStringView part : {first, second, third}) {
        std::copy(part.begin(), part.end(), out);
        out += part.size();
    }
    return text;
}

struct Entry
{
    QString name;     // as on disk
    QString composed; // the name in NFC, as keys are
    mode_t mode = 0;  // a final symbolic link not followed
    quint64 size = 0;
    qint64 modifiedMs = 0;
    OrvaneLocalObjectState::FileIdentity identity;
};

// The entries of one folder, each with its attributes (read relative to the open folder,
// which spares a lookup of the whole path per entry); an entry that vanished meanwhile is
// left out. None when the folder cannot be read.
std::optional<QList<Entry>> entriesOf(const QString& folder)
{
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory) return std::nullopt;
    const int folderFd = ::dirfd(directory);
    QList<Entry> entries;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info
        {
        };
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const QString name = QFile::decodeName(entry->d_name);
        entries.append({name, name.normalized(QString::NormalizationForm_C), info.st_mode,
                        quint64(info.st_size), OrvaneLocalObjectState::modifiedMsOf(info),
                        OrvaneLocalObjectState::FileIdentity::of(info)});
    }
    ::closedir(directory);
    return entries;
}

// Every folder's entries below root, read ahead by several threads (reading a folder is
// mostly waiting for the kernel): folder path to its entries, none for one that could not
// be read. A folder is entered when descend(entry, topLevel) says so; links never are.
class TreeReader
{
public:
    using Listing = std::optional<QList<Entry>>;

    static QHash<QString, Listing> read(const QString& root,
                                        const std::function<bool(const Entry&, bool)>& descend)
    {
        TreeReader reader(descend);
        reader.m_pending.push_back({root, true});
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads; ++i)
            workers.emplace_back([&reader] { reader.work(); });
        reader.work();
        for (std::thread& worker : workers)
            worker.join();
        return std::move(reader.m_listings);
    }

private:
    explicit TreeReader(const std::function<bool(const Entry&, bool)>& descend) : m_descend(descend)
    {
    }

    void work()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_pending.empty() || m_busy == 0; });
            if (m_pending.empty()) return;
            const auto [folder, topLevel] = m_pending.back();
            m_pending.pop_back();
            ++m_busy;
            lock.unlock();
            Listing entries = entriesOf(folder);
            std::vector<std::pair<QString, bool>> below;
            if (entries)
                for (const Entry& entry : *entries)
                    if (S_ISDIR(entry.mode) && m_descend(entry, topLevel))
                        below.push_back({joined(folder, u"/", entry.name), false});
            lock.lock();
            m_listings.insert(folder, std::move(entries));
            for (auto& next : below)
                m_pending.push_back(std::move(next));
            --m_busy;
            m_changed.notify_all();
        }
    }

    const std::function<bool(const Entry&, bool)>& m_descend;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<QString, bool>> m_pending; // guarded by m_lock
    int m_busy = 0;                                  // guarded by m_lock
    QHash<QString, Listing> m_listings;              // guarded by m_lock
};

} // namespace

bool OrvaneSyncDaemon::isLeftOut(const QSet<QString>& excluded, bool skipHidden,
                                 QStringView localName, bool isDirectory) const
{
    // Without exclusions only a hidden component counts; spares splitting every name.
    if (excluded.isEmpty())
        return skipHidden && (localName.startsWith(QLatin1Char('.')) ||
                              localName.contains(QLatin1StringView("/.")));
    const QList<QStringView> components = localName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty()) return false;
    if (skipHidden)
        for (const QStringView component : components)
            if (component.startsWith(QLatin1Char('.'))) return true;
    if (excluded.contains(components.front().toString().toLower())) return true;
    return components.size() == 1 && !isDirectory && excluded.contains(QString());
}

bool OrvaneSyncDaemon::isUnknownKey(const ContainerKey& container, const QString& key) const
{
    std::lock_guard lock(m_listingLock);
    const auto unknown = m_unknownKeys.constFind(container);
    if (unknown == m_unknownKeys.cend()) return false;
    // The key and what stands before each of its "/": a lookup each, however many keys are
    // unknown (thousands of files written while the scan hashed them, say).
    if (unknown->contains(key)) return true;
    for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0;
         slash = key.indexOf(QLatin1Char('/'), slash + 1))
        if (unknown->contains(key.left(slash))) return true;
    return false;
}

void OrvaneSyncDaemon::stopPassCancelled(const UserInfoPtr& userInfo, Operation* operation,
                                         bool save)
{
    // The handler ends the cycle's operation itself, so its completion must not.
    if (operation) operation->setCompletion(nullptr);
    if (save) saveLocalStateNow();
    finishOperation(userInfo, false);
}

bool OrvaneSyncDaemon::scanLocalFolders(const UserInfoPtr& userInfo, Operation* operation)
{
    {
        std::lock_guard lock(m_listingLock);
        m_scanPaths.clear();
        m_unknownKeys.clear();
        m_noLocalDeletions.clear();
        m_deferredRemovals.clear();
    }
    const QStringList names = accountsNames();
    const auto containers = accountsOrvaneContainers();
    for (const QString& accountName : names)
        for (const QelOrvaneContainerPtr& container : containers.value(accountName))
            if (!scanContainer(userInfo, operation, accountName, container)) return false;
    if (isCancelled(operation)) {
        stopPassCancelled(userInfo, operation, false);
        return false;
    }
    return true;
}

bool OrvaneSyncDaemon::scanContainer(const UserInfoPtr& userInfo, Operation* operation,
                                     const QString& accountName,
                                     const QelOrvaneContainerPtr& container)
{
    const QString containerName = container->name().value_or(QString());
    const ContainerKey key{accountName, containerName};
    RemoteListingPtr listing;
    bool created = false;
    const QString folder = dirPathForAccount(accountName, containerName);
    {
        std::lock_guard lock(m_listingLock);
        if (m_skippedContainers.contains(key)) return true;
        listing = m_remoteObjects.value(accountName).value(containerName);
        created = m_createdContainerFolders.contains(folder);
    }
    if (folder.isEmpty()) {
        std::lock_guard lock(m_listingLock);
        m_skippedContainers.insert(key);
        markSyncIncomplete();
        return true;
    }
    const QSet<QString> excluded = accountsDictionary().value(accountName).value(containerName);
    const bool rootFilesExcluded = excluded.contains(QString());
    const bool hidden = skipHidden();
    const QString blockHash = container->blockHash().value_or(QString());
    const quint64 blockSize = container->blockSize();

    // Only the items whose path is not the folder's joined with their key: few or none.
    QHash<QString, QString> realPaths;
    // Sized for the items tracked so far, so that a large folder fills it without rehashing.
    qsizetype tracked = 0;
    {
        std::lock_guard lock(m_stateLock);
        const auto account = m_storedLocalObjectStates.constFind(accountName);
        if (account != m_storedLocalObjectStates.cend())
            tracked = account->value(containerName).size();
        m_currentLocalObjectStates.reserve(m_currentLocalObjectStates.size() + tracked);
    }
    QSet<QString> unknown;
    int entriesSeen = 0;
    // Read ahead: the folders the walk below enters (more are harmless, fewer are read then).
    QHash<QString, TreeReader::Listing> listings =
        TreeReader::read(folder, [&](const Entry& entry, bool topLevel) {
            return !(hidden && entry.composed.startsWith(QLatin1Char('.'))) &&
                   !(topLevel && excluded.contains(entry.composed.toLower()));
        });
    // Folders still to read: real path, key prefix, and whether the path is the folder's
    // joined with the prefix.
    struct Pending
    {
        QString directory;
        QString prefix;
        bool formed = false;
    };
    QList<Pending> pending{{folder, QString(), true}};
    while (!pending.isEmpty()) {
        const auto [directory, prefix, formed] = pending.takeLast();
        const auto read = listings.find(directory);
        const TreeReader::Listing entries =
            read != listings.end() ? std::move(*read) : entriesOf(directory);
        if (!entries) {
            // An unreadable folder is unknown: nothing below it is decided this cycle.
            if (!prefix.isEmpty())
                unknown.insert(prefix.chopped(1));
            else
                unknown.insert(QString());
            markSyncIncomplete();
            continue;
        }
        const QString& entriesFolder = directory;
        for (const Entry& entry : *entries) {
            if (isCancelled(operation)) {
                stopPassCancelled(userInfo, operation, true);
                return false;
            }
            ++entriesSeen;
            // The real path on disk, made only where it is needed: an unchanged item is
            // matched by its folder and name.
            std::optional<QString> pathText;
            const auto entryPath = [&]() -> const QString& {
                if (!pathText) pathText = joined(entriesFolder, u"/", entry.name);
                return *pathText;
            };
            QString name = entry.composed;
            // An object another client named in decomposed form keeps its own name: as the
            // composed key it would go up again, and its own key would never be in step.
            if (name != entry.name && listing && listing->contains(prefix + entry.name))
                name = entry.name;
            const QString itemKey = joined(prefix, name);
            if (S_ISLNK(entry.mode)) {
                const std::shared_ptr<OrvaneAccount> account = orvaneAccount();
                OrvaneUtilities::fileActionFailedAlertWithTitle(
                    QStringLiteral("Sync Error"),
                    QStringLiteral("Sync directory at '%1' contains symbolic links. Remove them "
                                   "and re-activate sync for account '%2'.")
                        .arg(folder, account ? account->name() : QString()),
                    std::nullopt);
                if (account) account->setSyncActive(false);
                resetDaemon();
                return false;
            }
            const bool isDirectory = S_ISDIR(entry.mode);
            if (isPartialDownloadName(name)) continue;
            // "x:" would be the local path of the object "x/" too: one path, one key.
            if (name.endsWith(QLatin1Char(':')) && listing &&
                listing->contains(itemKey.chopped(1) + QLatin1Char('/')))
                continue;
            const bool topLevel = prefix.isEmpty();
            const bool leftOut = (hidden && name.startsWith(QLatin1Char('.'))) ||
                                 (topLevel && (excluded.contains(name.toLower()) ||
                                               (!isDirectory && rootFilesExcluded)));
            if (leftOut) {
                removeStoredState(accountName, containerName, itemKey);
                continue;
            }
            const bool pathFormed = formed && name == entry.name;
            if (!pathFormed) realPaths.insert(itemKey, entryPath());
            if (!isDirectory && !S_ISREG(entry.mode)) {
                // A pipe, socket or device: nothing to hash or send, nothing to decide on.
                unknown.insert(itemKey);
                markSyncIncomplete();
                continue;
            }
            const StoredMatch stored =
                keepUnchangedStoredState(accountName, containerName, itemKey, entriesFolder,
                                         entry.name, entry.size, entry.modifiedMs, entry.identity);
            if (stored != StoredMatch::Kept) {
                if (stored == StoredMatch::Absent)
                    setStoredState(accountName, containerName, itemKey,
                                   OrvaneLocalObjectState::localObjectState());
                OrvaneLocalObjectState::HashedFile hashed;
                if (isDirectory) {
                    hashed.state = OrvaneLocalObjectState::localObjectStateWithFile(
                        entryPath(), blockHash, blockSize);
                } else {
                    ++m_scanHashCount;
                    hashed = OrvaneLocalObjectState::hashFile(entryPath(), blockHash, blockSize);
                }
                // Hashed from another file than the one listed a moment ago.
                if (!isDirectory && hashed.state.fileIdentity() &&
                    *hashed.state.fileIdentity() != entry.identity)
                    hashed.outcome = OrvaneLocalObjectState::HashedFile::Outcome::Changed;
                if (hashed.outcome != OrvaneLocalObjectState::HashedFile::Outcome::Hashed) {
                    // A file written while hashed, or unreadable, is decided next cycle.
                    unknown.insert(itemKey);
                    markSyncIncomplete();
                }
                setCurrentState(entryPath(), hashed.state);
            }
            if (isDirectory) pending.append({entryPath(), itemKey + QLatin1Char('/'), pathFormed});
        }
    }

    // A vanished or emptied container folder (an unmounted disk, say) must not delete
    // everything on the server.
    bool holdsItems = false;
    {
        std::lock_guard lock(m_stateLock);
        // Const: iterating a non-const copy would detach it, copying every state.
        const ContainerStates states =
            m_storedLocalObjectStates.value(accountName).value(containerName);
        for (const OrvaneLocalObjectState& state : states)
            if (state.exists()) {
                holdsItems = true;
                break;
            }
    }
    const bool missingOrEmpty = created || entriesSeen == 0;
    {
        std::lock_guard lock(m_listingLock);
        m_scanPaths.insert(key, realPaths);
        if (!unknown.isEmpty()) m_unknownKeys.insert(key, unknown);
        if (missingOrEmpty && holdsItems) m_noLocalDeletions.insert(key);
    }
    if (missingOrEmpty && holdsItems) {
        markSyncIncomplete();
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Sync Error"),
            QStringLiteral("The folder '%1' is missing or empty; nothing in it was deleted on "
                           "the server.")
                .arg(folder),
            std::nullopt);
    }
    saveLocalState();
    return true;
}

bool OrvaneSyncDaemon::filterRemoteListings(const UserInfoPtr& userInfo, Operation* operation)
{
    const QStringList names = accountsNames();
    const auto containers = accountsOrvaneContainers();
    const bool hidden = skipHidden();
    const OrvaneSyncAccountsDictionary selection = accountsDictionary();
    for (const QString& accountName : names)
        for (const QelOrvaneContainerPtr& container : containers.value(accountName)) {
            const QString containerName = container->name().value_or(QString());
            RemoteListingPtr listing;
            {
                std::lock_guard lock(m_listingLock);
                if (m_skippedContainers.contains({accountName, containerName})) continue;
                listing = m_remoteObjects.value(accountName).value(containerName);
            }
            if (!listing) continue;
            const QSet<QString> excluded = selection.value(accountName).value(containerName);
            // One text for the names, written over for each entry (a name kept is copied).
            QString name;
            const auto leftOut = [&](const RemoteListing::Entry& object) {
                object.readName(name);
                return isLeftOut(excluded, hidden, localNameOfObjectName(name),
                                 object.isDirectory());
            };
            qsizetype kept = 0;
            for (const RemoteListing::Entry object : *listing) {
                if (isCancelled(operation)) {
                    stopPassCancelled(userInfo, operation, true);
                    return false;
                }
                if (leftOut(object))
                    removeStoredState(accountName, containerName,
                                      QString(name.constData(), name.size()));
                else
                    ++kept;
            }
            // Every name kept has a state when as many states are named in the listing: the
            // states are walked in order against the listing's hash, far cheaper than a
            // search of the states per name. (A left-out name has no state any more.)
            qsizetype present = 0;
            {
                std::lock_guard lock(m_stateLock);
                const auto account = std::as_const(m_storedLocalObjectStates).find(accountName);
                const auto states = account != m_storedLocalObjectStates.cend()
                                        ? account->constFind(containerName)
                                        : QMap<QString, ContainerStates>::const_iterator();
                std::size_t hint = 0; // both are in about the same order
                if (account != m_storedLocalObjectStates.cend() && states != account->cend())
                    for (auto state = states->cbegin(); state != states->cend(); ++state)
                        present += listing->contains(state.key(), hint);
            }
            for (auto object = listing->begin(); present != kept && object != listing->end();
                 ++object) {
                if (isCancelled(operation)) {
                    stopPassCancelled(userInfo, operation, true);
                    return false;
                }
                if (leftOut(*object)) continue;
                std::lock_guard lock(m_stateLock);
                ContainerStates& states = m_storedLocalObjectStates[accountName][containerName];
                if (!states.contains(name)) {
                    states.insert(QString(name.constData(), name.size()),
                                  OrvaneLocalObjectState::localObjectState());
                    markStoredStatesChanged();
                }
            }
            saveLocalState();
        }
    if (isCancelled(operation)) {
        stopPassCancelled(userInfo, operation, false);
        return false;
    }
    return true;
}

QString OrvaneSyncDaemon::localNameOfObjectName(const QString& objectName)
{
    if (objectName.endsWith(QLatin1Char('/'))) return objectName.chopped(1) + QLatin1Char(':');
    return objectName;
}
