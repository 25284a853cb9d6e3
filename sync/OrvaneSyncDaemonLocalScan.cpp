#include "sync/OrvaneSyncDaemon.h"

bool OrvaneSyncDaemon::scanLocalFolders(const UserInfoPtr&, Operation*)
{
    return true;
}

bool OrvaneSyncDaemon::filterRemoteListings(const UserInfoPtr&, Operation*)
{
    return true;
}
