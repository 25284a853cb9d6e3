#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points HOME (and the XDG configuration folder, which may name another Documents folder)
// at a fresh temporary folder with an empty Documents folder for its lifetime.
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    QString documentsPath() const;
    // Makes a folder, a file or a dangling symbolic link named name in the Documents folder.
    void makeFolder(const QString& name) const;
    void makeFile(const QString& name) const;
    void makeDanglingLink(const QString& name) const;

private:
    QTemporaryDir m_directory;
    QByteArray m_previousHome;
    QByteArray m_previousConfigHome;
    bool m_hadConfigHome = false;
};
