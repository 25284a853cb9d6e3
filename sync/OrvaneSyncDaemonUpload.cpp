#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::uploadObjectUsingHashMapFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}

void OrvaneSyncDaemon::uploadMissingBlockFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}
