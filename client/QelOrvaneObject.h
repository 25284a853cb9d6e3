#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include "client/QelOrvaneDate.h"
#include "client/QelOrvaneSharingUser.h"

// The record of one object of a container, or of a pseudo-directory entry of a listing.
// Filled by the reply readers and by the application to say what to write. Equal only to
// itself (no value equality); `hash` is the ETag text. Every field is guarded by the record's
// lock, so each read and write is atomic on its own; nothing locks several together.
//
// When a record is written, publicURI none leaves public access unchanged, the empty text
// makes the object private and any other text public.
class QelOrvaneObject
{
public:
    static std::shared_ptr<QelOrvaneObject> object();
    static std::shared_ptr<QelOrvaneObject> subdirWithName(const QString& name);

    QelOrvaneObject() = default;
    QelOrvaneObject(const QelOrvaneObject&) = delete;
    QelOrvaneObject& operator=(const QelOrvaneObject&) = delete;

    bool subdir() const;
    void setSubdir(bool subdir);
    std::optional<QString> name() const;
    void setName(const std::optional<QString>& name);
    std::optional<QString> hash() const;
    void setHash(const std::optional<QString>& hash);
    std::optional<QString> objectHash() const;
    void setObjectHash(const std::optional<QString>& objectHash);
    std::optional<QString> UUID() const;
    void setUUID(const std::optional<QString>& uuid);
    quint64 bytes() const;
    void setBytes(quint64 bytes);
    std::optional<QString> contentType() const;
    void setContentType(const std::optional<QString>& contentType);
    std::optional<QString> contentEncoding() const;
    void setContentEncoding(const std::optional<QString>& contentEncoding);
    std::optional<QString> contentDisposition() const;
    void setContentDisposition(const std::optional<QString>& contentDisposition);
    std::optional<QelOrvaneDate> lastModified() const;
    void setLastModified(const std::optional<QelOrvaneDate>& lastModified);
    std::optional<QString> version() const;
    void setVersion(const std::optional<QString>& version);
    std::optional<QelOrvaneDate> versionTimestamp() const;
    void setVersionTimestamp(const std::optional<QelOrvaneDate>& versionTimestamp);
    std::optional<QString> modifiedBy() const;
    void setModifiedBy(const std::optional<QString>& modifiedBy);
    std::optional<QString> manifest() const;
    void setManifest(const std::optional<QString>& manifest);
    std::optional<QString> sharing() const;
    // Drops the cached permissions when the text changes or is none.
    void setSharing(const std::optional<QString>& sharing);
    std::optional<QString> sharedBy() const;
    void setSharedBy(const std::optional<QString>& sharedBy);
    std::optional<QString> publicURI() const;
    void setPublicURI(const std::optional<QString>& publicURI);
    QMap<QString, QString> metadata() const;
    void setMetadata(const QMap<QString, QString>& metadata);
    std::optional<QString> allowedTo() const;
    void setAllowedTo(const std::optional<QString>& allowedTo);
    QByteArray data() const;
    void setData(const QByteArray& data);

    // The sharing string as entries, parsed on first use and cached until the text changes.
    // Each call hands out new entries, so editing them never changes the record by itself:
    // write them back with setPermissions().
    QList<QelOrvaneSharingUserPtr> permissions() const;
    // Rebuilds the sharing string from the entries unless they equal (by value, in order)
    // the cached ones; an empty list, or one without any permission, leaves no sharing.
    void setPermissions(const QList<QelOrvaneSharingUserPtr>& permissions);

    // "subdir name: <name>" for a pseudo-directory; otherwise "name: ..., hash: ..., ...".
    QString description() const;

private:
    struct SharingEntry
    {
        std::optional<QString> name;
        std::optional<QString> group;
        std::optional<QString> permission;
        bool operator==(const SharingEntry&) const = default;
    };

    static std::vector<SharingEntry> parseSharing(const std::optional<QString>& sharing);
    static std::optional<QString> buildSharing(const std::vector<SharingEntry>& entries);
    void storeSharingLocked(const std::optional<QString>& sharing);

    mutable std::mutex m_mutex;
    // All guarded by m_mutex.
    bool m_subdir = false;
    std::optional<QString> m_name;
    std::optional<QString> m_hash;
    std::optional<QString> m_objectHash;
    std::optional<QString> m_uuid;
    quint64 m_bytes = 0;
    std::optional<QString> m_contentType;
    std::optional<QString> m_contentEncoding;
    std::optional<QString> m_contentDisposition;
    std::optional<QelOrvaneDate> m_lastModified;
    std::optional<QString> m_version;
    std::optional<QelOrvaneDate> m_versionTimestamp;
    std::optional<QString> m_modifiedBy;
    std::optional<QString> m_manifest;
    std::optional<QString> m_sharing;
    std::optional<QString> m_sharedBy;
    std::optional<QString> m_publicURI;
    QMap<QString, QString> m_metadata;
    std::optional<QString> m_allowedTo;
    QByteArray m_data;
    mutable std::optional<std::vector<SharingEntry>> m_permissions; // cache of m_sharing
};

using QelOrvaneObjectPtr = std::shared_ptr<QelOrvaneObject>;
