#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "services/OrvaneAccount.h"
#include "support/ScriptedPrompt.h"
#include "sync/OrvaneSyncDaemon.h"
#include "SyncScratch.h"
#include "TestService.h"

// A scratch HOME, the loopback service with Ann (the account's user, container "orvane")
// and Bob (who may share with her), a scripted prompt, and Ann's account logged in with
// synchronisation on. makeDaemon() makes the daemon the account would make.
class SyncDaemonFixture : public ::testing::Test
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kBob = "u-bob";
    static constexpr quint64 kBlockSize = 16;

    void SetUp() override;
    void TearDown() override;

    // A daemon for the account with this selection (default: Ann's "orvane", whole).
    OrvaneSyncDaemonPtr makeDaemon(const OrvaneSyncAccountsDictionary& selection = ownOrvane(),
                                   bool resetLocalState = false, bool skipHidden = true);
    static OrvaneSyncAccountsDictionary ownOrvane();

    // Starts the daemon, runs one cycle and waits until it has ended (the GUI thread's loop
    // turns meanwhile, answering questions and showing alerts).
    bool runCycle(const OrvaneSyncDaemonPtr& daemon, int timeoutMs = 20000);
    // Waits until the daemon's operation count is 0 and the GUI thread caught up.
    bool waitIdle(const OrvaneSyncDaemonPtr& daemon, int timeoutMs = 20000);

    // The titles of the alerts shown so far.
    QStringList alertTitles() const;
    QStringList alertTexts() const;

    // Local path below the sync root.
    QString local(const QString& relative) const;
    // Logged requests whose raw path matches the glob, with this method ("" any).
    std::size_t requests(const std::string& method, const std::string& glob) const;

    SyncScratch m_scratch;
    ScriptedPrompt::Installer m_prompt;
    TestService m_service;
    OrvaneAccountPtr m_account;
};
