/*
 * Redirects HOME and the XDG folders into a temporary directory for the object's lifetime, and
 * offers file helpers that report failure through their return value. The environment belongs to
 * the whole process, so the object must exist before code looks up these folders, and nested
 * instances must end in reverse order.
 */
#include "SyncScratch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Workspace.h"

namespace {
const char* const kVariables[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
}

SyncScratch::SyncScratch()
{
    for (int i = 0; i < 4; ++i) {
        // qgetenv() returns an empty array for an unset variable and for an empty one alike; this
        // flag lets the destructor tell them apart.
        m_had[i] = qEnvironmentVariableIsSet(kVariables[i]);
        m_previous[i] = qgetenv(kVariables[i]);
    }
    const QString root = m_directory.path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/.cache")));
}

SyncScratch::~SyncScratch()
{
    for (int i = 0; i < 4; ++i) {
        if (m_had[i])
            qputenv(kVariables[i], m_previous[i]);
        else
            qunsetenv(kVariables[i]);
    }
}

QString SyncScratch::path(const QString& relative) const
{
    return relative.isEmpty() ? m_directory.path() : m_directory.filePath(relative);
}

QString SyncScratch::dataFolder() const
{
    return Workspace::cachesDirectory();
}

bool SyncScratch::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

QByteArray SyncScratch::readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

bool SyncScratch::setModified(const QString& path, qint64 msSinceEpoch)
{
    QFile file(path);
    // ReadWrite keeps the contents, where WriteOnly alone would truncate them.
    if (!file.open(QIODevice::ReadWrite)) return false;
    return file.setFileTime(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC),
                            QFileDevice::FileModificationTime);
}
