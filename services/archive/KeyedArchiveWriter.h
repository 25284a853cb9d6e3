#pragma once

#include <QByteArray>
#include <QString>

#include "services/archive/KeyedArchiveValue.h"

// Writes a keyed archive file piece by piece, so that a large archive never stands whole in
// memory: the bytes are those KeyedArchive::archivedData gives for the same root. The root
// is either one value, or a dictionary opened with beginDictionary() whose entries follow as
// key() and a value or a nested dictionary, in ascending key order (a Dictionary's order),
// each key once. commit() replaces the file at the path durably (see
// KeyedArchive::archiveRootObject); a writer let go without a commit leaves the old file
// and nothing beside it. Not for use from several threads at once.
class KeyedArchiveWriter
{
public:
    explicit KeyedArchiveWriter(const QString& path);
    ~KeyedArchiveWriter();
    KeyedArchiveWriter(const KeyedArchiveWriter&) = delete;
    KeyedArchiveWriter& operator=(const KeyedArchiveWriter&) = delete;

    void beginDictionary();
    void key(const QString& key);
    void value(const KeyedArchiveValue& value);
    void endDictionary();

    // False (with the reason in error) when any step failed; the old file then stays.
    bool commit(QString* error = nullptr);

    // A value's bytes as the document form writes them, and the whole document of a root.
    static void appendValue(QByteArray& out, const KeyedArchiveValue& value);
    static QByteArray documentOf(const KeyedArchiveValue& root);

private:
    void separate();
    void flushIfFull();
    void writeBuffer();
    void fail(int error);
    void discard();

    QByteArray m_target;    // the path, encoded
    QByteArray m_temporary; // "<path>.XXXXXX" as made
    int m_fd = -1;          // the temporary file, open until the rename or the discard
    QByteArray m_buffer;
    int m_error = 0;     // the first failure's errno, 0 while none
    bool m_first = true; // nothing written yet at the current level
    int m_depth = 0;     // dictionaries open
};
