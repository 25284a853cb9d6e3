#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The application's desktop entry ("org.orvane.Orvane.desktop"): its text for a given
// executable, and what an entry file says about the program it starts.
class OrvaneDesktopEntry
{
public:
    static inline const QString kFileName = QStringLiteral("org.orvane.Orvane.desktop");
    static inline const QString kUrlScheme = QStringLiteral("orvane");

    // The entry that starts this executable, with the URL to open as its argument; none
    // for a path the entry's Exec key cannot carry (a line break).
    static std::optional<QByteArray> entryForExecutable(const QString& executablePath);

    // The program named by the Exec key of the file's [Desktop Entry] group (quoting and
    // escapes undone), or none: no such key, or the entry is hidden (Hidden=true) or switched
    // off (X-GNOME-Autostart-enabled=false).
    static std::optional<QString> programOfEntry(const QByteArray& entry);

    // The executable quoted as the first word of an Exec key.
    static QString quotedProgram(const QString& executablePath);
};
