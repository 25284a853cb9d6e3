#include "sync/OrvaneSyncDaemon.h"

bool OrvaneSyncDaemon::reconcile(const UserInfoPtr& userInfo, Operation*)
{
    // Not built yet: the cycle ends incomplete.
    finishOperation(userInfo, false);
    return true;
}
