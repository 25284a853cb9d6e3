#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "sync/OrvaneRemoteObject.h"

// The objects of one container listing by name. A large container's listing is held from
// one cycle to the next (a 304 reuses it), so each object is one small record: its name in
// one shared array (a byte a character when every character fits one), the top hash and the ETag as
// bytes when they are hexadecimal digits of the usual length, the version as a number when it is
// one, content type and permission as one copy per distinct text. Anything else keeps its text as
// listed, so every field reads back exactly as the server sent it, a missing one as
// missing. A name inserted again replaces its entry. No lock: filled by one thread, then
// shared read-only.
class OrvaneRemoteListing
{
    struct Record;

public:
    // One entry, read in place; valid while its listing lives unchanged.
    class Entry
    {
    public:
        QString name() const;
        // The name written over the text (reused, it makes no new text per entry).
        void readName(QString& into) const;
        quint64 bytes() const;
        std::optional<QString> hash() const;
        std::optional<QString> objectHash() const;
        std::optional<QString> version() const;
        std::optional<QString> contentType() const;
        std::optional<QString> allowedTo() const;
        // The content type names a directory.
        bool isDirectory() const;
        // As OrvaneRemoteObject::hasReadableState.
        bool hasReadableState() const;
        OrvaneRemoteObject object() const;

    private:
        friend class OrvaneRemoteListing;
        Entry(const OrvaneRemoteListing& listing, const Record& record)
            : m_listing(&listing), m_record(&record)
        {
        }
        const OrvaneRemoteListing* m_listing;
        const Record* m_record;
    };

    class const_iterator
    {
    public:
        Entry operator*() const { return Entry(*m_listing, m_listing->m_records[m_index]); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        friend class OrvaneRemoteListing;
        const_iterator(const OrvaneRemoteListing& listing, std::size_t index)
            : m_listing(&listing), m_index(index)
        {
        }
        const OrvaneRemoteListing* m_listing;
        std::size_t m_index;
    };

    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    // In the order the names were first inserted.
    const_iterator begin() const { return const_iterator(*this, 0); }
    const_iterator end() const { return const_iterator(*this, m_records.size()); }
    bool contains(QStringView name) const { return indexOf(name).has_value(); }
    std::optional<Entry> find(QStringView name) const;
    // The same for a walk of names in about the listing's order: the entry after the last one
    // found (hint, 0 at first) is tried before any hashing.
    bool contains(QStringView name, std::size_t& hint) const
    {
        return indexOf(name, hint).has_value();
    }
    std::optional<Entry> find(QStringView name, std::size_t& hint) const;
    std::optional<OrvaneRemoteObject> value(QStringView name) const;

    void insert(const OrvaneRemoteObject& object);
    // Lets go of spare room once the listing is complete.
    void squeeze();

private:
    // How a hash-like field is held: none, bytes of lower- or upper-case digits, or its text.
    enum class Form : quint8
    {
        Absent,
        Lower,
        Upper,
        Text
    };
    // The version: none, a number, or its text.
    enum class VersionForm : quint8
    {
        Absent,
        Number,
        Text
    };
    static constexpr quint32 kNone = 0xffffffffu;

    struct Record
    {
        quint32 nameOffset = 0; // in m_narrowNames or m_wideNames
        quint32 nameSize = 0;
        quint64 bytes = 0;
        quint64 version = 0; // the number, or the index of its text
        // The bytes, or the index of the text in the first four.
        std::array<uchar, 32> objectHash{};
        std::array<uchar, 16> hash{};
        quint32 contentType = kNone; // index of the shared text
        quint32 allowedTo = kNone;
        Form hashForm = Form::Absent;
        Form objectHashForm = Form::Absent;
        VersionForm versionForm = VersionForm::Absent;
        bool directory = false;
        bool wideName = false; // a character of the name lies above U+00FF
    };

    std::optional<std::size_t> indexOf(QStringView name) const;
    std::optional<std::size_t> indexOf(QStringView name, std::size_t& hint) const;
    bool nameEquals(const Record& record, QStringView name) const;
    std::size_t hashOf(const Record& record) const;
    void setName(Record& record, QStringView name);
    quint32 sharedText(const std::optional<QString>& text);
    std::optional<QString> sharedTextAt(quint32 index) const;
    quint32 ownText(const QString& text);
    template <std::size_t N>
    Form storeHex(std::array<uchar, N>& bytes, const std::optional<QString>& text);
    template <std::size_t N>
    std::optional<QString> readHex(const std::array<uchar, N>& bytes, Form form) const;
    void grow();
    void place(std::size_t index);

    std::vector<Record> m_records;
    std::vector<char> m_narrowNames; // Latin-1
    std::vector<char16_t> m_wideNames;
    // Open addressing by the name's hash: record index + 1, 0 for a free slot.
    std::vector<quint32> m_slots;
    QStringList m_texts;  // the fields kept as listed
    QStringList m_shared; // content types and permissions, one copy each
    QHash<QString, quint32> m_sharedIndex;
};
