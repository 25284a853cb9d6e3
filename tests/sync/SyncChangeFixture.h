#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneObject.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneActivity.h"
#include "sync/OrvaneLocalObjectState.h"
#include "sync/OrvaneSyncDaemon.h"
#include "support/ScriptedPrompt.h"
#include "SyncScratch.h"
#include "TestService.h"

// A started daemon of Ann's account against the loopback service, for the steps that send
// local changes: Ann's containers "orvane", "trash" and "work", and Bob's container "shared"
// with the folder "rw" shared with Ann for writing and "ro" for reading, all with blocks
// of 16 bytes. The changes are applied as the reconciliation applies them, on a worker
// thread while the GUI thread runs the handlers' hand-offs.
class SyncChangeFixture : public ::testing::Test
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kBob = "u-bob";
    static constexpr quint64 kBlockSize = 16;

    void SetUp() override;
    void TearDown() override;

    // The container record as a listing leaves it.
    static QelOrvaneContainerPtr container(const QString& name, quint64 blockSize = kBlockSize);
    // The local path of a name in the container's folder.
    QString localPath(const QString& accountName, const QString& containerName,
                      const QString& name) const;
    // Writes the bytes there (making the folders) and returns the path.
    QString writeLocalFile(const QString& accountName, const QString& containerName,
                           const QString& name, const QByteArray& bytes) const;
    // The state the local scan gives whatever stands at the path now, block hashes kept.
    static OrvaneLocalObjectState scannedState(const QString& path);
    // A record named as the reconciliation names it, with a content type or an object hash.
    static QelOrvaneObjectPtr objectNamed(const QString& name,
                                          const std::optional<QString>& contentType = {});

    // Applies one local change and waits until every counted operation has ended.
    void applyLocalChange(const OrvaneLocalObjectState& state, const QelOrvaneObjectPtr& object,
                          const QString& path, const QString& accountName,
                          const QelOrvaneContainerPtr& orvaneContainer);
    bool waitForOperations(int timeoutMs = 30000);
    // Resets and starts the daemon: the cycle flags are cleared, the stored state reloaded.
    void restartDaemon();

    // Stored states: set one entry; read one back (none when absent).
    void storeState(const QString& accountName, const QString& containerName, const QString& key,
                    const OrvaneLocalObjectState& state);
    std::optional<OrvaneLocalObjectState>
    storedState(const QString& accountName, const QString& containerName, const QString& key) const;
    // The same entry as the state archive holds it, once the coalesced save has written it
    // (waits up to timeoutMs for predicate to hold on it).
    bool archiveEntrySatisfies(
        const QString& accountName, const QString& containerName, const QString& key,
        const std::function<bool(const std::optional<OrvaneLocalObjectState>&)>& predicate,
        int timeoutMs = 5000) const;

    // The activities local changes started, oldest first.
    std::vector<std::shared_ptr<OrvaneActivity>> activities() const;
    // Waits until the activity's message ends with the suffix.
    static bool waitForMessageEnding(const std::shared_ptr<OrvaneActivity>& activity,
                                     const QString& suffix, int timeoutMs = 10000);

    // "METHOD target" of the logged requests, in order.
    std::vector<std::string> loggedRequests() const;
    std::size_t count(const std::string& method, const std::string& pattern = "*") const
    {
        return m_service.requestCount(method, pattern);
    }

    SyncScratch m_scratch;
    TestService m_service;
    ScriptedPrompt::Installer m_prompt;
    OrvaneAccountPtr m_account;
    OrvaneSyncDaemonPtr m_daemon;

private:
    mutable std::mutex m_activitiesLock;
    std::vector<std::shared_ptr<OrvaneActivity>> m_activities; // guarded by m_activitiesLock
};
