/*
 * Holds what is known about one stored object, or about a pseudo-directory, behind a mutex that
 * the accessors take for each call. Sharing exists in two forms: the service's text, and a list of
 * entries that permissions() parses from it on demand and caches. setSharing() drops the cache
 * when the text changes, and setPermissions() rebuilds the text from the list, so the two forms
 * must be changed together under the lock.
 */
#include "client/QelOrvaneObject.h"

#include <algorithm>
#include <utility>

#include <QStringList>

#include "client/QelOrvaneRecordText.h"

std::shared_ptr<QelOrvaneObject> QelOrvaneObject::object()
{
    return std::make_shared<QelOrvaneObject>();
}

std::shared_ptr<QelOrvaneObject> QelOrvaneObject::subdirWithName(const QString& name)
{
    // The fields are written without the lock, since no other thread can know the new record yet.
    auto record = object();
    record->m_subdir = true;
    record->m_name = name;
    return record;
}

// Getters return copies, so a caller keeps nothing that needs the lock. Each call locks
// separately, so two getters in a row may see values from before and after another thread's
// change.
#define ORVANE_OBJECT_PROPERTY(Type, getter, setter, member)                                       \
    Type QelOrvaneObject::getter() const                                                           \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void QelOrvaneObject::setter(const Type& value)                                                \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

using OptionalText = std::optional<QString>;
using OptionalDate = std::optional<QelOrvaneDate>;
using Metadata = QMap<QString, QString>;

// The aliases above are needed because the comma in QMap<QString, QString> would split the macro
// argument in two. The sharing accessors are written out by hand, as their setter also has to look
// after the cached permissions.
ORVANE_OBJECT_PROPERTY(OptionalText, name, setName, m_name)
ORVANE_OBJECT_PROPERTY(OptionalText, hash, setHash, m_hash)
ORVANE_OBJECT_PROPERTY(OptionalText, objectHash, setObjectHash, m_objectHash)
ORVANE_OBJECT_PROPERTY(OptionalText, UUID, setUUID, m_uuid)
ORVANE_OBJECT_PROPERTY(OptionalText, contentType, setContentType, m_contentType)
ORVANE_OBJECT_PROPERTY(OptionalText, contentEncoding, setContentEncoding, m_contentEncoding)
ORVANE_OBJECT_PROPERTY(OptionalText, contentDisposition, setContentDisposition,
                       m_contentDisposition)
ORVANE_OBJECT_PROPERTY(OptionalDate, lastModified, setLastModified, m_lastModified)
ORVANE_OBJECT_PROPERTY(OptionalText, version, setVersion, m_version)
ORVANE_OBJECT_PROPERTY(OptionalDate, versionTimestamp, setVersionTimestamp, m_versionTimestamp)
ORVANE_OBJECT_PROPERTY(OptionalText, modifiedBy, setModifiedBy, m_modifiedBy)
ORVANE_OBJECT_PROPERTY(OptionalText, manifest, setManifest, m_manifest)
ORVANE_OBJECT_PROPERTY(OptionalText, sharedBy, setSharedBy, m_sharedBy)
ORVANE_OBJECT_PROPERTY(OptionalText, publicURI, setPublicURI, m_publicURI)
ORVANE_OBJECT_PROPERTY(Metadata, metadata, setMetadata, m_metadata)
ORVANE_OBJECT_PROPERTY(OptionalText, allowedTo, setAllowedTo, m_allowedTo)
ORVANE_OBJECT_PROPERTY(QByteArray, data, setData, m_data)

#undef ORVANE_OBJECT_PROPERTY

bool QelOrvaneObject::subdir() const
{
    std::lock_guard lock(m_mutex);
    return m_subdir;
}

void QelOrvaneObject::setSubdir(bool subdir)
{
    std::lock_guard lock(m_mutex);
    m_subdir = subdir;
}

quint64 QelOrvaneObject::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void QelOrvaneObject::setBytes(quint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_bytes = bytes;
}

std::optional<QString> QelOrvaneObject::sharing() const
{
    std::lock_guard lock(m_mutex);
    return m_sharing;
}

void QelOrvaneObject::setSharing(const std::optional<QString>& sharing)
{
    std::lock_guard lock(m_mutex);
    storeSharingLocked(sharing);
}

// The caller must hold m_mutex. Storing an equal text keeps the cached entries, while storing none
// drops them even if there was no text before: the cache may hold entries without a permission,
// which the text cannot express.
void QelOrvaneObject::storeSharingLocked(const std::optional<QString>& sharing)
{
    if (!sharing || sharing != m_sharing) m_permissions.reset();
    m_sharing = sharing;
}

// Parses on the first call after a change and copies the entries, so the user records are built
// after the lock is released. The object keeps only plain entries; an edit to a returned user
// takes effect when the list is passed to setPermissions().
QList<QelOrvaneSharingUserPtr> QelOrvaneObject::permissions() const
{
    std::vector<SharingEntry> entries;
    {
        std::lock_guard lock(m_mutex);
        if (!m_permissions) m_permissions = parseSharing(m_sharing);
        entries = *m_permissions;
    }
    QList<QelOrvaneSharingUserPtr> list;
    list.reserve(static_cast<qsizetype>(entries.size()));
    for (const SharingEntry& entry : entries)
        list.append(
            QelOrvaneSharingUser::sharingUserWithName(entry.name, entry.group, entry.permission));
    return list;
}

void QelOrvaneObject::setPermissions(const QList<QelOrvaneSharingUserPtr>& permissions)
{
    std::vector<SharingEntry> entries;
    entries.reserve(static_cast<size_t>(permissions.size()));
    for (const QelOrvaneSharingUserPtr& user : permissions) {
        // Null pointers are skipped. The users are read before this object's lock is taken, so
        // their getters do not run while it is held.
        if (user) entries.push_back({user->name(), user->group(), user->permission()});
    }

    std::lock_guard lock(m_mutex);
    // Unchanged entries keep the service's own text, which may differ from the rebuilt one.
    if (m_permissions && *m_permissions == entries) return;
    // This must come before the cache is set, because storing a different text clears
    // m_permissions and would throw the new entries away.
    storeSharingLocked(buildSharing(entries));
    m_permissions = std::move(entries);
}

// Splits the text into permissions at ";" and their users at ",". "read=a,b; write=c" gives three
// entries: a and b with read, c with write. No text and an empty text both give no entries.
std::vector<QelOrvaneObject::SharingEntry>
QelOrvaneObject::parseSharing(const std::optional<QString>& sharing)
{
    std::vector<SharingEntry> entries;
    if (!sharing || sharing->isEmpty()) return entries;
    const QStringList parts = sharing->split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // A part without "=" names no users and is passed over. Only the first "=" divides, so
        // later ones stay in the user text.
        if (equals < 0) continue;
        QString permission = part.left(equals);
        // Accepts one space after the ";", so that " write" and "write" count as the same
        // permission.
        if (permission.startsWith(QLatin1Char(' '))) permission.remove(0, 1);
        const QStringList users = part.mid(equals + 1).split(QLatin1Char(','));
        for (const QString& user : users) {
            const auto parsed = QelOrvaneSharingUser::sharingUserWithUser(user, permission);
            entries.push_back({parsed->name(), parsed->group(), parsed->permission()});
        }
    }
    return entries;
}

// The reverse of parseSharing(). Entries a with read, b in group g with write, and c with read
// first collect as "read=a,c," and "write=b:g,", and come out as "read=a,c;write=b:g".
std::optional<QString> QelOrvaneObject::buildSharing(const std::vector<SharingEntry>& entries)
{
    // Permission groups in the order each permission first occurs.
    std::vector<std::pair<QString, QString>> groups;
    for (const SharingEntry& entry : entries) {
        // Such an entry has no place in the text, but it stays in the list that setPermissions()
        // caches.
        if (!entry.permission) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == *entry.permission; });
        if (group == groups.end()) {
            groups.emplace_back(*entry.permission, *entry.permission + QLatin1Char('='));
            // emplace_back may move the vector's storage, which invalidates the iterator, so it is
            // taken anew.
            group = groups.end() - 1;
        }
        if (!entry.name) continue;
        group->second += *entry.name;
        if (entry.group) group->second += QLatin1Char(':') + *entry.group;
        group->second += QLatin1Char(',');
    }
    // Without any permission the result is none rather than an empty text, which clears the stored
    // sharing.
    if (groups.empty()) return std::nullopt;
    QString sharing;
    for (const auto& group : groups) {
        sharing += group.second.chopped(1);
        sharing += QLatin1Char(';');
    }
    sharing.chop(1);
    return sharing;
}

// Reads the members directly under one lock, so the fields belong to the same moment; the getters
// would try to take the held lock again. A pseudo-directory shows its name only, and the data
// bytes are left out of the text.
QString QelOrvaneObject::description() const
{
    std::lock_guard lock(m_mutex);
    if (m_subdir) return QStringLiteral("subdir name: ") + QelOrvaneRecordText::text(m_name);

    const QStringList fields = {
        QStringLiteral("name: ") + QelOrvaneRecordText::text(m_name),
        QStringLiteral("hash: ") + QelOrvaneRecordText::text(m_hash),
        QStringLiteral("objectHash: ") + QelOrvaneRecordText::text(m_objectHash),
        QStringLiteral("UUID: ") + QelOrvaneRecordText::text(m_uuid),
        QStringLiteral("bytes: ") + QString::number(m_bytes),
        QStringLiteral("contentType: ") + QelOrvaneRecordText::text(m_contentType),
        QStringLiteral("contentEncoding: ") + QelOrvaneRecordText::text(m_contentEncoding),
        QStringLiteral("contentDisposition: ") + QelOrvaneRecordText::text(m_contentDisposition),
        QStringLiteral("lastModified: ") + QelOrvaneRecordText::date(m_lastModified),
        QStringLiteral("version: ") + QelOrvaneRecordText::text(m_version),
        QStringLiteral("versionTimestamp: ") + QelOrvaneRecordText::date(m_versionTimestamp),
        QStringLiteral("modifiedBy: ") + QelOrvaneRecordText::text(m_modifiedBy),
        QStringLiteral("manifest: ") + QelOrvaneRecordText::text(m_manifest),
        QStringLiteral("sharing: ") + QelOrvaneRecordText::text(m_sharing),
        QStringLiteral("sharedBy: ") + QelOrvaneRecordText::text(m_sharedBy),
        QStringLiteral("publicURI: ") + QelOrvaneRecordText::text(m_publicURI),
        QStringLiteral("metadata: ") + QelOrvaneRecordText::dictionary(m_metadata),
        QStringLiteral("allowedTo: ") + QelOrvaneRecordText::text(m_allowedTo),
    };
    return fields.join(QStringLiteral(", "));
}
