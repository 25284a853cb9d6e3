#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// One value of a keyed archive: none, a flag, a number, a text, bytes, a date, a set of
// texts, a list, a dictionary keyed by text, or an object (a class tag and its keyed
// values). Immutable; copies share the data. The typed readers give none for a value of
// another type, so a reader never has to trust what a file on disk says.
class KeyedArchiveValue
{
public:
    enum class Type
    {
        None,
        Bool,
        Integer,
        Unsigned,
        Double,
        String,
        Data,
        Date,
        StringSet,
        Array,
        Dictionary,
        Object,
    };
    using Array = QList<KeyedArchiveValue>;
    using Dictionary = QMap<QString, KeyedArchiveValue>;

    KeyedArchiveValue(); // none

    static KeyedArchiveValue fromBool(bool value);
    static KeyedArchiveValue fromInteger(qint64 value);
    static KeyedArchiveValue fromUnsigned(quint64 value);
    static KeyedArchiveValue fromDouble(double value);
    static KeyedArchiveValue fromString(const QString& value);
    static KeyedArchiveValue fromData(const QByteArray& value);
    // An invalid date is none.
    static KeyedArchiveValue fromDate(const QDateTime& value);
    static KeyedArchiveValue fromStringSet(const QSet<QString>& value);
    static KeyedArchiveValue fromArray(const Array& value);
    static KeyedArchiveValue fromDictionary(const Dictionary& value);
    static KeyedArchiveValue fromObject(const QString& className, const Dictionary& keys);

    // Absent optionals become none.
    static KeyedArchiveValue fromOptionalString(const std::optional<QString>& value);
    static KeyedArchiveValue fromOptionalDate(const std::optional<QDateTime>& value);

    Type type() const;
    bool isNone() const { return type() == Type::None; }

    std::optional<bool> toBool() const;
    std::optional<qint64> toInteger() const;
    std::optional<quint64> toUnsigned() const;
    std::optional<double> toDouble() const;
    std::optional<QString> toString() const;
    std::optional<QByteArray> toData() const;
    std::optional<QDateTime> toDate() const; // always in UTC
    std::optional<QSet<QString>> toStringSet() const;
    std::optional<Array> toArray() const;
    std::optional<Dictionary> toDictionary() const;
    // For an object: its class tag and its keyed values.
    std::optional<QString> className() const;
    std::optional<Dictionary> objectKeys() const;

    // Deep equality; a date compares by instant.
    bool operator==(const KeyedArchiveValue& other) const;

private:
    struct Storage;
    explicit KeyedArchiveValue(std::shared_ptr<const Storage> storage);
    template <typename T> static KeyedArchiveValue make(T value);

    std::shared_ptr<const Storage> m_storage; // nullptr for none
};
