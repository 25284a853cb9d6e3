#include "client/QelOrvaneContainer.h"

#include "client/QelOrvaneRecordText.h"

std::shared_ptr<QelOrvaneContainer> QelOrvaneContainer::container()
{
    return std::make_shared<QelOrvaneContainer>();
}

std::optional<QString> QelOrvaneContainer::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void QelOrvaneContainer::setName(const std::optional<QString>& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

quint64 QelOrvaneContainer::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void QelOrvaneContainer::setCount(quint64 count)
{
    std::lock_guard lock(m_mutex);
    m_count = count;
}

quint64 QelOrvaneContainer::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void QelOrvaneContainer::setBytes(quint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_bytes = bytes;
}

std::optional<QelOrvaneDate> QelOrvaneContainer::lastModified() const
{
    std::lock_guard lock(m_mutex);
    return m_lastModified;
}

void QelOrvaneContainer::setLastModified(const std::optional<QelOrvaneDate>& lastModified)
{
    std::lock_guard lock(m_mutex);
    m_lastModified = lastModified;
}

std::optional<QelOrvaneDate> QelOrvaneContainer::untilTimestamp() const
{
    std::lock_guard lock(m_mutex);
    return m_untilTimestamp;
}

void QelOrvaneContainer::setUntilTimestamp(const std::optional<QelOrvaneDate>& untilTimestamp)
{
    std::lock_guard lock(m_mutex);
    m_untilTimestamp = untilTimestamp;
}

std::optional<QelOrvaneContainer::Dictionary> QelOrvaneContainer::policy() const
{
    std::lock_guard lock(m_mutex);
    return m_policy;
}

void QelOrvaneContainer::setPolicy(const std::optional<Dictionary>& policy)
{
    std::lock_guard lock(m_mutex);
    m_policy = policy;
}

std::optional<QelOrvaneContainer::Dictionary> QelOrvaneContainer::metadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata;
}

void QelOrvaneContainer::setMetadata(const std::optional<Dictionary>& metadata)
{
    std::lock_guard lock(m_mutex);
    m_metadata = metadata;
}

quint64 QelOrvaneContainer::blockSize() const
{
    std::lock_guard lock(m_mutex);
    return m_blockSize;
}

void QelOrvaneContainer::setBlockSize(quint64 blockSize)
{
    std::lock_guard lock(m_mutex);
    m_blockSize = blockSize;
}

std::optional<QString> QelOrvaneContainer::blockHash() const
{
    std::lock_guard lock(m_mutex);
    return m_blockHash;
}

void QelOrvaneContainer::setBlockHash(const std::optional<QString>& blockHash)
{
    std::lock_guard lock(m_mutex);
    m_blockHash = blockHash;
}

std::optional<QStringList> QelOrvaneContainer::objectMeta() const
{
    std::lock_guard lock(m_mutex);
    return m_objectMeta;
}

void QelOrvaneContainer::setObjectMeta(const std::optional<QStringList>& objectMeta)
{
    std::lock_guard lock(m_mutex);
    m_objectMeta = objectMeta;
}

QString QelOrvaneContainer::description() const
{
    std::lock_guard lock(m_mutex);
    const QStringList fields = {
        QStringLiteral("name: ") + QelOrvaneRecordText::text(m_name),
        QStringLiteral("count: ") + QString::number(m_count),
        QStringLiteral("bytes: ") + QString::number(m_bytes),
        QStringLiteral("lastModified: ") + QelOrvaneRecordText::date(m_lastModified),
        QStringLiteral("untilTimestamp: ") + QelOrvaneRecordText::date(m_untilTimestamp),
        QStringLiteral("policy: ") + QelOrvaneRecordText::dictionary(m_policy),
        QStringLiteral("metadata: ") + QelOrvaneRecordText::dictionary(m_metadata),
        QStringLiteral("blockSize: ") + QString::number(m_blockSize),
        QStringLiteral("blockHash: ") + QelOrvaneRecordText::text(m_blockHash),
        QStringLiteral("objectMeta: ") + QelOrvaneRecordText::list(m_objectMeta),
    };
    return fields.join(QStringLiteral(", "));
}
