#include "client/QelOrvaneRequest.h"

#include <array>
#include <limits>

#include <QDate>
#include <QStringDecoder>
#include <QTime>
#include <QTimeZone>

#include "client/QelOrvaneSharingAccounts.h"
#include "client/QelOrvaneUserCatalog.h"
#include "client/QelOrvaneXmlReader.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::array<const char*, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

QString percentEncode(const QString& text, bool keepSlash)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            encoded.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%');
            encoded.append(kHexDigits[byte >> 4]);
            encoded.append(kHexDigits[byte & 0x0F]);
        }
    }
    return QString::fromLatin1(encoded);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Position after the leading spaces and tabs; line breaks are not skipped.
qsizetype skipBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    return i;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads exactly count decimal digits at position; -1 when they are not all there.
int fixedDigits(QStringView text, qsizetype position, int count)
{
    if (position + count > text.size()) return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[position + i];
        if (!isDigit(c)) return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

int nameIndex(QStringView text, const auto& names)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<qint64> microsecondsOf(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

} // namespace

// --- Requests on the authentication endpoint ---

std::shared_ptr<QelOrvaneRequest>
QelOrvaneRequest::authRequestWithMethod(const QString& method, const QelOrvane& orvane,
                                        const std::optional<QString>& queryString,
                                        bool useAuthToken)
{
    auto request = std::make_shared<QelOrvaneRequest>();
    request->setUrl(orvane.authURL().value_or(QString()) + queryString.value_or(QString()));
    request->setRequestMethod(method);
    if (useAuthToken)
        request->addRequestHeader(QStringLiteral("X-Auth-Token"),
                                  orvane.authToken().value_or(QString()));
    return request;
}

std::shared_ptr<QelOrvaneRequest> QelOrvaneRequest::authRequestWithMethod(const QString& method,
                                                                          const QelOrvane& orvane,
                                                                          bool useAuthToken)
{
    return authRequestWithMethod(method, orvane, std::nullopt, useAuthToken);
}

std::shared_ptr<QelOrvaneRequest>
QelOrvaneRequest::authenticationRequestWithOrvane(const QelOrvane& orvane)
{
    auto request = authRequestWithMethod(QStringLiteral("GET"), orvane, false);
    request->addRequestHeader(QStringLiteral("X-Auth-User"), orvane.authUser().value_or(QString()));
    request->addRequestHeader(QStringLiteral("X-Auth-Key"), orvane.authKey().value_or(QString()));
    return request;
}

QelOrvanePtr QelOrvaneRequest::authenticateWithOrvane(const QelOrvanePtr& orvane,
                                                      std::optional<HttpError>* error)
{
    if (!error || !orvane) return nullptr;
    const auto request = authenticationRequestWithOrvane(*orvane);
    request->startSynchronous();
    *error = request->error();
    if (*error) return nullptr;
    // A refused login is a reply too; taking its (absent) token would wipe the settings.
    const int status = request->responseStatusCode();
    if (status < 200 || status > 299) {
        *error = HttpError{HttpError::Kind::Other, request->responseStatusMessage()};
        return nullptr;
    }
    orvane->setAuthToken(request->responseHeader(QStringLiteral("X-Auth-Token")));
    orvane->setStorageURL(request->responseHeader(QStringLiteral("X-Storage-Url")));
    return orvane;
}

// --- User catalog and sharing accounts ---

std::shared_ptr<QelOrvaneRequest>
QelOrvaneRequest::userCatalogRequestWithOrvane(const QelOrvane& orvane,
                                               const std::optional<QStringList>& displaynames,
                                               const std::optional<QStringList>& UUIDs)
{
    return QelOrvaneUserCatalog::userCatalogRequestWithOrvane(orvane, displaynames, UUIDs);
}

std::optional<QJsonObject> QelOrvaneRequest::catalogs() const
{
    return QelOrvaneUserCatalog::catalogs(*this);
}

std::optional<QMap<QString, QString>> QelOrvaneRequest::displaynameCatalog() const
{
    return QelOrvaneUserCatalog::displaynameCatalog(*this);
}

std::optional<QMap<QString, QString>> QelOrvaneRequest::UUIDCatalog() const
{
    return QelOrvaneUserCatalog::UUIDCatalog(*this);
}

std::shared_ptr<QelOrvaneRequest>
QelOrvaneRequest::listSharingAccountsRequestWithOrvane(const QelOrvane& orvane, quint64 limit,
                                                       const std::optional<QString>& marker)
{
    return QelOrvaneSharingAccounts::listSharingAccountsRequestWithOrvane(orvane, limit, marker);
}

const QList<std::shared_ptr<QelOrvaneAccount>>& QelOrvaneRequest::sharingAccounts()
{
    return QelOrvaneSharingAccounts::sharingAccounts(*this);
}

// --- Percent encoding ---

QString QelOrvaneRequest::encodeToPercentEscape(const QString& text)
{
    return percentEncode(text, false);
}

QString QelOrvaneRequest::encodeObjectNameToPercentEscape(const QString& objectName)
{
    return percentEncode(objectName, true);
}

std::optional<QString> QelOrvaneRequest::decodeFromPercentEscape(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    if (!text->contains(QLatin1Char('%'))) return text;
    const QByteArray input = text->toUtf8();
    QByteArray bytes;
    bytes.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input[i] != '%') {
            bytes.append(input[i]);
            continue;
        }
        if (i + 2 >= input.size()) return std::nullopt;
        const int high = hexValue(input[i + 1]);
        const int low = hexValue(input[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Keep an initial byte order mark: it is part of the text, not a marker.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

// --- Conversions of reply values ---

qint64 QelOrvaneRequest::integerOfText(const std::optional<QString>& text)
{
    if (!text) return 0;
    const QStringView view(*text);
    qsizetype i = skipBlanks(view);
    bool negative = false;
    if (i < view.size() && (view[i] == QLatin1Char('+') || view[i] == QLatin1Char('-'))) {
        negative = view[i] == QLatin1Char('-');
        ++i;
    }
    // Accumulate toward the sign so that the minimum is reachable.
    qint64 value = 0;
    for (; i < view.size() && isDigit(view[i]); ++i) {
        const int digit = view[i].unicode() - '0';
        if (negative) {
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                return std::numeric_limits<qint64>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return std::numeric_limits<qint64>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

quint64 QelOrvaneRequest::unsignedIntegerOfText(const std::optional<QString>& text)
{
    if (!text) return 0;
    const QStringView view(*text);
    qsizetype i = skipBlanks(view);
    if (i < view.size() && (view[i] == QLatin1Char('+') || view[i] == QLatin1Char('-'))) {
        if (view[i] == QLatin1Char('-')) return 0;
        ++i;
    }
    quint64 value = 0;
    for (; i < view.size() && isDigit(view[i]); ++i) {
        const auto digit = static_cast<quint64>(view[i].unicode() - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::numeric_limits<quint64>::max();
        value = value * 10 + digit;
    }
    return value;
}

QelOrvaneDate QelOrvaneRequest::dateOfSecondsText(const std::optional<QString>& text)
{
    if (!text) return {};
    const QStringView view(*text);
    const qsizetype start = skipBlanks(view);
    qsizetype i = start;
    if (i < view.size() && (view[i] == QLatin1Char('+') || view[i] == QLatin1Char('-'))) ++i;
    qsizetype digits = 0;
    for (; i < view.size() && isDigit(view[i]); ++i)
        ++digits;
    if (i < view.size() && view[i] == QLatin1Char('.')) {
        ++i;
        for (; i < view.size() && isDigit(view[i]); ++i)
            ++digits;
    }
    if (digits == 0) return {};
    // An exponent counts only when digits follow it.
    if (i < view.size() && (view[i] == QLatin1Char('e') || view[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < view.size() && (view[j] == QLatin1Char('+') || view[j] == QLatin1Char('-'))) ++j;
        if (j < view.size() && isDigit(view[j])) {
            while (j < view.size() && isDigit(view[j]))
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double seconds = view.mid(start, i - start).toLatin1().toDouble(&ok);
    return ok ? QelOrvaneDate::fromSecondsSinceEpoch(seconds) : QelOrvaneDate();
}

std::optional<QelOrvaneDate>
QelOrvaneRequest::dateOfListingTimestamp(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    // yyyy-MM-ddTHH:mm:ss, then an optional fraction and an optional offset.
    const QStringView v(*text);
    if (v.size() < 19 || v[4] != QLatin1Char('-') || v[7] != QLatin1Char('-') ||
        v[10] != QLatin1Char('T') || v[13] != QLatin1Char(':') || v[16] != QLatin1Char(':'))
        return std::nullopt;
    const int year = fixedDigits(v, 0, 4);
    const int month = fixedDigits(v, 5, 2);
    const int day = fixedDigits(v, 8, 2);
    const int hour = fixedDigits(v, 11, 2);
    const int minute = fixedDigits(v, 14, 2);
    const int second = fixedDigits(v, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;

    qsizetype position = 19;
    qint64 fraction = 0;
    if (position < v.size() && v[position] == QLatin1Char('.')) {
        ++position;
        const qsizetype digitsStart = position;
        qint64 scale = 100000; // the first digit counts tenths of a second
        for (; position < v.size() && isDigit(v[position]); ++position) {
            // Digits past the microseconds are dropped.
            fraction += (v[position].unicode() - '0') * scale;
            scale /= 10;
        }
        if (position == digitsStart) return std::nullopt;
    }

    // Servers that write no offset mean UTC.
    qint64 offset = 0;
    const QStringView zone = v.mid(position);
    if (zone == QLatin1String("Z")) {
        // UTC
    } else if (!zone.isEmpty()) {
        const bool colon = zone.size() == 6 && zone[3] == QLatin1Char(':');
        if ((zone.size() != 5 && !colon) ||
            (zone[0] != QLatin1Char('+') && zone[0] != QLatin1Char('-')))
            return std::nullopt;
        const int zoneHours = fixedDigits(zone, 1, 2);
        const int zoneMinutes = fixedDigits(zone, colon ? 4 : 3, 2);
        if (zoneHours < 0 || zoneMinutes < 0 || zoneMinutes > 59) return std::nullopt;
        offset = (zoneHours * 60LL + zoneMinutes) * 60 * 1000000;
        if (zone[0] == QLatin1Char('-')) offset = -offset;
    }
    const std::optional<qint64> local = microsecondsOf(year, month, day, hour, minute, second);
    if (!local) return std::nullopt;
    return QelOrvaneDate::fromMicrosecondsSinceEpoch(*local + fraction - offset);
}

std::optional<QelOrvaneDate> QelOrvaneRequest::dateOfHttpDate(const std::optional<QString>& text)
{
    // eee, dd MMM yyyy HH:mm:ss GMT
    if (!text || text->size() != 29) return std::nullopt;
    const QStringView v(*text);
    if (v.mid(3, 2) != QLatin1String(", ") || v[7] != QLatin1Char(' ') ||
        v[11] != QLatin1Char(' ') || v[16] != QLatin1Char(' ') || v[19] != QLatin1Char(':') ||
        v[22] != QLatin1Char(':') || v.mid(25) != QLatin1String(" GMT"))
        return std::nullopt;
    if (nameIndex(v.mid(0, 3), kDayNames) < 0) return std::nullopt;
    const int month = nameIndex(v.mid(8, 3), kMonthNames) + 1;
    const int day = fixedDigits(v, 5, 2);
    const int year = fixedDigits(v, 12, 4);
    const int hour = fixedDigits(v, 17, 2);
    const int minute = fixedDigits(v, 20, 2);
    const int second = fixedDigits(v, 23, 2);
    if (month < 1 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const std::optional<qint64> utc = microsecondsOf(year, month, day, hour, minute, second);
    if (!utc) return std::nullopt;
    return QelOrvaneDate::fromMicrosecondsSinceEpoch(*utc);
}

QString QelOrvaneRequest::httpDateText(QelOrvaneDate date)
{
    const QDateTime utc = date.toDateTime();
    const QDate day = utc.date();
    const QTime time = utc.time();
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 GMT")
        .arg(QLatin1String(kDayNames[static_cast<size_t>(day.dayOfWeek() - 1)]))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonthNames[static_cast<size_t>(day.month() - 1)]))
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// --- Conditional and range headers ---

void QelOrvaneRequest::addRequestIfModifiedSinceHeader(const std::optional<QelOrvaneDate>& date)
{
    if (date) addRequestHeader(QStringLiteral("If-Modified-Since"), httpDateText(*date));
}

void QelOrvaneRequest::addRequestIfUnmodifiedSinceHeader(const std::optional<QelOrvaneDate>& date)
{
    if (date) addRequestHeader(QStringLiteral("If-Unmodified-Since"), httpDateText(*date));
}

std::optional<QString> QelOrvaneRequest::updateQuery(bool update)
{
    if (update) return QStringLiteral("?update=");
    return std::nullopt;
}

void QelOrvaneRequest::addEncodedPrefixedHeaders(const QString& prefix,
                                                 const QMap<QString, QString>& fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        addRequestHeader(encodeToPercentEscape(prefix + it.key()),
                         encodeToPercentEscape(it.value()));
}

void QelOrvaneRequest::addRequestIfMatchHeader(const std::optional<QString>& eTag)
{
    if (eTag) addRequestHeader(QStringLiteral("If-Match"), *eTag);
}

void QelOrvaneRequest::addRequestIfNoneMatchHeader(const std::optional<QString>& eTag)
{
    if (eTag) addRequestHeader(QStringLiteral("If-None-Match"), *eTag);
}

void QelOrvaneRequest::addRequestRangeHeader(const std::optional<QString>& range)
{
    if (range) addRequestHeader(QStringLiteral("Range"), *range);
}

void QelOrvaneRequest::addRequestRangeHeader(const std::optional<QString>& range,
                                             const std::optional<QString>& ifRangeETag)
{
    if (!range) return;
    addRequestRangeHeader(range);
    if (ifRangeETag) addRequestHeader(QStringLiteral("If-Range"), *ifRangeETag);
}

void QelOrvaneRequest::addRequestRangeHeader(const std::optional<QString>& range,
                                             const std::optional<QelOrvaneDate>& ifRangeTimestamp)
{
    if (!range) return;
    addRequestRangeHeader(range);
    if (ifRangeTimestamp)
        addRequestHeader(QStringLiteral("If-Range"), httpDateText(*ifRangeTimestamp));
}

// --- Acting on another user's account ---

void QelOrvaneRequest::setRequestUserFromDefaultTo(const QString& user, const QelOrvane& orvane)
{
    replaceUrlPrefix(orvane.storageURL(), orvane.storageURLWithAuthUser(user));
}

void QelOrvaneRequest::changeRequestUserFrom(const QString& fromUser, const QString& toUser,
                                             const QelOrvane& orvane)
{
    replaceUrlPrefix(orvane.storageURLWithAuthUser(fromUser),
                     orvane.storageURLWithAuthUser(toUser));
}

void QelOrvaneRequest::replaceUrlPrefix(const std::optional<QString>& from,
                                        const std::optional<QString>& to)
{
    if (!from || from->isEmpty() || !to) return;
    const QString current = url();
    if (!current.startsWith(*from)) return;
    // Only a whole segment: the account "u" must not match inside "u2".
    const bool atBoundary = current.size() == from->size() || from->endsWith(QLatin1Char('/')) ||
                            current[from->size()] == QLatin1Char('/') ||
                            current[from->size()] == QLatin1Char('?');
    if (!atBoundary) return;
    setUrl(*to + current.mid(from->size()));
}

// --- Reply readers ---

QMap<QString, QString> QelOrvaneRequest::getHeadersDictionaryForPrefix(const QString& prefix) const
{
    QMap<QString, QString> dictionary;
    const HttpHeaders headers = responseHeaders();
    for (const auto& [name, value] : headers.fields()) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;
        const QString rest = name.mid(prefix.size());
        // Raw text rather than nothing, so that writing the dictionary back keeps the entry.
        QString key = decodeFromPercentEscape(rest).value_or(rest);
        key.replace(QLatin1Char('-'), QLatin1Char('_'));
        dictionary.insert(key.toLower(), decodeFromPercentEscape(value).value_or(value));
    }
    return dictionary;
}

std::optional<QString> QelOrvaneRequest::responseHeaderDecoded(const QString& name) const
{
    return decodeFromPercentEscape(responseHeader(name));
}

std::optional<QelOrvaneDate> QelOrvaneRequest::responseHeaderDate(const QString& name) const
{
    return dateOfHttpDate(responseHeader(name));
}

void QelOrvaneRequest::parseReplyXml(QelOrvaneXmlReader& reader)
{
    m_replyParsedCompletely = reader.parse(responseData());
}

// --- Storage requests and copies ---

void QelOrvaneRequest::configureStorageRequest(const QString& method, const QelOrvane& orvane,
                                               const QString& encodedPath,
                                               const std::optional<QString>& queryString)
{
    setUrl(orvane.storageURL().value_or(QString()) + encodedPath + queryString.value_or(QString()));
    setRequestMethod(method);
    addRequestHeader(QStringLiteral("X-Auth-Token"), orvane.authToken().value_or(QString()));
}

std::shared_ptr<HttpRequest> QelOrvaneRequest::createEmpty() const
{
    return std::make_shared<QelOrvaneRequest>();
}

void QelOrvaneRequest::copyConfigurationTo(HttpRequest& target) const
{
    // Parsed results are not carried: the copy reads its own reply.
    HttpRequest::copyConfigurationTo(target);
}
