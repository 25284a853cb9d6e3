/*
 * Keeps a path as a folder text and a last name, so that many paths in one folder can share the
 * folder's text. Making a path splits it at its last slash, looks for the folder among those
 * recently used on the thread, and puts the name and a hash into one counted record. Copies add to
 * the count and the last owner frees the record, whose text does not change once made. Comparisons
 * work on the parts without joining them.
 */
#include "sync/OrvaneLocalPath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

// One allocation: this header, then the name's UTF-16 units.
struct OrvaneLocalPath::Data
{
    QString folder; // the text before the last "/"; shared with the other paths made of it
    size_t hash = 0;
    qsizetype nameSize = 0;
    // Starts at 1 for the path that makes the record, so the constructor must not add to it.
    std::atomic<int> references{1};
    bool slash = false; // a "/" stands between folder and name

    char16_t* name() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* name() const { return reinterpret_cast<const char16_t*>(this + 1); }
    QStringView nameView() const { return QStringView(name(), nameSize); }
    // For "/a/b.txt" this is 2 for the folder, 1 for the slash and 5 for the name: 8.
    qsizetype size() const { return folder.size() + (slash ? 1 : 0) + nameSize; }

    static Data* make(QString folder, bool slash, QStringView name)
    {
        // The name's units lie directly behind the header, so the block is sized for both and the
        // header is built in place.
        void* memory = ::operator new(sizeof(Data) + size_t(name.size()) * sizeof(char16_t));
        Data* data = new (memory) Data;
        data->folder = std::move(folder);
        data->slash = slash;
        data->nameSize = name.size();
        std::copy(name.utf16(), name.utf16() + name.size(), data->name());
        // Hashes data->folder, as the parameter was emptied by the move above.
        data->hash = qHashMulti(0, data->folder, slash, name);
        return data;
    }
    static void release(Data* data)
    {
        // Only the owner that takes the count from 1 to 0 goes on to free the record. Memory from
        // placement new needs the destructor called by hand before it is released.
        if (!data || data->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        data->~Data();
        ::operator delete(data);
    }
};

namespace {

// The folders of the last paths made on this thread: the paths of one folder come one
// after another (a scan, a walk in key order, a load), and share one folder text.
QString sharedFolder(QStringView folder)
{
    thread_local std::array<QString, 4> recent;
    thread_local size_t next = 0;
    for (const QString& known : recent)
        if (known.size() == folder.size() && QStringView(known) == folder) return known;
    QString made = folder.toString();
    recent[next] = made;
    // Slots are replaced in turn: a fifth new folder takes the place of the first.
    next = (next + 1) % recent.size();
    return made;
}

} // namespace

OrvaneLocalPath::OrvaneLocalPath(QStringView path)
{
    // "a/b" gives "a" and "b", "/b" an empty folder and "b", and "b" no folder at all. The slash
    // flag keeps the last two apart.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    m_data = slash < 0 ? Data::make(QString(), false, path)
                       : Data::make(sharedFolder(path.first(slash)), true, path.sliced(slash + 1));
}

OrvaneLocalPath::OrvaneLocalPath(const OrvaneLocalPath& other) : m_data(other.m_data)
{
    if (m_data) m_data->references.fetch_add(1, std::memory_order_relaxed);
}

OrvaneLocalPath& OrvaneLocalPath::operator=(const OrvaneLocalPath& other)
{
    // Counted up before the old record is released, so assigning a path to itself cannot free the
    // record it still needs.
    if (other.m_data) other.m_data->references.fetch_add(1, std::memory_order_relaxed);
    Data::release(m_data);
    m_data = other.m_data;
    return *this;
}

OrvaneLocalPath& OrvaneLocalPath::operator=(OrvaneLocalPath&& other) noexcept
{
    if (this != &other) {
        Data::release(m_data);
        m_data = other.m_data;
        other.m_data = nullptr;
    }
    return *this;
}

OrvaneLocalPath::~OrvaneLocalPath()
{
    Data::release(m_data);
}

QString OrvaneLocalPath::toString() const
{
    if (!m_data) return QString();
    QString text(m_data->size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    out = std::copy(m_data->folder.utf16(), m_data->folder.utf16() + m_data->folder.size(), out);
    if (m_data->slash) *out++ = u'/';
    std::copy(m_data->name(), m_data->name() + m_data->nameSize, out);
    return text;
}

bool OrvaneLocalPath::equals(QStringView path) const
{
    // Equal sizes are required first, which keeps the slices and the index below within the path.
    if (!m_data || path.size() != m_data->size()) return false;
    const qsizetype folder = m_data->folder.size();
    return path.first(folder) == QStringView(m_data->folder) &&
           (!m_data->slash || path[folder] == QLatin1Char('/')) &&
           path.last(m_data->nameSize) == m_data->nameView();
}

bool OrvaneLocalPath::equals(QStringView folder, QStringView name) const
{
    // Split there as the path was: at its last "/".
    if (name.contains(QLatin1Char('/'))) {
        // A name such as "b/c" under "a" is kept as folder "a/b" and name "c", so the parts cannot
        // be compared as given.
        QString path = folder.toString();
        path += u'/';
        path += name;
        return equals(path);
    }
    return m_data && m_data->slash && m_data->nameView() == name &&
           QStringView(m_data->folder) == folder;
}

bool OrvaneLocalPath::operator==(const OrvaneLocalPath& other) const
{
    if (m_data == other.m_data) return true;
    if (!m_data || !other.m_data) return false;
    // The hash rejects most unequal paths cheaply; the texts still decide, since different paths
    // can share a hash.
    return m_data->hash == other.m_data->hash && m_data->slash == other.m_data->slash &&
           m_data->nameView() == other.m_data->nameView() && m_data->folder == other.m_data->folder;
}

size_t OrvaneLocalPath::textHash() const
{
    return m_data ? m_data->hash : 0;
}
