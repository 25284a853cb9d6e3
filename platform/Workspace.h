#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

// The desktop around the application: the default browser, file-type icons and the
// standard folders.
namespace Workspace {

bool openUrl(const QUrl& url);
QIcon iconForFile(const QString& path);

QString documentsDirectory();
// Per-user cache and state folder of the application (created on demand by callers).
QString cachesDirectory();
QString runtimeDirectory();

} // namespace Workspace
