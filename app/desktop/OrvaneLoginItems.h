#pragma once

#include <memory>

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// The user's list of applications opened at login: the XDG autostart folder. The
// application's own entry is "org.orvane.Orvane.desktop" there, recognised by its Exec key
// naming this executable (links resolved). Changes to the folder, made here or elsewhere,
// are reported by changed(). GUI thread only.
class OrvaneLoginItems : public QObject
{
    Q_OBJECT

public:
    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    static QString autostartFolder();

    // The list, its folder made when missing; nullptr when the folder cannot be made or
    // written (the setting then stays inactive).
    static std::unique_ptr<OrvaneLoginItems> open(const QString& executablePath);

    QString entryPath() const;
    // A fresh look at the folder: whether the application's own entry is in it.
    bool containsApplication() const;
    // Writes or removes the application's entry; the outcome is not examined by callers.
    bool insertApplication();
    bool removeApplication();

signals:
    void changed();

private:
    OrvaneLoginItems(QString folder, QString executablePath);

    const QString m_folder;
    const QString m_executablePath;
    QFileSystemWatcher m_watcher;
};
