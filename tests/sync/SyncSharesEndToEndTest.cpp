#include <QDir>
#include <QFileInfo>

#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

// One-sided changes in every kind of container, and the folders of the users who share.
class SyncSharesEndToEndTest : public SyncEndToEndFixture
{
protected:
    void SetUp() override
    {
        SyncEndToEndFixture::SetUp();
        seedBobShares();
    }

    // Logged requests of this method below the path prefix.
    std::size_t sentBelow(const std::string& method, const std::string& prefix) const
    {
        return requests(method, prefix + "*");
    }
};

TEST_F(SyncSharesEndToEndTest, OneSidedChangesPerContainerKind)
{
    enum class Change
    {
        EditLocal,
        EditRemote,
        DeleteLocal,
        DeleteRemote,
        NewLocal,
        NewRemote,
        NewLocalDirectory,
        NewRemoteDirectory,
        DeleteLocalDirectory,
        DeleteRemoteDirectory,
    };
    struct Row
    {
        const char* name;
        Change change;
    };
    const Row rows[] = {
        {"edit-local", Change::EditLocal},
        {"edit-remote", Change::EditRemote},
        {"delete-local", Change::DeleteLocal},
        {"delete-remote", Change::DeleteRemote},
        {"new-local", Change::NewLocal},
        {"new-remote", Change::NewRemote},
        {"dir-new-local", Change::NewLocalDirectory},
        {"dir-new-remote", Change::NewRemoteDirectory},
        {"dir-gone-local", Change::DeleteLocalDirectory},
        {"dir-gone-remote", Change::DeleteRemoteDirectory},
    };
    struct Kind
    {
        Place place;
        const char* prefix; // where in the container the rows live
    };
    const Kind kinds[] = {
        {orvanePlace(), ""},
        {trashPlace(), ""},
        {bobReadPlace(), "ro/"},
        {bobWritePlace(), "rw/"},
    };
    const auto nameOf = [](const Kind& kind, const Row& row) {
        return QString::fromLatin1(kind.prefix) + QString::fromLatin1(row.name);
    };
    const auto isNew = [](Change change) {
        return change == Change::NewLocal || change == Change::NewRemote ||
               change == Change::NewLocalDirectory || change == Change::NewRemoteDirectory;
    };
    const auto isDirectory = [](Change change) {
        return change == Change::DeleteLocalDirectory || change == Change::DeleteRemoteDirectory;
    };

    // Both sides agree on everything that is not new. The own containers start from both
    // sides; a share's items come from its owner.
    for (const Kind& kind : kinds)
        for (const Row& row : rows) {
            if (isNew(row.change)) continue;
            const QString name = nameOf(kind, row);
            const bool fromHere = kind.place.kind == Place::Kind::Own ||
                                  kind.place.kind == Place::Kind::Trash;
            if (isDirectory(row.change))
                fromHere ? makeLocalDirectory(kind.place, name)
                         : putRemoteDirectory(kind.place, name);
            else if (fromHere && row.change != Change::EditRemote)
                writeLocal(kind.place, name, (name + " v0").toUtf8());
            else
                putRemote(kind.place, name, (name + " v0").toUtf8());
        }
    const auto daemon = makeDaemon(ownAndShared());
    ASSERT_TRUE(syncAndCheck(daemon));
    ASSERT_FALSE(daemon->syncIncomplete());

    for (const Kind& kind : kinds)
        for (const Row& row : rows) {
            const QString name = nameOf(kind, row);
            const QByteArray edited = (name + " v1, longer").toUtf8();
            switch (row.change) {
            case Change::EditLocal: writeLocal(kind.place, name, edited); break;
            case Change::EditRemote: putRemote(kind.place, name, edited); break;
            case Change::DeleteLocal:
            case Change::DeleteLocalDirectory: removeLocal(kind.place, name); break;
            case Change::DeleteRemote:
            case Change::DeleteRemoteDirectory: removeRemote(kind.place, name); break;
            case Change::NewLocal: writeLocal(kind.place, name, edited); break;
            case Change::NewRemote: putRemote(kind.place, name, edited); break;
            case Change::NewLocalDirectory: makeLocalDirectory(kind.place, name); break;
            case Change::NewRemoteDirectory: putRemoteDirectory(kind.place, name); break;
            }
        }
    m_service.clearRequests();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_prompt->questionCount(), 0);

    // What reached the service: nothing below the folder shared for reading, no deletion
    // of Bob's, and the own "trash" deletes outright instead of moving.
    EXPECT_EQ(sentBelow("PUT", "/v1/u-bob/shared/ro"), 0u);
    EXPECT_EQ(sentBelow("DELETE", "/v1/u-bob") + sentBelow("MOVE", "/v1/u-bob"), 0u);
    EXPECT_GE(sentBelow("PUT", "/v1/u-bob/shared/rw/new-local"), 1u);
    EXPECT_GE(sentBelow("PUT", "/v1/u-bob/shared/rw/edit-local"), 1u);
    EXPECT_EQ(requests("DELETE", "/v1/u-ann/trash/delete-local"), 1u);
    EXPECT_EQ(requests("MOVE", "/v1/u-ann/trash/*"), 0u);
    EXPECT_EQ(requests("MOVE", "/v1/u-ann/orvane/delete-local"), 1u);

    // The next cycle finds nothing to send, and the changes that may not be sent stay as
    // they are (checked again by the ledger).
    m_service.clearRequests();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);
    EXPECT_EQ(m_prompt->questionCount(), 0);
}

TEST_F(SyncSharesEndToEndTest, SameNamedSharersKeepApartAndARenameMovesTheFolderOnly)
{
    // A second user named Bob shares a container of the same name and contents.
    const char* kOtherBob = "u-bob2";
    m_service.addUser(kOtherBob, "tok-bob2", "Bob");
    m_service.putContainer(kOtherBob, "shared", {.blockSize = kBlockSize});
    m_service.putDirectory(kOtherBob, "shared", "rw", "write=u-ann");
    Place bob = bobWritePlace();
    const Place otherBob{kOtherBob, "shared", QStringLiteral("shared with me/Bob (1)/shared"),
                         Place::Kind::WriteShare};
    putRemote(bob, "rw/a.txt", "first Bob's a");
    putRemote(otherBob, "rw/a.txt", "second Bob's a");
    auto selection = ownAndShared();
    selection.insert(QString::fromLatin1(kOtherBob), {{QStringLiteral("shared"), {}}});
    const auto daemon = makeDaemon(selection);
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_TRUE(QFileInfo(local("shared with me/Bob/shared/rw/a.txt")).isFile());
    EXPECT_TRUE(QFileInfo(local("shared with me/Bob (1)/shared/rw/a.txt")).isFile());

    // A local edit in "Bob (1)" reaches the second Bob only.
    writeLocal(otherBob, "rw/a.txt", "edited in Bob (1), longer");
    writeLocal(otherBob, "rw/new.txt", "new in Bob (1)");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_service.objectBytes(kBob, "shared", "rw/a.txt"), "first Bob's a");
    EXPECT_FALSE(m_service.object(kBob, "shared", "rw/new.txt").has_value());

    // The first Bob becomes Robert: his folder moves, nothing is fetched, sent or deleted,
    // and the second Bob keeps "Bob (1)".
    m_service.addUser(kBob, "tok-bob", "Robert");
    bob.folder = QStringLiteral("shared with me/Robert/shared");
    moveTrackedFolder(kBob, "shared", bob.folder);
    m_service.clearRequests();
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_FALSE(daemon->syncIncomplete());
    EXPECT_FALSE(QFileInfo::exists(local("shared with me/Bob")));
    EXPECT_TRUE(QFileInfo(local("shared with me/Bob (1)/shared/rw/new.txt")).isFile());
    EXPECT_EQ(requests("GET", "/v1/u-bob/shared/rw/*"), 0u) << "nothing fetched again";
    EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u);

    // The stored states followed the folder: an edit there is an edit, not a new file.
    writeLocal(bob, "rw/a.txt", "Robert's a, edited here");
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(m_prompt->questionCount(), 0);
    EXPECT_EQ(m_service.versions(kBob, "shared", "rw/a.txt").size(), 2u);

    // A newcomer named Bob gets the next suffix, although the plain "Bob" is free now.
    m_service.addUser("u-bob3", "tok-bob3", "Bob");
    m_service.putContainer("u-bob3", "shared", {.blockSize = kBlockSize});
    selection.insert(QStringLiteral("u-bob3"), {{QStringLiteral("shared"), {}}});
    daemon->setAccountsDictionary(selection);
    ASSERT_TRUE(syncAndCheck(daemon));
    EXPECT_EQ(daemon->relativeDirPathForAccount("u-bob3", "shared"),
              "shared with me/Bob (2)/shared");
}
