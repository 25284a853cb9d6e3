#include "app/delegate/OrvaneSyncScheduler.h"

#include "services/OrvaneAccount.h"
#include "services/OrvaneSyncDaemonInterface.h"

namespace {

void startAndSync(const std::shared_ptr<OrvaneAccount>& account)
{
    if (const auto daemon = account->syncDaemon()) {
        daemon->startDaemon();
        daemon->sync();
    }
}

} // namespace

bool OrvaneSyncScheduler::isSynchronising(const std::shared_ptr<OrvaneAccount>& account)
{
    return account && account->active() && account->syncActive() && account->syncDaemon();
}

std::shared_ptr<OrvaneAccount>
OrvaneSyncScheduler::sync(bool activated, const QList<std::shared_ptr<OrvaneAccount>>& accounts,
                          const std::shared_ptr<OrvaneAccount>& turn)
{
    if (!activated || accounts.isEmpty()) return turn;

    const qsizetype turnIndex = turn ? accounts.indexOf(turn) : -1;
    const bool turnListed = turnIndex >= 0;

    std::shared_ptr<OrvaneAccount> only;
    int synchronising = 0;
    for (const auto& account : accounts) {
        if (!isSynchronising(account)) continue;
        if (++synchronising == 2) break;
        only = account;
    }
    if (synchronising != 1) only.reset();

    if (turn && isSynchronising(turn)) {
        if (turn == only) {
            startAndSync(turn);
            return turn;
        }
        if (const auto daemon = turn->syncDaemon(); daemon && daemon->isSyncing()) {
            daemon->syncLate();
            return turn;
        }
    }

    std::shared_ptr<OrvaneAccount> next;
    if (turnListed) {
        for (qsizetype i = turnIndex + 1; i < accounts.size() && !next; ++i)
            if (isSynchronising(accounts[i])) next = accounts[i];
        for (qsizetype i = 0; i < turnIndex && !next; ++i)
            if (isSynchronising(accounts[i])) next = accounts[i];
    } else {
        for (const auto& account : accounts)
            if (isSynchronising(account)) {
                next = account;
                break;
            }
    }

    if (next) {
        startAndSync(next);
        return next;
    }
    if (turnListed && isSynchronising(turn)) {
        startAndSync(turn);
        return turn;
    }
    return nullptr;
}
