/*
 * Runs OrvaneSyncScheduler::sync tick by tick over small account lists and checks which daemon is
 * called and who holds the turn afterwards. The scheduler is handed the turn and returns the next
 * one, so the table test feeds each result into the following tick. Accounts are built from a name
 * and a state word, and their daemons write to the factory's journal, which is emptied before
 * every tick of the table. A separate test covers the calls that must leave the turn as it was.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "JournalSyncDaemon.h"
#include "support/QtPrinters.h"
#include "app/delegate/OrvaneSyncScheduler.h"
#include "services/OrvaneAccount.h"

namespace {

using AccountPtr = std::shared_ptr<OrvaneAccount>;

// "on": logged in, synchronisation on. "out": logged out (its stored switch on). "off":
// logged in, synchronisation off. "dropped": its daemon was made, then synchronisation was
// switched off (the account keeps the daemon).
AccountPtr makeAccount(const QString& name, const QString& state)
{
    auto account = OrvaneAccount::orvaneAccount();
    account->setName(name);
    // For "out" the synchronisation switch stays on, so the missing login is the only thing that
    // disqualifies the account.
    account->setActive(state != QLatin1String("out"));
    account->setSyncActive(state == QLatin1String("on") || state == QLatin1String("out") ||
                           state == QLatin1String("dropped"));
    if (state == QLatin1String("dropped")) {
        // Asking for the daemon is what makes it, so this has to happen while synchronisation is
        // still on.
        EXPECT_TRUE(account->syncDaemon());
        account->setSyncActive(false);
    }
    return account;
}

// One call of the scheduler: the conditions set up before it and the results expected after it.
struct Tick
{
    QStringList busy;      // accounts whose daemon is busy during this tick
    QStringList loggedOut; // accounts logged out just before this tick
    QStringList journal;   // daemon calls of this tick
    QString turnAfter;     // "" for none
};

struct SchedulerCase
{
    const char* name;
    QList<QPair<QString, QString>> accounts; // name, state
    QString turn;                            // "", an account's name, or "gone"
    QList<Tick> ticks;
};

// Runs one scenario of the table per test; the state carried between its ticks lives in the test
// body.
class SyncSchedulerTable : public ::testing::TestWithParam<SchedulerCase>
{
};

TEST_P(SyncSchedulerTable, passesTheTurn)
{
    const SchedulerCase& testCase = GetParam();
    // Stands before the accounts, so it is there when a "dropped" account asks for its daemon.
    // Locals are destroyed in reverse order, so it also outlives the list.
    JournalSyncDaemonFactory factory;
    QList<AccountPtr> accounts;
    QMap<QString, AccountPtr> byName;
    for (const auto& [name, state] : testCase.accounts) {
        accounts.append(makeAccount(name, state));
        byName.insert(name, accounts.last());
    }
    AccountPtr turn;
    // "gone" is a fully qualified account that is left out of the list, as if it had been removed
    // while it held the turn.
    if (testCase.turn == QLatin1String("gone"))
        turn = makeAccount(QStringLiteral("gone"), QStringLiteral("on"));
    else if (!testCase.turn.isEmpty())
        turn = byName.value(testCase.turn);

    int index = 0;
    for (const Tick& tick : testCase.ticks) {
        SCOPED_TRACE(::testing::Message() << "tick " << ++index);
        for (const auto& name : tick.loggedOut)
            byName.value(name)->setActive(false);
        // The busy state is set anew for every account on each tick, so nothing carries over from
        // the tick before. An account without a journal daemon gives a null cast and is passed
        // over.
        for (const auto& account : accounts)
            if (auto daemon = std::dynamic_pointer_cast<JournalSyncDaemon>(account->syncDaemon()))
                daemon->setBusy(tick.busy.contains(account->name()));
        // Emptied last, right before the call, so that the entries belong to this tick alone.
        factory.journal()->clear();
        // In "rotation" the turn goes in as null, A, B and C and comes out as A, B, C and again A.
        turn = OrvaneSyncScheduler::sync(true, accounts, turn);
        EXPECT_EQ(factory.journal()->entries(), tick.journal);
        // No turn is compared as a null QString, which equals the "" in the table.
        EXPECT_EQ(turn ? turn->name() : QString(), tick.turnAfter);
    }
}

const QList<QPair<QString, QString>> kThreeOn = {{"A", "on"}, {"B", "on"}, {"C", "on"}};
// A daemon that gets its turn is started first and then told to sync, and the journal comparison
// holds that order.
const QStringList kStartA = {"A.startDaemon", "A.sync"};
const QStringList kStartB = {"B.startDaemon", "B.sync"};
const QStringList kStartC = {"C.startDaemon", "C.sync"};

// Each tick reads: busy, logged out, expected calls, turn afterwards. With A, B and C all on, a
// busy A in turn gets syncLate and keeps the turn; once it is idle, B follows. Where just one
// account qualifies, the turn comes back to it, and it is started and synced even while busy,
// without syncLate. The lambda turns the case name into the test name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncSchedulerTable,
    ::testing::Values(
        SchedulerCase{"rotation",
                      kThreeOn,
                      "",
                      {{{}, {}, kStartA, "A"},
                       {{}, {}, kStartB, "B"},
                       {{}, {}, kStartC, "C"},
                       {{}, {}, kStartA, "A"}}},
        SchedulerCase{"busyInTurnIsLateAndKeepsTheTurn",
                      kThreeOn,
                      "A",
                      {{{"A"}, {}, {"A.syncLate"}, "A"},
                       {{"A"}, {}, {"A.syncLate"}, "A"},
                       {{}, {}, kStartB, "B"}}},
        SchedulerCase{
            "anotherBusyDaemonDoesNotHoldTheTurn", kThreeOn, "A", {{{"B"}, {}, kStartB, "B"}}},
        SchedulerCase{"onlyOneInTurnSyncsBusyOrNot",
                      {{"A", "out"}, {"B", "on"}, {"C", "off"}},
                      "B",
                      {{{}, {}, kStartB, "B"}, {{"B"}, {}, kStartB, "B"}}},
        SchedulerCase{"onlyOneTakesTheTurnFromOneThatDoesNotQualify",
                      {{"A", "off"}, {"B", "on"}, {"C", "out"}},
                      "A",
                      {{{}, {}, kStartB, "B"}}},
        SchedulerCase{"searchWrapsToTheStart",
                      {{"A", "on"}, {"B", "out"}, {"C", "off"}},
                      "C",
                      {{{}, {}, kStartA, "A"}}},
        SchedulerCase{"nobodyQualifies",
                      {{"A", "out"}, {"B", "off"}, {"C", "dropped"}},
                      "A",
                      {{{}, {}, {}, ""}}},
        SchedulerCase{"aKeptDaemonOfASwitchedOffAccountIsNotAsked",
                      {{"A", "on"}, {"B", "dropped"}, {"C", "on"}},
                      "A",
                      {{{}, {}, kStartC, "C"}, {{}, {}, kStartA, "A"}}},
        SchedulerCase{"turnLoggedOutPassesOn", kThreeOn, "B", {{{"B"}, {"B"}, kStartC, "C"}}},
        SchedulerCase{"turnLoggedOutWraps", kThreeOn, "C", {{{}, {"C"}, kStartA, "A"}}},
        SchedulerCase{
            "turnNoLongerListedStartsFromTheFirst", kThreeOn, "gone", {{{}, {}, kStartA, "A"}}},
        SchedulerCase{"singleStaysInTurn",
                      {{"A", "on"}},
                      "",
                      {{{}, {}, kStartA, "A"}, {{"A"}, {}, kStartA, "A"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncScheduler, doesNothingWhileNotActivatedOrWithoutAccounts)
{
    JournalSyncDaemonFactory factory;
    const auto a = makeAccount(QStringLiteral("A"), QStringLiteral("on"));
    // T is not in any list below, so a scheduler that went on to search would give the turn to A
    // instead of handing T back.
    const auto turn = makeAccount(QStringLiteral("T"), QStringLiteral("on"));

    EXPECT_EQ(OrvaneSyncScheduler::sync(false, {a}, turn), turn);
    // An empty list keeps the turn, unlike a list in which nobody qualifies, which ends with no
    // turn at all.
    EXPECT_EQ(OrvaneSyncScheduler::sync(true, {}, turn), turn);
    EXPECT_EQ(OrvaneSyncScheduler::sync(false, {a}, nullptr), nullptr);
    EXPECT_TRUE(factory.journal()->entries().isEmpty());
}

} // namespace
