/*
 * Installs the desktop entry and icon for one executable, then asks the desktop to open the
 * application's URLs with that entry. The entry alone decides the result: a failure with the icon
 * or with xdg-mime goes unreported. Files whose contents already match are left untouched, so the
 * call can be repeated at each start.
 */
#include "app/desktop/OrvaneURLSchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/desktop/OrvaneDesktopEntry.h"

namespace {

QString dataHome()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data;
}

bool writeIfChanged(const QString& path, const QByteArray& contents)
{
    QFile existing(path);
    // A file that is missing or unreadable counts as different and is written anew.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents) return true;
    existing.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(contents);
    return file.commit();
}

} // namespace

QString OrvaneURLSchemeRegistration::applicationsFolder()
{
    return dataHome() + QStringLiteral("/applications");
}

bool OrvaneURLSchemeRegistration::registerExecutable(const QString& executablePath)
{
    const auto entry = OrvaneDesktopEntry::entryForExecutable(executablePath);
    if (!entry || !QDir().mkpath(applicationsFolder())) return false;
    if (!writeIfChanged(applicationsFolder() + QLatin1Char('/') + OrvaneDesktopEntry::kFileName,
                        *entry))
        return false;

    const QString icons = dataHome() + QStringLiteral("/icons/hicolor/64x64/apps");
    QFile icon(QStringLiteral(":/orvane-large.png"));
    if (QDir().mkpath(icons) && icon.open(QIODevice::ReadOnly))
        writeIfChanged(icons + QStringLiteral("/org.orvane.Orvane.png"), icon.readAll());

    // Asked last, because xdg-mime is given the entry by its file name and the file must stand in
    // the applications folder by then.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty())
        QProcess::startDetached(
            xdgMime, {QStringLiteral("default"), OrvaneDesktopEntry::kFileName,
                      QStringLiteral("x-scheme-handler/") + OrvaneDesktopEntry::kUrlScheme});
    return true;
}
