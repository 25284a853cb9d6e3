#include "services/OrvaneAccountsDictionary.h"

std::shared_ptr<OrvaneAccount> OrvaneAccountsDictionary::account(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_accounts.value(name);
}

bool OrvaneAccountsDictionary::contains(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_accounts.contains(name);
}

QStringList OrvaneAccountsDictionary::names() const
{
    std::lock_guard lock(m_mutex);
    return m_accounts.keys();
}

QList<std::shared_ptr<OrvaneAccount>> OrvaneAccountsDictionary::accounts() const
{
    std::lock_guard lock(m_mutex);
    return m_accounts.values();
}

int OrvaneAccountsDictionary::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_accounts.size());
}

void OrvaneAccountsDictionary::setAccount(const QString& name,
                                          std::shared_ptr<OrvaneAccount> account)
{
    std::shared_ptr<OrvaneAccount> replaced;
    std::lock_guard lock(m_mutex);
    replaced = m_accounts.take(name);
    m_accounts.insert(name, std::move(account));
}

void OrvaneAccountsDictionary::removeAccount(const QString& name)
{
    std::shared_ptr<OrvaneAccount> removed;
    {
        std::lock_guard lock(m_mutex);
        removed = m_accounts.take(name);
    }
    // The last reference may go here; the record's destructor runs outside the lock.
}

bool OrvaneAccountsDictionary::moveAccount(const QString& oldName, const QString& newName,
                                           const std::shared_ptr<OrvaneAccount>& account)
{
    std::lock_guard lock(m_mutex);
    if (m_accounts.contains(newName)) return false;
    m_accounts.insert(newName, account);
    if (oldName != newName && m_accounts.value(oldName) == account) m_accounts.remove(oldName);
    return true;
}
