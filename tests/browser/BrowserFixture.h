#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QModelIndex>
#include <QString>
#include <QTemporaryDir>

#include "client/QelOrvane.h"
#include "services/OrvaneAccount.h"
#include "support/ScriptedPrompt.h"
#include "support/TestUtil.h"
#include "TestService.h"

class OrvaneActivity;
class OrvaneBrowserController;

// The loopback service with Ann's account (the shown one), a scripted prompt, a scratch
// folder and a browser window on the offscreen platform.
class BrowserFixture : public testing::Test
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kBob = "u-bob";

    void SetUp() override;
    void TearDown() override;

    // New settings for Ann at the service; token none keeps Ann's.
    QelOrvanePtr annOrvane(const QString& token = QStringLiteral("tok-ann")) const;
    // Makes the window, shows it and hands it Ann's account and settings.
    OrvaneBrowserController& startWindow();
    // startWindow(), then waits until the window shows its first container.
    OrvaneBrowserController& started();
    // The window shows a container (what started() waits for).
    static bool showsAContainer(const OrvaneBrowserController& window);

    // The container names of the sidebar list, in order.
    std::vector<std::string> sidebarContainers() const;
    std::size_t requestCount(const std::string& method, const std::string& pattern) const
    {
        return m_service.requestCount(method, pattern);
    }
    std::vector<QString> alertTitles() const;

    QString scratch(const QString& relative) const { return m_dir.filePath(relative); }
    // The row of the browser's first column showing that name (a failure when none does).
    QModelIndex row(const char* name) const;

    // Every activity the browser's transfers start from now on, with its first message.
    using ActivityPtr = std::shared_ptr<OrvaneActivity>;
    void recordActivities();
    std::vector<ActivityPtr> activities() const;
    std::vector<QString> firstMessages() const;
    void clearActivities();
    static QString messageOf(const ActivityPtr& activity);
    // Waits until n activities exist and every one's message ends with suffix.
    bool waitForEndings(std::size_t n, const QString& suffix = QStringLiteral(" (finished)"),
                        int timeoutMs = 20000);

    TestService m_service;
    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPrompt::Installer> m_prompt;
    std::shared_ptr<OrvaneAccount> m_account;
    std::unique_ptr<OrvaneBrowserController> m_window;

private:
    mutable std::mutex m_activitiesMutex;
    std::vector<ActivityPtr> m_activities; // guarded by m_activitiesMutex
    std::vector<QString> m_firstMessages;  // guarded by m_activitiesMutex
};
