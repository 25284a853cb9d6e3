/*
 * Declares a tree root factory for tests that replaces the shared one while it exists and gives
 * access to each root it made.
 */
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "services/OrvaneTreeRootFactory.h"

class RecordingTreeRoot;

// Makes RecordingTreeRoots and keeps them in the order made. Installs itself for its
// lifetime.
class RecordingTreeRootFactory : public OrvaneTreeRootFactory
{
public:
    RecordingTreeRootFactory();
    ~RecordingTreeRootFactory() override;
    // A copy would restore the shared instance a second time when destroyed, so copying is ruled
    // out.
    RecordingTreeRootFactory(const RecordingTreeRootFactory&) = delete;
    RecordingTreeRootFactory& operator=(const RecordingTreeRootFactory&) = delete;

    std::shared_ptr<OrvaneTreeRootInterface>
    accountNodeWithOrvaneAccountManager(const std::weak_ptr<OrvaneAccount>& orvaneAccountManager,
                                        const QelOrvanePtr& orvane) override;
    std::shared_ptr<OrvaneTreeRootInterface> sharingAccountsNodeWithOrvaneAccountManager(
        const std::weak_ptr<OrvaneAccount>& orvaneAccountManager,
        const QelOrvanePtr& orvane) override;

    // Returns a copy of the list taken under the lock. The roots in it are shared, so calls made
    // on them later still show up.
    std::vector<std::shared_ptr<RecordingTreeRoot>> accountNodes() const;
    std::vector<std::shared_ptr<RecordingTreeRoot>> sharingAccountsNodes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<RecordingTreeRoot>> m_accountNodes;         // guarded by m_mutex
    std::vector<std::shared_ptr<RecordingTreeRoot>> m_sharingAccountsNodes; // guarded by m_mutex
    OrvaneTreeRootFactory* m_previous = nullptr;
};
