#pragma once

#include <cstddef>

#include <QHashFunctions>
#include <QString>
#include <QStringView>

// A local path as the sync engine keeps one per tracked item: the folder's text, shared by
// the paths of one folder, and the last name in a record of its own, so that an item costs
// about its name rather than its whole path. Copies share the record; a value otherwise.
// Made from a path text (split at its last "/") and read back as exactly that text.
class OrvaneLocalPath
{
public:
    OrvaneLocalPath() = default;
    // Implicit: wherever a path text is looked up or stored, this is its kept form.
    OrvaneLocalPath(QStringView path);
    OrvaneLocalPath(const QString& path) : OrvaneLocalPath(QStringView(path)) {}
    OrvaneLocalPath(const OrvaneLocalPath& other);
    OrvaneLocalPath(OrvaneLocalPath&& other) noexcept : m_data(other.m_data)
    {
        other.m_data = nullptr;
    }
    OrvaneLocalPath& operator=(const OrvaneLocalPath& other);
    OrvaneLocalPath& operator=(OrvaneLocalPath&& other) noexcept;
    ~OrvaneLocalPath();

    // None made from no text at all (a default one); the empty text is a path.
    bool isNull() const { return !m_data; }
    QString toString() const;
    // The same text as path, without making one.
    bool equals(QStringView path) const;
    // The same text as folder, "/" and name (a name without "/"), without making one.
    bool equals(QStringView folder, QStringView name) const;
    bool operator==(const OrvaneLocalPath& other) const;

    friend size_t qHash(const OrvaneLocalPath& path, size_t seed = 0)
    {
        return qHash(path.textHash(), seed);
    }

private:
    struct Data;
    // Of the whole text, taken once when the path is made; 0 for none.
    size_t textHash() const;
    Data* m_data = nullptr;
};
