#pragma once

#include <functional>
#include <mutex>

#include <QStringList>

#include "services/OrvaneSyncDaemonInterface.h"

// A sync daemon that only records the calls an account makes on it, by name ("startDaemon",
// "setDirectoryPath:/x", ...), and answers lastCompletedSync with a settable date.
class RecordingSyncDaemon : public OrvaneSyncDaemonInterface
{
public:
    void setOrvane(const QelOrvanePtr& orvane) override;
    void startDaemon() override;
    void resetDaemon() override;
    void setAccountsDictionary(const OrvaneSyncAccountsDictionary& accountsDictionary) override;
    void setDirectoryPath(const QString& directoryPath) override;
    void setSkipHidden(bool skipHidden) override;
    void sync() override;
    void syncLate() override;
    // Answers with setSyncing(); recorded as "isSyncing".
    bool isSyncing() const override;
    std::optional<QDateTime> lastCompletedSync() const override;

    void setLastCompletedSync(const std::optional<QDateTime>& date);
    void setSyncing(bool syncing);
    // Runs on every call, after it was recorded (a daemon calling back into its account).
    void setOnCall(std::function<void(const QString& call)> onCall);
    QStringList calls() const;
    void clearCalls();
    QelOrvanePtr orvane() const;
    OrvaneSyncAccountsDictionary accountsDictionary() const;

private:
    void record(const QString& call) const;

    mutable std::mutex m_mutex;
    mutable QStringList m_calls;                       // guarded by m_mutex
    QelOrvanePtr m_orvane;                             // guarded by m_mutex
    OrvaneSyncAccountsDictionary m_accountsDictionary; // guarded by m_mutex
    std::optional<QDateTime> m_lastCompletedSync;      // guarded by m_mutex
    bool m_syncing = false;                            // guarded by m_mutex
    std::function<void(const QString&)> m_onCall;      // guarded by m_mutex
};
