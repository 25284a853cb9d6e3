#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::downloadObjectBlockFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}

void OrvaneSyncDaemon::downloadObjectHashMapFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}
