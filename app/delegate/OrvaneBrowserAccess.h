#pragma once

#include <memory>

#include "client/QelOrvane.h"

class OrvaneAccount;
class OrvaneBrowserController;

// What the application delegate drives of the browser window: the account it shows, the
// connection settings that start it, its pending work and its window. The browser window
// controller stands behind it in the application; tests put a recorder there.
class OrvaneBrowserAccess
{
public:
    virtual ~OrvaneBrowserAccess() = default;

    virtual void setOrvaneAccountManager(const std::shared_ptr<OrvaneAccount>& account) = 0;
    // Starts the browser, afresh when the settings differ from the ones it had.
    virtual void setOrvane(const QelOrvanePtr& orvane) = 0;
    // YES while any of the browser's queues holds an operation.
    virtual bool operationsPending() const = 0;
    // Timer off, queues cancelled, tree cleared.
    virtual void resetBrowser() = 0;
    // Shows the window, raises it and makes it the active window.
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
    // The window controller itself, for those who work with the browser's queues; nullptr
    // where a stand-in is used.
    virtual OrvaneBrowserController* controller() const { return nullptr; }
};
