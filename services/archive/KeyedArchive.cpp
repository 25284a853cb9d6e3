#include "services/archive/KeyedArchive.h"

#include <cmath>
#include <limits>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include "services/archive/KeyedArchiveWriter.h"

namespace {

const QString kMarkerKey = QStringLiteral("archive");
const QString kMarker = QStringLiteral("orvane-keyed-archive");
const QString kVersionKey = QStringLiteral("version");
const QString kRootKey = QStringLiteral("root");

const QString kIntegerTag = QStringLiteral("$int");
const QString kUnsignedTag = QStringLiteral("$uint");
const QString kDoubleTag = QStringLiteral("$double");
const QString kDataTag = QStringLiteral("$data");
const QString kDateTag = QStringLiteral("$date");
const QString kSetTag = QStringLiteral("$set");
const QString kDictionaryTag = QStringLiteral("$dict");
const QString kClassTag = QStringLiteral("$class");
const QString kKeysTag = QStringLiteral("$keys");

KeyedArchiveValue fromJson(const QJsonValue& json);

KeyedArchiveValue::Dictionary dictionaryFromJson(const QJsonObject& object)
{
    KeyedArchiveValue::Dictionary dictionary;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        dictionary.insert(it.key(), fromJson(it.value()));
    return dictionary;
}

KeyedArchiveValue integerFromJson(const QJsonValue& json)
{
    bool ok = false;
    const qint64 number = json.toString().toLongLong(&ok);
    return ok ? KeyedArchiveValue::fromInteger(number) : KeyedArchiveValue();
}

KeyedArchiveValue unsignedFromJson(const QJsonValue& json)
{
    bool ok = false;
    const QString text = json.toString();
    // toULongLong accepts a leading minus sign and wraps; refuse it.
    const quint64 number = text.startsWith(u'-') ? 0 : text.toULongLong(&ok);
    return ok ? KeyedArchiveValue::fromUnsigned(number) : KeyedArchiveValue();
}

KeyedArchiveValue doubleFromJson(const QJsonValue& json)
{
    const QString text = json.toString();
    if (text == QLatin1String("nan"))
        return KeyedArchiveValue::fromDouble(std::numeric_limits<double>::quiet_NaN());
    if (text == QLatin1String("inf"))
        return KeyedArchiveValue::fromDouble(std::numeric_limits<double>::infinity());
    if (text == QLatin1String("-inf"))
        return KeyedArchiveValue::fromDouble(-std::numeric_limits<double>::infinity());
    return KeyedArchiveValue();
}

KeyedArchiveValue dataFromJson(const QJsonValue& json)
{
    if (!json.isString()) return KeyedArchiveValue();
    const auto decoded = QByteArray::fromBase64Encoding(json.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? KeyedArchiveValue::fromData(*decoded) : KeyedArchiveValue();
}

KeyedArchiveValue dateFromJson(const QJsonValue& json)
{
    const QDateTime date = QDateTime::fromString(json.toString(), Qt::ISODateWithMs);
    return KeyedArchiveValue::fromDate(date); // invalid gives none
}

KeyedArchiveValue setFromJson(const QJsonValue& json)
{
    if (!json.isArray()) return KeyedArchiveValue();
    QSet<QString> members;
    for (const QJsonValue& member : json.toArray()) {
        if (!member.isString()) return KeyedArchiveValue();
        members.insert(member.toString());
    }
    return KeyedArchiveValue::fromStringSet(members);
}

KeyedArchiveValue taggedFromJson(const QJsonObject& object)
{
    if (object.size() == 2 && object.value(kClassTag).isString() &&
        object.value(kKeysTag).isObject()) {
        return KeyedArchiveValue::fromObject(object.value(kClassTag).toString(),
                                             dictionaryFromJson(object.value(kKeysTag).toObject()));
    }
    if (object.size() != 1) return KeyedArchiveValue();
    const QString tag = object.constBegin().key();
    const QJsonValue inner = object.constBegin().value();
    if (tag == kDictionaryTag)
        return inner.isObject()
                   ? KeyedArchiveValue::fromDictionary(dictionaryFromJson(inner.toObject()))
                   : KeyedArchiveValue();
    if (tag == kSetTag) return setFromJson(inner);
    if (tag == kDateTag) return dateFromJson(inner);
    if (tag == kIntegerTag) return integerFromJson(inner);
    if (tag == kUnsignedTag) return unsignedFromJson(inner);
    if (tag == kDoubleTag) return doubleFromJson(inner);
    if (tag == kDataTag) return dataFromJson(inner);
    return KeyedArchiveValue();
}

KeyedArchiveValue fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return KeyedArchiveValue::fromBool(json.toBool());
    case QJsonValue::Double:
        return KeyedArchiveValue::fromDouble(json.toDouble());
    case QJsonValue::String:
        return KeyedArchiveValue::fromString(json.toString());
    case QJsonValue::Array: {
        KeyedArchiveValue::Array array;
        for (const QJsonValue& element : json.toArray())
            array.append(fromJson(element));
        return KeyedArchiveValue::fromArray(array);
    }
    case QJsonValue::Object:
        return taggedFromJson(json.toObject());
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return KeyedArchiveValue();
}

} // namespace

QByteArray KeyedArchive::archivedData(const KeyedArchiveValue& root)
{
    return KeyedArchiveWriter::documentOf(root);
}

KeyedArchive::Result KeyedArchive::unarchive(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt,
                QStringLiteral("not a keyed archive: %1").arg(parseError.errorString())};
    const QJsonObject object = document.object();
    if (!document.isObject() || object.value(kMarkerKey).toString() != kMarker)
        return {std::nullopt, QStringLiteral("not a keyed archive: no archive marker")};
    const QJsonValue version = object.value(kVersionKey);
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) ||
        version.toDouble() < 1) {
        return {std::nullopt, QStringLiteral("keyed archive without a format version")};
    }
    if (version.toDouble() > kFormatVersion)
        return {
            std::nullopt,
            QStringLiteral("keyed archive of the newer format version %1").arg(version.toDouble())};
    return {fromJson(object.value(kRootKey)), QString()};
}

bool KeyedArchive::archiveRootObject(const KeyedArchiveValue& root, const QString& path,
                                     QString* error)
{
    KeyedArchiveWriter writer(path);
    writer.value(root);
    return writer.commit(error);
}

KeyedArchive::Result KeyedArchive::unarchiveObjectWithFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
    return unarchive(file.readAll());
}
