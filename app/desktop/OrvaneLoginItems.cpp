/*
 * Keeps the application's login entry as one file in the autostart folder. open() makes and checks
 * the folder before the constructor starts watching it, so an object is handed out only for a
 * folder that was writable then. No state is cached: a query reads the entry file again, and a
 * change made here reaches listeners through the folder watcher.
 */
#include "app/desktop/OrvaneLoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/desktop/OrvaneDesktopEntry.h"

namespace {

QString resolved(const QString& path)
{
    // canonicalFilePath() is empty for a path that does not exist; without the absolute path, two
    // different missing programs would compare equal.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

QString OrvaneLoginItems::autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

std::unique_ptr<OrvaneLoginItems> OrvaneLoginItems::open(const QString& executablePath)
{
    const QString folder = autostartFolder();
    if (!QDir().mkpath(folder)) return nullptr;
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable()) return nullptr;
    return std::unique_ptr<OrvaneLoginItems>(new OrvaneLoginItems(folder, executablePath));
}

OrvaneLoginItems::OrvaneLoginItems(QString folder, QString executablePath)
    : m_folder(std::move(folder)), m_executablePath(std::move(executablePath))
{
    m_watcher.addPath(m_folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &OrvaneLoginItems::changed);
}

QString OrvaneLoginItems::entryPath() const
{
    return m_folder + QLatin1Char('/') + OrvaneDesktopEntry::kFileName;
}

bool OrvaneLoginItems::containsApplication() const
{
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) return false;
    const auto program = OrvaneDesktopEntry::programOfEntry(entry.read(64 * 1024));
    return program && resolved(*program) == resolved(m_executablePath);
}

bool OrvaneLoginItems::insertApplication()
{
    const auto entry = OrvaneDesktopEntry::entryForExecutable(m_executablePath);
    if (!entry) return false;
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The bytes go to a temporary file; commit() renames it into place, and fails if this write
    // failed.
    file.write(*entry);
    return file.commit();
}

bool OrvaneLoginItems::removeApplication()
{
    return QFile::remove(entryPath());
}
