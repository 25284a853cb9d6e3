#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away HOME for one test: the application's data folder (where the daemon keeps its
// archives, temporary downloads and trash) and the configuration live inside it, and the
// sync folder is "<scratch>/Sync". The environment is put back afterwards.
class SyncScratch
{
public:
    SyncScratch();
    ~SyncScratch();
    SyncScratch(const SyncScratch&) = delete;
    SyncScratch& operator=(const SyncScratch&) = delete;

    QString path(const QString& relative = QString()) const;
    QString syncRoot() const { return path(QStringLiteral("Sync")); }
    // The daemon's data folder (Workspace::cachesDirectory()).
    QString dataFolder() const;

    // Writes bytes to the file, making its folders; false on failure.
    static bool writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);
    // Sets the file's modification time to msSinceEpoch.
    static bool setModified(const QString& path, qint64 msSinceEpoch);

private:
    QTemporaryDir m_directory;
    QByteArray m_previous[4];
    bool m_had[4] = {};
};
