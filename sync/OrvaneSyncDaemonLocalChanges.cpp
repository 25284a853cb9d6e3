#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::updateServerStateWithCurrentState(const OrvaneLocalObjectState&,
                                                         const QelOrvaneObjectPtr&, const QString&,
                                                         const QString&,
                                                         const QelOrvaneContainerPtr&)
{
    // Not built yet: the operation is counted and ends unsuccessfully at once.
    syncOperationFinishedWithSuccess(syncOperationStarted(), false);
}
