#include "client/QelOrvaneSharingUser.h"

#include "client/QelOrvaneRecordText.h"

std::shared_ptr<QelOrvaneSharingUser> QelOrvaneSharingUser::sharingUser()
{
    return std::make_shared<QelOrvaneSharingUser>();
}

std::shared_ptr<QelOrvaneSharingUser>
QelOrvaneSharingUser::sharingUserWithName(const std::optional<QString>& name,
                                          const std::optional<QString>& group,
                                          const std::optional<QString>& permission)
{
    auto entry = sharingUser();
    entry->m_name = name;
    entry->m_group = group;
    entry->m_permission = permission;
    return entry;
}

std::shared_ptr<QelOrvaneSharingUser>
QelOrvaneSharingUser::sharingUserWithUser(const QString& user,
                                          const std::optional<QString>& permission)
{
    const qsizetype colon = user.indexOf(QLatin1Char(':'));
    if (colon < 0) return sharingUserWithName(user, std::nullopt, permission);
    if (colon == user.size() - 1)
        return sharingUserWithName(user.left(colon), std::nullopt, permission);
    return sharingUserWithName(user.left(colon), user.mid(colon + 1), permission);
}

std::optional<QString> QelOrvaneSharingUser::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void QelOrvaneSharingUser::setName(const std::optional<QString>& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

std::optional<QString> QelOrvaneSharingUser::group() const
{
    std::lock_guard lock(m_mutex);
    return m_group;
}

void QelOrvaneSharingUser::setGroup(const std::optional<QString>& group)
{
    std::lock_guard lock(m_mutex);
    m_group = group;
}

std::optional<QString> QelOrvaneSharingUser::permission() const
{
    std::lock_guard lock(m_mutex);
    return m_permission;
}

void QelOrvaneSharingUser::setPermission(const std::optional<QString>& permission)
{
    std::lock_guard lock(m_mutex);
    m_permission = permission;
}

std::shared_ptr<QelOrvaneSharingUser> QelOrvaneSharingUser::copy() const
{
    std::lock_guard lock(m_mutex);
    return sharingUserWithName(m_name, m_group, m_permission);
}

QString QelOrvaneSharingUser::description() const
{
    std::lock_guard lock(m_mutex);
    return QStringLiteral("name: %1, group: %2, permission: %3")
        .arg(QelOrvaneRecordText::text(m_name), QelOrvaneRecordText::text(m_group),
             QelOrvaneRecordText::text(m_permission));
}
