/*
 * Tests the start of a sync cycle: whether sync() begins one, notes that another is wanted or does
 * nothing, how the user catalog is fetched, and how the folders of sharing accounts get their
 * names and follow a rename. The tests give the service users, containers and faults, run a cycle,
 * and judge it by the requests logged, the folders on disk and the daemon's catalog and counters.
 * Delayed answers hold a cycle open so that a test can act in the middle of it.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

using namespace std::chrono_literals;

class CycleStartTest : public SyncDaemonFixture
{
protected:
    // Users who share with Ann, each with a container "docs".
    void addSharer(const char* uuid, const char* displayName)
    {
        // The token is made from the UUID, for example "tok-u-b1" for "u-b1".
        m_service.addUser(uuid, std::string("tok-") + uuid, displayName);
        m_service.putContainer(uuid, "docs");
    }

    // Selects the container "docs" of each given user. The own account, whose key is the empty
    // string, is not part of this selection.
    static OrvaneSyncAccountsDictionary sharesOf(std::initializer_list<const char*> uuids)
    {
        OrvaneSyncAccountsDictionary selection;
        for (const char* uuid : uuids)
            selection.insert(QString::fromLatin1(uuid), {{QStringLiteral("docs"), {}}});
        return selection;
    }

    QString shared(const QString& folder) const { return local("shared with me/" + folder); }
};

TEST_F(CycleStartTest, SyncStartsOnlyAnActiveIdleDaemonAndQueuesOneMoreWhenBusy)
{
    const auto daemon = makeDaemon();
    daemon->sync();
    EXPECT_EQ(daemon->syncOperationCount(), 0u) << "inactive";
    EXPECT_FALSE(daemon->newSyncRequested());

    daemon->startDaemon();
    // The slow listing keeps the first cycle running, so the second sync() surely finds the daemon
    // busy.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .delay = 300ms});
    daemon->sync();
    EXPECT_EQ(daemon->syncOperationCount(), 1u);
    daemon->sync();
    EXPECT_TRUE(daemon->newSyncRequested());
    // The follow-on cycle starts when the first ends and lists again.
    ASSERT_TRUE(waitUntil([&] { return requests("GET", "/v1/u-ann/orvane*") >= 2; }, 10000));
    // Once idle, the follow-on cycle has ended as well, and a third one would show in the count
    // below.
    ASSERT_TRUE(waitIdle(daemon));
    EXPECT_EQ(requests("GET", "/v1/u-ann/orvane*"), 2u);
    EXPECT_FALSE(daemon->newSyncRequested());

    // No follow-on once the daemon was reset meanwhile.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .delay = 300ms});
    daemon->sync();
    daemon->sync();
    daemon->resetDaemon();
    // Twice the delay of the listing, so a follow-on cycle would have had time to start.
    processEventsFor(600);
    EXPECT_EQ(daemon->syncOperationCount(), 0u);
    // Two listings come from the first part. The reset may hit the third cycle before or after it
    // sent its own, so both 2 and 3 are right.
    EXPECT_LE(requests("GET", "/v1/u-ann/orvane*"), 3u);
}

TEST_F(CycleStartTest, AStaleEndingAfterResetStartAndSyncLeavesTheNewCycleCounted)
{
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    const auto straggler = daemon->syncOperationStarted();
    daemon->resetDaemon();
    daemon->startDaemon();
    // Keeps the new cycle at its one counted operation while the ending from before the reset is
    // reported.
    m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane", .delay = 500ms});
    daemon->sync();
    daemon->syncOperationFinishedWithSuccess(straggler, false);
    EXPECT_EQ(daemon->syncOperationCount(), 1u);
    ASSERT_TRUE(waitIdle(daemon));
}

TEST_F(CycleStartTest, TheCatalogRequestNeverHoldsTheGuiThread)
{
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    m_service.addFault({.path = "/user_catalogs*", .delay = 1500ms});
    QElapsedTimer timer;
    timer.start();
    daemon->sync();
    // The bound lies far below the 1500 ms the catalog takes, so sync() cannot have waited for the
    // answer.
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_TRUE(daemon->isSyncing());
    EXPECT_LT(timer.elapsed(), 500) << "isSyncing waits for no lock held by the first phase";
    ASSERT_TRUE(waitIdle(daemon));
    EXPECT_EQ(requests("POST", "/user_catalogs*"), 1u) << "asked also for the own account alone";
}

TEST_F(CycleStartTest, CatalogFailuresOtherThan404EndTheCycle)
{
    struct Case
    {
        int status;
        bool listed;
    };
    // A 404 lets the cycle go on to the listing without an alert. With 500 or 412 it ends before
    // the listing, is marked incomplete and shows one alert.
    for (const Case c : {Case{404, true}, Case{500, false}, Case{412, false}}) {
        SCOPED_TRACE(c.status);
        m_service.clearRequests();
        const auto daemon = makeDaemon();
        m_service.addFault({.path = "/user_catalogs*", .status = c.status});
        // Alerts pile up over the cases of this loop. Remembering how many there were lets mid()
        // below pick out those of the current case.
        const qsizetype alerts = alertTexts().size();
        ASSERT_TRUE(runCycle(daemon));
        EXPECT_EQ(requests("GET", "/v1/u-ann/orvane*") > 0, c.listed);
        EXPECT_EQ(daemon->syncIncomplete(), !c.listed);
        // The alert names the request that failed, never a placeholder.
        const QStringList shown = alertTexts().mid(alerts);
        EXPECT_EQ(shown.size(), c.listed ? 0 : 1);
        for (const QString& text : shown)
            EXPECT_FALSE(text.contains(QStringLiteral("(null)"))) << text.toStdString();
        if (c.status == 412) {
            EXPECT_EQ(shown.filter("POST /user_catalogs answered 412 Precondition Failed").size(),
                      1);
        }
    }
}

TEST_F(CycleStartTest, SharingUsersGetStickySuffixesAndDistinctFolders)
{
    addSharer("u-b0", "Bob (1)");
    addSharer("u-b1", "Bob");
    addSharer("u-b2", "Bob");
    addSharer("u-b3", "Bob");
    {
        const auto daemon = makeDaemon(sharesOf({"u-b0", "u-b1", "u-b2"}));
        ASSERT_TRUE(runCycle(daemon));
        const auto catalog = daemon->userCatalog();
        // Suffix 0 stands for the bare name, so this folder is "Bob (1)" because the display name
        // itself reads that way, not because of a suffix.
        EXPECT_EQ(catalog.value("u-b0").suffix, 0u);
        EXPECT_EQ(catalog.value("u-b1").suffix, 0u);
        // "Bob (1)" is taken by u-b0's display name.
        EXPECT_EQ(catalog.value("u-b2").suffix, 2u);
        EXPECT_TRUE(QFileInfo(shared("Bob (1)/docs")).isDir());
        EXPECT_TRUE(QFileInfo(shared("Bob/docs")).isDir());
        EXPECT_TRUE(QFileInfo(shared("Bob (2)/docs")).isDir());
    }
    // A later daemon reads the catalog back: u-b1 stops sharing, u-b2 keeps its suffix and
    // a newcomer of the same name gets the next one.
    const auto daemon = makeDaemon(sharesOf({"u-b2", "u-b3"}));
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(daemon->userCatalog().value("u-b2").suffix, 2u);
    // The newcomer does not get the bare "Bob", although u-b1, which had it, is no longer
    // selected.
    EXPECT_EQ(daemon->userCatalog().value("u-b3").suffix, 3u);
    EXPECT_EQ(daemon->relativeDirPathForAccount("u-b3", "docs"), "shared with me/Bob (3)/docs");
}

TEST_F(CycleStartTest, AFolderFollowsTheDisplayNameOnceKnown)
{
    // "u-new" is unknown to the catalog: its folder is named by the UUID.
    m_service.putContainer(kBob, "docs");
    const auto daemon = makeDaemon(sharesOf({"u-new"}));
    ASSERT_TRUE(runCycle(daemon));
    ASSERT_TRUE(QFileInfo(shared("u-new/docs")).isDir());
    auto state = OrvaneLocalObjectState::localObjectState();
    state.setFilePath(shared("u-new/docs/a.txt"));
    auto stored = daemon->storedLocalObjectStates();
    // Two states are planted: one for a file inside the folder about to be renamed, and one whose
    // path merely begins with the same letters.
    stored["u-new"]["docs"].insert("a.txt", state);
    auto elsewhere = OrvaneLocalObjectState::localObjectState();
    elsewhere.setFilePath(shared("u-new-other/x")); // shares only a text prefix
    stored["u-new"]["docs"].insert("x", elsewhere);
    daemon->setStoredLocalObjectStates(stored);

    // Now the service knows the user, so the next catalog has a display name and the folder
    // "u-new" has to become "Newt".
    m_service.addUser("u-new", "tok-new", "Newt");
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_TRUE(QFileInfo(shared("Newt/docs")).isDir());
    // The folder was moved, not made a second time beside the old one.
    EXPECT_FALSE(QFileInfo::exists(shared("u-new")));
    const auto after = daemon->storedLocalObjectStates().value("u-new").value("docs");
    // Stored paths move along with the folder. The other state keeps its path, since "u-new-other"
    // is not below "u-new/".
    EXPECT_EQ(after.value("a.txt").filePath(), shared("Newt/docs/a.txt"));
    EXPECT_EQ(after.value("x").filePath(), shared("u-new-other/x"));
}

TEST_F(CycleStartTest, ARenameWithoutAnOldFolderOnlyTakesTheName)
{
    addSharer("u-b1", "Robert");
    const auto daemon = makeDaemon(sharesOf({"u-b1"}));
    // The daemon remembers "Bob" while the service says "Robert", but no folder "Bob" was ever
    // made, so there is nothing to move and nothing to complain about.
    daemon->setUserCatalog({{"u-b1", {"Bob", 0}}});
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(daemon->userCatalog().value("u-b1").displayname, "Robert");
    EXPECT_TRUE(alertTitles().filter("Move Directory Error").isEmpty());
}

TEST_F(CycleStartTest, AnObstacleAtTheNewNameFailsEveryCycle)
{
    addSharer("u-b1", "Robert");
    const auto daemon = makeDaemon(sharesOf({"u-b1"}));
    daemon->setUserCatalog({{"u-b1", {"Bob", 0}}});
    QDir().mkpath(shared("Bob/docs"));
    // The old folder and the new name both exist on disk, so the move cannot be done without
    // touching what is already there.
    QDir().mkpath(shared("Robert"));
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_TRUE(runCycle(daemon));
        EXPECT_TRUE(daemon->syncIncomplete());
        // The catalog keeps the old name after a failed move. That is what makes the next cycle
        // try again, and why two cycles give two alerts.
        EXPECT_EQ(daemon->userCatalog().value("u-b1").displayname, "Bob");
    }
    EXPECT_EQ(alertTitles().filter("Move Directory Error").size(), 2);
    EXPECT_TRUE(QFileInfo(shared("Bob/docs")).isDir());
    // While its folder cannot be renamed, none of the account's containers are listed.
    EXPECT_EQ(requests("GET", "/v1/u-b1/*"), 0u);
}

TEST_F(CycleStartTest, NoContainerSelectedEndsWithoutARequest)
{
    // The own account is selected but with no containers. Such a cycle has nothing to do and still
    // counts as completed.
    const auto daemon = makeDaemon({{QString(), {}}});
    ASSERT_TRUE(runCycle(daemon));
    EXPECT_EQ(requests("GET", "/v1/*"), 0u);
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_TRUE(daemon->lastCompletedSync().has_value());
}

} // namespace
