#include "services/OrvaneSyncDaemonFactory.h"

#include <atomic>

namespace {
std::atomic<OrvaneSyncDaemonFactory*> installedFactory{nullptr};
}

OrvaneSyncDaemonFactory* OrvaneSyncDaemonFactory::instance()
{
    return installedFactory.load();
}

void OrvaneSyncDaemonFactory::setInstance(OrvaneSyncDaemonFactory* factory)
{
    installedFactory.store(factory);
}
