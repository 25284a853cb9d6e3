#pragma once

#include <memory>

#include "app/delegate/OrvaneBrowserAccess.h"

class OrvaneBrowserController;

// The browser window controller behind the application delegate's browser access; owns
// the controller for the life of the process.
class OrvaneBrowserControllerAccess : public OrvaneBrowserAccess
{
public:
    OrvaneBrowserControllerAccess();
    ~OrvaneBrowserControllerAccess() override;

    void setOrvaneAccountManager(const std::shared_ptr<OrvaneAccount>& account) override;
    void setOrvane(const QelOrvanePtr& orvane) override;
    bool operationsPending() const override;
    void resetBrowser() override;
    void showWindow() override;
    void closeWindow() override;
    OrvaneBrowserController* controller() const override { return m_controller.get(); }

private:
    std::unique_ptr<OrvaneBrowserController> m_controller;
};
