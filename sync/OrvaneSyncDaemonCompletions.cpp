#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::uploadDirectoryObjectFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}

void OrvaneSyncDaemon::moveObjectToTrashFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}

void OrvaneSyncDaemon::deleteObjectFinished(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}
