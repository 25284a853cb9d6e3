#pragma once

#include <memory>

#include <QStringList>

#include "app/delegate/OrvanePreferencesAccess.h"

// A preferences window that records being shown and the login form's fields, with the
// selected account set by the test.
class RecordingPreferences : public OrvanePreferencesAccess
{
public:
    void showWindow() override { m_calls.append(QStringLiteral("showWindow")); }
    std::shared_ptr<OrvaneAccount> selectedOrvaneAccount() const override { return m_selected; }
    void setAuthUser(const QString& authUser) override
    {
        m_calls.append(QStringLiteral("setAuthUser:") + authUser);
    }
    void setAuthToken(const QString& authToken) override
    {
        m_calls.append(QStringLiteral("setAuthToken:") + authToken);
    }

    void setSelectedOrvaneAccount(std::shared_ptr<OrvaneAccount> account) { m_selected = account; }
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

private:
    QStringList m_calls;
    std::shared_ptr<OrvaneAccount> m_selected;
};
