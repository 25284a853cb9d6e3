/*
 * Gathers values in a map by key: the typed encoders wrap their argument and pass it to
 * encodeValue(), and object() joins the map with the class tag.
 */
#include "services/archive/KeyedArchiver.h"

KeyedArchiver::KeyedArchiver(QString className) : m_className(std::move(className)) {}

void KeyedArchiver::encodeValue(const QString& key, const KeyedArchiveValue& value)
{
    // Encoding a key again replaces its earlier value.
    m_keys.insert(key, value);
}

void KeyedArchiver::encodeBool(const QString& key, bool value)
{
    encodeValue(key, KeyedArchiveValue::fromBool(value));
}

void KeyedArchiver::encodeInteger(const QString& key, qint64 value)
{
    encodeValue(key, KeyedArchiveValue::fromInteger(value));
}

void KeyedArchiver::encodeUnsigned(const QString& key, quint64 value)
{
    encodeValue(key, KeyedArchiveValue::fromUnsigned(value));
}

void KeyedArchiver::encodeDouble(const QString& key, double value)
{
    encodeValue(key, KeyedArchiveValue::fromDouble(value));
}

void KeyedArchiver::encodeString(const QString& key, const std::optional<QString>& value)
{
    encodeValue(key, KeyedArchiveValue::fromOptionalString(value));
}

void KeyedArchiver::encodeDate(const QString& key, const std::optional<QDateTime>& value)
{
    // An invalid date is stored as none too, so the key is there in either case.
    encodeValue(key, KeyedArchiveValue::fromOptionalDate(value));
}

void KeyedArchiver::encodeStringSet(const QString& key, const QSet<QString>& value)
{
    encodeValue(key, KeyedArchiveValue::fromStringSet(value));
}

KeyedArchiveValue KeyedArchiver::object() const
{
    // Collecting can go on after this call; an object already handed out keeps the entries it had.
    return KeyedArchiveValue::fromObject(m_className, m_keys);
}
