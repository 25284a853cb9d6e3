#include "services/OrvaneSyncFolderRule.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString expandedHome(const QString& typed)
{
    if (typed == QLatin1String("~")) return QDir::homePath();
    if (typed.startsWith(QLatin1String("~/"))) return QDir::homePath() + typed.mid(1);
    return typed;
}

// "/", the folder itself or a folder above it.
bool isAtOrAbove(const QString& path, const QString& folder)
{
    return path == QLatin1String("/") || path == folder ||
           folder.startsWith(path + QLatin1Char('/'));
}

} // namespace

OrvaneSyncFolderRule::Problem OrvaneSyncFolderRule::problemOf(const QString& typed, QString* usable)
{
    if (typed.isEmpty()) return Problem::Empty;
    const QString path = QDir::cleanPath(expandedHome(typed));
    if (!QDir::isAbsolutePath(path)) return Problem::NotFullPath;
    const QString home = QDir::cleanPath(QDir::homePath());
    if (isAtOrAbove(path, home)) return Problem::HomeOrAbove;
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isDir()) return Problem::NotAFolder;
        // The same folder reached through a link.
        const QString canonicalHome = QFileInfo(home).canonicalFilePath();
        if (!canonicalHome.isEmpty() && isAtOrAbove(info.canonicalFilePath(), canonicalHome))
            return Problem::HomeOrAbove;
    }
    if (usable) *usable = path;
    return Problem::None;
}

OrvaneSyncFolderRule::Problem OrvaneSyncFolderRule::problemOfStored(const QString& stored)
{
    if (!stored.isEmpty() && !stored.startsWith(QLatin1Char('/'))) return Problem::NotFullPath;
    return problemOf(stored);
}

QString OrvaneSyncFolderRule::explanation(Problem problem)
{
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::Empty:
        return QStringLiteral("Choose a folder for synchronisation");
    case Problem::NotFullPath:
        return QStringLiteral("Type the folder's full path, starting with / or ~");
    case Problem::HomeOrAbove:
        return QStringLiteral("Choose a folder of its own, not your home folder");
    case Problem::NotAFolder:
        return QStringLiteral("Something other than a folder is at this path");
    }
    return {};
}
