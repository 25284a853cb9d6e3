/*
 * Stands in for the sync daemon by noting calls as text instead of syncing. Calls go through one
 * recorder, which appends to a list and then informs an optional callback, while setters also keep
 * their value for the test to read. A single mutex guards this state, so calls may come from
 * several threads, and it is never held while the callback runs.
 */
#include "RecordingSyncDaemon.h"

void RecordingSyncDaemon::record(const QString& call) const
{
    std::function<void(const QString&)> onCall;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
        onCall = m_onCall;
    }
    // Works on a copy taken under the lock and runs after its release, so the callback may use
    // this object's other methods without blocking on the mutex.
    if (onCall) onCall(call);
}

void RecordingSyncDaemon::setOnCall(std::function<void(const QString& call)> onCall)
{
    std::lock_guard lock(m_mutex);
    m_onCall = std::move(onCall);
}

void RecordingSyncDaemon::setOrvane(const QelOrvanePtr& orvane)
{
    {
        // The inner block frees the mutex before the recorder locks it again. Storing comes first,
        // so whoever sees the recorded call also finds the new value.
        std::lock_guard lock(m_mutex);
        m_orvane = orvane;
    }
    record(QStringLiteral("setOrvane:"));
}

void RecordingSyncDaemon::startDaemon()
{
    record(QStringLiteral("startDaemon"));
}

void RecordingSyncDaemon::resetDaemon()
{
    record(QStringLiteral("resetDaemon"));
}

void RecordingSyncDaemon::setAccountsDictionary(
    const OrvaneSyncAccountsDictionary& accountsDictionary)
{
    {
        std::lock_guard lock(m_mutex);
        m_accountsDictionary = accountsDictionary;
    }
    record(QStringLiteral("setAccountsDictionary:"));
}

void RecordingSyncDaemon::setDirectoryPath(const QString& directoryPath)
{
    record(QStringLiteral("setDirectoryPath:") + directoryPath);
}

void RecordingSyncDaemon::setSkipHidden(bool skipHidden)
{
    record(QStringLiteral("setSkipHidden:") +
           (skipHidden ? QStringLiteral("1") : QStringLiteral("0")));
}

// Tells the callback but adds nothing to the list of calls, so lists compared in tests are free of
// these queries.
std::optional<QDateTime> RecordingSyncDaemon::lastCompletedSync() const
{
    std::function<void(const QString&)> onCall;
    std::optional<QDateTime> date;
    {
        std::lock_guard lock(m_mutex);
        onCall = m_onCall;
        date = m_lastCompletedSync;
    }
    if (onCall) onCall(QStringLiteral("lastCompletedSync"));
    // The date was read before the callback ran, so a change made there shows up in the next
    // query.
    return date;
}

void RecordingSyncDaemon::setLastCompletedSync(const std::optional<QDateTime>& date)
{
    std::lock_guard lock(m_mutex);
    m_lastCompletedSync = date;
}

QStringList RecordingSyncDaemon::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingSyncDaemon::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

QelOrvanePtr RecordingSyncDaemon::orvane() const
{
    std::lock_guard lock(m_mutex);
    return m_orvane;
}

OrvaneSyncAccountsDictionary RecordingSyncDaemon::accountsDictionary() const
{
    std::lock_guard lock(m_mutex);
    return m_accountsDictionary;
}

void RecordingSyncDaemon::sync()
{
    record(QStringLiteral("sync"));
}

void RecordingSyncDaemon::syncLate()
{
    record(QStringLiteral("syncLate"));
}

bool RecordingSyncDaemon::isSyncing() const
{
    // Recorded before the flag is read, so a callback can still change the answer of this very
    // call.
    record(QStringLiteral("isSyncing"));
    std::lock_guard lock(m_mutex);
    return m_syncing;
}

void RecordingSyncDaemon::setSyncing(bool syncing)
{
    std::lock_guard lock(m_mutex);
    m_syncing = syncing;
}
