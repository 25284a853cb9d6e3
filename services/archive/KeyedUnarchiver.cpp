/*
 * Checks an object's class tag once, then answers lookups from its own copy of the keyed values.
 * The typed decoders go through decodeValue() and the value's exact-type readers, so there is no
 * conversion.
 */
#include "services/archive/KeyedUnarchiver.h"

KeyedUnarchiver::KeyedUnarchiver(KeyedArchiveValue::Dictionary keys) : m_keys(std::move(keys)) {}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forObject(const KeyedArchiveValue& value,
                                                          const QString& className)
{
    // A value that isn't an object has no class name, and an empty optional equals no string, so
    // objectKeys() below is sure to hold a dictionary.
    if (value.className() != className) return std::nullopt;
    return KeyedUnarchiver(*value.objectKeys());
}

bool KeyedUnarchiver::containsKey(const QString& key) const
{
    return m_keys.contains(key);
}

KeyedArchiveValue KeyedUnarchiver::decodeValue(const QString& key) const
{
    // A missing key gives a default-built value, which is none; only containsKey() tells that from
    // a stored none.
    return m_keys.value(key);
}

bool KeyedUnarchiver::decodeBool(const QString& key) const
{
    return decodeValue(key).toBool().value_or(false);
}

qint64 KeyedUnarchiver::decodeInteger(const QString& key) const
{
    // A number stored as unsigned or double also reads as 0 here.
    return decodeValue(key).toInteger().value_or(0);
}

quint64 KeyedUnarchiver::decodeUnsigned(const QString& key) const
{
    return decodeValue(key).toUnsigned().value_or(0);
}

double KeyedUnarchiver::decodeDouble(const QString& key) const
{
    return decodeValue(key).toDouble().value_or(0.0);
}

std::optional<QString> KeyedUnarchiver::decodeString(const QString& key) const
{
    return decodeValue(key).toString();
}

std::optional<QDateTime> KeyedUnarchiver::decodeDate(const QString& key) const
{
    return decodeValue(key).toDate();
}

std::optional<QSet<QString>> KeyedUnarchiver::decodeStringSet(const QString& key) const
{
    return decodeValue(key).toStringSet();
}

std::optional<KeyedArchiveValue::Dictionary>
KeyedUnarchiver::decodeDictionary(const QString& key) const
{
    return decodeValue(key).toDictionary();
}

std::optional<KeyedArchiveValue::Array> KeyedUnarchiver::decodeArray(const QString& key) const
{
    return decodeValue(key).toArray();
}
