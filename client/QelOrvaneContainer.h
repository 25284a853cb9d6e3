#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>

#include "client/QelOrvaneDate.h"

// The record of one container: what its metadata reply says, or one entry of a container
// listing. The sync engine also keeps the Last-Modified of the container's last listing in
// lastModified, for the next listing's If-Modified-Since. A new record has every field none
// or 0. Every field is guarded by the record's lock, so each read and write is atomic on its
// own; nothing locks several together. Equal only to itself.
class QelOrvaneContainer
{
public:
    using Dictionary = QMap<QString, QString>;

    static std::shared_ptr<QelOrvaneContainer> container();

    QelOrvaneContainer() = default;
    QelOrvaneContainer(const QelOrvaneContainer&) = delete;
    QelOrvaneContainer& operator=(const QelOrvaneContainer&) = delete;

    std::optional<QString> name() const;
    void setName(const std::optional<QString>& name);
    // Number of objects.
    quint64 count() const;
    void setCount(quint64 count);
    quint64 bytes() const;
    void setBytes(quint64 bytes);
    std::optional<QelOrvaneDate> lastModified() const;
    void setLastModified(const std::optional<QelOrvaneDate>& lastModified);
    std::optional<QelOrvaneDate> untilTimestamp() const;
    void setUntilTimestamp(const std::optional<QelOrvaneDate>& untilTimestamp);
    // Policy name to value ("versioning", "quota").
    std::optional<Dictionary> policy() const;
    void setPolicy(const std::optional<Dictionary>& policy);
    std::optional<Dictionary> metadata() const;
    void setMetadata(const std::optional<Dictionary>& metadata);
    // Size in bytes of the blocks of the container's hashmaps; 0 until known.
    quint64 blockSize() const;
    void setBlockSize(quint64 blockSize);
    // Hash algorithm of those blocks; none until known.
    std::optional<QString> blockHash() const;
    void setBlockHash(const std::optional<QString>& blockHash);
    // The metadata keys the container's objects use.
    std::optional<QStringList> objectMeta() const;
    void setObjectMeta(const std::optional<QStringList>& objectMeta);

    // Every field on one line, for diagnostics.
    QString description() const;

private:
    mutable std::mutex m_mutex;
    // All guarded by m_mutex.
    std::optional<QString> m_name;
    quint64 m_count = 0;
    quint64 m_bytes = 0;
    std::optional<QelOrvaneDate> m_lastModified;
    std::optional<QelOrvaneDate> m_untilTimestamp;
    std::optional<Dictionary> m_policy;
    std::optional<Dictionary> m_metadata;
    quint64 m_blockSize = 0;
    std::optional<QString> m_blockHash;
    std::optional<QStringList> m_objectMeta;
};

using QelOrvaneContainerPtr = std::shared_ptr<QelOrvaneContainer>;
