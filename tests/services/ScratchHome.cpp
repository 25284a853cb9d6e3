/*
 * Builds the temporary home first and then points the environment at it, undoing that on
 * destruction. The variables belong to the whole process, so two of these must be destroyed in
 * reverse order of creation.
 */
#include "ScratchHome.h"

#include <QDir>
#include <QFile>

// qgetenv() gives an empty array for an unset variable as well as an empty one, so a separate flag
// records whether XDG_CONFIG_HOME has to be unset again.
ScratchHome::ScratchHome()
    : m_previousHome(qgetenv("HOME")), m_previousConfigHome(qgetenv("XDG_CONFIG_HOME")),
      m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    QDir(m_directory.path()).mkpath(QStringLiteral("Documents"));
    QDir(m_directory.path()).mkpath(QStringLiteral(".config"));
    qputenv("HOME", QFile::encodeName(m_directory.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_directory.path() + QStringLiteral("/.config")));
}

ScratchHome::~ScratchHome()
{
    qputenv("HOME", m_previousHome);
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ScratchHome::documentsPath() const
{
    return m_directory.path() + QStringLiteral("/Documents");
}

void ScratchHome::makeFolder(const QString& name) const
{
    QDir(documentsPath()).mkpath(name);
}

void ScratchHome::makeFile(const QString& name) const
{
    QFile file(QDir(documentsPath()).filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write("x");
}

void ScratchHome::makeDanglingLink(const QString& name) const
{
    QFile::link(QDir(documentsPath()).filePath(QStringLiteral("nowhere")),
                QDir(documentsPath()).filePath(name));
}
