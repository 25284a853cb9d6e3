#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "services/OrvaneSyncDaemonFactory.h"
#include "services/OrvaneSyncDaemonInterface.h"

// One journal for every daemon of a test, so the order of calls across accounts shows.
class SyncJournal
{
public:
    void append(const QString& entry);
    QStringList entries() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_entries; // guarded by m_mutex
};

// A sync daemon that writes the scheduler's calls into the journal as "<label>.<call>"
// ("A.startDaemon", "A.sync", "A.syncLate") and is busy while told so.
class JournalSyncDaemon : public OrvaneSyncDaemonInterface
{
public:
    JournalSyncDaemon(QString label, std::shared_ptr<SyncJournal> journal);

    void setOrvane(const QelOrvanePtr&) override {}
    void startDaemon() override;
    void resetDaemon() override {}
    void setAccountsDictionary(const OrvaneSyncAccountsDictionary&) override {}
    void setDirectoryPath(const QString&) override {}
    void setSkipHidden(bool) override {}
    std::optional<QDateTime> lastCompletedSync() const override;
    void sync() override;
    void syncLate() override;
    bool isSyncing() const override { return m_busy; }

    void setBusy(bool busy) { m_busy = busy; }
    void setLastCompletedSync(const std::optional<QDateTime>& date);

private:
    const QString m_label;
    const std::shared_ptr<SyncJournal> m_journal;
    std::atomic<bool> m_busy{false};
    mutable std::mutex m_mutex;
    std::optional<QDateTime> m_lastCompletedSync; // guarded by m_mutex
};

// Makes JournalSyncDaemons labelled with their account's name; installs itself for its
// lifetime.
class JournalSyncDaemonFactory : public OrvaneSyncDaemonFactory
{
public:
    JournalSyncDaemonFactory();
    ~JournalSyncDaemonFactory() override;
    JournalSyncDaemonFactory(const JournalSyncDaemonFactory&) = delete;
    JournalSyncDaemonFactory& operator=(const JournalSyncDaemonFactory&) = delete;

    std::shared_ptr<OrvaneSyncDaemonInterface>
    initWithDirectoryPath(const QString& directoryPath,
                          const std::shared_ptr<OrvaneAccount>& orvaneAccount,
                          const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden,
                          bool resetLocalState) override;

    const std::shared_ptr<SyncJournal>& journal() const { return m_journal; }

private:
    std::shared_ptr<SyncJournal> m_journal = std::make_shared<SyncJournal>();
    OrvaneSyncDaemonFactory* m_previous = nullptr;
};
