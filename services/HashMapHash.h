#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The block hashmap of a local file as the storage service computes it: one SHA-256 per
// block (trailing zero bytes of each block left out), condensed into a top hash by a binary
// tree padded with zero hashes. Class functions only; no state.
class HashMapHash
{
public:
    // The block hashes of the file, first block first; an empty file gives an empty list.
    // None when the file cannot be opened, a read fails part-way or blockSize is not
    // positive: a partial list would pass for the hashmap of another file. blockHash names
    // the container's algorithm; it is always SHA-256, so the name is not used.
    // bytesHashed (when given) receives the number of bytes the list stands for, counted in
    // the same pass, so that a file growing meanwhile cannot pair the list with another size.
    static std::optional<std::vector<QByteArray>>
    calculateObjectHashMap(const QString& path, const QString& blockHash, qint64 blockSize,
                           quint64* bytesHashed = nullptr);

    // The same for a regular file already open for reading (read by offset, from the
    // start): the caller chose how it was opened and checked on the descriptor that it is
    // the file it means. None for anything but a regular file.
    static std::optional<std::vector<QByteArray>>
    calculateObjectHashMapOfDescriptor(int descriptor, qint64 blockSize,
                                       quint64* bytesHashed = nullptr);

    // The same list as lowercase hexadecimal texts.
    static std::optional<QStringList> objectHashMapStrings(const QString& path,
                                                           const QString& blockHash,
                                                           qint64 blockSize,
                                                           quint64* bytesHashed = nullptr);

    // The top hash of a hashmap, as 64 hexadecimal characters.
    static QString calculateHashMapHash(const std::vector<QByteArray>& hashes);

    // The digest of one block as it stands in a hashmap: its trailing zero bytes left out.
    static QByteArray calculateBlockHash(QByteArrayView block);

    // The 32-byte SHA-256 digest of the bytes.
    static QByteArray calculateHash(const QByteArray& bytes);

    // Lowercase hexadecimal, two digits per byte.
    static QString formatHash(const QByteArray& bytes);
};
