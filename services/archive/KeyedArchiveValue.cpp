/*
 * Builds, reads and compares archive values that sit behind one shared pointer to constant
 * storage, so copying a value copies only the pointer. The static factories wrap their argument in
 * a variant, and a null pointer stands for none. type() reads the variant's index, while the typed
 * readers copy out the held alternative if its type matches exactly. Lists, dictionaries and
 * objects hold further values, so comparing them recurses.
 */
#include "services/archive/KeyedArchiveValue.h"

#include <variant>

namespace {

// Being its own alternative keeps an object distinct from a plain dictionary: the two never
// compare equal, even with the same entries.
struct ObjectValue
{
    QString className;
    KeyedArchiveValue::Dictionary keys;

    bool operator==(const ObjectValue& other) const = default;
};

} // namespace

// The alternatives are listed in the order of Type, after the leading none.
struct KeyedArchiveValue::Storage
{
    // type() casts the index of this list straight to Type, so both must change together: bool is
    // index 1 and Type::Bool is 1, ObjectValue is index 11 and Type::Object is 11.
    std::variant<std::monostate, bool, qint64, quint64, double, QString, QByteArray, QDateTime,
                 QSet<QString>, Array, Dictionary, ObjectValue>
        value;
};

namespace {

// Storage is a template parameter because the nested struct is private and a free function can't
// name it; deduction from the argument gets round that. There is no conversion between types: a
// stored integer 5 asked for as double gives nullopt.
template <typename T, typename Storage>
std::optional<T> alternative(const std::shared_ptr<const Storage>& storage)
{
    if (!storage) return std::nullopt;
    if (const T* typed = std::get_if<T>(&storage->value)) return *typed;
    return std::nullopt;
}

} // namespace

KeyedArchiveValue::KeyedArchiveValue() = default;

template <typename T> KeyedArchiveValue KeyedArchiveValue::make(T value)
{
    return KeyedArchiveValue(std::make_shared<const Storage>(Storage{std::move(value)}));
}

KeyedArchiveValue::KeyedArchiveValue(std::shared_ptr<const Storage> storage)
    : m_storage(std::move(storage))
{
}

KeyedArchiveValue KeyedArchiveValue::fromBool(bool value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromInteger(qint64 value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromUnsigned(quint64 value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromDouble(double value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromString(const QString& value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromData(const QByteArray& value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromDate(const QDateTime& value)
{
    // An invalid date has no instant to store, so it turns into none here; toUTC() below changes
    // the time zone but not the instant.
    if (!value.isValid()) return KeyedArchiveValue();
    return make(value.toUTC());
}

KeyedArchiveValue KeyedArchiveValue::fromStringSet(const QSet<QString>& value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromArray(const Array& value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromDictionary(const Dictionary& value)
{
    return make(value);
}

KeyedArchiveValue KeyedArchiveValue::fromObject(const QString& className, const Dictionary& keys)
{
    return KeyedArchiveValue(
        std::make_shared<const Storage>(Storage{ObjectValue{className, keys}}));
}

KeyedArchiveValue KeyedArchiveValue::fromOptionalString(const std::optional<QString>& value)
{
    return value ? fromString(*value) : KeyedArchiveValue();
}

KeyedArchiveValue KeyedArchiveValue::fromOptionalDate(const std::optional<QDateTime>& value)
{
    // A date that is present but invalid also ends as none, through fromDate().
    return value ? fromDate(*value) : KeyedArchiveValue();
}

KeyedArchiveValue::Type KeyedArchiveValue::type() const
{
    if (!m_storage) return Type::None;
    return static_cast<Type>(m_storage->value.index());
}

std::optional<bool> KeyedArchiveValue::toBool() const
{
    return alternative<bool>(m_storage);
}

std::optional<qint64> KeyedArchiveValue::toInteger() const
{
    return alternative<qint64>(m_storage);
}

std::optional<quint64> KeyedArchiveValue::toUnsigned() const
{
    return alternative<quint64>(m_storage);
}

std::optional<double> KeyedArchiveValue::toDouble() const
{
    return alternative<double>(m_storage);
}

std::optional<QString> KeyedArchiveValue::toString() const
{
    return alternative<QString>(m_storage);
}

std::optional<QByteArray> KeyedArchiveValue::toData() const
{
    return alternative<QByteArray>(m_storage);
}

std::optional<QDateTime> KeyedArchiveValue::toDate() const
{
    return alternative<QDateTime>(m_storage);
}

std::optional<QSet<QString>> KeyedArchiveValue::toStringSet() const
{
    return alternative<QSet<QString>>(m_storage);
}

std::optional<KeyedArchiveValue::Array> KeyedArchiveValue::toArray() const
{
    return alternative<Array>(m_storage);
}

std::optional<KeyedArchiveValue::Dictionary> KeyedArchiveValue::toDictionary() const
{
    return alternative<Dictionary>(m_storage);
}

std::optional<QString> KeyedArchiveValue::className() const
{
    if (const auto object = alternative<ObjectValue>(m_storage)) return object->className;
    return std::nullopt;
}

std::optional<KeyedArchiveValue::Dictionary> KeyedArchiveValue::objectKeys() const
{
    if (const auto object = alternative<ObjectValue>(m_storage)) return object->keys;
    return std::nullopt;
}

bool KeyedArchiveValue::operator==(const KeyedArchiveValue& other) const
{
    // Covers two nones as well as copies of one value, and spares those the deep comparison.
    if (m_storage == other.m_storage) return true;
    if (!m_storage || !other.m_storage) return false;
    // Different alternatives are unequal whatever they hold: integer 1 is not unsigned 1.
    return m_storage->value == other.m_storage->value;
}
