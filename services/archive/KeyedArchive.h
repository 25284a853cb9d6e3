#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "services/archive/KeyedArchiveValue.h"

// The document form of a keyed archive: JSON holding a format marker, the format version
// and the root value. Texts, flags, finite doubles, lists and none are plain JSON; every
// other kind is a one-key object tagged with "$" ("$int", "$uint", "$double", "$data",
// "$date", "$set", "$dict", and "$class" with "$keys" for an object), so the tags cannot
// clash with the texts of the archived data. Dates are ISO 8601 in UTC with milliseconds;
// sets are written sorted, so equal data archives to equal bytes.
class KeyedArchive
{
public:
    static constexpr int kFormatVersion = 1;

    struct Result
    {
        std::optional<KeyedArchiveValue> root; // none when the document was refused
        QString error;                         // why it was refused
    };

    static QByteArray archivedData(const KeyedArchiveValue& root);
    // Refuses what is not JSON, lacks the marker or was written by a newer format. Inside
    // an accepted document, a value of an unknown tag or a malformed one reads as none.
    static Result unarchive(const QByteArray& data);

    // The same through a file. Writing replaces the file atomically and durably (flushed to
    // disk before the rename, the folder after it), so a crash, a power loss or a full disk
    // leaves the previous archive whole; false (with the reason in error) on failure. An
    // unfinished write is named "<path>.XXXXXX" (six letters or digits).
    static bool archiveRootObject(const KeyedArchiveValue& root, const QString& path,
                                  QString* error = nullptr);
    static Result unarchiveObjectWithFile(const QString& path);
};
