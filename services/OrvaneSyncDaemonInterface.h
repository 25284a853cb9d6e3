#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "client/QelOrvane.h"
#include "services/OrvaneSyncAccountsDictionary.h"

// What an account drives of its sync daemon. The sync engine implements it; the account
// creates its daemon through the installed OrvaneSyncDaemonFactory. The account never calls
// these while holding its own lock, so a daemon may call back into the account from any of
// its threads.
class OrvaneSyncDaemonInterface
{
public:
    virtual ~OrvaneSyncDaemonInterface() = default;

    virtual void setOrvane(const QelOrvanePtr& orvane) = 0;
    virtual void startDaemon() = 0;
    virtual void resetDaemon() = 0;
    virtual void setAccountsDictionary(const OrvaneSyncAccountsDictionary& accountsDictionary) = 0;
    virtual void setDirectoryPath(const QString& directoryPath) = 0;
    virtual void setSkipHidden(bool skipHidden) = 0;
    // Starts a cycle when active and idle; asks for one more when a cycle runs.
    virtual void sync() = 0;
    // Marks a running cycle late: its transfers stop before their next request.
    virtual void syncLate() = 0;
    // Active with operations outstanding.
    virtual bool isSyncing() const = 0;
    // When the last cycle in which every operation succeeded ended, or none.
    virtual std::optional<QDateTime> lastCompletedSync() const = 0;
};
