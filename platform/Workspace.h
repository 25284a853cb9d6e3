#pragma once

#include <functional>

#include <QIcon>
#include <QString>
#include <QUrl>

// The desktop around the application: the default browser, file-type icons and the
// standard folders.
namespace Workspace {

// False when nothing could be started to open it (no web browser, no handler).
bool openUrl(const QUrl& url);
// Takes over opening URLs, for tests; an empty function puts the desktop's back.
void setUrlOpener(std::function<bool(const QUrl&)> opener);
// File-type icons are made once per MIME type and shared; GUI thread only.
QIcon iconForFile(const QString& path);
// The icon of a name's extension alone; nothing is read from disk, so remote names are safe.
QIcon iconForFileName(const QString& fileName);

QString documentsDirectory();
// Per-user cache and state folder of the application (created on demand by callers).
QString cachesDirectory();
QString runtimeDirectory();

} // namespace Workspace
