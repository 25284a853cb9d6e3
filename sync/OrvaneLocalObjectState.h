#pragma once

#include <array>
#include <vector>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include "services/archive/KeyedArchiveValue.h"
#include "sync/OrvaneLocalPath.h"

struct stat;
class KeyedArchiver;
class KeyedUnarchiver;

// The sync engine's record of one local item, now or at an earlier scan: directory or not,
// the top hash of the file's block hashmap, the file's date and size when that hash was
// taken, and the temporary file of a download in progress. A value: copies are independent,
// except that they share the temporary file through one handle, which deletes the file
// when the last copy lets it go (unless keepTmpFile() was called). No lock of its own; the
// daemon's state lock guards the states it holds.
class OrvaneLocalObjectState
{
public:
    static inline const QString kClassName = QStringLiteral("OrvaneLocalObjectState");
    static constexpr int kHashLength = 64;

    // What hashing a file found, for the scan: the state, and whether the file changed
    // while it was read (then the state is not to be trusted this cycle).
    struct HashedFile;

    OrvaneLocalObjectState() = default;

    // An empty state: nothing set; it does not exist.
    static OrvaneLocalObjectState localObjectState();
    // The state of whatever is at the path now: none, a directory, or a file with its top
    // hash, date and size. A symbolic link is never followed: it reads as no file at all.
    static OrvaneLocalObjectState
    localObjectStateWithFile(const QString& filePath, const QString& blockHash, quint64 blockSize);
    // As above, with the file's attributes read before and after hashing, so that a file
    // written meanwhile is told apart; the block hashes are kept for an upload to reuse.
    // The file is read through a descriptor opened without following a link, checked to be
    // the regular file the path named; anything else (a link included) is Unreadable.
    static HashedFile hashFile(const QString& filePath, const QString& blockHash,
                               quint64 blockSize);
    static OrvaneLocalObjectState localObjectStateWithHash(const std::optional<QString>& hash,
                                                           bool directory);

    // Made from the kept form on each call.
    std::optional<QString> filePath() const;
    void setFilePath(const std::optional<QString>& filePath);
    // The path as kept (null for none): a key the state's copies and tables can share.
    const OrvaneLocalPath& localFilePath() const { return m_filePath; }
    void setLocalFilePath(const OrvaneLocalPath& path) { m_filePath = path; }
    bool isDirectory() const { return m_flags & kDirectory; }
    // YES also clears the hash (taking the date and size afresh) and the temporary file.
    void setIsDirectory(bool isDirectory);
    // Made from the raw bytes on each call (a state keeps a well-formed hash as 32 bytes).
    std::optional<QString> hash() const;
    // Stores a hash of exactly 64 characters (anything else as none), then takes the date and
    // size of the item at filePath (a final symbolic link not followed). A hash makes the
    // state a file state.
    void setHash(const std::optional<QString>& hash);
    std::optional<QString> tmpFilePath() const;
    // The same text does nothing; another path or none lets this state's hold on the old
    // file go (the file is deleted when no copy holds it any more).
    void setTmpFilePath(const std::optional<QString>& tmpFilePath);
    std::optional<QDateTime> fileModificationDate() const;
    void setFileModificationDate(const std::optional<QDateTime>& date);
    std::optional<quint64> fileSize() const;
    void setFileSize(const std::optional<quint64>& fileSize);

    // Which file on disk the state was taken from (device and inode), so that an upload
    // reads that file and no other; not archived.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity&) const = default;
        static FileIdentity of(const struct stat& info);
    };
    std::optional<FileIdentity> fileIdentity() const;
    void setFileIdentity(const std::optional<FileIdentity>& identity);

    // The block hashes the scan computed with the top hash; not archived.
    std::optional<QStringList> blockHashes() const;
    void setBlockHashes(const std::optional<QStringList>& hashes);

    bool exists() const { return m_flags & (kDirectory | kHash); }
    // NO only when the stored size and date match the item at filePath now.
    bool isModified() const;
    // The same against attributes read already: the item's size and modification time.
    bool isModifiedComparedTo(quint64 size, qint64 modifiedMs) const;
    // The modification time of lstat() attributes, in milliseconds as states keep it.
    static qint64 modifiedMsOf(const struct stat& info);
    // Same content: both directories, both absent, or both files with equal hashes and,
    // where both sizes are known, equal sizes.
    bool isEqualToState(const OrvaneLocalObjectState& other) const;
    QString description() const;

    // The temporary file outlives this state and all its copies (a reload or the daemon's
    // end must not lose a download that can resume).
    void keepTmpFile() const;

    void encodeWithCoder(KeyedArchiver& coder) const;
    static OrvaneLocalObjectState initWithCoder(const KeyedUnarchiver& coder);
    KeyedArchiveValue archivedValue() const;
    // None unless the value is an archived state.
    static std::optional<OrvaneLocalObjectState> fromArchivedValue(const KeyedArchiveValue& value);

    // Archive precision: dates are kept to the millisecond, as the archive writes them, so a
    // reload never makes an unchanged file look modified.
    static QDateTime archivePrecision(const QDateTime& date);

private:
    class TmpFile;
    // What few states hold, in one allocation shared by copies until one of them changes
    // it: a download's temporary file, the scan's block hashes, and a hash that is not
    // 64 lower-case hexadecimal digits (kept as its text, so that it archives unchanged).
    struct Extras;

    enum Flag : quint8
    {
        kOneBlock = 1, // the block hashes are the one block's: the top hash itself
        kDirectory = 2,
        kHash = 4, // in m_hash, or as text in the extras with kHashText
        kHashText = 8,
        kDate = 16,
        kSize = 32,
        kIdentity = 64,
    };
    bool has(Flag flag) const { return m_flags & flag; }
    void set(Flag flag, bool on)
    {
        m_flags = on ? quint8(m_flags | flag) : quint8(m_flags & ~flag);
    }
    Extras& extras();
    // Drops the extras once nothing is left in them.
    void trimExtras();
    void clearHash();
    void setRawBlockHashes(const std::vector<QByteArray>& hashes);
    bool isOneBlockOfHash(const quint8* bytes, qsizetype size) const;
    void takeAttributes();

    // One state per tracked item and per item scanned: kept small, the hash as raw bytes,
    // the date as milliseconds, what is set as flag bits.
    OrvaneLocalPath m_filePath;
    QSharedDataPointer<Extras> m_extras;
    std::array<quint8, kHashLength / 2> m_hash{};
    qint64 m_modifiedMs = 0;
    quint64 m_fileSize = 0;
    FileIdentity m_identity;
    quint8 m_flags = 0;
};

struct OrvaneLocalObjectState::HashedFile
{
    enum class Outcome
    {
        Hashed,    // state is trustworthy (a file, a directory or nothing)
        Changed,   // the file changed while it was hashed
        Unreadable // the file could not be read
    };
    Outcome outcome = Outcome::Hashed;
    OrvaneLocalObjectState state;
};

struct OrvaneLocalObjectState::Extras : QSharedData
{
    std::shared_ptr<TmpFile> tmpFile; // shared by copies; deletes the file with the last
    // The scan's block hashes: 32 raw bytes each, or the texts as set when one of them is
    // not lower-case hex.
    std::optional<QByteArray> blockHashBytes;
    std::optional<QStringList> blockHashTexts;
    QString hashText;

    bool empty() const
    {
        return !tmpFile && !blockHashBytes && !blockHashTexts && hashText.isNull();
    }
};
