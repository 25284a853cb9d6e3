#pragma once

#include <memory>

#include <QString>

class OrvaneAccount;

// What the application delegate drives of the preferences window: showing it, and the
// login form of the account selected in it.
class OrvanePreferencesAccess
{
public:
    virtual ~OrvanePreferencesAccess() = default;

    // Shows the window, raises it and makes it the active window.
    virtual void showWindow() = 0;
    virtual std::shared_ptr<OrvaneAccount> selectedOrvaneAccount() const = 0;
    virtual void setAuthUser(const QString& authUser) = 0;
    virtual void setAuthToken(const QString& authToken) = 0;
};
