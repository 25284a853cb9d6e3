#pragma once

#include <optional>

#include <QDateTime>
#include <QSet>
#include <QString>

#include "services/archive/KeyedArchiveValue.h"

// Reads the keyed values of one archived object. An absent key, or a value of another type
// than asked for, reads as none (a flag as false, a number as 0); keys the reader does not
// ask for are ignored, so newer writers can add keys.
class KeyedUnarchiver
{
public:
    // None unless the value is an object tagged with exactly this class name.
    static std::optional<KeyedUnarchiver> forObject(const KeyedArchiveValue& value,
                                                    const QString& className);

    bool containsKey(const QString& key) const;
    KeyedArchiveValue decodeValue(const QString& key) const;
    bool decodeBool(const QString& key) const;
    qint64 decodeInteger(const QString& key) const;
    quint64 decodeUnsigned(const QString& key) const;
    double decodeDouble(const QString& key) const;
    std::optional<QString> decodeString(const QString& key) const;
    std::optional<QDateTime> decodeDate(const QString& key) const;
    std::optional<QSet<QString>> decodeStringSet(const QString& key) const;
    std::optional<KeyedArchiveValue::Dictionary> decodeDictionary(const QString& key) const;
    std::optional<KeyedArchiveValue::Array> decodeArray(const QString& key) const;

private:
    explicit KeyedUnarchiver(KeyedArchiveValue::Dictionary keys);

    KeyedArchiveValue::Dictionary m_keys;
};
