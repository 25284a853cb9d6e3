#include "services/OrvaneAppDelegateServices.h"

#include <atomic>

namespace {
std::atomic<OrvaneAppDelegateServices*> installedServices{nullptr};
}

OrvaneAppDelegateServices* OrvaneAppDelegateServices::instance()
{
    return installedServices.load();
}

void OrvaneAppDelegateServices::setInstance(OrvaneAppDelegateServices* services)
{
    installedServices.store(services);
}
