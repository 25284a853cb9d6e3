#include "sync/OrvaneSyncDaemon.h"

bool OrvaneSyncDaemon::reconcile(const UserInfoPtr&, Operation*)
{
    return false;
}
