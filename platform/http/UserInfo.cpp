/*
 * Holds values of mixed types by text key in one map, with a mutex taken separately by each
 * operation that touches it, so another thread may change an entry between a contains() and a
 * value(). The typed readers take no lock themselves and inspect the copy value() returns.
 */
#include "platform/http/UserInfo.h"

void UserInfo::set(const QString& key, std::any value)
{
    std::lock_guard lock(m_mutex);
    m_values[key] = std::move(value);
}

void UserInfo::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
}

bool UserInfo::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.count(key) != 0;
}

// A key stored with an empty std::any reads like an absent one here; only contains() tells them
// apart.
std::any UserInfo::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    return found == m_values.end() ? std::any() : found->second;
}

QStringList UserInfo::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (const auto& entry : m_values)
        result.append(entry.first);
    return result;
}

std::optional<QString> UserInfo::string(const QString& key) const
{
    return get<QString>(key);
}

std::optional<qint64> UserInfo::integer(const QString& key) const
{
    const std::any stored = value(key);
    // any_cast matches the exact stored type without converting, so each kind needs its own test;
    // a stored double 2.9 fails the integer tests and yields 2.
    if (const auto* v = std::any_cast<qint64>(&stored)) return *v;
    if (const auto* v = std::any_cast<int>(&stored)) return *v;
    if (const auto* v = std::any_cast<long>(&stored)) return *v;
    if (const auto* v = std::any_cast<unsigned>(&stored)) return static_cast<qint64>(*v);
    if (const auto* v = std::any_cast<quint64>(&stored)) return static_cast<qint64>(*v);
    if (const auto* v = std::any_cast<unsigned long>(&stored)) return static_cast<qint64>(*v);
    if (const auto* v = std::any_cast<double>(&stored)) return static_cast<qint64>(*v);
    if (const auto* v = std::any_cast<bool>(&stored)) return *v ? 1 : 0;
    return std::nullopt;
}

std::shared_ptr<UserInfo> UserInfo::clone() const
{
    auto copy = create();
    // Only the source is locked: no other thread can reach the new copy yet.
    std::lock_guard lock(m_mutex);
    copy->m_values = m_values;
    return copy;
}
