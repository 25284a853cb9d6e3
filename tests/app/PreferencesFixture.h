#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <QStringList>

#include "JournalSyncDaemon.h"
#include "RecordingBrowser.h"
#include "ScratchAppHome.h"
#include "TestService.h"
#include "app/preferences/OrvanePreferencesController.h"
#include "app/delegate/orvane_macosAppDelegate.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedPrompt.h"

class OrvaneAccount;
class OrvaneTreeRootFactory;

// A fresh home, the loopback service with its demo users, the real tree model, journal
// sync daemons, a scripted prompt, and an application delegate with the real preferences
// window and a recording browser.
class PreferencesFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    struct Login
    {
        QString user; // empty: logged out
        QString token;
    };
    // Stores one account per login, in order, as the application's account list.
    void storeAccounts(const QList<Login>& logins);
    static Login demoLogin() { return {demoUser(), demoToken()}; }
    static Login sharerLogin()
    {
        return {QString::fromLatin1(TestService::kSharerUser),
                QString::fromLatin1(TestService::kSharerToken)};
    }
    // Starts the delegate on the scratch defaults; the preferences window made.
    void startDelegate();
    // Types the demo user's credentials into the login form and waits for the login.
    void loginDemoManually();
    // Waits for the manual login under way.
    void waitForLogin();

    OrvanePreferencesController& preferences() const { return *m_preferences; }
    // A widget of the preferences window by its object name in the layout.
    template <typename T> T* widget(const char* name) const
    {
        T* found = m_preferences->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString server() const { return QString::fromStdString(m_service.url()); }
    static QString demoUser() { return QString::fromLatin1(TestService::kDemoUser); }
    static QString demoToken() { return QString::fromLatin1(TestService::kDemoToken); }
    // Files the account's keyring item for removal at the end.
    void forgetCredentialLater(const std::shared_ptr<OrvaneAccount>& account);

    ScratchAppHome m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    TestService m_service;
    JournalSyncDaemonFactory m_daemons;
    ScriptedPrompt::Installer m_prompt;
    std::unique_ptr<orvane_macosAppDelegate> m_delegate;
    RecordingBrowser* m_browser = nullptr;                // owned by m_delegate
    OrvanePreferencesController* m_preferences = nullptr; // owned by m_delegate
    OrvaneTreeRootFactory* m_previousTreeFactory = nullptr;
    QStringList m_uniqueNames; // keyring items to remove
};
