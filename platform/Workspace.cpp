#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace Workspace {

namespace {
std::function<bool(const QUrl&)> g_urlOpener; // GUI thread only
}

bool openUrl(const QUrl& url)
{
    if (!url.isValid()) return false;
    if (g_urlOpener) return g_urlOpener(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(std::function<bool(const QUrl&)> opener)
{
    g_urlOpener = std::move(opener);
}

QIcon iconForFile(const QString& path)
{
    // The icon theme knows the file's type by name; the provider covers folders, files
    // without a themed icon, and platforms without a theme.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) {
        QFileIconProvider provider;
        const QFileInfo info(path);
        icon = info.exists() ? provider.icon(info) : provider.icon(QFileIconProvider::File);
    }
    return icon;
}

QIcon iconForFileName(const QString& fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

QString documentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString cachesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString runtimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace Workspace
