#include "sync/OrvaneSyncDaemon.h"

bool OrvaneSyncDaemon::scanLocalFolders(const UserInfoPtr&, Operation*)
{
    return false;
}

bool OrvaneSyncDaemon::filterRemoteListings(const UserInfoPtr&, Operation*)
{
    return false;
}
