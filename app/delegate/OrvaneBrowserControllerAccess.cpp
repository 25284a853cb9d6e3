#include "app/delegate/OrvaneBrowserControllerAccess.h"

#include "app/desktop/OrvaneWindowPlacement.h"
#include "browser/controller/OrvaneBrowserController.h"

OrvaneBrowserControllerAccess::OrvaneBrowserControllerAccess()
    : m_controller(std::make_unique<OrvaneBrowserController>())
{
}

OrvaneBrowserControllerAccess::~OrvaneBrowserControllerAccess() = default;

void OrvaneBrowserControllerAccess::setOrvaneAccountManager(
    const std::shared_ptr<OrvaneAccount>& account)
{
    m_controller->setOrvaneAccountManager(account);
}

void OrvaneBrowserControllerAccess::setOrvane(const QelOrvanePtr& orvane)
{
    m_controller->setOrvane(orvane);
}

bool OrvaneBrowserControllerAccess::operationsPending() const
{
    return m_controller->operationsPending();
}

void OrvaneBrowserControllerAccess::resetBrowser()
{
    m_controller->resetBrowser();
}

void OrvaneBrowserControllerAccess::showWindow()
{
    OrvaneWindowPlacement::showInsideScreen(m_controller.get());
}

void OrvaneBrowserControllerAccess::closeWindow()
{
    m_controller->close();
}
