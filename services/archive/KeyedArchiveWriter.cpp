/*
 * Turns archive values into compact JSON text and puts that text on disk through a temporary file.
 * appendValue() recurses over a value and appends to a byte array; the streaming calls use it on a
 * shared buffer, which goes to the temporary file whenever it passes a threshold. The first
 * failure is kept in m_error and stops later writes, so callers learn of it from commit().
 * commit() ends the document, flushes the data, renames the file over the target and flushes the
 * folder, in that order.
 */
#include "services/archive/KeyedArchiveWriter.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include "services/archive/KeyedArchive.h"

namespace {

// A threshold, not a limit: it is tested after a whole value has been appended, so a single large
// value can take the buffer far beyond it.
constexpr qsizetype kFlushBytes = 256 * 1024;

const QByteArray kDocumentStart =
    QByteArrayLiteral("{\"archive\":\"orvane-keyed-archive\",\"root\":");
const QByteArray kDocumentEnd =
    QByteArrayLiteral(",\"version\":") + QByteArray::number(KeyedArchive::kFormatVersion) + '}';

// Takes 0 to 15 and gives lower-case digits.
char hexDigit(unsigned digit)
{
    return char(digit < 10 ? '0' + digit : 'a' + digit - 10);
}

char* putUnicodeEscape(char* cursor, char16_t unit)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *cursor++ = hexDigit((unit >> shift) & 0xf);
    return cursor;
}

// As the JSON document writer escapes: the quote, the backslash and control characters;
// everything else as UTF-8, a lone surrogate as \uXXXX. Written straight into the buffer
// (at most six bytes a code unit), as most of an archive is texts.
void appendString(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    const qsizetype size = text.size();
    // The loop writes through a raw pointer without bounds checks, so the worst case must be
    // reserved first: six bytes a unit plus two quotes. Nothing may resize out until the end, or
    // the pointer would dangle.
    out.resize(start + size * 6 + 2);
    char* cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            // The common case: printable ASCII is copied as it is, and so is 0x7f.
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                *cursor++ = char(unit);
                continue;
            }
            switch (unit) {
            case u'"':
                *cursor++ = '\\';
                *cursor++ = '"';
                break;
            case u'\\':
                *cursor++ = '\\';
                *cursor++ = '\\';
                break;
            case 0x08:
                *cursor++ = '\\';
                *cursor++ = 'b';
                break;
            case 0x0c:
                *cursor++ = '\\';
                *cursor++ = 'f';
                break;
            case 0x0a:
                *cursor++ = '\\';
                *cursor++ = 'n';
                break;
            case 0x0d:
                *cursor++ = '\\';
                *cursor++ = 'r';
                break;
            case 0x09:
                *cursor++ = '\\';
                *cursor++ = 't';
                break;
            default:
                cursor = putUnicodeEscape(cursor, unit);
            }
        } else if (unit < 0x800) {
            *cursor++ = char(0xc0 | (unit >> 6));
            *cursor++ = char(0x80 | (unit & 0x3f));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                   QChar::isLowSurrogate(units[i + 1])) {
            // The increment consumes the low half as well, so the loop doesn't meet it again as a
            // lone surrogate. For example d83d de00 is code point 1f600, written as f0 9f 98 80.
            const char32_t code = QChar::surrogateToUcs4(unit, units[++i]);
            *cursor++ = char(0xf0 | (code >> 18));
            *cursor++ = char(0x80 | ((code >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((code >> 6) & 0x3f));
            *cursor++ = char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(unit)) {
            cursor = putUnicodeEscape(cursor, unit);
        } else {
            *cursor++ = char(0xe0 | (unit >> 12));
            *cursor++ = char(0x80 | ((unit >> 6) & 0x3f));
            *cursor++ = char(0x80 | (unit & 0x3f));
        }
    }
    *cursor++ = '"';
    // Cuts off the unused part of the reservation: "ab" reserves 14 bytes and keeps 4.
    out.resize(cursor - out.constData());
}

// The tag goes out unescaped, so it must hold no character that JSON would escape; only the text
// is escaped.
void appendTagged(QByteArray& out, const char* tag, const QString& text)
{
    out += "{\"";
    out += tag;
    out += "\":";
    appendString(out, text);
    out += '}';
}

// {"tag":"digits"}, the digits straight into the buffer.
template <typename Number> void appendNumberTagged(QByteArray& out, const char* tag, Number number)
{
    out += "{\"";
    out += tag;
    out += "\":\"";
    // The longest 64-bit numbers take 20 characters, sign included, so to_chars can't run out of
    // room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end - digits);
    out += "\"}";
}

// Expects 0 to 99, as each half becomes one digit; the cursor is a reference, so the caller's
// position moves on.
void appendTwo(char*& cursor, int value)
{
    *cursor++ = char('0' + value / 10);
    *cursor++ = char('0' + value % 10);
}

// "yyyy-MM-ddTHH:mm:ss.zzzZ", as Qt::ISODateWithMs writes a date in UTC, made from the
// milliseconds (the Qt form is slow, and an archive holds a date per state); years
// outside 1 to 9999 in Qt's own form.
void appendDate(QByteArray& out, const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    constexpr qint64 kDayMs = 86400000;
    // Rounds down for dates before 1970 too, which keeps dayMs within 0 to 86399999. For ms = -1,
    // days is -1 and dayMs is 86399999: 1969-12-31 at 23:59:59.999.
    const qint64 days = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
    const qint64 dayMs = ms - days * kDayMs;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const qint64 z = days + 719468;
    // The shifted count starts at 0000-03-01, so a leap day falls at the end of its year. An era
    // is 400 years or 146097 days; for 1970-01-01 the shifted count 719468 gives era 4 and day
    // 135080 in it.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    // Takes out the leap days so that a year is an even 365 days: day 135080 gives year 369 and,
    // below, day 306 of that year.
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. Day 306 gives index 10, which is January, day 1.
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February close a year that began in March, so they belong to the next civil
    // year: 369 + 1600 + 1 = 1970.
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The layout below has room for exactly four year digits.
    if (year < 1 || year > 9999) {
        appendTagged(out, "$date", date.toString(Qt::ISODateWithMs));
        return;
    }
    // The finished text takes 36 characters: 10 for the opening, 24 for the date and 2 for the
    // closing.
    char text[40];
    char* cursor = text;
    std::memcpy(cursor, "{\"$date\":\"", 10);
    cursor += 10;
    appendTwo(cursor, int(year / 100));
    appendTwo(cursor, int(year % 100));
    *cursor++ = '-';
    appendTwo(cursor, month);
    *cursor++ = '-';
    appendTwo(cursor, day);
    *cursor++ = 'T';
    appendTwo(cursor, int(dayMs / 3600000));
    *cursor++ = ':';
    appendTwo(cursor, int(dayMs / 60000 % 60));
    *cursor++ = ':';
    appendTwo(cursor, int(dayMs / 1000 % 60));
    *cursor++ = '.';
    const int milliseconds = int(dayMs % 1000);
    *cursor++ = char('0' + milliseconds / 100);
    appendTwo(cursor, milliseconds % 100);
    std::memcpy(cursor, "Z\"}", 3);
    cursor += 3;
    out.append(text, cursor - text);
}

// The map iterates in ascending key order, so equal dictionaries give the same bytes. Nested
// values go back through appendValue().
void appendEntries(QByteArray& out, const KeyedArchiveValue::Dictionary& dictionary)
{
    out += '{';
    bool first = true;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (!first) out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        KeyedArchiveWriter::appendValue(out, it.value());
    }
    out += '}';
}

} // namespace

// The readers are dereferenced unchecked because each case has already settled the type. Tags keep
// apart what plain JSON would merge, such as an integer and an unsigned number.
void KeyedArchiveWriter::appendValue(QByteArray& out, const KeyedArchiveValue& value)
{
    using Type = KeyedArchiveValue::Type;
    switch (value.type()) {
    case Type::None:
        out += "null";
        return;
    case Type::Bool:
        out += *value.toBool() ? "true" : "false";
        return;
    case Type::Integer:
        // Integers go as decimal text: a JSON number is a double and would round above 2^53.
        appendNumberTagged(out, "$int", *value.toInteger());
        return;
    case Type::Unsigned:
        appendNumberTagged(out, "$uint", *value.toUnsigned());
        return;
    case Type::Double: {
        const double number = *value.toDouble();
        if (std::isfinite(number)) {
            // The document writer's own number form, from the writer itself.
            const QByteArray list =
                QJsonDocument(QJsonArray{QJsonValue(number)}).toJson(QJsonDocument::Compact);
            // Strips the array's brackets: [0.5] becomes 0.5.
            out += list.mid(1, list.size() - 2);
            return;
        }
        // JSON has no literal for these, so they go as tagged text.
        appendTagged(out, "$double",
                     std::isnan(number) ? QStringLiteral("nan")
                     : number > 0       ? QStringLiteral("inf")
                                        : QStringLiteral("-inf"));
        return;
    }
    case Type::String:
        appendString(out, *value.toString());
        return;
    case Type::Data:
        appendTagged(out, "$data", QString::fromLatin1(value.toData()->toBase64()));
        return;
    case Type::Date:
        appendDate(out, *value.toDate());
        return;
    case Type::StringSet: {
        QStringList members = value.toStringSet()->values();
        // A QSet has no fixed order; sorting makes equal sets give equal bytes.
        members.sort();
        out += "{\"$set\":[";
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (i > 0) out += ',';
            appendString(out, members[i]);
        }
        out += "]}";
        return;
    }
    case Type::Array: {
        out += '[';
        const KeyedArchiveValue::Array elements = *value.toArray();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (i > 0) out += ',';
            appendValue(out, elements[i]);
        }
        out += ']';
        return;
    }
    case Type::Dictionary:
        // The wrapper keeps a user's key such as "$int" from being read as a tag.
        out += "{\"$dict\":";
        appendEntries(out, *value.toDictionary());
        out += '}';
        return;
    case Type::Object:
        out += "{\"$class\":";
        appendString(out, *value.className());
        out += ",\"$keys\":";
        appendEntries(out, *value.objectKeys());
        out += '}';
        return;
    }
    out += "null";
}

QByteArray KeyedArchiveWriter::documentOf(const KeyedArchiveValue& root)
{
    QByteArray out = kDocumentStart;
    appendValue(out, root);
    out += kDocumentEnd;
    return out;
}

KeyedArchiveWriter::KeyedArchiveWriter(const QString& path)
    : m_target(QFile::encodeName(path)), m_temporary(m_target + ".XXXXXX")
{
    // mkostemp replaces the X characters in place, so m_temporary then names the real file. It
    // lies beside the target, so the later rename stays within one folder.
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // The replaced file's permissions go on; a new archive is the user's alone.
    struct stat old = {};
    // lstat doesn't follow a link, so a symbolic link at the path passes on no permissions.
    if (::lstat(m_target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    m_buffer.reserve(kFlushBytes + 4096);
    m_buffer = kDocumentStart;
}

KeyedArchiveWriter::~KeyedArchiveWriter()
{
    discard();
}

void KeyedArchiveWriter::separate()
{
    if (!m_first) m_buffer += ',';
    m_first = false;
}

// Writes no comma itself: for a nested dictionary, key() has already placed it.
void KeyedArchiveWriter::beginDictionary()
{
    m_buffer += "{\"$dict\":{";
    m_first = true;
    ++m_depth;
}

void KeyedArchiveWriter::key(const QString& key)
{
    separate();
    appendString(m_buffer, key);
    m_buffer += ':';
}

void KeyedArchiveWriter::value(const KeyedArchiveValue& value)
{
    appendValue(m_buffer, value);
    flushIfFull();
}

void KeyedArchiveWriter::endDictionary()
{
    m_buffer += "}}";
    // The enclosing level now has an entry, so its next key needs a comma; this is why one flag
    // serves all depths.
    m_first = false;
    --m_depth;
    flushIfFull();
}

void KeyedArchiveWriter::flushIfFull()
{
    if (m_buffer.size() >= kFlushBytes) writeBuffer();
}

void KeyedArchiveWriter::writeBuffer()
{
    if (m_error != 0) return;
    const char* data = m_buffer.constData();
    qsizetype left = m_buffer.size();
    // write() may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a zero result counts as a full disk so that the loop ends.
    while (left > 0) {
        const ssize_t step = ::write(m_fd, data, size_t(left));
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return fail(step < 0 ? errno : ENOSPC);
        data += step;
        left -= step;
    }
    m_buffer.resize(0);
}

void KeyedArchiveWriter::fail(int error)
{
    if (m_error == 0) m_error = error;
}

// An open descriptor marks a temporary file still to be removed, so a repeated call, as from the
// destructor after commit(), does nothing.
void KeyedArchiveWriter::discard()
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.constData());
}

bool KeyedArchiveWriter::commit(QString* error)
{
    // A dictionary left open would give broken JSON, so it fails before anything replaces the
    // target.
    if (m_fd >= 0 && m_depth != 0) fail(EINVAL);
    if (m_fd >= 0 && m_error == 0) {
        m_buffer += kDocumentEnd;
        writeBuffer();
    }
    // The data must reach the disk before the rename, or a power loss could leave the path naming
    // an incomplete file.
    if (m_fd >= 0 && m_error == 0 && ::fdatasync(m_fd) != 0) fail(errno);
    if (m_fd >= 0 && m_error == 0) {
        // Gives up the descriptor first, so discard() can't close it twice; the unlink on failure
        // is therefore done here.
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) fail(errno);
        if (m_error == 0 && ::rename(m_temporary.constData(), m_target.constData()) != 0)
            fail(errno);
        if (m_error != 0) ::unlink(m_temporary.constData());
    }
    if (m_error == 0) {
        // Without the folder's flush the rename may not survive a power loss: the write
        // does not count as done, and the next one writes again.
        const qsizetype slash = m_target.lastIndexOf('/');
        // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
        const QByteArray folder =
            slash > 0 ? m_target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
        const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0 || ::fsync(folderFd) != 0) fail(errno);
        if (folderFd >= 0) ::close(folderFd);
    }
    discard();
    if (m_error == 0) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(m_error));
    return false;
}
