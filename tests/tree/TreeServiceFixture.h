#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "platform/NotificationCenter.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivityFacilityDelegate.h"
#include "support/ScriptedPrompt.h"
#include "support/TestUtil.h"
#include "TestService.h"

// Records the message of every activity summary that carries one: each one-shot activity is
// shown exactly once, so the list is the list of notices.
class RecordingActivityDelegate : public OrvaneActivityFacilityDelegate
{
public:
    RecordingActivityDelegate();
    ~RecordingActivityDelegate() override;
    RecordingActivityDelegate(const RecordingActivityDelegate&) = delete;
    RecordingActivityDelegate& operator=(const RecordingActivityDelegate&) = delete;

    void activityUpdate(const QVariantMap& summary) override;
    QStringList messages() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_messages; // guarded by m_mutex
};

// Counts the notifications of one name and keeps their senders, for its lifetime.
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QString& name);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    int count() const;
    std::vector<const void*> senders() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<const void*> m_senders; // guarded by m_mutex
    NotificationCenter::Token m_token = 0;
};

// The loopback service with two users, Ann (logged in through m_account) and Bob, a scripted
// prompt and a recording activity delegate: the setting of every tree test.
class TreeServiceFixture : public ::testing::Test
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kAnnToken = "token-ann";
    static constexpr const char* kAnnName = "Ann Example";
    static constexpr const char* kBob = "u-bob";
    static constexpr const char* kBobToken = "token-bob";
    static constexpr const char* kBobName = "Bob Example";

    // Seeds the service before it starts; add to it in a subclass, before calling this.
    void SetUp() override;
    void TearDown() override;

    QelOrvanePtr orvane() const { return m_account->orvane(); }
    std::weak_ptr<OrvaneAccount> manager() const { return m_account; }
    // The raw targets of the logged requests with this method whose path matches the glob.
    std::vector<std::string> targets(const std::string& method, const std::string& pattern) const;
    QStringList alertTitles() const;

    ScriptedPrompt::Installer m_prompt;
    TestService m_service;
    OrvaneAccountPtr m_account;
    RecordingActivityDelegate m_activities;
};
