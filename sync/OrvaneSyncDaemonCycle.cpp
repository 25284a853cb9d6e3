#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::runFirstPhase(const OrvaneSyncOperationPtr& cycleOperation)
{
    waitForTrashEmptying();
    // Not built yet: the cycle ends at once, incomplete.
    syncOperationFinishedWithSuccess(cycleOperation, false);
}
