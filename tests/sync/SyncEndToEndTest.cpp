/*
 * Drives a real daemon through complete cycles and checks the outcome on the disk, on the service
 * and in the request log. Some tests make their changes through the tracking helpers and let
 * syncAndCheck() compare both sides; others change the service or the disk directly and use
 * syncAndWait() with checks of their own. The two window tests stop the network queue at the first
 * change, look at what is out and what waits, and then either let the cycle go or reset it. Their
 * observer has to be in place before the daemon starts, or the first changes would go out unseen.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QFile>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

// Whole cycles from a first merge to the steady state, checked on both sides.
class SyncEndToEndTest : public SyncEndToEndFixture
{
protected:
    // A cycle whose first change to go holds the network queue, so that the others can
    // only wait: started counts the changes handed out.
    struct HeldCycle
    {
        OrvaneSyncDaemonPtr daemon;
        HttpRequestQueuePtr queue;
        // Shared because the observer keeps a copy of its own; a plain member would be left behind
        // when the struct is returned.
        std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    };
    HeldCycle startHeldCycle()
    {
        HeldCycle held;
        held.daemon = makeDaemon();
        held.queue = held.daemon->networkQueue();
        // The lambda captures the queue and the counter by value, since the local struct is gone
        // by the time changes are reported.
        held.daemon->setChangeActivityObserverForTesting(
            [queue = held.queue, started = held.started](const std::shared_ptr<OrvaneActivity>&) {
                // The old value is 0 for the first change alone, so the queue is suspended once.
                // Later changes are still counted while their requests pile up.
                if ((*started)++ == 0) queue->setSuspended(true);
            });
        m_service.clearRequests();
        held.daemon->startDaemon();
        held.daemon->sync();
        return held;
    }
    // Lets the held cycle go: what count() gave at the moment the cycle ended, or none when
    // it did not end.
    std::optional<std::size_t> letGoUntilTheEnd(const HeldCycle& held,
                                                const std::function<std::size_t()>& count)
    {
        std::size_t atEnd = 0;
        held.queue->go();
        // The count is taken in the same check that first sees the cycle ended. Taken after
        // waitIdle(), it could include late arrivals and hide a cycle that ended too early: 3 of 8
        // files at the end has to come back as 3.
        const bool ended = waitUntil(
            [&] {
                if (held.daemon->isSyncing()) return false;
                atEnd = count();
                return true;
            },
            60000);
        if (!ended || !waitIdle(held.daemon)) return std::nullopt;
        return atEnd;
    }
};

TEST_F(SyncEndToEndTest, AFirstMergeBringsBothSidesTogether)
{
    const Place orvane = orvanePlace();
    putRemote(orvane, "remote-only.txt", "from the server");
    putRemote(orvane, "both/same.txt", "the same bytes");
    putRemoteDirectory(orvane, "remote-dir");
    writeLocal(orvane, "local-only.txt", "from this machine");
    writeLocal(orvane, "both/same.txt", "the same bytes");
    makeLocalDirectory(orvane, "local-dir");

    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));
    expectOnBothSides("remote-only.txt", "from the server");
    expectOnBothSides("local-only.txt", "from this machine");
    expectOnBothSides("both/same.txt", "the same bytes");
    EXPECT_TRUE(QFileInfo(local("orvane/remote-dir")).isDir());
    const auto dir = m_service.object(kAnn, "orvane", "local-dir");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->contentType, "application/directory");
    // The one version is the object put above; an upload of the same bytes would have added a
    // second.
    EXPECT_EQ(m_service.versions(kAnn, "orvane", "both/same.txt").size(), 1u)
        << "identical content is not sent again";
    EXPECT_EQ(m_prompt->questionCount(), 0);
    EXPECT_FALSE(daemon->syncIncomplete());
}

TEST_F(SyncEndToEndTest, AFirstMergeOfDifferentContentFollowsTheAnswer)
{
    struct Case
    {
        const char* name;
        int answer;
        const char* expected; // nullptr: each side keeps its own
    };
    // Both contents are 16 bytes long, so their sizes are equal and only the bytes can show the
    // difference.
    const Case cases[] = {
        {"keep-server", 0, "server bytes...."},
        {"keep-local", 1, "local bytes....."},
        {"do-nothing", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The questions of the previous case are dropped, because exactly one is expected in each
        // case.
        m_prompt->clear();
        m_prompt->setDefaultAnswer(c.answer);
        m_service.putObject(kAnn, "orvane", c.name, "server bytes....");
        ASSERT_TRUE(
            SyncScratch::writeFile(local(QStringLiteral("orvane/") + c.name), "local bytes....."));
        const auto daemon = makeDaemon();
        ASSERT_TRUE(syncAndWait(daemon));
        EXPECT_EQ(m_prompt->questionCount(), 1);
        if (c.expected) {
            expectOnBothSides(c.name, c.expected);
        } else {
            EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", c.name), "server bytes....");
            EXPECT_EQ(SyncScratch::readFile(local(QStringLiteral("orvane/") + c.name)),
                      "local bytes.....");
        }
        if (c.answer == 1) {
            EXPECT_EQ(m_service.versions(kAnn, "orvane", c.name).size(), 2u)
                << "the server's version stays as an older version";
        }
        // Settle the case so the next one starts from agreement.
        m_prompt->setDefaultAnswer(0);
        // After "do nothing" the two sides still differ, so this cycle asks again and now takes
        // the server's bytes.
        ASSERT_TRUE(syncAndWait(daemon));
    }
}

TEST_F(SyncEndToEndTest, TheSteadyStateSendsOnlyTheCatalogAndOne304)
{
    m_service.putObject(kAnn, "orvane", "a.txt", "remote bytes");
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/b/c.txt"), "local bytes"));
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    // Two cycles in a row let the first merge settle before the hashes and the archive times are
    // noted.
    ASSERT_TRUE(syncAndWait(daemon));
    const auto hashed = daemon->scanHashCountForTesting();
    const QString archives = m_scratch.dataFolder();
    // Lists each file's name with its time of change in milliseconds, so a file that was added,
    // removed or written again changes the result.
    const auto archiveTimes = [&] {
        QStringList times;
        for (const QFileInfo& info : QDir(archives).entryInfoList(QDir::Files))
            times.append(info.fileName() +
                         QString::number(info.lastModified().toMSecsSinceEpoch()));
        return times;
    };
    const QStringList before = archiveTimes();

    // Past the second of the last change, so the listing's date allows a condition.
    m_service.advanceClock(std::chrono::seconds(2));
    // This cycle fetches a listing dated after the last change. The cycle after it can make its
    // request conditional on that date and is the one measured.
    ASSERT_TRUE(syncAndWait(daemon));
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon));
    const auto lines = log();
    // One request for the catalog and one for the container's listing; log() ends each line with
    // the status, which is why the last three characters are compared.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("catalog"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("GET /v1/u-ann/orvane", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "304") << lines[1];
    EXPECT_EQ(daemon->scanHashCountForTesting(), hashed);
    EXPECT_EQ(daemon->uploadHashCountForTesting(), 0u);
    // Gives a save that comes late time to touch the archives before their times are compared.
    processEventsFor(200);
    EXPECT_EQ(archiveTimes(), before) << "nothing changed, nothing saved";
}

TEST_F(SyncEndToEndTest, OneSidedChangesAndDeletionsReachTheOtherSide)
{
    m_service.putObject(kAnn, "orvane", "edit-remote", "remote v1");
    m_service.putObject(kAnn, "orvane", "edit-local", "local v1");
    m_service.putObject(kAnn, "orvane", "delete-remote", "doomed remotely");
    m_service.putObject(kAnn, "orvane", "delete-local", "doomed locally");
    m_service.putDirectory(kAnn, "orvane", "dir-local");
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));

    m_service.putObject(kAnn, "orvane", "edit-remote", "remote v2");
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/edit-local"), "local v2, longer"));
    m_service.removeObject(kAnn, "orvane", "delete-remote");
    ASSERT_TRUE(QFile::remove(local("orvane/delete-local")));
    // rmdir() removes an empty directory only, so this also shows that the cycle before had
    // created it with nothing in it.
    ASSERT_TRUE(QDir().rmdir(local("orvane/dir-local")));
    ASSERT_TRUE(syncAndWait(daemon));

    expectOnBothSides("edit-remote", "remote v2");
    expectOnBothSides("edit-local", "local v2, longer");
    EXPECT_FALSE(QFileInfo::exists(local("orvane/delete-remote")));
    EXPECT_FALSE(m_service.object(kAnn, "orvane", "delete-local").has_value());
    EXPECT_TRUE(serverTrashHolds("doomed locally")) << "a local deletion goes to the trash";
    EXPECT_FALSE(m_service.object(kAnn, "orvane", "dir-local").has_value());
    EXPECT_EQ(m_prompt->questionCount(), 0);

    // A second cycle without new changes shows that what was fetched is not sent back and that no
    // deletion is repeated.
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);
}

TEST_F(SyncEndToEndTest, ASyncRootMovedAwayDeletesNothingAndConvergesOnceBack)
{
    m_service.putObject(kAnn, "orvane", "kept.txt", "keep me");
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/mine.txt"), "mine"));
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("mine.txt", "mine");

    // The folder goes beside the sync root within the same scratch folder, so its contents survive
    // and can be put back by a rename.
    const QString away = m_scratch.path(QStringLiteral("Away"));
    ASSERT_TRUE(QDir().rename(m_scratch.syncRoot(), away));
    m_service.clearRequests();
    const auto missingAlerts = [&] {
        return alertTexts()
            .filter(QStringLiteral("is missing or empty; nothing in it was deleted"))
            .size();
    };
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_EQ(missingAlerts(), 1);
    // Seen from the daemon, all files are gone at once. Taking that for deletions would show up
    // here as DELETE or MOVE requests.
    EXPECT_EQ(requests("DELETE", "*"), 0u);
    EXPECT_EQ(requests("MOVE", "*"), 0u);
    EXPECT_EQ(requests("PUT", "*"), 0u);
    EXPECT_TRUE(m_service.object(kAnn, "orvane", "mine.txt").has_value());
    EXPECT_TRUE(m_service.object(kAnn, "orvane", "kept.txt").has_value());

    // The daemon made the folders again, empty; the user puts the old ones back over them.
    ASSERT_TRUE(QDir(m_scratch.syncRoot()).removeRecursively());
    // rename() does not replace an existing folder, so the root the daemon made again had to be
    // removed first.
    ASSERT_TRUE(QDir().rename(away, m_scratch.syncRoot()));
    // Added before the next cycle, so that cycle has to fetch something new besides recognising
    // the files that came back.
    m_service.putObject(kAnn, "orvane", "later.txt", "while away");
    ASSERT_TRUE(syncAndWait(daemon));
    expectOnBothSides("kept.txt", "keep me");
    expectOnBothSides("mine.txt", "mine");
    expectOnBothSides("later.txt", "while away");
}

TEST_F(SyncEndToEndTest, FilteredItemsAreNeitherSentNorFetchedNorDeleted)
{
    const Place orvane = orvanePlace();
    // Everything is in step before the filters are set.
    writeLocal(orvane, ".was-visible", "hidden later");
    writeLocal(orvane, "Photos/synced.jpg", "an excluded folder's file");
    writeLocal(orvane, "root.txt", "a root file");
    writeLocal(orvane, "folder/in.txt", "stays in");
    putRemote(orvane, ".remote-was-visible", "hidden later, remote");
    putRemote(orvane, "remote-root.txt", "a remote root file");
    // Hidden names are let through at first, so that the dot files get a stored state. Removing
    // one later would then look like a deletion if the filter did not hold.
    const auto daemon = makeDaemon(ownOrvane(), false, /*skipHidden*/ false);
    ASSERT_TRUE(syncAndCheck(daemon));

    // Hidden names left out, the top-level "photos" excluded (in any case), and the files at
    // the container's root excluded.
    daemon->setSkipHidden(true);
    daemon->setAccountsDictionary({{QString(), {{QStringLiteral("orvane"), {"photos", ""}}}}});
    // The ledger would expect the removals below to reach the server. It starts anew, and the
    // filtered changes are made without its helpers.
    forgetTracked();
    struct Filtered
    {
        const char* name;
        enum
        {
            LocalWrite,
            LocalRemove,
            RemotePut,
            RemoteRemove
        } change;
    };
    // Some names were in step before the filters were set and others are new, on both sides.
    // Together they cover hidden files, files in hidden folders, the excluded folder in both
    // spellings and files at the root.
    const Filtered filtered[] = {
        {".was-visible", Filtered::LocalRemove},
        {"Photos/synced.jpg", Filtered::LocalRemove},
        {"root.txt", Filtered::LocalWrite},
        {".hidden-new", Filtered::LocalWrite},
        {".cache/x", Filtered::LocalWrite},
        {"a/.b/c", Filtered::LocalWrite},
        {"Photos/new.jpg", Filtered::LocalWrite},
        {"notes.txt", Filtered::LocalWrite},
        {".remote-was-visible", Filtered::RemoteRemove},
        {"remote-root.txt", Filtered::RemotePut},
        {"photos/remote.jpg", Filtered::RemotePut},
        {".remote-hidden", Filtered::RemotePut},
        {"folder/.x", Filtered::RemotePut},
    };
    // Holds what the server should have after the cycles. Local changes leave it alone, so an
    // upload of "root.txt" would show as different bytes; remote changes update their own entry
    // below.
    std::map<std::string, std::optional<std::string>> serverBefore;
    for (const Filtered& item : filtered)
        serverBefore[item.name] = m_service.objectBytes(kAnn, "orvane", item.name);
    std::map<std::string, std::optional<Content>> localBefore;
    for (const Filtered& item : filtered) {
        const QString name = QString::fromLatin1(item.name);
        const QByteArray bytes = "filtered change of " + QByteArray(item.name);
        switch (item.change) {
        case Filtered::LocalWrite:
            ASSERT_TRUE(SyncScratch::writeFile(localPath(orvane, name), bytes));
            break;
        case Filtered::LocalRemove:
            ASSERT_TRUE(QFile::remove(localPath(orvane, name)));
            break;
        case Filtered::RemotePut:
            ASSERT_TRUE(m_service.putObject(kAnn, "orvane", item.name, bytes.toStdString()));
            serverBefore[item.name] = bytes.toStdString();
            break;
        case Filtered::RemoteRemove:
            ASSERT_TRUE(m_service.removeObject(kAnn, "orvane", item.name));
            serverBefore[item.name].reset();
            break;
        }
        // Taken after the change, since this is the state the cycles must leave as it is. A
        // removed file is noted as missing, so fetching it again would be a failure.
        localBefore[item.name] = localContent(orvane, name);
    }
    // What the filters let through still goes both ways.
    writeLocal(orvane, "folder/new.txt", "new beside the filtered");
    putRemote(orvane, "folder/remote.txt", "remote beside the filtered");
    makeLocalDirectory(orvane, "top-dir");
    putRemoteDirectory(orvane, "remote-top-dir");

    // The first cycle drops the filtered items from the stored states. The second starts without
    // them and must still not take them for new files or for deletions.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // Cleared for each cycle, so the sum after the loop covers the second one alone; the first
        // still has the unfiltered items to send.
        m_service.clearRequests();
        ASSERT_TRUE(syncAndCheck(daemon));
        const auto stored = daemon->storedLocalObjectStates().value(QString()).value("orvane");
        for (const Filtered& item : filtered) {
            SCOPED_TRACE(item.name);
            const QString name = QString::fromLatin1(item.name);
            EXPECT_EQ(requestsFor(orvane, name), 0u);
            EXPECT_EQ(m_service.objectBytes(kAnn, "orvane", item.name), serverBefore[item.name]);
            EXPECT_EQ(localContent(orvane, name), localBefore[item.name]);
            EXPECT_FALSE(stored.contains(name)) << "a filtered item keeps no stored state";
        }
        // The server's "photos/remote.jpg" would have created this folder, which is spelled
        // differently from the local "Photos".
        EXPECT_FALSE(QFileInfo::exists(local("orvane/photos")));
        EXPECT_EQ(m_prompt->questionCount(), 0);
    }
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);
}

// Far more local changes than go out at once: the decided ones wait their turn, at most the
// window's worth is on the network queue, and the cycle ends only once every one arrived; a
// reset drops those still waiting.
TEST_F(SyncEndToEndTest, LocalChangesGoOutAWindowAtATime)
{
    constexpr int kWindow = OrvaneSyncDaemon::kChangesInFlight;
    constexpr int kFolders = 4;
    // Each folder counts as one change and brings a window's worth of files. If the window were 4,
    // there would be 4 * 5 = 20 changes, with 4 out and 16 waiting.
    constexpr std::size_t kChanges = kFolders * (kWindow + 1);
    struct Case
    {
        const char* name;
        bool reset; // reset while the changes wait, then a new cycle
    };
    const Case cases[] = {{"held, then let go", false}, {"reset while they wait", true}};
    const Place orvane = orvanePlace();
    // The container folder never empties, so its deletions go out.
    writeLocal(orvane, "kept.txt", "stays");
    {
        const auto daemon = makeDaemon();
        ASSERT_TRUE(syncAndCheck(daemon));
    }
    // The number goes into the folder names, so the second case does not meet the names of the
    // first.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        for (int folder = 0; folder < kFolders; ++folder) {
            const QString dir = QStringLiteral("round%1-d%2").arg(round).arg(folder);
            makeLocalDirectory(orvane, dir);
            // The bytes differ from file to file. After the deletions the ledger looks for each
            // content in "trash", and with equal bytes a single object there would satisfy the
            // check for all of them.
            for (int file = 0; file < kWindow; ++file)
                writeLocal(orvane, dir + QStringLiteral("/f%1").arg(file),
                           "window file " + dir.toUtf8() + " " + QByteArray::number(file));
        }
        const HeldCycle held = startHeldCycle();
        const OrvaneSyncDaemonPtr& daemon = held.daemon;
        const std::atomic<int>& started = *held.started;
        // This number is reached once all changes are decided and the window is full. As the queue
        // is suspended, no request can finish and make room for another.
        ASSERT_TRUE(waitUntil(
            [&] { return daemon->pendingLocalChangesForTesting() == kChanges - kWindow; }, 20000))
            << daemon->pendingLocalChangesForTesting();
        EXPECT_EQ(started.load(), kWindow);
        EXPECT_EQ(held.queue->requestsCount(), kWindow) << "one request per change out";
        EXPECT_TRUE(daemon->isSyncing());

        if (c.reset) {
            daemon->resetDaemon();
            EXPECT_EQ(daemon->pendingLocalChangesForTesting(), 0u);
            EXPECT_FALSE(daemon->isSyncing());
            daemon->startDaemon(); // the network queue goes again
            processEventsFor(300);
            EXPECT_EQ(started.load(), kWindow) << "nothing that waited was handed out";
            // The requests that were already on the queue have to be gone as well, not just the
            // changes that waited.
            EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*"), 0u);
            // The files are still on the disk and marked in the ledger, so a new cycle has to find
            // and send all of them.
            ASSERT_TRUE(syncAndCheck(daemon));
        } else {
            const auto onServerAtEnd = letGoUntilTheEnd(
                held, [&] { return m_service.objectNames(kAnn, "orvane").size(); });
            ASSERT_TRUE(onServerAtEnd);
            // The extra object is "kept.txt"; the directories count as objects too.
            EXPECT_EQ(*onServerAtEnd, kChanges + 1) << "the cycle ended before its changes did";
            // Called directly, because the held cycle did not run through syncAndCheck(). It also
            // settles the items, so the deletions below start from agreed contents.
            expectNothingLost();
            EXPECT_EQ(started.load(), int(kChanges));
            EXPECT_EQ(daemon->peakLocalChangesInFlightForTesting(), kWindow);

            // The deletions wait their turn too, each with a trash name of its own.
            for (int folder = 0; folder < kFolders; ++folder)
                removeLocal(orvane, QStringLiteral("round%1-d%2").arg(round).arg(folder));
            ASSERT_TRUE(syncAndCheck(daemon));
            EXPECT_LE(daemon->peakLocalChangesInFlightForTesting(), kWindow);
        }
        EXPECT_FALSE(daemon->syncIncomplete());
        // The observer holds the queue and the counter of this round, so it is taken off before
        // the round ends.
        daemon->setChangeActivityObserverForTesting(nullptr);
    }
}

// The same on the way in: a container far larger than the window, on a new machine. The
// decided downloads wait their turn, at most the window's worth is on the network queue, and
// the cycle ends only once every file arrived; a reset drops those still waiting.
TEST_F(SyncEndToEndTest, ChangesFromTheServerComeInAWindowAtATime)
{
    constexpr int kWindow = OrvaneSyncDaemon::kChangesInFlight;
    // There are no folders here, so each file is one change: a window of 4 would give 20
    // downloads, 4 out and 16 waiting.
    constexpr std::size_t kFiles = 4 * (kWindow + 1);
    struct Case
    {
        const char* name;
        bool reset; // reset while the downloads wait, then a new cycle
    };
    const Case cases[] = {{"held, then let go", false}, {"reset while they wait", true}};
    const Place orvane = orvanePlace();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Files of the first round are on both sides by the second; the prefix keeps them out of
        // the counts.
        const QString prefix = QStringLiteral("round%1-").arg(round);
        for (std::size_t file = 0; file < kFiles; ++file) {
            const QString name = prefix + QStringLiteral("f%1").arg(file);
            putRemote(orvane, name, "from the server: " + name.toUtf8());
        }
        // Counts the files by name alone. Whether their bytes are right is left to the ledger.
        const auto arrived = [&] {
            return std::size_t(
                QDir(local("orvane")).entryList({prefix + QLatin1Char('*')}, QDir::Files).size());
        };
        const HeldCycle held = startHeldCycle();
        const OrvaneSyncDaemonPtr& daemon = held.daemon;
        const std::atomic<int>& started = *held.started;
        ASSERT_TRUE(waitUntil(
            [&] { return daemon->pendingServerChangesForTesting() == kFiles - kWindow; }, 20000))
            << daemon->pendingServerChangesForTesting();
        EXPECT_EQ(started.load(), kWindow);
        EXPECT_EQ(held.queue->requestsCount(), kWindow) << "one request per download out";
        EXPECT_TRUE(daemon->isSyncing());
        EXPECT_EQ(arrived(), 0u);

        if (c.reset) {
            daemon->resetDaemon();
            EXPECT_EQ(daemon->pendingServerChangesForTesting(), 0u);
            EXPECT_FALSE(daemon->isSyncing());
            // The log is emptied after the reset, so that it shows just what the restarted queue
            // sends.
            m_service.clearRequests();
            daemon->startDaemon(); // the network queue goes again
            processEventsFor(300);
            EXPECT_EQ(started.load(), kWindow) << "nothing that waited was handed out";
            const std::string files = "*" + prefix.toStdString() + "*";
            // The pattern matches requests for the files themselves, since a request for the
            // listing does not carry their names in its path.
            EXPECT_EQ(requests("GET", files) + requests("HEAD", files), 0u);
            EXPECT_EQ(arrived(), 0u) << "nothing was applied after the reset";
            // The reset lost the decisions but not the objects, so a new cycle has to fetch every
            // file of this round.
            ASSERT_TRUE(syncAndCheck(daemon));
            EXPECT_EQ(arrived(), kFiles);
        } else {
            const auto arrivedAtEnd = letGoUntilTheEnd(held, arrived);
            ASSERT_TRUE(arrivedAtEnd);
            // With all files present at the very moment the cycle ended, the end was not reported
            // ahead of the last download.
            EXPECT_EQ(*arrivedAtEnd, kFiles) << "the cycle ended before its downloads did";
            expectNothingLost();
            EXPECT_EQ(started.load(), int(kFiles));
            // Downloads are counted by the same peak as uploads. It has to reach the window
            // exactly: less would mean it was not filled, more that it was exceeded.
            EXPECT_EQ(daemon->peakLocalChangesInFlightForTesting(), kWindow);
        }
        EXPECT_FALSE(daemon->syncIncomplete());
        daemon->setChangeActivityObserverForTesting(nullptr);
    }
}
