#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG configuration, data and runtime folders at a fresh temporary
// folder for its lifetime (the runtime folder 0700), and puts them back afterwards.
class ScratchAppHome
{
public:
    ScratchAppHome();
    ~ScratchAppHome();
    ScratchAppHome(const ScratchAppHome&) = delete;
    ScratchAppHome& operator=(const ScratchAppHome&) = delete;

    QString path() const { return m_directory.path(); }
    QString configPath() const { return path() + QStringLiteral("/.config"); }
    QString dataPath() const { return path() + QStringLiteral("/.local/share"); }
    QString runtimePath() const { return path() + QStringLiteral("/runtime"); }
    // A user-defaults file inside the scratch home.
    QString defaultsPath() const { return path() + QStringLiteral("/defaults.settings"); }

private:
    QTemporaryDir m_directory;
    QList<QPair<QByteArray, QByteArray>> m_previous; // name, value ("\0" for unset)
};
