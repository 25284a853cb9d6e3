#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>

#include "client/QelOrvaneDate.h"

// The record of one account: what its metadata reply says, or one entry of the
// sharing-accounts listing. A new record has every field none or 0. Every field is guarded by
// the record's lock, so each read and write is atomic on its own; nothing locks several
// together. Dictionaries are values (implicitly shared), so a record and the request that
// built it hold the same data without either seeing the other's later changes.
class QelOrvaneAccount
{
public:
    using Groups = QMap<QString, QStringList>;
    using Dictionary = QMap<QString, QString>;

    static std::shared_ptr<QelOrvaneAccount> account();

    QelOrvaneAccount() = default;
    QelOrvaneAccount(const QelOrvaneAccount&) = delete;
    QelOrvaneAccount& operator=(const QelOrvaneAccount&) = delete;

    // The account's user identifier; set only by the sharing-accounts listing.
    std::optional<QString> name() const;
    void setName(const std::optional<QString>& name);
    quint64 containerCount() const;
    void setContainerCount(quint64 containerCount);
    quint64 bytesUsed() const;
    void setBytesUsed(quint64 bytesUsed);
    std::optional<QelOrvaneDate> untilTimestamp() const;
    void setUntilTimestamp(const std::optional<QelOrvaneDate>& untilTimestamp);
    // Group name to its members.
    std::optional<Groups> groups() const;
    void setGroups(const std::optional<Groups>& groups);
    // Policy name to value ("quota" among them).
    std::optional<Dictionary> policy() const;
    void setPolicy(const std::optional<Dictionary>& policy);
    std::optional<Dictionary> metadata() const;
    void setMetadata(const std::optional<Dictionary>& metadata);
    std::optional<QelOrvaneDate> lastModified() const;
    void setLastModified(const std::optional<QelOrvaneDate>& lastModified);

    // Every field on one line, for diagnostics.
    QString description() const;

private:
    mutable std::mutex m_mutex;
    // All guarded by m_mutex.
    std::optional<QString> m_name;
    quint64 m_containerCount = 0;
    quint64 m_bytesUsed = 0;
    std::optional<QelOrvaneDate> m_untilTimestamp;
    std::optional<Groups> m_groups;
    std::optional<Dictionary> m_policy;
    std::optional<Dictionary> m_metadata;
    std::optional<QelOrvaneDate> m_lastModified;
};

using QelOrvaneAccountPtr = std::shared_ptr<QelOrvaneAccount>;
