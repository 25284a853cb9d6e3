#include "services/OrvaneTreeRootFactory.h"

#include <atomic>

namespace {
std::atomic<OrvaneTreeRootFactory*> installedFactory{nullptr};
}

OrvaneTreeRootFactory* OrvaneTreeRootFactory::instance()
{
    return installedFactory.load();
}

void OrvaneTreeRootFactory::setInstance(OrvaneTreeRootFactory* factory)
{
    installedFactory.store(factory);
}
