/*
 * Records the calls made on sync daemons instead of synchronising anything. The factory puts
 * itself in place of the current one, and the daemons it makes share its journal, so calls on
 * different accounts land in one list in the order they were made. Locks guard the list and the
 * completion date against calls from several threads.
 */
#include "JournalSyncDaemon.h"

#include "services/OrvaneAccount.h"

void SyncJournal::append(const QString& entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.append(entry);
}

QStringList SyncJournal::entries() const
{
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock, so later appends don't change what the caller holds.
    return m_entries;
}

void SyncJournal::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

JournalSyncDaemon::JournalSyncDaemon(QString label, std::shared_ptr<SyncJournal> journal)
    : m_label(std::move(label)), m_journal(std::move(journal))
{
}

void JournalSyncDaemon::startDaemon()
{
    m_journal->append(m_label + QStringLiteral(".startDaemon"));
}

void JournalSyncDaemon::sync()
{
    m_journal->append(m_label + QStringLiteral(".sync"));
}

void JournalSyncDaemon::syncLate()
{
    m_journal->append(m_label + QStringLiteral(".syncLate"));
}

std::optional<QDateTime> JournalSyncDaemon::lastCompletedSync() const
{
    std::lock_guard lock(m_mutex);
    return m_lastCompletedSync;
}

void JournalSyncDaemon::setLastCompletedSync(const std::optional<QDateTime>& date)
{
    std::lock_guard lock(m_mutex);
    m_lastCompletedSync = date;
}

JournalSyncDaemonFactory::JournalSyncDaemonFactory()
    : m_previous(OrvaneSyncDaemonFactory::instance())
{
    // The previous factory was read before this call replaces it; nested factories must be
    // destroyed in reverse order.
    OrvaneSyncDaemonFactory::setInstance(this);
}

JournalSyncDaemonFactory::~JournalSyncDaemonFactory()
{
    OrvaneSyncDaemonFactory::setInstance(m_previous);
}

std::shared_ptr<OrvaneSyncDaemonInterface>
JournalSyncDaemonFactory::initWithDirectoryPath(const QString&,
                                                const std::shared_ptr<OrvaneAccount>& orvaneAccount,
                                                const OrvaneSyncAccountsDictionary&, bool, bool)
{
    return std::make_shared<JournalSyncDaemon>(orvaneAccount->name(), m_journal);
}
