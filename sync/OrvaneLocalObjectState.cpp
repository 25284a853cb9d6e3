/*
 * Records what one local item looked like when it was read, and tells later whether it has
 * changed. Hashing a path fills in the top hash, date, size, file identity and block hashes, and
 * reads the attributes several times so that a file altered meanwhile is reported as changed. Flag
 * bits say which fields hold a value, while rarely needed data sits in a side record that copies
 * share until one writes to it. Order matters: the path has to be set before the hash, because
 * storing a hash drops the block hashes and takes the date and size from that path. Archiving
 * writes the fields by key, and loading applies them in an order that keeps the archived date and
 * size.
 */
#include "sync/OrvaneLocalObjectState.h"

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include "services/HashMapHash.h"
#include "services/archive/KeyedArchiver.h"
#include "services/archive/KeyedUnarchiver.h"
#include "services/OrvaneUtilities.h"

// The temporary file of a download, shared by the copies of one state. The last copy to let
// go deletes the file, unless it was told to keep it.
class OrvaneLocalObjectState::TmpFile
{
public:
    explicit TmpFile(QString path) : m_path(std::move(path)) {}
    ~TmpFile()
    {
        // The flag belongs to the handle, not to one state, so a keep() through one copy holds for
        // every copy that shares it.
        if (m_keep.load()) return;
        const QFileInfo info(m_path);
        // A file that is already gone leaves nothing to remove, so it raises no alert.
        if (!OrvaneUtilities::itemExists(info)) return;
        QFile file(m_path);
        if (!file.remove())
            OrvaneUtilities::fileActionFailedAlertWithTitle(
                QStringLiteral("Remove File Error"),
                QStringLiteral("Cannot remove file at '%1'").arg(m_path), file.errorString());
    }
    // A second handle on the same path would delete the file while the first still holds it, so
    // sharing goes through a shared_ptr instead.
    TmpFile(const TmpFile&) = delete;
    TmpFile& operator=(const TmpFile&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    const QString m_path;
    std::atomic<bool> m_keep{false};
};

namespace {

// A hexadecimal digit's value, -1 for anything but 0-9 and a-f.
int lowerHexValue(char16_t ch)
{
    // Upper-case digits are refused on purpose: bytes are turned back into lower-case text, so a
    // hash written with "A" would not come back as it was given.
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    return -1;
}

// The bytes of a text of exactly 2 * size lower-case hex digits; false for any other text.
bool parseLowerHex(QStringView text, quint8* bytes, qsizetype size)
{
    // The length is checked first, which keeps both reads in the loop within the text.
    if (text.size() != 2 * size) return false;
    for (qsizetype i = 0; i < size; ++i) {
        const int high = lowerHexValue(text[2 * i].unicode());
        const int low = lowerHexValue(text[2 * i + 1].unicode());
        // Bytes parsed before the bad digit have been written by now, so after a false the caller
        // must discard the whole buffer.
        if (high < 0 || low < 0) return false;
        // The first digit is the high half: "3f" gives 3 << 4 | 15, which is 63.
        bytes[i] = quint8(high << 4 | low);
    }
    return true;
}

// The byte array made here borrows the caller's memory without copying it, so it must not outlive
// this call.
QString lowerHex(const quint8* bytes, qsizetype size)
{
    return HashMapHash::formatHash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size));
}

// Two hex digits make a byte: 64 characters become 32 bytes.
constexpr qsizetype kRawHashLength = OrvaneLocalObjectState::kHashLength / 2;

} // namespace

OrvaneLocalObjectState OrvaneLocalObjectState::localObjectState()
{
    return {};
}

OrvaneLocalObjectState OrvaneLocalObjectState::localObjectStateWithFile(const QString& filePath,
                                                                        const QString& blockHash,
                                                                        quint64 blockSize)
{
    // Only the state is handed on. A caller that must know whether the file changed or could not
    // be read needs hashFile itself.
    return hashFile(filePath, blockHash, blockSize).state;
}

OrvaneLocalObjectState::HashedFile OrvaneLocalObjectState::hashFile(const QString& filePath,
                                                                    const QString& blockHash,
                                                                    quint64 blockSize)
{
    Q_UNUSED(blockHash);
    // The outcome starts as Hashed, so the early returns for a missing item and for a directory
    // report success.
    HashedFile result;
    OrvaneLocalObjectState& state = result.state;
    // Set before any hash, since setHash takes the date and size through this path.
    state.setFilePath(filePath);
    const QByteArray native = QFile::encodeName(filePath);
    struct stat seen
    {
    };
    // With nothing found at the path, the result holds the path alone and exists() is false.
    if (::lstat(native.constData(), &seen) != 0) return result;
    state.set(kDirectory, S_ISDIR(seen.st_mode));
    if (state.isDirectory()) return result;

    if (!S_ISREG(seen.st_mode)) {
        // Only a regular file has content to hash; a link is never followed out of the
        // folder, and opening a pipe would block.
        result.outcome = HashedFile::Outcome::Unreadable;
        return result;
    }
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since lstat, and
    // O_NONBLOCK keeps a pipe put there from blocking the scan.
    const int descriptor =
        ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) {
        result.outcome = HashedFile::Outcome::Unreadable;
        return result;
    }
    struct stat before
    {
    };
    // The descriptor is examined as well as the path, because the path may by now lead to another
    // item than the one lstat saw.
    const bool opened = ::fstat(descriptor, &before) == 0 && S_ISREG(before.st_mode);
    // Replaced between the look and the open: not the file the path named a moment ago.
    if (!opened || FileIdentity::of(before) != FileIdentity::of(seen)) {
        ::close(descriptor);
        // A regular file with another device or inode counts as Changed; a failed fstat or an item
        // of another kind counts as Unreadable.
        result.outcome = opened ? HashedFile::Outcome::Changed : HashedFile::Outcome::Unreadable;
        return result;
    }
    quint64 bytesHashed = 0;
    // Reads through the open descriptor, so a rename during hashing cannot switch the content to
    // another file. The byte count is compared with the file's size below.
    const auto hashes = HashMapHash::calculateObjectHashMapOfDescriptor(
        descriptor, qint64(blockSize), &bytesHashed);
    struct stat after
    {
    };
    // Taken before the descriptor is closed, so it describes the file that was read even if the
    // path has moved on.
    const bool readAfter = ::fstat(descriptor, &after) == 0;
    ::close(descriptor);
    if (!hashes) {
        result.outcome = HashedFile::Outcome::Unreadable;
        // Leaves no hash, so the state does not exist(), though it still takes the date and size
        // found at the path.
        state.setHash(std::nullopt);
        return result;
    }
    // The top hash has to come before the block hashes: setHash clears those, and
    // setRawBlockHashes compares a single block with the stored top hash.
    state.setHash(HashMapHash::calculateHashMapHash(*hashes));
    state.setRawBlockHashes(*hashes);
    state.setFileIdentity(FileIdentity::of(before));
    // The snapshot setHash took (through the path) must be the one the hashes were read
    // from, and the path must still name the file that was read.
    struct stat now
    {
    };
    // A file replaced by a rename during hashing leaves the descriptor's attributes as they were;
    // only a fresh look at the path shows the new inode.
    const bool pathStill =
        ::lstat(native.constData(), &now) == 0 && FileIdentity::of(now) == FileIdentity::of(before);
    // Four readings have to agree: the descriptor before and after, the snapshot in the state, and
    // the bytes hashed. A file of 100 bytes of which 80 were hashed is thus Changed even if its
    // date stayed the same.
    if (!readAfter || !pathStill || quint64(after.st_size) != quint64(before.st_size) ||
        modifiedMsOf(after) != modifiedMsOf(before) || !state.has(kDate) ||
        state.m_modifiedMs != modifiedMsOf(before) || state.fileSize() != quint64(before.st_size) ||
        quint64(before.st_size) != bytesHashed)
        result.outcome = HashedFile::Outcome::Changed;
    return result;
}

OrvaneLocalObjectState::FileIdentity
OrvaneLocalObjectState::FileIdentity::of(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

OrvaneLocalObjectState
OrvaneLocalObjectState::localObjectStateWithHash(const std::optional<QString>& hash, bool directory)
{
    OrvaneLocalObjectState state;
    // The directory flag wins over a hash. A hash of another length leaves the state empty, and
    // with no path set no date or size is taken.
    if (directory)
        state.set(kDirectory, true);
    else if (hash && hash->size() == kHashLength)
        state.setHash(hash);
    return state;
}

OrvaneLocalObjectState::Extras& OrvaneLocalObjectState::extras()
{
    // Allocated on first use, so a state without any of the rare fields carries just a null
    // pointer.
    if (!m_extras) m_extras = new Extras;
    return *m_extras; // detaches a shared one
}

void OrvaneLocalObjectState::trimExtras()
{
    // Looks through constData(), because plain access through the pointer would copy a shared
    // record merely to inspect it. Callers run this after clearing a field.
    if (m_extras && m_extras.constData()->empty()) m_extras.reset();
}

std::optional<QString> OrvaneLocalObjectState::filePath() const
{
    // A null path means none was set, while the empty text is a path and comes back as an empty
    // string.
    if (m_filePath.isNull()) return std::nullopt;
    return m_filePath.toString();
}

void OrvaneLocalObjectState::setFilePath(const std::optional<QString>& filePath)
{
    // The hash, date and size stay as they were, so after a change of path they still describe the
    // earlier item until they are set again.
    m_filePath = filePath ? OrvaneLocalPath(*filePath) : OrvaneLocalPath();
}

void OrvaneLocalObjectState::setIsDirectory(bool isDirectory)
{
    set(kDirectory, isDirectory);
    // Turning the flag off changes nothing else; in particular it does not bring back a hash
    // cleared earlier.
    if (!isDirectory) return;
    setHash(std::nullopt);
    set(kDirectory, true);
    setTmpFilePath(std::nullopt);
}

std::optional<QString> OrvaneLocalObjectState::hash() const
{
    if (!has(kHash)) return std::nullopt;
    // m_hash is all zeros in this case, so the flag must be tested before the bytes are used.
    if (has(kHashText)) return m_extras.constData()->hashText;
    return lowerHex(m_hash.data(), kRawHashLength);
}

// Removes the hash alone and leaves the date and size as they are, which setHash(std::nullopt)
// would read again from disk.
void OrvaneLocalObjectState::clearHash()
{
    if (has(kHashText)) {
        // Must become a null string, not an empty one, since Extras::empty() tests for null before
        // the record can be dropped.
        extras().hashText = QString();
        trimExtras();
    }
    set(kHash, false);
    set(kHashText, false);
    set(kOneBlock, false); // those were this hash
    m_hash = {};
}

void OrvaneLocalObjectState::setHash(const std::optional<QString>& hash)
{
    // The old hash goes even when the new one is refused, so a text of the wrong length leaves the
    // state without a hash.
    clearHash();
    if (hash && hash->size() == kHashLength) {
        // Any other text of that length is kept as it came, compared and archived as text.
        if (!parseLowerHex(*hash, m_hash.data(), kRawHashLength)) {
            // A failed parse may have filled the first bytes; they are wiped so that m_hash holds
            // nothing but a complete hash.
            m_hash = {};
            extras().hashText = *hash;
            set(kHashText, true);
        }
        set(kHash, true);
        // A file's hash: a state holding one describes a file, never a directory.
        set(kDirectory, false);
    }
    // Block hashes belong to the content the old hash described, so a caller has to set them after
    // the top hash.
    setBlockHashes(std::nullopt);
    takeAttributes();
}

void OrvaneLocalObjectState::takeAttributes()
{
    // Date and size are set or cleared together, from one lstat, so they describe the same moment.
    // Without a path, or when lstat fails, both become unknown.
    struct stat info
    {
    };
    const bool read = !m_filePath.isNull() &&
                      ::lstat(QFile::encodeName(m_filePath.toString()).constData(), &info) == 0;
    set(kDate, read);
    set(kSize, read);
    m_modifiedMs = read ? modifiedMsOf(info) : 0;
    m_fileSize = read ? quint64(info.st_size) : 0;
}

std::optional<QString> OrvaneLocalObjectState::tmpFilePath() const
{
    if (!m_extras || !m_extras.constData()->tmpFile) return std::nullopt;
    return m_extras.constData()->tmpFile->path();
}

void OrvaneLocalObjectState::setTmpFilePath(const std::optional<QString>& tmpFilePath)
{
    const std::optional<QString> old = this->tmpFilePath();
    // A second handle for the same path would be harmful: letting the first one go would delete
    // the file the new one names.
    if (old && tmpFilePath && *tmpFilePath == *old) return;
    if (!old && !tmpFilePath) return;
    // Replaces this copy's handle only. Other copies keep the old one through their own record,
    // and its file stays until the last of them lets go.
    extras().tmpFile = tmpFilePath ? std::make_shared<TmpFile>(*tmpFilePath) : nullptr;
    trimExtras();
}

std::optional<QDateTime> OrvaneLocalObjectState::fileModificationDate() const
{
    if (!has(kDate)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_modifiedMs, Qt::UTC);
}

void OrvaneLocalObjectState::setFileModificationDate(const std::optional<QDateTime>& date)
{
    // An invalid date is stored as no date, which makes isModified() answer true.
    const bool valid = date && date->isValid();
    set(kDate, valid);
    // Kept to the millisecond, as the archive writes it.
    m_modifiedMs = valid ? date->toMSecsSinceEpoch() : 0;
}

std::optional<quint64> OrvaneLocalObjectState::fileSize() const
{
    if (!has(kSize)) return std::nullopt;
    return m_fileSize;
}

void OrvaneLocalObjectState::setFileSize(const std::optional<quint64>& fileSize)
{
    set(kSize, fileSize.has_value());
    m_fileSize = fileSize.value_or(0);
}

std::optional<OrvaneLocalObjectState::FileIdentity> OrvaneLocalObjectState::fileIdentity() const
{
    if (!has(kIdentity)) return std::nullopt;
    return m_identity;
}

void OrvaneLocalObjectState::setFileIdentity(const std::optional<FileIdentity>& identity)
{
    set(kIdentity, identity.has_value());
    m_identity = identity.value_or(FileIdentity());
}

std::optional<QStringList> OrvaneLocalObjectState::blockHashes() const
{
    // No list is stored for a file of one block; it is rebuilt from the top hash, which is why
    // clearHash also clears this flag.
    if (has(kOneBlock)) return QStringList{lowerHex(m_hash.data(), kRawHashLength)};
    if (!m_extras) return std::nullopt;
    const Extras& extras = *m_extras.constData();
    if (extras.blockHashTexts) return extras.blockHashTexts;
    if (!extras.blockHashBytes) return std::nullopt;
    const auto* bytes = reinterpret_cast<const quint8*>(extras.blockHashBytes->constData());
    QStringList texts;
    texts.reserve(extras.blockHashBytes->size() / kRawHashLength);
    // Cuts the joined bytes every 32: 96 bytes give three texts, in the order the hashes were set.
    for (qsizetype at = 0; at < extras.blockHashBytes->size(); at += kRawHashLength)
        texts.append(lowerHex(bytes + at, kRawHashLength));
    return texts;
}

bool OrvaneLocalObjectState::isOneBlockOfHash(const quint8* bytes, qsizetype size) const
{
    // A hash kept as text cannot match, as m_hash is then zeroed and does not stand for it.
    return size == kRawHashLength && has(kHash) && !has(kHashText) &&
           std::equal(bytes, bytes + size, m_hash.begin());
}

void OrvaneLocalObjectState::setBlockHashes(const std::optional<QStringList>& hashes)
{
    set(kOneBlock, false);
    // With nothing stored there is nothing to clear, and going on would allocate a record or copy
    // a shared one for no gain.
    if (!hashes && (!m_extras || (!m_extras.constData()->blockHashBytes &&
                                  !m_extras.constData()->blockHashTexts)))
        return;
    Extras& side = extras();
    side.blockHashBytes.reset();
    side.blockHashTexts.reset();
    if (hashes) {
        // An empty list ends up as an empty byte array, so it reads back as an empty list and not
        // as none.
        QByteArray bytes(hashes->size() * kRawHashLength, Qt::Uninitialized);
        auto* raw = reinterpret_cast<quint8*>(bytes.data());
        bool parsed = true;
        // Stops at the first text that is not 64 lower-case hex digits; the whole list is then
        // kept as text, never a mix of the two forms.
        for (qsizetype i = 0; parsed && i < hashes->size(); ++i)
            parsed = parseLowerHex(hashes->at(i), raw + i * kRawHashLength, kRawHashLength);
        if (!parsed)
            side.blockHashTexts = hashes;
        else if (isOneBlockOfHash(raw, bytes.size()))
            set(kOneBlock, true);
        else
            side.blockHashBytes = bytes;
    }
    trimExtras();
}

void OrvaneLocalObjectState::setRawBlockHashes(const std::vector<QByteArray>& hashes)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(hashes.size()) * kRawHashLength);
    for (const QByteArray& hash : hashes) {
        // Reading back relies on every hash filling exactly 32 bytes. One of another size would
        // shift all those after it, so the whole list goes through the text form.
        if (hash.size() != kRawHashLength) {
            QStringList texts;
            for (const QByteArray& each : hashes)
                texts.append(HashMapHash::formatHash(each));
            return setBlockHashes(texts);
        }
        bytes.append(hash);
    }
    // A file of one block, most files: its block's hash is the top hash, kept already.
    if (isOneBlockOfHash(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size())) {
        // Comes before the flag is set, because setBlockHashes clears that flag.
        setBlockHashes(std::nullopt);
        set(kOneBlock, true);
        return;
    }
    Extras& side = extras();
    // At most one of the two forms is held: blockHashes() looks at the texts first, and texts left
    // here would hide the new bytes.
    side.blockHashTexts.reset();
    side.blockHashBytes = bytes;
    set(kOneBlock, false);
}

bool OrvaneLocalObjectState::isModified() const
{
    // Whatever cannot be checked counts as modified: no path, a missing item, or a size or date
    // that was never recorded.
    if (m_filePath.isNull()) return true;
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(m_filePath.toString()).constData(), &info) != 0) return true;
    return isModifiedComparedTo(quint64(info.st_size), modifiedMsOf(info));
}

bool OrvaneLocalObjectState::isModifiedComparedTo(quint64 size, qint64 modifiedMs) const
{
    if (!has(kSize) || !has(kDate) || m_filePath.isNull()) return true;
    // Any difference counts, so a file given an older date, as by restoring a backup, is modified
    // too.
    return size != m_fileSize || modifiedMs != m_modifiedMs;
}

qint64 OrvaneLocalObjectState::modifiedMsOf(const struct stat& info)
{
    // Rounds down to whole milliseconds: 12 s and 345678901 ns give 12345. Both sides of a
    // comparison must come through here, or the dropped part would show as a change.
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool OrvaneLocalObjectState::isEqualToState(const OrvaneLocalObjectState& other) const
{
    // Directories are settled first, since they carry no hash; two of them are equal whatever
    // their paths or dates.
    if (isDirectory() || other.isDirectory()) return isDirectory() && other.isDirectory();
    if (!exists() || !other.exists()) return !exists() && !other.exists();
    // A block's hash leaves its trailing zero bytes out, so "abc" and "abc\0" share a top
    // hash: the size tells them apart (where both sides know it).
    if (has(kSize) && other.has(kSize) && m_fileSize != other.m_fileSize) return false;
    // A hash kept as text is never the text of raw bytes (those are lower-case hex).
    if (has(kHashText) || other.has(kHashText))
        return has(kHashText) && other.has(kHashText) &&
               m_extras.constData()->hashText == other.m_extras.constData()->hashText;
    return m_hash == other.m_hash;
}

QString OrvaneLocalObjectState::description() const
{
    const auto text = [](const std::optional<QString>& value) {
        return value ? *value : QStringLiteral("(null)");
    };
    return QStringLiteral("hash: %1, filePath: %2, isDirectory: %3, fileModificationDate: %4, "
                          "fileSize: %5")
        .arg(text(hash()), text(filePath()), QString::number(isDirectory() ? 1 : 0),
             has(kDate)
                 ? fileModificationDate()->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))
                 : QStringLiteral("(null)"),
             has(kSize) ? QString::number(m_fileSize) : QStringLiteral("(null)"));
}

void OrvaneLocalObjectState::keepTmpFile() const
{
    // The mark is set on the shared handle, which is why a const state can do it and why it cannot
    // be undone for single copies.
    if (m_extras && m_extras.constData()->tmpFile) m_extras.constData()->tmpFile->keep();
}

void OrvaneLocalObjectState::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(QStringLiteral("hash"), hash());
    coder.encodeString(QStringLiteral("filePath"), filePath());
    coder.encodeBool(QStringLiteral("isDirectory"), isDirectory());
    coder.encodeString(QStringLiteral("tmpFilePath"), tmpFilePath());
    coder.encodeDate(QStringLiteral("fileModificationDate"), fileModificationDate());
    // An unknown size is written as an empty value, so that it stays distinct from a file of 0
    // bytes.
    coder.encodeValue(QStringLiteral("fileSize"), has(kSize)
                                                      ? KeyedArchiveValue::fromUnsigned(m_fileSize)
                                                      : KeyedArchiveValue());
}

OrvaneLocalObjectState OrvaneLocalObjectState::initWithCoder(const KeyedUnarchiver& coder)
{
    // Applied in archive order; with no path yet, setHash takes no date, and the decoded
    // date and size are applied last, so the state holds exactly what was archived.
    OrvaneLocalObjectState state;
    // Storing a hash clears the directory flag, so that flag can only be applied afterwards.
    state.setHash(coder.decodeString(QStringLiteral("hash")));
    state.setFilePath(coder.decodeString(QStringLiteral("filePath")));
    if (coder.decodeBool(QStringLiteral("isDirectory"))) {
        // If an archive holds both a hash and the directory flag, the directory wins and the hash
        // is dropped.
        state.clearHash();
        state.set(kDirectory, true);
    }
    // Creates a new handle for the file, so the loaded state and its copies delete it when they
    // let go, unless keepTmpFile() is called.
    state.setTmpFilePath(coder.decodeString(QStringLiteral("tmpFilePath")));
    state.setFileModificationDate(coder.decodeDate(QStringLiteral("fileModificationDate")));
    state.setFileSize(coder.decodeValue(QStringLiteral("fileSize")).toUnsigned());
    return state;
}

KeyedArchiveValue OrvaneLocalObjectState::archivedValue() const
{
    // The class name given here is the one fromArchivedValue asks for, so the two have to change
    // together.
    KeyedArchiver coder(kClassName);
    encodeWithCoder(coder);
    return coder.object();
}

std::optional<OrvaneLocalObjectState>
OrvaneLocalObjectState::fromArchivedValue(const KeyedArchiveValue& value)
{
    const auto coder = KeyedUnarchiver::forObject(value, kClassName);
    if (!coder) return std::nullopt;
    return initWithCoder(*coder);
}

QDateTime OrvaneLocalObjectState::archivePrecision(const QDateTime& date)
{
    // An invalid date has no milliseconds to convert and is passed through; a valid one comes back
    // as the same instant in UTC.
    if (!date.isValid()) return date;
    return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
}
