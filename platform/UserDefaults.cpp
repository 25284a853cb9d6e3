/*
 * Stores typed settings in one QSettings file through a custom binary format. Getters and setters
 * lock m_mutex and reach the store through settings(), which builds it on first use. Each setter
 * and remove() then calls writeToDisk(), which prepares a private file once and syncs. Getters
 * return a value only if its stored type is the one asked for.
 */
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDataStream>
#include <QIODevice>
#include <QSettings>
#include <QThread>

namespace {

// QDataStream is big-endian by default, so the file starts with the bytes 4F 52 44 46 in that
// order.
constexpr quint32 kMagic = 0x4f524446; // "ORDF"
constexpr quint32 kVersion = 1;

// The INI format turns numbers into text; this one stores each value with its type.
bool readTyped(QIODevice& device, QSettings::SettingsMap& map)
{
    if (device.atEnd()) return true; // a new, empty file
    QDataStream in(&device);
    // Pinned to the same version as in writeTyped(), so the encoding doesn't shift with the Qt
    // release in use.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    in >> magic >> version;
    // A header cut short reads as 0, which matches neither constant, so it is refused here too.
    if (magic != kMagic || version != kVersion) return false;
    QVariantMap values;
    in >> values;
    // Checked before map is assigned, so a truncated file leaves no half-read values behind.
    if (in.status() != QDataStream::Ok) return false;
    map = values;
    return true;
}

bool writeTyped(QIODevice& device, const QSettings::SettingsMap& map)
{
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << QVariantMap(map);
    return out.status() == QDataStream::Ok;
}

QSettings::Format typedFormat()
{
    // Static so the format is registered once per process; QSettings has only a small, fixed
    // number of custom format slots.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("defaults"), readTyped, writeTyped);
    return format;
}

// The file holds server addresses and user identifiers: readable by this user only. A
// rewrite keeps the mode of the file it replaces but a new file gets the umask's, so it is
// made here (create) before the first write; a file of an older version is narrowed.
void keepPrivate(const QString& path, bool create)
{
    if (create) QDir().mkpath(QFileInfo(path).absolutePath());
    // O_NOFOLLOW refuses a symlink as the last path component, and O_NONBLOCK keeps a FIFO there
    // from stalling the open. Mode 0600 counts only when O_CREAT makes the file.
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return;
    struct stat info = {};
    // Tests and changes the opened descriptor, so both concern the same file even if the path is
    // replaced meanwhile. Mode 0644 becomes 0600 and 0755 becomes 0700.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(const QString& filePath) : m_filePath(filePath) {}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(m_mutex);
    // Uses m_settings directly: going through settings() would build a store just to close it.
    if (m_settings) m_settings->sync();
}

QSettings& UserDefaults::settings() const
{
    // Built late so that the organisation and application names need to be set only before the
    // first access, not before construction.
    if (!m_settings) {
        if (m_filePath.isEmpty())
            m_settings = std::make_unique<QSettings>(typedFormat(), QSettings::UserScope,
                                                     QCoreApplication::organizationName(),
                                                     QCoreApplication::applicationName());
        else
            m_settings = std::make_unique<QSettings>(m_filePath, typedFormat());
        keepPrivate(m_settings->fileName(), false);
        // Its deferred flush is an event; keep it on a thread that runs an event loop.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // A QObject can be moved only from the thread it lives on, which is this one right
            // after construction.
            if (QThread::currentThread() != app->thread()) m_settings->moveToThread(app->thread());
        }
    }
    return *m_settings;
}

std::optional<double> UserDefaults::doubleForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const QVariant value = settings().value(key);
    // A missing key gives an invalid variant and fails this test as well; a number stored as text
    // isn't converted.
    if (value.typeId() != QMetaType::Double) return std::nullopt;
    return value.toDouble();
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const QVariant value = settings().value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const QVariant value = settings().value(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

void UserDefaults::setDouble(const QString& key, double value)
{
    std::lock_guard lock(m_mutex);
    settings().setValue(key, value);
    writeToDisk();
}

void UserDefaults::setString(const QString& key, const QString& value)
{
    std::lock_guard lock(m_mutex);
    settings().setValue(key, value);
    writeToDisk();
}

void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    std::lock_guard lock(m_mutex);
    settings().setValue(key, value);
    writeToDisk();
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // QSettings removes child keys too: removing "window" also drops "window/width".
    settings().remove(key);
    writeToDisk();
}

void UserDefaults::writeToDisk()
{
    if (!m_fileMade) {
        keepPrivate(settings().fileName(), true);
        m_fileMade = true;
    }
    // The public sync() would lock m_mutex again and deadlock, since the caller already holds it.
    settings().sync();
}

void UserDefaults::sync()
{
    std::lock_guard lock(m_mutex);
    settings().sync();
}
