#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "JournalSyncDaemon.h"
#include "RecordingBrowser.h"
#include "RecordingPreferences.h"
#include "ScratchAppHome.h"
#include "TestService.h"
#include "app/delegate/orvane_macosAppDelegate.h"
#include "platform/UserDefaults.h"
#include "support/ScriptedPrompt.h"

class OrvaneAccount;

// A fresh home with its own user defaults, the loopback service with three users, daemons
// that write a journal, a scripted prompt, and an application delegate whose browser and
// preferences windows record what they are asked.
class DelegateFixture : public testing::Test
{
public:
    struct StoredAccount
    {
        QString name;
        bool loggedIn = false;
        bool syncOn = false;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // Logs accounts in against the loopback service as needed and stores them as the
    // application's account list.
    void storeAccounts(const QList<StoredAccount>& accounts);
    // A delegate on the scratch defaults; the status menu built, nothing started.
    std::unique_ptr<orvane_macosAppDelegate> makeDelegate();
    // makeDelegate() and its start-up.
    std::unique_ptr<orvane_macosAppDelegate> startDelegate();

    std::shared_ptr<OrvaneAccount> accountNamed(const QString& name) const;
    static QStringList titles(const QMenu* menu);
    QString server() const { return QString::fromStdString(m_service.url()); }
    static QString userOf(int index) { return QStringLiteral("user-%1").arg(index); }
    static QString tokenOf(int index) { return QStringLiteral("token-%1").arg(index); }
    std::shared_ptr<JournalSyncDaemon> daemonOf(const QString& name) const;

    ScratchAppHome m_home;
    std::unique_ptr<UserDefaults> m_defaults;
    TestService m_service;
    JournalSyncDaemonFactory m_daemons;
    ScriptedPrompt::Installer m_prompt;
    RecordingBrowser* m_browser = nullptr;         // owned by m_delegate
    RecordingPreferences* m_preferences = nullptr; // owned by m_delegate
    orvane_macosAppDelegate* m_delegate = nullptr; // the last one made, while it lives
    QStringList m_uniqueNames;                     // keyring items to remove
    // Whether delegates get the real browser window instead of the recorder (m_browser
    // stays null then).
    bool m_realBrowser = false;
    // When set, delegates put their menus in the system tray when this says there is one,
    // and in the status window otherwise.
    std::function<bool()> m_systemTrayAvailable;
    // How far the delegates' login clock runs ahead of the steady clock.
    std::chrono::steady_clock::duration m_clockOffset{};
};
