/*
 * Hands out recording tree roots in place of real ones from construction to destruction, keeping
 * account nodes and sharing nodes in separate lists. A test reads those lists to reach the roots
 * that the code under test was given.
 */
#include "RecordingTreeRootFactory.h"

#include "RecordingTreeRoot.h"

// The previous instance is read in the initializer, before the body replaces it, so the destructor
// can put it back.
RecordingTreeRootFactory::RecordingTreeRootFactory() : m_previous(OrvaneTreeRootFactory::instance())
{
    OrvaneTreeRootFactory::setInstance(this);
}

RecordingTreeRootFactory::~RecordingTreeRootFactory()
{
    OrvaneTreeRootFactory::setInstance(m_previous);
}

std::shared_ptr<OrvaneTreeRootInterface>
RecordingTreeRootFactory::accountNodeWithOrvaneAccountManager(
    const std::weak_ptr<OrvaneAccount>& orvaneAccountManager, const QelOrvanePtr& orvane)
{
    auto root = std::make_shared<RecordingTreeRoot>(orvaneAccountManager, orvane);
    std::lock_guard lock(m_mutex);
    // The list shares ownership, so the root and its recorded calls outlive the caller's pointer.
    m_accountNodes.push_back(root);
    return root;
}

std::shared_ptr<OrvaneTreeRootInterface>
RecordingTreeRootFactory::sharingAccountsNodeWithOrvaneAccountManager(
    const std::weak_ptr<OrvaneAccount>& orvaneAccountManager, const QelOrvanePtr& orvane)
{
    auto root = std::make_shared<RecordingTreeRoot>(orvaneAccountManager, orvane);
    std::lock_guard lock(m_mutex);
    m_sharingAccountsNodes.push_back(root);
    return root;
}

std::vector<std::shared_ptr<RecordingTreeRoot>> RecordingTreeRootFactory::accountNodes() const
{
    std::lock_guard lock(m_mutex);
    return m_accountNodes;
}

std::vector<std::shared_ptr<RecordingTreeRoot>>
RecordingTreeRootFactory::sharingAccountsNodes() const
{
    std::lock_guard lock(m_mutex);
    return m_sharingAccountsNodes;
}
