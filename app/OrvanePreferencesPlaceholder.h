#pragma once

#include <memory>

#include <QWidget>

#include "app/OrvanePreferencesAccess.h"

// Stands in for the preferences window until that window exists: shows a window of that
// title, selects no account.
class OrvanePreferencesPlaceholder : public OrvanePreferencesAccess
{
public:
    OrvanePreferencesPlaceholder();
    ~OrvanePreferencesPlaceholder() override;

    void showWindow() override;
    std::shared_ptr<OrvaneAccount> selectedOrvaneAccount() const override;
    void setAuthUser(const QString& authUser) override;
    void setAuthToken(const QString& authToken) override;

    QWidget* window() const { return m_window.get(); }

private:
    std::unique_ptr<QWidget> m_window;
};
