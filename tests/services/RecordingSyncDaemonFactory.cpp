/*
 * Puts itself in place as the shared daemon factory while it lives, so code asking for a sync
 * daemon gets a recording one and the test can read back the arguments it was made with.
 */
#include "RecordingSyncDaemonFactory.h"

#include "RecordingSyncDaemon.h"

RecordingSyncDaemonFactory::RecordingSyncDaemonFactory()
    : m_previous(OrvaneSyncDaemonFactory::instance())
{
    OrvaneSyncDaemonFactory::setInstance(this);
}

RecordingSyncDaemonFactory::~RecordingSyncDaemonFactory()
{
    OrvaneSyncDaemonFactory::setInstance(m_previous);
}

std::shared_ptr<OrvaneSyncDaemonInterface> RecordingSyncDaemonFactory::initWithDirectoryPath(
    const QString& directoryPath, const std::shared_ptr<OrvaneAccount>& orvaneAccount,
    const OrvaneSyncAccountsDictionary& accountsDictionary, bool skipHidden, bool resetLocalState)
{
    // Runs before m_mutex is taken, so the hook may call creations() without deadlocking. That
    // list does not yet hold the daemon being asked for.
    if (m_beforeMaking) m_beforeMaking(orvaneAccount);
    auto daemon = std::make_shared<RecordingSyncDaemon>();
    std::lock_guard lock(m_mutex);
    m_creations.push_back(
        {directoryPath, orvaneAccount, accountsDictionary, skipHidden, resetLocalState, daemon});
    return daemon;
}

std::vector<RecordingSyncDaemonFactory::Creation> RecordingSyncDaemonFactory::creations() const
{
    std::lock_guard lock(m_mutex);
    return m_creations;
}

void RecordingSyncDaemonFactory::setBeforeMaking(
    std::function<void(const std::shared_ptr<OrvaneAccount>&)> hook)
{
    m_beforeMaking = std::move(hook);
}
