#pragma once

#include <atomic>
#include <memory>

#include <QtGlobal>

// One counted operation of a sync cycle: the cycle epoch it was counted in and whether it
// has ended. The daemon ends it at most once, and only while its epoch is the current one,
// so a straggler from before a reset or start never ends a new cycle.
class OrvaneSyncOperation
{
public:
    // handedOut: a local change the daemon handed out of its waiting changes; its ending
    // makes room for the next one.
    explicit OrvaneSyncOperation(quint64 epoch, bool handedOut = false)
        : m_epoch(epoch), m_handedOut(handedOut)
    {
    }

    quint64 epoch() const { return m_epoch; }
    bool isHandedOutChange() const { return m_handedOut; }
    // True for the first caller only.
    bool markEnded() { return !m_ended.exchange(true); }
    bool hasEnded() const { return m_ended.load(); }

private:
    const quint64 m_epoch;
    const bool m_handedOut;
    std::atomic<bool> m_ended{false};
};

using OrvaneSyncOperationPtr = std::shared_ptr<OrvaneSyncOperation>;
