#pragma once

#include <memory>

#include <QList>

class OrvaneAccount;

// The synchronisation scheduler: lets the accounts' sync daemons run one account at a time,
// passing the turn along the account list. A busy daemon keeps the turn and is told that it
// is late; it is never bypassed. Runs on the GUI thread; the daemon calls are the daemons'
// own thread-safe operations and are made without any lock held.
class OrvaneSyncScheduler
{
public:
    // One tick over the account list with the given account in turn; returns the account
    // in turn afterwards (nullptr for none). Does nothing and keeps the turn while not
    // activated or without accounts.
    static std::shared_ptr<OrvaneAccount>
    sync(bool activated, const QList<std::shared_ptr<OrvaneAccount>>& accounts,
         const std::shared_ptr<OrvaneAccount>& turn);

    // Logged in, synchronisation on, and a daemon when asked for one (which makes it),
    // asked in this order and stopping at the first NO.
    static bool isSynchronising(const std::shared_ptr<OrvaneAccount>& account);
};
