#include "services/archive/KeyedArchive.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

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

QJsonObject tagged(const QString& tag, const QJsonValue& value)
{
    QJsonObject object;
    object.insert(tag, value);
    return object;
}

QJsonObject dictionaryToJson(const KeyedArchiveValue::Dictionary& dictionary);

// Integers go as decimal text: a JSON number is a double and would round above 2^53.
QJsonValue toJson(const KeyedArchiveValue& value)
{
    using Type = KeyedArchiveValue::Type;
    switch (value.type()) {
    case Type::None:
        return QJsonValue(QJsonValue::Null);
    case Type::Bool:
        return *value.toBool();
    case Type::Integer:
        return tagged(kIntegerTag, QString::number(*value.toInteger()));
    case Type::Unsigned:
        return tagged(kUnsignedTag, QString::number(*value.toUnsigned()));
    case Type::Double: {
        const double number = *value.toDouble();
        if (std::isfinite(number)) return number;
        // JSON has no infinities or NaN.
        const QString text = std::isnan(number) ? QStringLiteral("nan")
                             : number > 0       ? QStringLiteral("inf")
                                                : QStringLiteral("-inf");
        return tagged(kDoubleTag, text);
    }
    case Type::String:
        return *value.toString();
    case Type::Data:
        return tagged(kDataTag, QString::fromLatin1(value.toData()->toBase64()));
    case Type::Date:
        return tagged(kDateTag, value.toDate()->toString(Qt::ISODateWithMs));
    case Type::StringSet: {
        QStringList members = value.toStringSet()->values();
        members.sort();
        return tagged(kSetTag, QJsonArray::fromStringList(members));
    }
    case Type::Array: {
        QJsonArray array;
        const KeyedArchiveValue::Array elements = *value.toArray();
        for (const KeyedArchiveValue& element : elements)
            array.append(toJson(element));
        return array;
    }
    case Type::Dictionary:
        return tagged(kDictionaryTag, dictionaryToJson(*value.toDictionary()));
    case Type::Object: {
        QJsonObject object;
        object.insert(kClassTag, *value.className());
        object.insert(kKeysTag, dictionaryToJson(*value.objectKeys()));
        return object;
    }
    }
    return QJsonValue(QJsonValue::Null);
}

QJsonObject dictionaryToJson(const KeyedArchiveValue::Dictionary& dictionary)
{
    QJsonObject object;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return object;
}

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

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Replaces the file at path by one holding data, durably: the new file is written beside it
// under a unique name, flushed to disk, renamed over it, and the folder flushed after the
// rename. A power loss at any moment leaves the old file or the new one, never an empty one.
bool writeDurably(const QString& path, const QByteArray& data, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errorText(errno);
        return false;
    }
    // The replaced file's permissions go on; a new archive is the user's alone.
    struct stat old = {};
    if (::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    const auto fail = [&](int code, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.constData());
        if (error) *error = errorText(code);
        return false;
    };
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t step = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return fail(step < 0 ? errno : ENOSPC, true);
        written += step;
    }
    if (::fdatasync(fd) != 0) return fail(errno, true);
    if (::close(fd) != 0) return fail(errno, false);
    if (::rename(temporary.constData(), target.constData()) != 0) return fail(errno, false);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the folder's flush the rename may not survive a power loss: the write does
    // not count as done, and the next save writes again.
    const bool flushed = folderFd >= 0 && ::fsync(folderFd) == 0;
    const int code = errno;
    if (folderFd >= 0) ::close(folderFd);
    if (!flushed && error) *error = errorText(code);
    return flushed;
}

} // namespace

QByteArray KeyedArchive::archivedData(const KeyedArchiveValue& root)
{
    QJsonObject document;
    document.insert(kMarkerKey, kMarker);
    document.insert(kVersionKey, kFormatVersion);
    document.insert(kRootKey, toJson(root));
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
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
    return writeDurably(path, archivedData(root), error);
}

KeyedArchive::Result KeyedArchive::unarchiveObjectWithFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
    return unarchive(file.readAll());
}
