#include "client/QelOrvaneAccount.h"

#include "client/QelOrvaneRecordText.h"

std::shared_ptr<QelOrvaneAccount> QelOrvaneAccount::account()
{
    return std::make_shared<QelOrvaneAccount>();
}

std::optional<QString> QelOrvaneAccount::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void QelOrvaneAccount::setName(const std::optional<QString>& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

quint64 QelOrvaneAccount::containerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_containerCount;
}

void QelOrvaneAccount::setContainerCount(quint64 containerCount)
{
    std::lock_guard lock(m_mutex);
    m_containerCount = containerCount;
}

quint64 QelOrvaneAccount::bytesUsed() const
{
    std::lock_guard lock(m_mutex);
    return m_bytesUsed;
}

void QelOrvaneAccount::setBytesUsed(quint64 bytesUsed)
{
    std::lock_guard lock(m_mutex);
    m_bytesUsed = bytesUsed;
}

std::optional<QelOrvaneDate> QelOrvaneAccount::untilTimestamp() const
{
    std::lock_guard lock(m_mutex);
    return m_untilTimestamp;
}

void QelOrvaneAccount::setUntilTimestamp(const std::optional<QelOrvaneDate>& untilTimestamp)
{
    std::lock_guard lock(m_mutex);
    m_untilTimestamp = untilTimestamp;
}

std::optional<QelOrvaneAccount::Groups> QelOrvaneAccount::groups() const
{
    std::lock_guard lock(m_mutex);
    return m_groups;
}

void QelOrvaneAccount::setGroups(const std::optional<Groups>& groups)
{
    std::lock_guard lock(m_mutex);
    m_groups = groups;
}

std::optional<QelOrvaneAccount::Dictionary> QelOrvaneAccount::policy() const
{
    std::lock_guard lock(m_mutex);
    return m_policy;
}

void QelOrvaneAccount::setPolicy(const std::optional<Dictionary>& policy)
{
    std::lock_guard lock(m_mutex);
    m_policy = policy;
}

std::optional<QelOrvaneAccount::Dictionary> QelOrvaneAccount::metadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata;
}

void QelOrvaneAccount::setMetadata(const std::optional<Dictionary>& metadata)
{
    std::lock_guard lock(m_mutex);
    m_metadata = metadata;
}

std::optional<QelOrvaneDate> QelOrvaneAccount::lastModified() const
{
    std::lock_guard lock(m_mutex);
    return m_lastModified;
}

void QelOrvaneAccount::setLastModified(const std::optional<QelOrvaneDate>& lastModified)
{
    std::lock_guard lock(m_mutex);
    m_lastModified = lastModified;
}

QString QelOrvaneAccount::description() const
{
    std::lock_guard lock(m_mutex);
    const QStringList fields = {
        QStringLiteral("name: ") + QelOrvaneRecordText::text(m_name),
        QStringLiteral("containerCount: ") + QString::number(m_containerCount),
        QStringLiteral("bytesUsed: ") + QString::number(m_bytesUsed),
        QStringLiteral("untilTimestamp: ") + QelOrvaneRecordText::date(m_untilTimestamp),
        QStringLiteral("groups: ") + QelOrvaneRecordText::dictionary(m_groups),
        QStringLiteral("policy: ") + QelOrvaneRecordText::dictionary(m_policy),
        QStringLiteral("metadata: ") + QelOrvaneRecordText::dictionary(m_metadata),
        QStringLiteral("lastModified: ") + QelOrvaneRecordText::date(m_lastModified),
    };
    return fields.join(QStringLiteral(", "));
}
