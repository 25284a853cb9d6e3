#pragma once

#include <optional>

#include <QDateTime>
#include <QSet>
#include <QString>

#include "services/archive/KeyedArchiveValue.h"

// Collects the keyed values of one archived object under its class tag. A class that can be
// archived writes itself into one of these and hands out object().
class KeyedArchiver
{
public:
    explicit KeyedArchiver(QString className);

    void encodeValue(const QString& key, const KeyedArchiveValue& value);
    void encodeBool(const QString& key, bool value);
    void encodeInteger(const QString& key, qint64 value);
    void encodeUnsigned(const QString& key, quint64 value);
    void encodeDouble(const QString& key, double value);
    // Absent values are written as none, so a reader sees the key.
    void encodeString(const QString& key, const std::optional<QString>& value);
    void encodeDate(const QString& key, const std::optional<QDateTime>& value);
    void encodeStringSet(const QString& key, const QSet<QString>& value);

    KeyedArchiveValue object() const;

private:
    QString m_className;
    KeyedArchiveValue::Dictionary m_keys;
};
