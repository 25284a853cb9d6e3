#include "sync/OrvaneRemoteListing.h"

#include <algorithm>
#include <cstring>

#include "services/OrvaneUtilities.h"

namespace {

int digitOf(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The same for a name held in either form: a hash of its UTF-16 code units.
template <typename Unit> std::size_t hashOfUnits(const Unit* units, qsizetype size)
{
    quint64 hash = 0xcbf29ce484222325ull;
    for (qsizetype i = 0; i < size; ++i)
        hash = (hash ^ quint64(units[i])) * 0x100000001b3ull;
    return std::size_t(hash ^ (hash >> 29));
}

std::size_t hashOfName(QStringView name)
{
    return hashOfUnits(name.utf16(), name.size());
}

// The text as a number when writing the number gives it back: digits only, no leading zero.
std::optional<quint64> numberOf(const QString& text)
{
    if (text.isEmpty() || text.size() > 19 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    quint64 number = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

} // namespace

QString OrvaneRemoteListing::Entry::name() const
{
    QString text;
    readName(text);
    return text;
}

void OrvaneRemoteListing::Entry::readName(QString& into) const
{
    const Record& record = *m_record;
    const qsizetype size = qsizetype(record.nameSize);
    if (record.wideName) {
        into.resize(size);
        std::copy_n(m_listing->m_wideNames.data() + record.nameOffset, size, into.data());
        return;
    }
    into.resize(size);
    const char* narrow = m_listing->m_narrowNames.data() + record.nameOffset;
    QChar* out = into.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QChar(uchar(narrow[i]));
}

quint64 OrvaneRemoteListing::Entry::bytes() const
{
    return m_record->bytes;
}

std::optional<QString> OrvaneRemoteListing::Entry::hash() const
{
    return m_listing->readHex(m_record->hash, m_record->hashForm);
}

std::optional<QString> OrvaneRemoteListing::Entry::objectHash() const
{
    return m_listing->readHex(m_record->objectHash, m_record->objectHashForm);
}

std::optional<QString> OrvaneRemoteListing::Entry::version() const
{
    switch (m_record->versionForm) {
    case VersionForm::Absent:
        return std::nullopt;
    case VersionForm::Number:
        return QString::number(m_record->version);
    case VersionForm::Text:
        return m_listing->m_texts.at(qsizetype(m_record->version));
    }
    return std::nullopt;
}

std::optional<QString> OrvaneRemoteListing::Entry::contentType() const
{
    return m_listing->sharedTextAt(m_record->contentType);
}

std::optional<QString> OrvaneRemoteListing::Entry::allowedTo() const
{
    return m_listing->sharedTextAt(m_record->allowedTo);
}

bool OrvaneRemoteListing::Entry::isDirectory() const
{
    return m_record->directory;
}

bool OrvaneRemoteListing::Entry::hasReadableState() const
{
    if (m_record->directory) return true;
    switch (m_record->objectHashForm) {
    case Form::Absent:
        return false;
    case Form::Lower:
    case Form::Upper:
        return true;
    case Form::Text: // digits of both cases are well formed too
    {
        OrvaneRemoteObject file;
        file.objectHash = objectHash();
        return file.hasReadableState();
    }
    }
    return false;
}

OrvaneRemoteObject OrvaneRemoteListing::Entry::object() const
{
    return {.name = name(),
            .hash = hash(),
            .objectHash = objectHash(),
            .bytes = bytes(),
            .version = version(),
            .contentType = contentType(),
            .allowedTo = allowedTo()};
}

std::optional<OrvaneRemoteListing::Entry> OrvaneRemoteListing::find(QStringView name) const
{
    const auto index = indexOf(name);
    if (!index) return std::nullopt;
    return Entry(*this, m_records[*index]);
}

std::optional<OrvaneRemoteListing::Entry> OrvaneRemoteListing::find(QStringView name,
                                                                    std::size_t& hint) const
{
    const auto index = indexOf(name, hint);
    if (!index) return std::nullopt;
    return Entry(*this, m_records[*index]);
}

std::optional<OrvaneRemoteObject> OrvaneRemoteListing::value(QStringView name) const
{
    const auto entry = find(name);
    if (!entry) return std::nullopt;
    return entry->object();
}

void OrvaneRemoteListing::insert(const OrvaneRemoteObject& object)
{
    const auto existing = indexOf(object.name);
    if (!existing) {
        if ((m_records.size() + 1) * 2 > m_slots.size()) grow();
        m_records.emplace_back();
        setName(m_records.back(), object.name);
        place(m_records.size() - 1);
    }
    Record& record = existing ? m_records[*existing] : m_records.back();
    record.bytes = object.bytes;
    record.hashForm = storeHex(record.hash, object.hash);
    record.objectHashForm = storeHex(record.objectHash, object.objectHash);
    record.versionForm = VersionForm::Absent;
    if (object.version) {
        if (const auto number = numberOf(*object.version)) {
            record.version = *number;
            record.versionForm = VersionForm::Number;
        } else {
            record.version = ownText(*object.version);
            record.versionForm = VersionForm::Text;
        }
    }
    record.contentType = sharedText(object.contentType);
    record.allowedTo = sharedText(object.allowedTo);
    record.directory = OrvaneUtilities::isContentTypeDirectory(object.contentType);
}

void OrvaneRemoteListing::squeeze()
{
    m_records.shrink_to_fit();
    m_narrowNames.shrink_to_fit();
    m_wideNames.shrink_to_fit();
    m_sharedIndex.squeeze();
}

std::optional<std::size_t> OrvaneRemoteListing::indexOf(QStringView name) const
{
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hashOfName(name) & mask;; slot = (slot + 1) & mask) {
        const quint32 taken = m_slots[slot];
        if (taken == 0) return std::nullopt;
        if (nameEquals(m_records[taken - 1], name)) return taken - 1;
    }
}

std::optional<std::size_t> OrvaneRemoteListing::indexOf(QStringView name, std::size_t& hint) const
{
    if (hint < m_records.size() && nameEquals(m_records[hint], name)) return hint++;
    const auto index = indexOf(name);
    if (index) hint = *index + 1;
    return index;
}

bool OrvaneRemoteListing::nameEquals(const Record& record, QStringView name) const
{
    if (qsizetype(record.nameSize) != name.size()) return false;
    if (record.wideName)
        return std::equal(name.utf16(), name.utf16() + name.size(),
                          m_wideNames.data() + record.nameOffset);
    const char* narrow = m_narrowNames.data() + record.nameOffset;
    const char16_t* units = name.utf16();
    for (qsizetype i = 0; i < name.size(); ++i)
        if (units[i] != char16_t(uchar(narrow[i]))) return false;
    return true;
}

std::size_t OrvaneRemoteListing::hashOf(const Record& record) const
{
    if (record.wideName)
        return hashOfUnits(m_wideNames.data() + record.nameOffset, qsizetype(record.nameSize));
    return hashOfUnits(reinterpret_cast<const uchar*>(m_narrowNames.data()) + record.nameOffset,
                       qsizetype(record.nameSize));
}

void OrvaneRemoteListing::setName(Record& record, QStringView name)
{
    const char16_t* units = name.utf16();
    record.nameSize = quint32(name.size());
    record.wideName = std::any_of(units, units + name.size(), [](char16_t c) { return c > 0xff; });
    if (record.wideName) {
        record.nameOffset = quint32(m_wideNames.size());
        m_wideNames.insert(m_wideNames.end(), units, units + name.size());
        return;
    }
    record.nameOffset = quint32(m_narrowNames.size());
    for (qsizetype i = 0; i < name.size(); ++i)
        m_narrowNames.push_back(char(uchar(units[i])));
}

quint32 OrvaneRemoteListing::sharedText(const std::optional<QString>& text)
{
    if (!text) return kNone;
    const auto known = m_sharedIndex.constFind(*text);
    if (known != m_sharedIndex.cend()) return *known;
    m_shared.append(*text);
    m_sharedIndex.insert(*text, quint32(m_shared.size() - 1));
    return quint32(m_shared.size() - 1);
}

std::optional<QString> OrvaneRemoteListing::sharedTextAt(quint32 index) const
{
    if (index == kNone) return std::nullopt;
    return m_shared.at(qsizetype(index));
}

quint32 OrvaneRemoteListing::ownText(const QString& text)
{
    m_texts.append(text);
    return quint32(m_texts.size() - 1);
}

template <std::size_t N>
OrvaneRemoteListing::Form OrvaneRemoteListing::storeHex(std::array<uchar, N>& bytes,
                                                        const std::optional<QString>& text)
{
    if (!text) return Form::Absent;
    bool lower = false;
    bool upper = false;
    bool hex = text->size() == qsizetype(2 * N);
    for (qsizetype i = 0; hex && i < text->size(); ++i) {
        const char16_t c = text->at(i).unicode();
        lower |= c >= u'a' && c <= u'f';
        upper |= c >= u'A' && c <= u'F';
        hex = digitOf(c) >= 0;
    }
    if (!hex || (lower && upper)) {
        const quint32 index = ownText(*text);
        std::memcpy(bytes.data(), &index, sizeof index);
        return Form::Text;
    }
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = uchar(digitOf(text->at(qsizetype(2 * i)).unicode()) << 4 |
                         digitOf(text->at(qsizetype(2 * i + 1)).unicode()));
    return upper ? Form::Upper : Form::Lower;
}

template <std::size_t N>
std::optional<QString> OrvaneRemoteListing::readHex(const std::array<uchar, N>& bytes,
                                                    Form form) const
{
    switch (form) {
    case Form::Absent:
        return std::nullopt;
    case Form::Text: {
        quint32 index = 0;
        std::memcpy(&index, bytes.data(), sizeof index);
        return m_texts.at(qsizetype(index));
    }
    case Form::Lower:
    case Form::Upper:
        break;
    }
    const char* digits = form == Form::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    QString text(qsizetype(2 * N), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < N; ++i) {
        out[2 * i] = QLatin1Char(digits[bytes[i] >> 4]);
        out[2 * i + 1] = QLatin1Char(digits[bytes[i] & 0xf]);
    }
    return text;
}

void OrvaneRemoteListing::grow()
{
    m_slots.assign(m_slots.empty() ? 16 : m_slots.size() * 2, 0);
    for (std::size_t index = 0; index < m_records.size(); ++index)
        place(index);
}

void OrvaneRemoteListing::place(std::size_t index)
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hashOf(m_records[index]) & mask;
    while (m_slots[slot] != 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = quint32(index + 1);
}
