/*
 * Tests the daemon's life apart from its transfers: construction, start, changes of settings,
 * reset and destruction, and what these do to the stored states, the archives on disk, the
 * temporary files and the count of running operations. Many tests plant states, save them, make
 * one change and compare memory with the archive. The archive links one daemon to the next, since
 * startDaemon() reloads it, so states are often planted after the start. The operation count
 * decides when a cycle ends, and endings from before a reset must not touch it.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "services/archive/KeyedArchive.h"
#include "services/OrvaneSyncDaemonFactory.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

// An arbitrary value: the tests compare keys and paths of stored states, never this hash.
const QString kHash64 = QString(64, QLatin1Char('a'));

class DaemonLifecycleTest : public SyncDaemonFixture
{
protected:
    // A stored file state under Ann's "orvane", with a temporary file when tmp is given.
    static OrvaneSyncDaemon::StoredStates storedWith(const QString& account,
                                                     const QString& container, const QString& key,
                                                     const std::optional<QString>& tmp = {})
    {
        OrvaneLocalObjectState state = OrvaneLocalObjectState::localObjectStateWithHash(kHash64, false);
        // Without tmp the state has no temporary file. With it, the life of that file is bound to
        // the entry, as the test on temporary files shows.
        if (tmp) state.setTmpFilePath(tmp);
        OrvaneSyncDaemon::StoredStates states;
        states[account][container].insert(key, state);
        return states;
    }

    // A missing account or container gives an empty set, just as an empty container does. Tests
    // that must tell these apart ask contains() on the states instead.
    static QSet<QString> keysOf(const OrvaneSyncDaemon::StoredStates& states, const QString& account,
                                const QString& container)
    {
        // Kept in a variable because both iterators below must come from the same list.
        const QStringList keys = states.value(account).value(container).keys();
        return {keys.begin(), keys.end()};
    }

    // Makes a complete set of settings, so a test can vary one argument against a known baseline
    // and be sure that nothing else differs.
    QelOrvanePtr settings(const QString& user, const QString& token, const QString& prefix,
                          const QString& catalog = QStringLiteral("http://catalog"))
    {
        const QelOrvanePtr orvane = QelOrvane::orvane();
        orvane->setAuthUser(user);
        orvane->setAuthToken(token);
        orvane->setStorageURLPrefix(prefix);
        orvane->setUserCatalogURL(catalog);
        return orvane;
    }

    // Tells whether a file was replaced: a new file put in its place has another inode, even when
    // both writes fall within the same clock tick. It gives 0 when the file cannot be examined, so
    // a test first checks that the number is not 0.
    static ino_t inodeOf(const QString& path)
    {
        struct stat info{};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }
};

TEST_F(DaemonLifecycleTest, SelectionGivesAccountsAndContainersInOrder)
{
    {
        const OrvaneSyncAccountsDictionary selection = {
            {QString(), {}}, {QStringLiteral("u-share"), {{QStringLiteral("orvane"), {}}}}};
        const auto daemon = makeDaemon(selection);
        // The own account counts as selected, but having no containers it is missing from the
        // names, which list only "u-share".
        EXPECT_EQ(daemon->accountsCount(), 2u);
        EXPECT_EQ(daemon->accountsNames(), QStringList{QStringLiteral("u-share")});
        const auto containers = daemon->accountsOrvaneContainers().value(QStringLiteral("u-share"));
        ASSERT_EQ(containers.size(), 1);
        EXPECT_EQ(containers.front()->name(), QStringLiteral("orvane"));
    }
    // Given out of order on purpose: the names come back sorted, with the empty key of the own
    // account first.
    const OrvaneSyncAccountsDictionary three = {
        {QStringLiteral("b-user"), {{QStringLiteral("x"), {}}}},
        {QString(), {{QStringLiteral("orvane"), {}}, {QStringLiteral("docs"), {}}}},
        {QStringLiteral("a-user"), {{QStringLiteral("y"), {}}}}};
    const auto daemon = makeDaemon(three);
    EXPECT_EQ(daemon->accountsNames(),
              (QStringList{QString(), QStringLiteral("a-user"), QStringLiteral("b-user")}));
    EXPECT_EQ(daemon->accountsOrvaneContainers().value(QString()).size(), 2);
}

TEST_F(DaemonLifecycleTest, FactoryMakesTheDaemonTheAccountAsksFor)
{
    OrvaneSyncDaemon::installFactory();
    const auto daemon = std::dynamic_pointer_cast<OrvaneSyncDaemon>(m_account->syncDaemon());
    // The factory is global. It is taken out before the first ASSERT, which would leave the test
    // early and let the factory leak into later tests.
    OrvaneSyncDaemonFactory::setInstance(nullptr);
    ASSERT_TRUE(daemon);
    EXPECT_EQ(daemon->directoryPath(), m_scratch.syncRoot());
    EXPECT_EQ(daemon->orvaneAccount(), m_account);
    EXPECT_FALSE(daemon->daemonActive());
    // The daemon holds its account weakly: the account alone keeps it alive.
    std::weak_ptr<OrvaneAccount> weak = m_account;
    // The local pointer still holds the daemon here, so the account can only expire if the daemon
    // has no owning reference to it. With one, the two would keep each other alive.
    m_account.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(DaemonLifecycleTest, SettingsChangesResetAndClearAsTheyShould)
{
    const QString prefix = QString::fromStdString(m_service.url()) + QStringLiteral("/v1");
    struct Case
    {
        const char* name;
        std::function<void(OrvaneSyncDaemon&)> change;
        // Whether the change stops the daemon, seen as daemonActive() turning false.
        bool reset;
        // Whether the change also throws away the stored states, in memory and in the archive.
        bool cleared;
    };
    // The stored states belong to one user, one storage prefix and one folder, so changing any of
    // these clears them. A new token only resets the daemon, and the states stay valid. A new
    // catalog URL does neither, and null settings, an empty folder or a value equal to the present
    // one leave the daemon running with its states.
    const Case cases[] = {
        {"only the token",
         [&](OrvaneSyncDaemon& d) { d.setOrvane(settings(kAnn, "tok-new", prefix)); }, true,
         false},
        {"another user",
         [&](OrvaneSyncDaemon& d) { d.setOrvane(settings("u-other", "tok-ann", prefix)); }, true,
         true},
        {"another storage prefix",
         [&](OrvaneSyncDaemon& d) {
             d.setOrvane(settings(kAnn, "tok-ann", QStringLiteral("http://other/v1")));
         },
         true, true},
        {"only the catalog URL",
         [&](OrvaneSyncDaemon& d) {
             d.setOrvane(settings(kAnn, "tok-ann", prefix, QStringLiteral("http://elsewhere")));
         },
         false, false},
        {"no settings", [&](OrvaneSyncDaemon& d) { d.setOrvane(nullptr); }, false, false},
        {"another folder",
         [&](OrvaneSyncDaemon& d) { d.setDirectoryPath(m_scratch.path(QStringLiteral("Other"))); },
         true, true},
        {"the same folder", [&](OrvaneSyncDaemon& d) { d.setDirectoryPath(m_scratch.syncRoot()); },
         false, false},
        {"an empty folder", [&](OrvaneSyncDaemon& d) { d.setDirectoryPath(QString()); }, false,
         false},
        {"the same selection", [&](OrvaneSyncDaemon& d) { d.setAccountsDictionary(ownOrvane()); },
         false, false},
        {"skip hidden", [&](OrvaneSyncDaemon& d) { d.setSkipHidden(false); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto daemon = makeDaemon();
        // The baseline goes in before the start, so that a daemon found inactive later was stopped
        // by the case's own change.
        daemon->setOrvane(settings(kAnn, "tok-ann", prefix));
        daemon->startDaemon();
        // Planted after startDaemon(), which reloads the archive and would replace anything set
        // earlier.
        daemon->setStoredLocalObjectStates(storedWith(QString(), "orvane", "a.txt"));
        // The archive must hold the entry before the change, or an empty archive afterwards would
        // prove nothing.
        daemon->saveLocalStateNow();
        c.change(*daemon);
        EXPECT_EQ(daemon->daemonActive(), !c.reset);
        EXPECT_EQ(keysOf(daemon->storedLocalObjectStates(), QString(), "orvane").isEmpty(),
                  c.cleared);
        // What is in memory is what the archive holds.
        const auto reread = OrvaneSyncDaemon::storedStatesFromArchive(
            *KeyedArchive::unarchiveObjectWithFile(daemon->orvaneStateFilePath()).root);
        EXPECT_EQ(keysOf(reread, QString(), "orvane").isEmpty(), c.cleared);
    }
}

TEST_F(DaemonLifecycleTest, ConstructionWithAbsentSettingsClearsOnlyForUserOrPrefix)
{
    // Each case leaves out one setting of the account. A daemon without a user drops the states it
    // finds, while one without a token keeps them.
    struct Case
    {
        const char* name;
        bool withUser;
        bool withToken;
        bool cleared;
    };
    const Case cases[] = {
        {"no user", false, true, true},
        {"no token", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncScratch scratch; // a data folder of its own
        auto account = OrvaneAccount::orvaneAccount();
        account->setServerURL(QString::fromStdString(m_service.url()));
        if (c.withUser) account->setAuthUser(QString::fromLatin1(kAnn));
        if (c.withToken) account->setAuthToken(QStringLiteral("tok-ann"));
        {
            // This daemon ends with its block, so the second one can know the states only from the
            // archive.
            const auto first = OrvaneSyncDaemon::initWithDirectoryPath(
                scratch.syncRoot(), account, ownOrvane(), true, false);
            first->setStoredLocalObjectStates(storedWith(QString(), "orvane", "a.txt"));
            first->saveLocalStateNow();
        }
        const auto second = OrvaneSyncDaemon::initWithDirectoryPath(scratch.syncRoot(), account,
                                                                    ownOrvane(), true, false);
        EXPECT_EQ(keysOf(second->storedLocalObjectStates(), QString(), "orvane").isEmpty(),
                  c.cleared);
        EXPECT_FALSE(second->daemonActive());
    }
}

TEST_F(DaemonLifecycleTest, ALaterSelectionDropsWhatLeftIt)
{
    // Two ways of leaving are prepared: "trash" goes while its account stays, and "u-share" goes
    // as a whole.
    const OrvaneSyncAccountsDictionary before = {
        {QString(), {{QStringLiteral("orvane"), {}}, {QStringLiteral("trash"), {}}}},
        {QStringLiteral("u-share"), {{QStringLiteral("docs"), {}}}}};
    const auto daemon = makeDaemon(before);
    daemon->startDaemon();
    auto states = storedWith(QString(), "orvane", "keep.txt");
    states[QString()]["trash"].insert("t.txt", OrvaneLocalObjectState::localObjectStateWithHash(kHash64, false));
    states["u-share"]["docs"].insert("d.txt", OrvaneLocalObjectState::localObjectStateWithHash(kHash64, false));
    daemon->setStoredLocalObjectStates(states);
    const QString downloads = daemon->tempDownloadsDirPath();
    ASSERT_TRUE(SyncScratch::writeFile(downloads + "/trash/download.1", "x"));
    ASSERT_TRUE(SyncScratch::writeFile(downloads + "/orvane/download.2", "x"));
    // Partial downloads of other accounts lie below "shared with me" and the account's UUID, those
    // of the own account directly below the container's name.
    ASSERT_TRUE(SyncScratch::writeFile(downloads + "/shared with me/u-share/docs/download.3", "x"));

    // Dropping part of the selection resets the daemon and removes the states and partial
    // downloads of what was dropped. What remains selected keeps both, so "keep.txt" and
    // download.2 survive.
    daemon->setAccountsDictionary({{QString(), {{QStringLiteral("orvane"), {}}}}});
    EXPECT_FALSE(daemon->daemonActive());
    const auto after = daemon->storedLocalObjectStates();
    EXPECT_EQ(keysOf(after, QString(), "orvane"), QSet<QString>{"keep.txt"});
    EXPECT_FALSE(after.value(QString()).contains("trash"));
    EXPECT_FALSE(after.contains("u-share"));
    EXPECT_FALSE(QFileInfo::exists(downloads + "/trash"));
    EXPECT_TRUE(QFileInfo::exists(downloads + "/orvane/download.2"));
    EXPECT_FALSE(QFileInfo::exists(downloads + "/shared with me/u-share"));
}

TEST_F(DaemonLifecycleTest, AFullResetEmptiesTheStateButKeepsTheCatalog)
{
    const auto daemon = makeDaemon();
    daemon->setUserCatalog({{QStringLiteral("u-bob"), {QStringLiteral("Bob"), 1}}});
    daemon->setStoredLocalObjectStates(storedWith(QString(), "orvane", "a.txt"));
    daemon->setLastCompletedSync(QDateTime::currentDateTimeUtc());
    // These bytes are no real archive. They are only compared afterwards, to show that the reset
    // does not rewrite or remove the file.
    ASSERT_TRUE(SyncScratch::writeFile(daemon->userCatalogFilePath(), "catalog bytes"));
    ASSERT_TRUE(SyncScratch::writeFile(daemon->tempDownloadsDirPath() + "/orvane/download.x", "x"));

    daemon->resetLocalStateWithAll(true);
    const auto reread = OrvaneSyncDaemon::storedStatesFromArchive(
        *KeyedArchive::unarchiveObjectWithFile(daemon->orvaneStateFilePath()).root);
    // The container keeps its key and loses its entries, so presence and emptiness are checked
    // separately.
    ASSERT_TRUE(reread.value(QString()).contains("orvane"));
    EXPECT_TRUE(reread.value(QString()).value("orvane").isEmpty());
    EXPECT_TRUE(QDir(daemon->tempDownloadsDirPath()).isEmpty());
    EXPECT_FALSE(daemon->lastCompletedSync().has_value());
    EXPECT_EQ(SyncScratch::readFile(daemon->userCatalogFilePath()), "catalog bytes");
}

TEST_F(DaemonLifecycleTest, FilesWhereFoldersBelong)
{
    // A plain file where the data folder belongs gives way to the folder.
    const QString data = m_scratch.dataFolder();
    // Only the parent is made, because the data folder's own path is to be taken by a plain file
    // before the daemon is built.
    QDir().mkpath(QFileInfo(data).path());
    ASSERT_TRUE(SyncScratch::writeFile(data, "in the way"));
    const auto daemon = makeDaemon();
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_TRUE(QFileInfo(daemon->tempTrashDirPath()).isDir());
    EXPECT_EQ(QFileInfo(daemon->orvaneStateFilePath()).path(), data);

    // A plain file at the sync root stays, and the folder is refused.
    ASSERT_TRUE(SyncScratch::writeFile(m_scratch.syncRoot(), "a file"));
    // Unlike the data folder, the sync root is the user's: the file there is left as it was, the
    // call gives false, and one alert names the path.
    EXPECT_FALSE(daemon->createSyncDirectory(m_scratch.syncRoot()));
    EXPECT_EQ(SyncScratch::readFile(m_scratch.syncRoot()), "a file");
    EXPECT_EQ(alertTitles(), QStringList{"Local Sync Directory Error"});
    EXPECT_EQ(alertTexts().front(),
              "File already exists at the local sync directory path at '" + m_scratch.syncRoot() + "'");
    // Missing parents are created too: neither "New" nor "Deep" existed.
    EXPECT_TRUE(daemon->createSyncDirectory(m_scratch.path("New/Deep")));
}

TEST_F(DaemonLifecycleTest, CountingEndsTheCycleOnceWhateverArrivesLate)
{
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    // This file shows when the cycle ends: the trash is emptied when the count reaches 0, and not
    // before.
    const QString trashed = daemon->tempTrashDirPath() + "/orvane/old.txt";
    ASSERT_TRUE(SyncScratch::writeFile(trashed, "old"));
    const auto one = daemon->syncOperationStarted();
    const auto two = daemon->syncOperationStarted();
    const auto three = daemon->syncOperationStarted();
    EXPECT_TRUE(daemon->isSyncing());
    daemon->syncOperationFinishedWithSuccess(one, true);
    // One failed ending is enough to make the whole cycle incomplete. The count goes from 3 to 1
    // with the first two endings, and the repeated one neither lowers it nor turns the failure
    // into a success.
    daemon->syncOperationFinishedWithSuccess(two, false);
    daemon->syncOperationFinishedWithSuccess(two, true); // a second ending counts for nothing
    EXPECT_EQ(daemon->syncOperationCount(), 1u);
    EXPECT_TRUE(QFileInfo::exists(trashed));
    daemon->syncOperationFinishedWithSuccess(three, true);
    EXPECT_EQ(daemon->syncOperationCount(), 0u);
    EXPECT_FALSE(QFileInfo::exists(trashed));
    // The cycle ended and tidied up, but as one of its operations failed it leaves no completion
    // time and no "Completed" text.
    EXPECT_FALSE(daemon->lastCompletedSync().has_value());
    // Activity texts arrive through the event loop, so a missing text means something only after
    // the loop has run.
    processEventsFor(20);
    EXPECT_TRUE(daemon->activityMessagesForTesting().filter("Sync: Completed").isEmpty());

    // Never below 0: an ending with nothing counted only marks the cycle incomplete.
    daemon->syncOperationFinishedWithSuccess(std::make_shared<OrvaneSyncOperation>(0), false);
    EXPECT_EQ(daemon->syncOperationCount(), 0u);

    // A straggler from before a reset and a start does not end the new cycle.
    const auto straggler = daemon->syncOperationStarted();
    // The reset forgets the running operation, so the object held here belongs to a cycle that no
    // longer exists.
    daemon->resetDaemon();
    EXPECT_FALSE(daemon->isSyncing());
    daemon->startDaemon();
    const auto current = daemon->syncOperationStarted();
    daemon->syncOperationFinishedWithSuccess(straggler, false);
    EXPECT_EQ(daemon->syncOperationCount(), 1u);
    // The straggler reported a failure. Had it been taken into account, the new cycle would be
    // marked incomplete and the completion time below would be missing.
    EXPECT_FALSE(daemon->syncIncomplete());
    daemon->syncOperationFinishedWithSuccess(current, true);
    ASSERT_TRUE(daemon->lastCompletedSync().has_value());
    processEventsFor(20);
    const QStringList completed = daemon->activityMessagesForTesting().filter("Sync: Completed");
    ASSERT_EQ(completed.size(), 1);
    // The "+0000" in the format is plain text that toString() copies, not an offset worked out
    // from the time.
    EXPECT_EQ(completed.front(),
              "Sync: Completed " +
                  daemon->lastCompletedSync()->toString("yyyy-MM-dd HH:mm:ss +0000"));
}

TEST_F(DaemonLifecycleTest, TheActivityLogKeepsOnlyTheLatestTexts)
{
    // The daemon lives as long as the application: its log of texts must not grow with it.
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    // Five more than the log may hold, so the oldest texts have to be dropped.
    const std::size_t cycles = OrvaneSyncDaemon::kActivityLogLimit + 5;
    for (std::size_t i = 0; i < cycles; ++i)
        daemon->syncOperationFinishedWithSuccess(daemon->syncOperationStarted(), true);
    // The texts are delivered after the loop above, so the log fills up only while events are
    // processed.
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::size_t(daemon->activityMessagesForTesting().size()) >=
                   OrvaneSyncDaemon::kActivityLogLimit;
        },
        30000));
    // The log may already be full with some texts still to come. They must arrive before the size
    // and the last entry are checked.
    processEventsFor(50);
    const QStringList log = daemon->activityMessagesForTesting();
    EXPECT_EQ(std::size_t(log.size()), OrvaneSyncDaemon::kActivityLogLimit);
    // The newest text is still there, so it is the oldest ones that go.
    EXPECT_EQ(log.back(), "Sync: Completed " + daemon->lastCompletedSync()->toString(
                                                       "yyyy-MM-dd HH:mm:ss +0000"));
}

TEST_F(DaemonLifecycleTest, IdleAndInactiveDaemonsIgnoreTheScheduler)
{
    const auto daemon = makeDaemon();
    // The daemon was never started. Its count rises to 1 all the same, but isSyncing() needs an
    // active daemon as well.
    const auto counted = daemon->syncOperationStarted();
    EXPECT_FALSE(daemon->isSyncing()) << "inactive, count 1";
    daemon->sync();
    // An inactive daemon does not remember the wish for a cycle either, so none would start by
    // surprise later.
    EXPECT_FALSE(daemon->newSyncRequested());
    daemon->syncOperationFinishedWithSuccess(counted, true);
    daemon->startDaemon();
    // Active now, but with a count of 0. Only a running cycle can be late, so the call leaves no
    // mark for the next one.
    daemon->syncLate();
    EXPECT_FALSE(daemon->isSyncLate()) << "idle";
}

TEST_F(DaemonLifecycleTest, TemporaryFilesSurviveReloadAndDestructionButNotRemoval)
{
    const QString tmp = m_scratch.path("partial");
    ASSERT_TRUE(SyncScratch::writeFile(tmp, "blocks"));
    {
        const auto daemon = makeDaemon();
        daemon->setStoredLocalObjectStates(storedWith(QString(), "orvane", "big.bin", tmp));
        daemon->startDaemon(); // reloads the archive, replacing the states in memory
        EXPECT_TRUE(QFileInfo::exists(tmp));
        EXPECT_EQ(daemon->storedLocalObjectStates().value("").value("orvane").value("big.bin").tmpFilePath(),
                  tmp);
    }
    // Lets a deletion that was put off until the event loop runs take place before the check.
    processEventsFor(20);
    EXPECT_TRUE(QFileInfo::exists(tmp)) << "the daemon's end keeps it";
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    auto states = daemon->storedLocalObjectStates();
    // The new daemon knows the entry from the archive alone, with the temporary file still
    // attached to it.
    ASSERT_TRUE(states[""]["orvane"].contains("big.bin"));
    states[""]["orvane"].remove("big.bin");
    daemon->setStoredLocalObjectStates(states);
    // The local copy goes too, so that nothing in the test still holds states when the file is
    // looked for.
    states.clear();
    EXPECT_FALSE(QFileInfo::exists(tmp)) << "its entry went";
}

TEST_F(DaemonLifecycleTest, HostileFolderNamesRoundTripAndStayInside)
{
    // Each name is a hazard as a folder name: "." and ".." point elsewhere, "a/b" would make two
    // levels, a NUL ends the path for system calls, and the empty name would vanish from the path.
    // "%2F" and "%" look like the escapes themselves, so they must be escaped too or they would
    // not come back unchanged.
    const QString names[] = {"..", ".", "a/b", QString("nul") + QChar(0) + "x", "%2F", "", "%"};
    for (const QString& name : names) {
        const QString folder = OrvaneSyncDaemon::folderNameForServiceText(name);
        EXPECT_FALSE(folder.contains('/')) << name.toStdString();
        EXPECT_FALSE(folder == "." || folder == ".." || folder.isEmpty());
        EXPECT_EQ(OrvaneSyncDaemon::serviceTextForFolderName(folder), name);
    }
    const auto daemon = makeDaemon();
    // The folder of a sharing account is named after its display name, which comes from the
    // service, so a harmful name can arrive that way as well as through a container.
    daemon->setUserCatalog({{"u-evil", {"../../etc", 0}}});
    const QString root = m_scratch.syncRoot();
    for (const auto& [account, container] :
         {std::pair<QString, QString>{"", ".."}, {"", "../x"}, {"u-evil", ".."}, {"u-evil", "a/../../b"}}) {
        const QString path = daemon->dirPathForAccount(account, container);
        ASSERT_FALSE(path.isEmpty());
        // cleanPath() resolves each "..", so a path that climbs out would no longer begin with the
        // root. The added slash also rules out the root itself and a neighbour whose name merely
        // starts the same.
        EXPECT_TRUE(QDir::cleanPath(path).startsWith(root + "/")) << path.toStdString();
        const QString downloads = daemon->tempDownloadsDirPathForAccount(account, container);
        EXPECT_TRUE(QDir::cleanPath(downloads).startsWith(daemon->tempDownloadsDirPath() + "/"));
    }
    // Traced: the two slashes of "../../etc" become "%2F", giving "..%2F..%2Fetc". The dots may
    // stay, since the result is one ordinary name and no longer a step upwards.
    EXPECT_EQ(daemon->relativeDirPathForAccount("u-evil", "c"), "shared with me/..%2F..%2Fetc/c");
    daemon->setUserCatalog({{"u-bob", {"Bob", 2}}});
    // A suffix other than 0 is added in parentheses, so ("Bob", 2) becomes "Bob (2)". The own
    // account's containers lie directly below the root.
    EXPECT_EQ(daemon->relativeDirPathForAccount("u-bob", "docs"), "shared with me/Bob (2)/docs");
    EXPECT_EQ(daemon->relativeDirPathForAccount("", "orvane"), "orvane");
}

TEST_F(DaemonLifecycleTest, SavesAreSkippedWithoutChangeAndCoalesced)
{
    const auto daemon = makeDaemon();
    daemon->startDaemon();
    daemon->setStoredLocalObjectStates(storedWith(QString(), "orvane", "a.txt"));
    daemon->saveLocalStateNow();
    const QString archive = daemon->orvaneStateFilePath();
    // The reference point: a later write would put another file in place and change this number.
    const ino_t written = inodeOf(archive);
    ASSERT_NE(written, 0u);
    // Both ways of saving are tried, the one that may wait and the immediate one. Neither may
    // write, since the states are as they were at the last save.
    daemon->saveLocalState();
    daemon->saveLocalStateNow();
    processEventsFor(50);
    EXPECT_EQ(inodeOf(archive), written) << "nothing changed, nothing written";

    // A change right after a write is written within about a second, once.
    daemon->setStoredLocalObjectStates(storedWith(QString(), "orvane", "b.txt"));
    daemon->saveLocalState();
    // The limit of 3 s leaves ample room for a save that is held back for about a second after the
    // previous write.
    EXPECT_TRUE(waitUntil([&] { return inodeOf(archive) != written; }, 3000));
    const auto reread = OrvaneSyncDaemon::storedStatesFromArchive(
        *KeyedArchive::unarchiveObjectWithFile(archive).root);
    EXPECT_EQ(keysOf(reread, QString(), "orvane"), QSet<QString>{"b.txt"});
}

TEST_F(DaemonLifecycleTest, TheUserCatalogArchiveRoundTrips)
{
    // Two users share a display name and differ in the suffix, so losing either field on the way
    // would make the comparison fail.
    const OrvaneSyncDaemon::UserCatalog catalog = {{"u-1", {"Bob", 0}}, {"u-2", {"Bob", 1}}};
    // Goes through the archive's bytes in memory first, so a failure here lies in the conversion
    // and not in the handling of files.
    EXPECT_EQ(OrvaneSyncDaemon::userCatalogFromArchive(
                  *KeyedArchive::unarchive(
                       KeyedArchive::archivedData(OrvaneSyncDaemon::archivedUserCatalog(catalog)))
                       .root),
              catalog);
    // A catalog archive the daemon finds at construction is read.
    ASSERT_TRUE(KeyedArchive::archiveRootObject(
        OrvaneSyncDaemon::archivedUserCatalog(catalog), makeDaemon()->userCatalogFilePath()));
    // A new daemon is needed because the catalog is read at construction. The one that supplied
    // the path above was built before the file was written.
    EXPECT_EQ(makeDaemon()->userCatalog(), catalog);
}

} // namespace
