#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "services/OrvaneSyncDaemonFactory.h"

class RecordingSyncDaemon;

// Makes RecordingSyncDaemons and remembers what each was made with. Installs itself for its
// lifetime.
class RecordingSyncDaemonFactory : public OrvaneSyncDaemonFactory
{
public:
    struct Creation
    {
        QString directoryPath;
        std::weak_ptr<OrvaneAccount> orvaneAccount;
        OrvaneSyncAccountsDictionary accountsDictionary;
        bool skipHidden = false;
        bool resetLocalState = false;
        std::shared_ptr<RecordingSyncDaemon> daemon;
    };

    RecordingSyncDaemonFactory();
    ~RecordingSyncDaemonFactory() override;
    RecordingSyncDaemonFactory(const RecordingSyncDaemonFactory&) = delete;
    RecordingSyncDaemonFactory& operator=(const RecordingSyncDaemonFactory&) = delete;

    std::shared_ptr<OrvaneSyncDaemonInterface>
    initWithDirectoryPath(const QString& directoryPath,
                          const std::shared_ptr<OrvaneAccount>& orvaneAccount,
                          const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden,
                          bool resetLocalState) override;

    std::vector<Creation> creations() const;
    // Runs on the asking thread inside each initWithDirectoryPath(), before the daemon is
    // made; set it before any daemon is asked for.
    void setBeforeMaking(std::function<void(const std::shared_ptr<OrvaneAccount>&)> hook);

private:
    mutable std::mutex m_mutex;
    std::vector<Creation> m_creations;                                         // guarded by m_mutex
    std::function<void(const std::shared_ptr<OrvaneAccount>&)> m_beforeMaking; // set before use
    OrvaneSyncDaemonFactory* m_previous = nullptr;
};
