#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

// The desktop around the application: the default browser, file-type icons and the
// standard folders.
namespace Workspace {

bool openUrl(const QUrl& url);
QIcon iconForFile(const QString& path);
// The icon of a name's extension alone; nothing is read from disk, so remote names are safe.
QIcon iconForFileName(const QString& fileName);

QString documentsDirectory();
// Per-user cache and state folder of the application (created on demand by callers).
QString cachesDirectory();
QString runtimeDirectory();

} // namespace Workspace
