#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::updateLocalStateWithObject(const QelOrvaneObjectPtr& object,
                                                  const QString& localFilePath,
                                                  const QString& accountName,
                                                  const QelOrvaneContainerPtr& orvaneContainer)
{
    updateLocalStateWithObject(object, localFilePath, accountName, orvaneContainer, std::nullopt);
}

void OrvaneSyncDaemon::updateLocalStateWithObject(const QelOrvaneObjectPtr&, const QString&,
                                                  const QString&, const QelOrvaneContainerPtr&,
                                                  const std::optional<OrvaneLocalObjectState>&)
{
    // Not built yet: nothing is applied, and the cycle says so.
    markSyncIncomplete();
}
