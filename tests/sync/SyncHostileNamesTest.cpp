#include <set>
#include <string>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

// Names chosen by someone who shares with the user: object names and display names that,
// taken as paths, would lead out of the sync folder.
class SyncHostileNamesTest : public SyncEndToEndFixture
{
protected:
    // Every path below the folder, without those below the skipped folders.
    static std::set<QString> tree(const QString& folder, const QStringList& skipped)
    {
        std::set<QString> paths;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            bool inside = false;
            for (const QString& skip : skipped)
                inside = inside || path == skip || path.startsWith(skip + '/');
            if (!inside) paths.insert(path);
        }
        return paths;
    }
    std::set<QString> outsideTheSyncRoot() const
    {
        // The data folder's parents are made with it.
        return tree(m_scratch.path(), {m_scratch.syncRoot(), m_scratch.path(".local")});
    }
    // The entries of the scratch folder's parent that a name below could have made.
    std::set<QString> besideTheScratchFolder() const
    {
        std::set<QString> found;
        const QDir parent = QFileInfo(m_scratch.path()).dir();
        for (const char* name : {"x", "abs", "b", "a"})
            if (QFileInfo::exists(parent.filePath(name))) found.insert(name);
        return found;
    }
};

TEST_F(SyncHostileNamesTest, NamesThatWouldLeaveTheSyncFolderAreSkippedAndTheRestSyncs)
{
    const std::string longComponent(300, 'n');
    m_service.putContainer(kBob, "shared", {.blockSize = kBlockSize});
    m_service.putDirectory(kBob, "shared", "rw", "write=u-ann");
    m_service.putDirectory(kBob, "shared", "ro", "read=u-ann");
    m_service.putObject(kBob, "shared", "rw/good", "writable bytes..");
    m_service.putObject(kBob, "shared", "ro/good", "readable bytes..");
    struct Hostile
    {
        std::string name;
        const char* sharing;
    };
    const Hostile hostile[] = {
        {"..", "read=u-ann"},
        {"../x", "write=u-ann"},
        // From Bob's container folder up to the sentinel beside the sync root.
        {"../../../../Sentinel/x", "write=u-ann"},
        {"rw/../../../../../Sentinel/y", "write=u-ann"},
        {"rw/../../x", "write=u-ann"},
        {"ro/../../../x", "read=u-ann"},
        {"a//b", "read=u-ann"},
        {"rw/" + longComponent, "write=u-ann"},
        {"ro/" + longComponent + "/b", "read=u-ann"},
        // A leading "/" is no root: the object lands inside Bob's folder.
        {"/abs", "write=u-ann"},
    };
    for (const Hostile& h : hostile)
        m_service.putObject(kBob, "shared", h.name, "hostile bytes...", {.sharing = h.sharing});
    const std::vector<std::string> bobsNames = m_service.objectNames(kBob, "shared");

    // Sharers whose display names are paths; each shares one harmless file.
    struct Sharer
    {
        const char* uuid;
        const char* displayName;
        const char* folder; // the one folder name it gets below "shared with me"
    };
    const Sharer sharers[] = {
        {"u-up", "../../x", "..%2F..%2Fx"},
        {"u-nested", "a/b", "a%2Fb"},
        {"u-here", ".", "%2E"},
    };
    OrvaneSyncAccountsDictionary selection = ownOrvane();
    selection.insert(QString::fromLatin1(kBob), {{QStringLiteral("shared"), {}}});
    for (const Sharer& s : sharers) {
        m_service.addUser(s.uuid, std::string("tok-") + s.uuid, s.displayName);
        m_service.putContainer(s.uuid, "docs", {.blockSize = kBlockSize});
        m_service.putObject(s.uuid, "docs", "fine", "fine bytes......", {.sharing = "read=u-ann"});
        selection.insert(QString::fromLatin1(s.uuid), {{QStringLiteral("docs"), {}}});
    }
    m_service.putObject(kAnn, "orvane", "own", "own bytes.......");
    const std::set<QString> outsideBefore = outsideTheSyncRoot();
    const std::set<QString> besideBefore = besideTheScratchFolder();

    const auto daemon = makeDaemon(selection);
    ASSERT_TRUE(syncAndWait(daemon));
    ASSERT_TRUE(syncAndWait(daemon)); // a second cycle sends nothing back either

    for (const QString& path : outsideTheSyncRoot())
        EXPECT_TRUE(outsideBefore.count(path)) << "made outside: " << path.toStdString();
    EXPECT_EQ(besideTheScratchFolder(), besideBefore);
    const QString bob = local("shared with me/Bob/shared");
    EXPECT_EQ(SyncScratch::readFile(bob + "/rw/good"), "writable bytes..");
    EXPECT_EQ(SyncScratch::readFile(bob + "/ro/good"), "readable bytes..");
    expectOnBothSides("own", "own bytes.......");
    // Inside Bob's folder only what was there to sync, nothing a hostile name formed.
    const std::set<QString> expected = {bob + "/rw", bob + "/ro", bob + "/rw/good",
                                        bob + "/ro/good", bob + "/abs"};
    EXPECT_EQ(tree(bob, {}), expected);
    EXPECT_FALSE(QFileInfo::exists(local("shared with me/Bob/x")));
    EXPECT_FALSE(QFileInfo::exists(local("shared with me/x")));
    EXPECT_FALSE(QFileInfo::exists(local("x")));
    // Nothing was sent to Bob: no object added, none removed or moved.
    EXPECT_EQ(m_service.objectNames(kBob, "shared"), bobsNames);
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);

    const QStringList sharedWithMe =
        QDir(local("shared with me"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const Sharer& s : sharers) {
        SCOPED_TRACE(s.displayName);
        EXPECT_TRUE(sharedWithMe.contains(QString::fromLatin1(s.folder)))
            << sharedWithMe.join(", ").toStdString();
        EXPECT_EQ(SyncScratch::readFile(local(QStringLiteral("shared with me/%1/docs/fine")
                                                  .arg(QString::fromLatin1(s.folder)))),
                  "fine bytes......");
    }
    EXPECT_EQ(sharedWithMe.size(), qsizetype(std::size(sharers)) + 1);
}

TEST_F(SyncHostileNamesTest, ANulInASharedNameDeletesNothingAndSyncResumesOnceItIsGone)
{
    m_service.putContainer(kBob, "shared", {.blockSize = kBlockSize});
    m_service.putObject(kBob, "shared", "ok", "shared bytes....", {.sharing = "read=u-ann"});
    m_service.putObject(kAnn, "orvane", "own", "own bytes.......");
    OrvaneSyncAccountsDictionary selection = ownOrvane();
    selection.insert(QString::fromLatin1(kBob), {{QStringLiteral("shared"), {}}});
    const auto daemon = makeDaemon(selection);
    ASSERT_TRUE(syncAndWait(daemon));
    const QString ok = local("shared with me/Bob/shared/ok");
    ASSERT_EQ(SyncScratch::readFile(ok), "shared bytes....");
    const std::set<QString> outsideBefore = outsideTheSyncRoot();

    const std::string nul("a\0b", 3);
    m_service.putObject(kBob, "shared", nul, "hostile bytes...", {.sharing = "read=u-ann"});
    m_service.putObject(kBob, "shared", "later", "later bytes.....", {.sharing = "read=u-ann"});
    m_service.advanceClock(std::chrono::seconds(2));
    m_service.clearRequests();
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);
    EXPECT_EQ(SyncScratch::readFile(ok), "shared bytes....");
    expectOnBothSides("own", "own bytes.......");
    // The name cannot be a local one; whether the rest of the listing is read or not, no
    // item it holds is taken for deleted.
    for (const QString& path : tree(local("shared with me/Bob/shared"), {}))
        EXPECT_TRUE(path == ok || path.endsWith("/later")) << path.toStdString();
    EXPECT_EQ(outsideTheSyncRoot(), outsideBefore);

    m_service.removeObject(kBob, "shared", nul);
    m_service.advanceClock(std::chrono::seconds(2));
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_EQ(SyncScratch::readFile(local("shared with me/Bob/shared/later")), "later bytes.....");
    EXPECT_EQ(SyncScratch::readFile(ok), "shared bytes....");
    EXPECT_FALSE(daemon->syncIncomplete());
}

TEST_F(SyncHostileNamesTest, ADecomposedRemoteNameSyncsOnceAndStaysInStep)
{
    // "Café" and "Crème/brûlée" as another client may have sent them: combining accents.
    const QString file = QStringLiteral("Cafe\u0301.txt");
    const QString folder = QStringLiteral("Cre\u0300me");
    const QString child = folder + QStringLiteral("/bru\u0302le\u0301e");
    ASSERT_NE(file, file.normalized(QString::NormalizationForm_C));
    const Place orvane = orvanePlace();
    putRemote(orvane, file, "decomposed name.");
    putRemoteDirectory(orvane, folder);
    putRemote(orvane, child, "inside it.......");
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        m_service.clearRequests();
        ASSERT_TRUE(syncAndCheck(daemon));
        EXPECT_FALSE(daemon->syncIncomplete());
        EXPECT_EQ(requests("PUT", "/v1/*") + requests("POST", "/v1/*") + requests("MOVE", "/v1/*"),
                  0u);
        EXPECT_EQ(m_service.objectNames(kAnn, "orvane").size(), 3u)
            << "nothing uploaded again under the composed name";
    }

    // An edit of the local file goes up under the object's own name.
    writeLocal(orvane, file, "edited locally..");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_EQ(m_service.objectNames(kAnn, "orvane").size(), 3u);
}
