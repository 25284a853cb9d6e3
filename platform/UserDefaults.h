#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>

class QSettings;

// Persistent settings on QSettings (organisation and application names are set in main).
// Values keep their type on disk, so a typed read gives none for a value of another type.
// Writes go to disk at once. Thread-safe.
class UserDefaults
{
public:
    static UserDefaults& standard();

    // The user's settings of this application (named after the organisation and
    // application names, read when first used).
    UserDefaults();
    // Settings kept in the given file instead.
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<double> doubleForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;

    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Writes pending changes to disk and reads changes made by other processes.
    void sync();

private:
    QSettings& settings() const; // call with m_mutex held
    void writeToDisk();          // call with m_mutex held, after a change

    const QString m_filePath; // empty: the user's settings
    mutable std::mutex m_mutex;
    mutable std::unique_ptr<QSettings> m_settings; // guarded by m_mutex; made on first use
    bool m_fileMade = false;                       // guarded by m_mutex; made private
};
