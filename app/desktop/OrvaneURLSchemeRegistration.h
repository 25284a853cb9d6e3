#pragma once

#include <QString>

// Makes this executable the handler of "orvane:" URLs (the web login's return): installs
// the application's desktop entry and icon into the user's data folders and, where
// xdg-mime is installed, makes the entry the scheme's default handler. Failures are not
// errors: the login can still be completed by typing the user and token.
class OrvaneURLSchemeRegistration
{
public:
    // $XDG_DATA_HOME/applications, or ~/.local/share/applications.
    static QString applicationsFolder();

    // Writes the entry (only when it differs from what stands there) and the icon, then
    // asks xdg-mime, without waiting, when one is on the PATH. YES when the entry is in
    // place.
    static bool registerExecutable(const QString& executablePath);
};
