#pragma once

#include <memory>

#include <QMainWindow>

#include "app/OrvaneBrowserAccess.h"

// Stands in for the browser window until that window exists: an empty window that keeps
// the account and settings it is given and never has pending operations.
class OrvaneBrowserPlaceholder : public OrvaneBrowserAccess
{
public:
    OrvaneBrowserPlaceholder();
    ~OrvaneBrowserPlaceholder() override;

    void setOrvaneAccountManager(const std::shared_ptr<OrvaneAccount>& account) override;
    void setOrvane(const QelOrvanePtr& orvane) override;
    bool operationsPending() const override;
    void resetBrowser() override;
    void showWindow() override;
    void closeWindow() override;

private:
    std::unique_ptr<QMainWindow> m_window;
    std::weak_ptr<OrvaneAccount> m_account;
    QelOrvanePtr m_orvane;
};
