/*
 * Exercises the daemon's temporary trash: moving files and folders into it, finding a file by
 * content hash either there or in the sync folder, and emptying it. Each test works on real files,
 * then checks the disk, the daemon's map of local object states and the alerts raised. That map
 * links the calls: moveToTempTrashFile files records under trash paths, and
 * findLocalCopyForObjectWithHash finds its candidates through recorded hashes, so a file must be
 * recorded or trashed before a copy of it can be asked for. Tests that cross file systems root a
 * second daemon under /dev/shm.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/QtPrinters.h"
#include "support/TestUtil.h"
#include "SyncDaemonFixture.h"

namespace {

// What befell each name of one folder while it was watched: the inotify masks, joined.
class FolderWatch
{
public:
    // Recording starts here, so build the watch after the files are set up and just before the
    // call to observe. IN_NONBLOCK lets events() stop at an empty queue instead of waiting for
    // more.
    explicit FolderWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                            IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWatch() { ::close(m_fd); }
    // The watch owns its descriptor; a copy would close it a second time.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Reading takes the events off the queue, so a second call returns only what happened since
    // the first. A file written in place gathers IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE under its
    // name, one renamed into place just IN_MOVED_TO.
    QMap<QString, quint32> events() const
    {
        QMap<QString, quint32> masks;
        // The kernel packs records of varying length into the buffer and they are read in place
        // through a cast, hence the alignment of the struct.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue gives -1 (EAGAIN) here, which is the usual way out of the loop.
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) masks[QFile::decodeName(event->name)] |= event->mask;
                // len counts the name with its padding zeros, so header plus len lands on the next
                // record.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return masks;
    }

private:
    const int m_fd;
};

class TempTrashTest : public SyncDaemonFixture
{
protected:
    void SetUp() override
    {
        SyncDaemonFixture::SetUp();
        m_daemon = makeDaemon();
        m_container = QelOrvaneContainer::container();
        m_container->setName(QStringLiteral("orvane"));
        // Same hash and block size as in recordCurrent, so hashes made by either route can be
        // compared.
        m_container->setBlockHash(QStringLiteral("sha256"));
        m_container->setBlockSize(kBlockSize);
    }

    // The trash mirrors the layout below the sync root: local("orvane/f") ends up at
    // trashOf("orvane/f").
    QString trashOf(const QString& relative) const
    {
        return m_daemon->tempTrashDirPath() + "/" + relative;
    }

    // Makes the daemon know a file as it is on disk now, so write the file first. The states are
    // changed in a copy, and the daemon sees the new record only through the final set.
    void recordCurrent(const QString& path)
    {
        auto states = m_daemon->currentLocalObjectStates();
        states.insert(path, OrvaneLocalObjectState::localObjectStateWithFile(path, "sha256", kBlockSize));
        m_daemon->setCurrentLocalObjectStates(states);
    }

    OrvaneSyncDaemonPtr m_daemon;
    QelOrvaneContainerPtr m_container;
};

TEST_F(TempTrashTest, NothingThereIsTrashedAtOnce)
{
    // A missing source counts as done: true and no alert, so a caller need not test for existence
    // first.
    EXPECT_TRUE(m_daemon->moveToTempTrashFile(local("orvane/none"), "", *m_container));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(TempTrashTest, ADirectoryGoesWholeAndItsRecordsFollow)
{
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/dir/x"), "x"));
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/dir/sub/y"), "y"));
    recordCurrent(local("orvane/dir/x")); // the others have no record yet
    ASSERT_TRUE(m_daemon->moveToTempTrashFile(local("orvane/dir"), "", *m_container));
    EXPECT_FALSE(QFileInfo::exists(local("orvane/dir")));
    EXPECT_EQ(SyncScratch::readFile(trashOf("orvane/dir/sub/y")), "y");
    const auto states = m_daemon->currentLocalObjectStates();
    // Four keys from one earlier record: x is carried over, while dir, sub and y get theirs during
    // the move. Sorting frees the comparison from the order of the map.
    QStringList keys;
    for (auto state = states.cbegin(); state != states.cend(); ++state)
        keys.append(state.key().toString());
    keys.sort();
    EXPECT_EQ(keys, (QStringList{trashOf("orvane/dir"), trashOf("orvane/dir/sub"),
                                 trashOf("orvane/dir/sub/y"), trashOf("orvane/dir/x")}));
    EXPECT_TRUE(states.value(trashOf("orvane/dir/sub")).isDirectory());
    // The path is held twice, as the key and inside the state, and both must change to the trash
    // path.
    EXPECT_EQ(states.value(trashOf("orvane/dir/x")).filePath(), trashOf("orvane/dir/x"));
    EXPECT_TRUE(states.value(trashOf("orvane/dir/sub/y")).hash().has_value()) << "hashed on arrival";
}

TEST_F(TempTrashTest, ATakenTrashSlotLeavesTheFile)
{
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/f"), "new"));
    // The slot is already occupied. The move must neither overwrite it nor lose the new file, so
    // it fails with an alert and leaves the source in place.
    ASSERT_TRUE(SyncScratch::writeFile(trashOf("orvane/f"), "left by a failed emptying"));
    EXPECT_FALSE(m_daemon->moveToTempTrashFile(local("orvane/f"), "", *m_container));
    EXPECT_EQ(SyncScratch::readFile(local("orvane/f")), "new");
    EXPECT_EQ(alertTitles(), QStringList{"Move File Error"});
}

TEST_F(TempTrashTest, LocalCopiesAreCopiedFromTheFolderAndMovedBackFromTheTrash)
{
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/source"), "same bytes"));
    recordCurrent(local("orvane/source"));
    const auto hash = m_daemon->currentLocalObjectStates().value(local("orvane/source")).hash();
    // A SHA-256 in hex has 64 digits; lengths just below and above it find nothing, and the last
    // check of the test shows that they raise no alert either.
    for (const int length : {63, 65})
        EXPECT_FALSE(m_daemon->findLocalCopyForObjectWithHash(QString(length, 'a'), local("orvane/x")));

    ASSERT_TRUE(m_daemon->findLocalCopyForObjectWithHash(hash, local("orvane/copy")));
    EXPECT_EQ(SyncScratch::readFile(local("orvane/copy")), "same bytes");
    EXPECT_TRUE(QFileInfo::exists(local("orvane/source")));
    // A copy gets no record of its own, unlike the file moved back from the trash below.
    EXPECT_FALSE(m_daemon->currentLocalObjectStates().contains(local("orvane/copy")));

    // From the trash the file moves back, and its record with it.
    ASSERT_TRUE(m_daemon->moveToTempTrashFile(local("orvane/source"), "", *m_container));
    // Leaves the trash as the only place that still holds these bytes.
    QFile::remove(local("orvane/copy"));
    ASSERT_TRUE(m_daemon->findLocalCopyForObjectWithHash(hash, local("orvane/back")));
    EXPECT_FALSE(QFileInfo::exists(trashOf("orvane/source")));
    const auto states = m_daemon->currentLocalObjectStates();
    EXPECT_TRUE(states.contains(local("orvane/back")));
    EXPECT_FALSE(states.contains(trashOf("orvane/source")));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(TempTrashTest, ACopyReachesItsNameOnlyWhole)
{
    // A copy cut short (a crash, a full disk) must never stand under the name, where the
    // next cycle would take it for a local edit: the bytes go elsewhere, the name comes by
    // a rename. Copied within the sync folder, and moved back across file systems.
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvane-sync-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString otherRoot = shm.path() + "/Sync";
    // /dev/shm is normally a tmpfs of its own, so a plain rename between this root and the trash
    // cannot work and the bytes have to be copied.
    const auto across =
        OrvaneSyncDaemon::initWithDirectoryPath(otherRoot, m_account, ownOrvane(), true, false);
    struct Case
    {
        const char* name;
        OrvaneSyncDaemonPtr daemon;
        QString folder;
        bool fromTrash;
    };
    const QByteArray content(300 * 1024, 'z'); // more than one write
    for (const Case& c : {Case{"copy", m_daemon, local("orvane"), false},
                          Case{"move across", across, otherRoot + "/orvane", true}}) {
        SCOPED_TRACE(c.name);
        const QString source = c.folder + "/source";
        ASSERT_TRUE(SyncScratch::writeFile(source, content));
        QString candidate = source;
        if (c.fromTrash) {
            ASSERT_TRUE(c.daemon->moveToTempTrashFile(source, "", *m_container)); // hashed there
            candidate = c.daemon->tempTrashDirPath() + "/orvane/source";
        } else {
            auto states = c.daemon->currentLocalObjectStates();
            states.insert(source, OrvaneLocalObjectState::localObjectStateWithFile(
                                      source, "sha256", kBlockSize));
            c.daemon->setCurrentLocalObjectStates(states);
        }
        const auto hash = c.daemon->currentLocalObjectStates().value(candidate).hash();
        ASSERT_TRUE(hash.has_value());

        // Started only after the source is written and, in the second case, trashed, so that the
        // events are those of the lookup alone.
        const FolderWatch watch(c.folder);
        ASSERT_TRUE(c.daemon->findLocalCopyForObjectWithHash(hash, c.folder + "/copy"));
        const quint32 copy = watch.events().value("copy");
        // Without any event the mask would be 0 and the next check would pass without proving
        // anything.
        EXPECT_NE(copy, 0u);
        EXPECT_EQ(copy & (IN_MODIFY | IN_CLOSE_WRITE), 0u) << "written under its own name";
        EXPECT_EQ(SyncScratch::readFile(c.folder + "/copy"), content);
        // QDir::Hidden lists dot files too, so a temporary file left behind under such a name
        // would show up here.
        const QStringList left = QDir(c.folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, c.fromTrash ? QStringList{"copy"} : QStringList({"copy", "source"}));
    }
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(TempTrashTest, CandidatesThatCannotServeAreSkippedOrAlerted)
{
    for (const char* name : {"a", "b"}) {
        ASSERT_TRUE(SyncScratch::writeFile(local(QStringLiteral("orvane/") + name), "content"));
        recordCurrent(local(QStringLiteral("orvane/") + name));
    }
    const auto hash = m_daemon->currentLocalObjectStates().value(local("orvane/a")).hash();
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/taken"), "other"));
    EXPECT_FALSE(m_daemon->findLocalCopyForObjectWithHash(hash, local("orvane/taken")));
    // Files a and b hold the same bytes and so share the hash: both are tried, and each failure at
    // the taken name raises its own alert.
    EXPECT_EQ(alertTitles(), (QStringList{"Copy File Error", "Copy File Error"}));
    EXPECT_EQ(SyncScratch::readFile(local("orvane/taken")), "other");

    // Vanished or edited since their records: passed over without a word.
    m_prompt->clear();
    QFile::remove(local("orvane/a"));
    // "edited!" has 7 bytes just like "content", so the size alone does not give the edit away.
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/b"), "edited!"));
    EXPECT_FALSE(m_daemon->findLocalCopyForObjectWithHash(hash, local("orvane/new")));
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(local("orvane/new")));
}

TEST_F(TempTrashTest, EmptyingRemovesEveryEntry)
{
    // Written straight into the trash, so no record names these files: emptying must go by what is
    // on disk.
    ASSERT_TRUE(SyncScratch::writeFile(trashOf("orvane/dir/x"), "x"));
    ASSERT_TRUE(SyncScratch::writeFile(trashOf("docs/y"), "y"));
    m_daemon->emptyTempTrash();
    EXPECT_TRUE(QDir(m_daemon->tempTrashDirPath()).isEmpty());
    // A second call finds nothing to remove and must stay quiet.
    m_daemon->emptyTempTrash();
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(TempTrashTest, MovesCrossFileSystems)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvane-sync-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString root = shm.path() + "/Sync";
    const auto daemon = OrvaneSyncDaemon::initWithDirectoryPath(root, m_account, ownOrvane(), true, false);
    ASSERT_TRUE(SyncScratch::writeFile(root + "/orvane/d/f", "across"));
    ASSERT_TRUE(daemon->moveToTempTrashFile(root + "/orvane/d", "", *m_container));
    EXPECT_FALSE(QFileInfo::exists(root + "/orvane/d"));
    EXPECT_EQ(SyncScratch::readFile(daemon->tempTrashDirPath() + "/orvane/d/f"), "across");
    // The file had no record before its folder was moved, so this hash was made on arrival in the
    // trash.
    const auto hash = daemon->currentLocalObjectStates()
                          .value(daemon->tempTrashDirPath() + "/orvane/d/f")
                          .hash();
    ASSERT_TRUE(daemon->findLocalCopyForObjectWithHash(hash, root + "/orvane/back"));
    EXPECT_EQ(SyncScratch::readFile(root + "/orvane/back"), "across");
    EXPECT_FALSE(QFileInfo::exists(daemon->tempTrashDirPath() + "/orvane/d/f"));
}

TEST_F(TempTrashTest, AFileMovedAcrossFileSystemsKeepsItsDateAndRecord)
{
    // A move is a rename, also where it must copy: the file keeps its date, so the record
    // that follows it still describes it and the file can serve as a local copy.
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvane-sync-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString root = shm.path() + "/Sync";
    const auto daemon = OrvaneSyncDaemon::initWithDirectoryPath(root, m_account, ownOrvane(), true, false);
    const QString file = root + "/orvane/f";
    ASSERT_TRUE(SyncScratch::writeFile(file, "kept"));
    // A whole second, so the comparisons do not depend on finer time stamps. It must be set before
    // the state is built, or the record would not match the file from the start.
    const qint64 date = 1600000000000; // long before the move
    ASSERT_TRUE(SyncScratch::setModified(file, date));
    auto states = daemon->currentLocalObjectStates();
    states.insert(file, OrvaneLocalObjectState::localObjectStateWithFile(file, "sha256", kBlockSize));
    daemon->setCurrentLocalObjectStates(states);
    const auto hash = states.value(file).hash();

    ASSERT_TRUE(daemon->moveToTempTrashFile(file, "", *m_container));
    const QString trashed = daemon->tempTrashDirPath() + "/orvane/f";
    EXPECT_EQ(QFileInfo(trashed).lastModified().toMSecsSinceEpoch(), date);
    // Had the copying given the file a new date, the record carried along would count as modified
    // and the lookup below would pass the file over.
    EXPECT_FALSE(daemon->currentLocalObjectStates().value(trashed).isModified());
    ASSERT_TRUE(daemon->findLocalCopyForObjectWithHash(hash, root + "/orvane/back"));
    EXPECT_EQ(QFileInfo(root + "/orvane/back").lastModified().toMSecsSinceEpoch(), date);
}

} // namespace
