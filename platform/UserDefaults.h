#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Persistent settings on QSettings (organisation and application names are set in main).
// Thread-safe.
class UserDefaults
{
public:
    static UserDefaults& standard();

    std::optional<double> doubleForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;

    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Writes pending changes to disk.
    void sync();
};
