#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QStringList>

// The user-info dictionary a request carries: heterogeneous values by text key, shared by
// pointer between a request, its retry copies and its handlers. Thread-safe.
class UserInfo
{
public:
    static std::shared_ptr<UserInfo> create() { return std::make_shared<UserInfo>(); }

    void set(const QString& key, std::any value);
    void remove(const QString& key);
    bool contains(const QString& key) const;
    std::any value(const QString& key) const; // empty std::any when absent
    QStringList keys() const;

    // Typed read: none when absent or of another type.
    template <typename T> std::optional<T> get(const QString& key) const
    {
        const std::any stored = value(key);
        if (const T* typed = std::any_cast<T>(&stored)) return *typed;
        return std::nullopt;
    }

    // Convenience readers for the common kinds. string() accepts QString; integer() accepts
    // any integral type, double and bool.
    std::optional<QString> string(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;

    // A new dictionary holding the same values (shallow).
    std::shared_ptr<UserInfo> clone() const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, std::any> m_values; // guarded by m_mutex
};

using UserInfoPtr = std::shared_ptr<UserInfo>;
