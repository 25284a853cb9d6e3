#pragma once

#include <memory>

#include <QStringList>

#include "app/delegate/OrvaneBrowserAccess.h"

class OrvaneAccount;

// A browser window that records what the application delegate asks of it, by name
// ("setOrvaneAccountManager:", "setOrvane:", "showWindow", ...), keeps the account and
// settings it was given, and reports pending operations as told.
class RecordingBrowser : public OrvaneBrowserAccess
{
public:
    void setOrvaneAccountManager(const std::shared_ptr<OrvaneAccount>& account) override;
    void setOrvane(const QelOrvanePtr& orvane) override;
    bool operationsPending() const override { return m_operationsPending; }
    void resetBrowser() override;
    void showWindow() override;
    void closeWindow() override;

    void setOperationsPending(bool pending) { m_operationsPending = pending; }
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    std::shared_ptr<OrvaneAccount> account() const { return m_account.lock(); }
    QelOrvanePtr orvane() const { return m_orvane; }

private:
    QStringList m_calls;
    std::weak_ptr<OrvaneAccount> m_account;
    QelOrvanePtr m_orvane;
    bool m_operationsPending = false;
};
