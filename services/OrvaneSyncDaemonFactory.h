#pragma once

#include <memory>

#include <QString>

#include "services/OrvaneSyncAccountsDictionary.h"

class OrvaneAccount;
class OrvaneSyncDaemonInterface;

// Makes the sync daemon of an account. The sync engine installs its factory at start-up;
// while none is installed an account makes no daemon.
class OrvaneSyncDaemonFactory
{
public:
    virtual ~OrvaneSyncDaemonFactory() = default;

    // Called without the account's lock, the first time the account is asked for its daemon
    // while synchronisation is on, so the daemon may call back into the account from any
    // thread. Two threads asking at once may each make one; the account keeps the first
    // filed and drops the other, so a daemon should start nothing until it is told to. The
    // daemon should refer to the account without owning it (the account owns the daemon);
    // the account outlives its daemon.
    virtual std::shared_ptr<OrvaneSyncDaemonInterface>
    initWithDirectoryPath(const QString& directoryPath,
                          const std::shared_ptr<OrvaneAccount>& orvaneAccount,
                          const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden,
                          bool resetLocalState) = 0;

    // The installed factory, or nullptr. Not owned; the installer keeps it alive.
    static OrvaneSyncDaemonFactory* instance();
    static void setInstance(OrvaneSyncDaemonFactory* factory);
};
