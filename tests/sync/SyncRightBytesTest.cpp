/*
 * Runs full sync cycles in which the hash, the size or the reply status alone gives a false
 * picture, and checks which bytes end up on each side. The tests that expect agreement go through
 * syncAndCheck(). The two that expect an incomplete cycle use syncAndWait() and then look at the
 * request log, the alerts, the stored state or the files themselves. Faults and an activity
 * observer set up before a cycle shape what happens in the middle of it.
 */
#include <cstdio>

#include <QDir>
#include <QFileInfo>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

// Whole cycles in which the top hash alone would mislead, or the server keeps something
// other than what was sent: the bytes on both sides stay the user's.
class SyncRightBytesTest : public SyncEndToEndFixture
{
protected:
    // A missing account or container yields an empty map from value(), so a name without a record
    // comes back as nullopt and not as a default state.
    std::optional<OrvaneLocalObjectState> stored(const OrvaneSyncDaemonPtr& daemon,
                                                 const QString& name) const
    {
        const auto states = daemon->storedLocalObjectStates().value("").value("orvane");
        if (!states.contains(name)) return std::nullopt;
        return states.value(name);
    }
};

TEST_F(SyncRightBytesTest, TrailingZeroBytesTravelBothWays)
{
    const Place orvane = orvanePlace();
    // The length is given because the constructor would otherwise stop at the first zero byte and
    // make an empty array.
    const QByteArray zeros("\0\0\0", 3);
    writeLocal(orvane, "local", "abc");
    putRemote(orvane, "remote", "xyz");
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));

    // The same top hash as before, yet another file.
    writeLocal(orvane, "local", "abc" + zeros);
    // Each file grows from 3 to 6 bytes, a difference that the top hash does not show.
    putRemote(orvane, "remote", "xyz" + zeros);
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());

    // And back to the shorter file.
    writeLocal(orvane, "remote", "xyz");
    // The names swap sides here: "remote" shrinks on this machine and "local" on the server, so
    // each file's shorter form travels against the direction of its growth.
    putRemote(orvane, "local", "abc");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());
}

TEST_F(SyncRightBytesTest, AFileReplacedByAFolderGoesToTheTrashFirst)
{
    const Place orvane = orvanePlace();
    putRemote(orvane, "local-turn", "was a file here.");
    putRemote(orvane, "remote-turn", "was a file there");
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndCheck(daemon));

    // File and folder change places between two cycles, so the daemon meets one name whose type
    // has changed, not a deletion followed later by a creation.
    removeLocal(orvane, "local-turn");
    makeLocalDirectory(orvane, "local-turn");
    writeLocal(orvane, "local-turn/inside", "in the new folder");
    removeRemote(orvane, "remote-turn");
    putRemoteDirectory(orvane, "remote-turn");
    putRemote(orvane, "remote-turn/inside", "in theirs.......");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());
    const auto moved = m_service.requests();
    // Positions are kept as index + 1, so that 0 means "not seen". A MOVE at index 4 and a PUT at
    // index 5 give 5 and 6, which passes.
    std::size_t move = 0, directoryPut = 0;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // Cuts off the query; without a '?' find() returns npos and substr() keeps the whole
        // target.
        const std::string path = moved[i].target.substr(0, moved[i].target.find('?'));
        if (path != "/v1/u-ann/orvane/local-turn") continue;
        if (moved[i].method == "MOVE") move = i + 1;
        if (moved[i].method == "PUT") directoryPut = i + 1;
    }
    // Were the PUT first, it would replace the old file's object, and the move would carry off the
    // new directory object instead.
    EXPECT_GT(move, 0u);
    EXPECT_GT(directoryPut, move) << "the directory object is written after the move";
}

TEST_F(SyncRightBytesTest, AHashmapStoredAsDataIsNoUpload)
{
    ASSERT_TRUE(SyncScratch::writeFile(local("orvane/sent"), "the file's bytes"));
    // The service answers 201 but keeps the hashmap itself as the object's bytes, so the status
    // alone would pass for a finished upload.
    m_service.addFault(
        {.method = "PUT", .path = "/v1/u-ann/orvane/sent", .count = -1, .hashmapAsData = true});
    const auto daemon = makeDaemon();
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_TRUE(daemon->syncIncomplete());
    EXPECT_EQ(alertTitles().filter("Upload Error").size(), 1);
    EXPECT_EQ(
        alertTexts().filter("'orvane/sent': PUT /v1/u-ann/orvane/sent answered 201 Created").size(),
        1);
    const auto state = stored(daemon, "sent");
    // Passes with no state or with one lacking a hash. With a hash on record, a later cycle could
    // take the server's bytes for a newer version and fetch them over the local file.
    EXPECT_FALSE(state && state->hash()) << "never recorded as in step";
    EXPECT_EQ(SyncScratch::readFile(local("orvane/sent")), "the file's bytes");

    // The next cycle sees both sides differ and asks; keeping the local file sends it.
    m_service.clearFaults();
    m_prompt->setDefaultAnswer(1);
    ASSERT_TRUE(syncAndWait(daemon));
    EXPECT_EQ(m_prompt->questionCount(), 1);
    expectOnBothSides("sent", "the file's bytes");
}

TEST_F(SyncRightBytesTest, AFileReplacedBeforeItsUploadIsNotSent)
{
    struct Case
    {
        const char* name;
        bool link; // else another regular file of the same size
    };
    const Case cases[] = {{"a link to a file outside", true}, {"another file", false}};
    // Both this text and the scanned one are 32 bytes long, so the size cannot reveal the swap.
    const QByteArray outsideBytes = "secret outside the sync folder!!";
    const QString outside = m_scratch.path(QStringLiteral("outside.txt"));
    ASSERT_TRUE(SyncScratch::writeFile(outside, outsideBytes));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("swapped-%1").arg(c.link ? "link" : "file");
        const QString path = local(QStringLiteral("orvane/") + name);
        ASSERT_TRUE(SyncScratch::writeFile(path, "the scanned file bytes, 32 long."));
        const auto daemon = makeDaemon();
        // Once the upload is decided on (the scan has hashed the file), the file is swapped.
        daemon->setChangeActivityObserverForTesting(
            [&](const std::shared_ptr<OrvaneActivity>& activity) {
                // An activity without a message counts as empty text and matches nothing.
                if (!activity->message().value_or(QString()).contains(name)) return;
                // Made beside it first, so that it cannot take over the freed inode.
                const QString made = path + QStringLiteral(".new");
                // ::rename() then replaces the existing file in one step and moves a link itself,
                // not its target; QFile::rename() refuses a name already taken.
                if (c.link)
                    QFile::link(outside, made);
                else
                    SyncScratch::writeFile(made, outsideBytes);
                ::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData());
            });
        m_service.clearRequests();
        ASSERT_TRUE(syncAndWait(daemon));
        // The observer captures this iteration's locals by reference, so it is dropped before they
        // go.
        daemon->setChangeActivityObserverForTesting(nullptr);
        EXPECT_TRUE(daemon->syncIncomplete());
        // One block is enough to look for, and it also matches when blocks are sent in separate
        // requests.
        const std::string firstBlock = outsideBytes.left(int(kBlockSize)).toStdString();
        for (const auto& logged : m_service.requests())
            EXPECT_EQ(logged.body.find(firstBlock), std::string::npos)
                << logged.method << " " << logged.target;
        EXPECT_EQ(requests("POST", "/v1/u-ann/orvane"), 0u) << "no block of the swapped file";
        const auto object = m_service.object(kAnn, "orvane", name.toStdString());
        EXPECT_FALSE(object && object->size() > 0) << "nothing stored under the name";
        EXPECT_EQ(SyncScratch::readFile(outside), outsideBytes);
        // For a link this removes the link and leaves its target. With the object and the data
        // folder gone too, the next case starts without stored state.
        QFile::remove(path);
        m_service.removeObject(kAnn, "orvane", name.toStdString());
        QDir(m_scratch.dataFolder()).removeRecursively();
    }
}
