#include "sync/OrvaneSyncDaemon.h"

#include <QDir>
#include <QFileInfo>

#include "services/OrvaneUtilities.h"

bool OrvaneSyncDaemon::moveToTempTrashFile(const QString&, const QString&,
                                           const QelOrvaneContainer&)
{
    return false;
}

bool OrvaneSyncDaemon::findLocalCopyForObjectWithHash(const std::optional<QString>&,
                                                      const QString&)
{
    return false;
}

void OrvaneSyncDaemon::emptyTempTrash()
{
    const QString trash = tempTrashDirPath();
    if (trash.isEmpty() || !QFileInfo(trash).isDir()) return;
    OrvaneUtilities::removeContentsAtPath(trash);
}
