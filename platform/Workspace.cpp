#include "platform/Workspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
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

namespace {

// The theme's icon of a MIME type, made once per type: a column of thousands of rows shares
// a few types, and each made icon decodes its images anew. GUI thread only.
QIcon themedIconOf(const QMimeType& type)
{
    static QHash<QString, QIcon> made;
    const auto found = made.constFind(type.name());
    if (found != made.constEnd()) return *found;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    made.insert(type.name(), icon);
    return icon;
}

QIcon plainFileIcon()
{
    static const QIcon icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

} // namespace

QIcon iconForFile(const QString& path)
{
    // The icon theme knows the file's type by name; the provider covers folders, files
    // without a themed icon, and platforms without a theme.
    QIcon icon = themedIconOf(QMimeDatabase().mimeTypeForFile(path));
    if (icon.isNull()) {
        const QFileInfo info(path);
        icon = info.exists() ? QFileIconProvider().icon(info) : plainFileIcon();
    }
    return icon;
}

QIcon iconForFileName(const QString& fileName)
{
    const QIcon icon =
        themedIconOf(QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension));
    return icon.isNull() ? plainFileIcon() : icon;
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
