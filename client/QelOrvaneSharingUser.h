#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>

// One sharing entry: a user, or a group of a user, with a permission ("read" or "write",
// not checked). Equal only to itself; each property is read and written atomically.
class QelOrvaneSharingUser
{
public:
    static std::shared_ptr<QelOrvaneSharingUser> sharingUser();
    static std::shared_ptr<QelOrvaneSharingUser>
    sharingUserWithName(const std::optional<QString>& name, const std::optional<QString>& group,
                        const std::optional<QString>& permission);
    // Parses the "user" or "user:group" form of the sharing string: the first ":" splits; a
    // trailing ":" alone gives no group.
    static std::shared_ptr<QelOrvaneSharingUser>
    sharingUserWithUser(const QString& user, const std::optional<QString>& permission);

    std::optional<QString> name() const;
    void setName(const std::optional<QString>& name);
    std::optional<QString> group() const;
    void setGroup(const std::optional<QString>& group);
    std::optional<QString> permission() const;
    void setPermission(const std::optional<QString>& permission);

    // A new entry with the same three values.
    std::shared_ptr<QelOrvaneSharingUser> copy() const;
    QString description() const;

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_name;       // guarded by m_mutex
    std::optional<QString> m_group;      // guarded by m_mutex
    std::optional<QString> m_permission; // guarded by m_mutex
};

using QelOrvaneSharingUserPtr = std::shared_ptr<QelOrvaneSharingUser>;
