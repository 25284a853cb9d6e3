#pragma once

#include <cstdio>
#include <optional>

#include <sys/types.h>

#include <QString>

// The partial file of a download and the record beside it that lets a later attempt continue
// it. Both names can be guessed and may lie in a folder other users can write, so neither is
// ever opened through a link, and a kept partial file is continued, or moved onto the
// destination, only while it is still the very file this process made.
class HttpPartialFile
{
public:
    // Which file a name stood for when it was made.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity&) const = default;
    };

    // What the validator file beside a kept partial file holds.
    struct Record
    {
        QString validator;                // ETag or Last-Modified of what the partial file holds
        std::optional<Identity> identity; // none in a file from before it was recorded
    };

    // A new, empty file at path, made by this call: whatever stood at the name (a stale
    // partial file, a planted link) is unlinked first, and the file is created exclusively
    // without following links. nullptr with errno set when that fails.
    static std::FILE* create(const QString& path, Identity* identity);
    // The kept partial file at path for writing after its first bytes, when it is still a
    // regular file of this user with the recorded identity; nullptr otherwise.
    static std::FILE* reopen(const QString& path, const Identity& expected);
    // The size of that kept file; none when it is not the recorded one.
    static std::optional<qint64> keptSize(const QString& path, const Identity& expected);

    // Whether anything stands at the validator path, even what cannot be trusted.
    static bool exists(const QString& path);
    // The record in a regular validator file of this user; none for anything else.
    static std::optional<Record> readRecord(const QString& path);
    // Replaces whatever stands at path with a new file of this user holding the record.
    static bool writeRecord(const QString& path, const Record& record);

    // Renames partial onto destination when the partial name still names the file made
    // (a link put in its place would otherwise become the destination); errno-style text in
    // reason when it does not.
    static bool moveOnto(const QString& partial, const Identity& identity,
                         const QString& destination, QString* reason);
};
