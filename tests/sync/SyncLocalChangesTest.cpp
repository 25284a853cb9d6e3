/*
 * These tests hand the daemon one local change at a time and check what it does to the server. A
 * change is a state, either scanned from disk or built by hand, applied to a named object in a
 * container. The outcome is read from the logged requests, the service's objects, the stored
 * state, the activities shown to the user and the flag that marks a cycle as incomplete. Table
 * tests restart the daemon between cases, while the service and the local folder carry over, so
 * cases use names that do not collide by accident.
 */
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "SyncChangeFixture.h"

namespace {

using RemoteObject = OrvaneSyncDaemon::RemoteObject;

// A share's listing as far as the write check reads it.
OrvaneSyncDaemon::RemoteListingPtr
listingOf(std::initializer_list<std::pair<const char*, const char*>> permissions)
{
    // Only the name and the permission are filled in; everything else in an entry keeps its
    // default.
    auto listing = std::make_shared<OrvaneSyncDaemon::RemoteListing>();
    for (const auto& [name, allowedTo] : permissions) {
        RemoteObject object;
        object.name = name;
        object.allowedTo = QString::fromLatin1(allowedTo);
        listing->insert(object);
    }
    return listing;
}

} // namespace

class SyncLocalChangesTest : public SyncChangeFixture
{
};

// The permission is looked up from the item's own entry upwards, and the first one found decides.
// For "rw/deep/x.txt" neither the file nor "rw/deep" is listed, so "rw" gives write. For
// "rw/ro/x.txt" the search ends at "rw/ro" with read and does not get as far as "rw".
TEST_F(SyncLocalChangesTest, WritesReachAShareOnlyWhereTheNearestPermissionIsWrite)
{
    m_service.putObject(kBob, "shared", "doc.txt", "old", {.sharing = "write=u-ann"});
    const QString bob = QString::fromLatin1(kBob);
    // Keyed by account, then by container. "doc.txt" is listed as an object in its own right,
    // which is what lets a file at the top of the share be written.
    m_daemon->setRemoteObjects(
        {{bob,
          {{"shared",
            listingOf(
                {{"rw", "write"}, {"ro", "read"}, {"rw/ro", "read"}, {"doc.txt", "write"}})}}}});
    struct Case
    {
        const char* name;
        bool directory;
        // Whether the change may reach the server.
        bool sent;
    };
    const Case cases[] = {
        {"top.txt", false, false},       // the top of a share carries no permission
        {"ro/x.txt", false, false},      // nearest ancestor: read
        {"ro/deep/x.txt", false, false}, // "ro/deep" is not listed: "ro" decides
        {"rw/ro/x.txt", false, false},   // the nearest permission wins over "rw"
        {"rw/x.txt", false, true},
        {"rw/deep/x.txt", false, true},
        // A file shared by itself carries the permission on its own entry.
        {"doc.txt", false, true},
        {"rw/newdir", true, true},
        {"newdir", true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        restartDaemon();
        m_service.clearRequests();
        const QString path = localPath(bob, "shared", test.name);
        if (test.directory)
            ASSERT_TRUE(QDir().mkpath(path));
        else
            writeLocalFile(bob, "shared", test.name, "twenty bytes of data");
        const QelOrvaneObjectPtr object = objectNamed(test.name);
        applyLocalChange(scannedState(path), object, path, bob, container("shared"));

        // This holds for refused changes too: a write the share does not permit is a settled
        // outcome, not one that leaves the cycle unfinished.
        EXPECT_FALSE(m_daemon->syncIncomplete());
        const auto stored = m_service.object(kBob, "shared", test.name);
        if (!test.sent) {
            EXPECT_TRUE(loggedRequests().empty());
            continue;
        }
        ASSERT_TRUE(stored.has_value());
        // The object passed in carries the permission that was found, even where it comes from a
        // folder above, as with "rw/x.txt".
        EXPECT_EQ(object->allowedTo(), QStringLiteral("write"));
        // Uploads must go to the sharer's account; a request under Ann's own path would put the
        // item in the wrong place.
        for (const std::string& request : loggedRequests())
            EXPECT_NE(request.find(" /v1/u-bob/shared"), std::string::npos) << request;
        if (!test.directory) {
            EXPECT_EQ(m_service.objectBytes(kBob, "shared", test.name), "twenty bytes of data");
        }
    }
}

// Deleting a file locally in someone else's share must not delete it for them, even without a
// failure being reported.
TEST_F(SyncLocalChangesTest, DeletionInAShareSendsNothingAndKeepsTheStoredState)
{
    const QString bob = QString::fromLatin1(kBob);
    m_service.putObject(kBob, "shared", "rw/gone.txt", "kept");
    const QString path = localPath(bob, "shared", "rw/gone.txt");
    // The hash can be arbitrary, since the test only checks that the same value is still stored
    // afterwards.
    OrvaneLocalObjectState stored =
        OrvaneLocalObjectState::localObjectStateWithHash(QString(64, QLatin1Char('a')), false);
    storeState(bob, "shared", "rw/gone.txt", stored);
    m_service.clearRequests();

    // A state without a hash stands for an item that is gone from the disk, which is how a
    // deletion is expressed here.
    applyLocalChange(OrvaneLocalObjectState::localObjectState(), objectNamed("rw/gone.txt"), path,
                     bob, container("shared"));

    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_FALSE(m_daemon->syncIncomplete());
    EXPECT_TRUE(activities().empty());
    const auto after = storedState(bob, "shared", "rw/gone.txt");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->hash(), stored.hash());
    EXPECT_EQ(m_service.objectBytes(kBob, "shared", "rw/gone.txt"), "kept");
}

// Deleting from an ordinary container moves the object to "trash" under a free name; deleting from
// "trash" itself removes it for good. For a taken name a number is added: before the extension for
// an object, so "taken.txt" becomes "taken 2.txt", and at the very end for a directory, so
// "album.v1" becomes "album.v1 2".
TEST_F(SyncLocalChangesTest, DeletionsGoToTheTrashOrOutOfIt)
{
    // "trash" already holds a "taken.txt" and a folder "album.v1".
    m_service.putObject(kAnn, "trash", "taken.txt", "older");
    m_service.putDirectory(kAnn, "trash", "album.v1");
    struct Case
    {
        const char* container;
        const char* name;
        // Decides both what is put on the server and what the record given to the daemon says
        // about its type.
        std::optional<QString> contentType;
        const char* expectedInTrash; // none: deleted outright
    };
    const Case cases[] = {
        {"trash", "old.txt", std::nullopt, nullptr},
        {"orvane", "free.txt", std::nullopt, "free.txt"},
        {"orvane", "taken.txt", std::nullopt, "taken 2.txt"},
        // A directory type takes the pseudo-directory variant of the free name ...
        {"orvane", "album.v1", QStringLiteral("application/directory"), "album.v1 2"},
        // ... a record without one, as a gone directory arrives, the object variant.
        {"work", "album.v1", std::nullopt, "album 2.v1"},
    };
    // The trash fills up as the cases run. By the last one it holds "album.v1" and "album.v1 2",
    // and "album 2.v1" is still free.
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.container) + "/" + test.name);
        if (test.contentType)
            m_service.putDirectory(kAnn, test.container, test.name);
        else
            m_service.putObject(kAnn, test.container, test.name, test.name);
        restartDaemon();
        storeState(
            "", test.container, test.name,
            OrvaneLocalObjectState::localObjectStateWithHash(QString(64, QLatin1Char('b')), false));
        m_service.clearRequests();

        applyLocalChange(OrvaneLocalObjectState::localObjectState(),
                         objectNamed(test.name, test.contentType),
                         localPath("", test.container, test.name), "", container(test.container));

        EXPECT_FALSE(m_daemon->syncIncomplete());
        EXPECT_FALSE(m_service.object(kAnn, test.container, test.name).has_value());
        const std::vector<std::string> requests = loggedRequests();
        ASSERT_FALSE(requests.empty());
        if (test.expectedInTrash) {
            // Only the last request has to be the MOVE, so requests made before it are allowed.
            EXPECT_EQ(requests.back().rfind("MOVE ", 0), 0u) << requests.back();
            const auto moved = m_service.object(kAnn, "trash", test.expectedInTrash);
            ASSERT_TRUE(moved.has_value());
        } else {
            // The complete log is compared: an outright deletion takes this one request and no
            // look for a free name.
            EXPECT_EQ(requests, std::vector<std::string>({"DELETE /v1/u-ann/trash/old.txt"}));
        }
        // Once the deletion has gone through, the stored state goes as well, unlike in a share,
        // where it stays.
        EXPECT_FALSE(storedState("", test.container, test.name).has_value());
        ASSERT_FALSE(activities().empty());
        const QString verb = test.expectedInTrash ? "Moving to trash" : "Deleting";
        // The activity's message may change a little after the operation ends, so wait for its
        // final form before comparing the whole text.
        EXPECT_TRUE(waitForMessageEnding(activities().back(), " (finished)"));
        EXPECT_EQ(
            activities().back()->message(),
            QStringLiteral("Sync: %1 '%2/%3' (finished)")
                .arg(verb, QString::fromLatin1(test.container), QString::fromLatin1(test.name)));
        EXPECT_EQ(activities().back()->type(), OrvaneActivityDelete);
    }
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "taken.txt"), "older");
}

TEST_F(SyncLocalChangesTest, SameNamedDeletionsOfOneCycleGetTwoTrashNames)
{
    // Both moves are queued before either reaches the server, as one reconciliation may.
    m_daemon->networkQueue()->setSuspended(true);
    // Each object's content is its container's name, which later tells which of the two got which
    // name in the trash.
    for (const char* containerName : {"orvane", "work"}) {
        m_service.putObject(kAnn, containerName, "a.txt", containerName);
        storeState(
            "", containerName, "a.txt",
            OrvaneLocalObjectState::localObjectStateWithHash(QString(64, QLatin1Char('c')), false));
    }
    // Both changes are handed over in turn from a second thread, "orvane" first, so that one has
    // the first claim on "a.txt".
    std::thread worker([this] {
        for (const char* containerName : {"orvane", "work"})
            m_daemon->updateServerStateWithCurrentState(
                OrvaneLocalObjectState::localObjectState(), objectNamed("a.txt"),
                localPath("", containerName, "a.txt"), "", container(containerName));
    });
    worker.join();
    // With no MOVE sent yet, the server's trash could not show that "a.txt" was taken. The second
    // name has to come from what the daemon itself remembers of the first.
    EXPECT_EQ(m_service.requestCount("MOVE", "*"), 0u);
    m_daemon->networkQueue()->go();
    ASSERT_TRUE(waitForOperations());

    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "a.txt"), "orvane");
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "a 2.txt"), "work");
    EXPECT_FALSE(m_daemon->syncIncomplete());
}

// A scanned state can be out of date by the time it is applied. If the kind of item at the path
// has changed, or the item has gone, nothing is sent and the cycle counts as incomplete.
TEST_F(SyncLocalChangesTest, AStateTheDiskNoLongerMatchesSendsNothing)
{
    const QString dir = localPath("", "orvane", "was-dir");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Both states are taken from real items and then applied under other names, since the name and
    // path are passed separately.
    const OrvaneLocalObjectState directory = scannedState(dir);
    const QString file = writeLocalFile("", "orvane", "was-file", "bytes");
    const OrvaneLocalObjectState fileState = scannedState(file);
    ASSERT_TRUE(directory.isDirectory());
    ASSERT_TRUE(fileState.exists() && !fileState.isDirectory());

    struct Case
    {
        const char* label;
        OrvaneLocalObjectState state;
        const char* name;
        // What stands at the path when the change is applied.
        enum
        {
            Nothing,
            File,
            Directory
        } now;
    };
    // In the "x3" case, for example, the state describes a file while a directory stands at the
    // path, so an upload would have no file to read.
    const Case cases[] = {
        {"directory, now a file", directory, "x1", Case::File},
        {"directory, now nothing", directory, "x2", Case::Nothing},
        {"file, now a directory", fileState, "x3", Case::Directory},
        {"file, now nothing", fileState, "x4", Case::Nothing},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        restartDaemon();
        m_service.clearRequests();
        const QString path = localPath("", "orvane", test.name);
        if (test.now == Case::File) writeLocalFile("", "orvane", test.name, "bytes");
        if (test.now == Case::Directory) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        // The count is compared with its value before the change, so activities from earlier do
        // not matter.
        const std::size_t before = activities().size();

        applyLocalChange(test.state, objectNamed(test.name), path, "", container("orvane"));

        EXPECT_TRUE(loggedRequests().empty());
        EXPECT_TRUE(m_daemon->syncIncomplete());
        EXPECT_EQ(activities().size(), before);
    }
}

// The state says the file is gone, but it is on disk again. The server's copy is moved to the
// trash, where it can still be found, and the new local file is left alone. The incomplete flag
// records that the two sides do not agree yet.
TEST_F(SyncLocalChangesTest, AnItemBackSinceTheScanIsStillTrashedButTheCycleIsIncomplete)
{
    m_service.putObject(kAnn, "orvane", "back.txt", "server");
    const QString path = writeLocalFile("", "orvane", "back.txt", "local again");
    applyLocalChange(OrvaneLocalObjectState::localObjectState(), objectNamed("back.txt"), path, "",
                     container("orvane"));
    EXPECT_TRUE(m_daemon->syncIncomplete());
    EXPECT_EQ(m_service.objectBytes(kAnn, "trash", "back.txt"), "server");
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(SyncLocalChangesTest, UploadsNameTheFileAndTypeIt)
{
    struct Case
    {
        const char* name;
        const char* expectedType;
    };
    // The type follows the file's extension, with the general binary type for one that is not
    // known.
    const Case cases[] = {
        {"a/b.txt", "text/plain"},
        {"blob.unknownkind", "application/octet-stream"},
    };
    const QByteArray content = "three blocks: 0123456789abcdefghijklmn";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = writeLocalFile("", "orvane", test.name, content);
        applyLocalChange(scannedState(path), objectNamed(test.name), path, "", container("orvane"));
        const auto stored = m_service.object(kAnn, "orvane", test.name);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->contentType, test.expectedType);
    }
    // The daemon is not restarted in this test, so the first activity is still the one for
    // "a/b.txt". Its message gives the container and the full name, and both byte counts end at
    // the content's 38 bytes.
    const auto upload = activities().front();
    EXPECT_EQ(upload->type(), OrvaneActivityUpload);
    EXPECT_EQ(upload->message(), QStringLiteral("Sync: Uploading 'orvane/a/b.txt' (100%)"));
    EXPECT_EQ(upload->totalBytes(), quint64(content.size()));
    EXPECT_EQ(upload->currentBytes(), upload->totalBytes());
}

TEST_F(SyncLocalChangesTest, UploadIntoAShareNamesTheSharersFolder)
{
    const QString bob = QString::fromLatin1(kBob);
    // Without write permission on "rw" the upload would be refused and there would be no activity
    // to look at.
    m_daemon->setRemoteObjects({{bob, {{"shared", listingOf({{"rw", "write"}})}}}});
    const QString path = writeLocalFile(bob, "shared", "rw/n.txt", "note");
    applyLocalChange(scannedState(path), objectNamed("rw/n.txt"), path, bob, container("shared"));
    ASSERT_EQ(activities().size(), 1u);
    // The path is the one the user sees in the sync folder, with the sharer's display name in
    // place of the account's id.
    EXPECT_EQ(activities().front()->message(),
              QStringLiteral("Sync: Uploading 'shared with me/Bob/shared/rw/n.txt' (100%)"));
}

TEST_F(SyncLocalChangesTest, ADirectoryIsAnEmptyDirectoryObject)
{
    const QString path = localPath("", "orvane", "docs");
    ASSERT_TRUE(QDir().mkpath(path));
    // The stored state says that nothing was there before, which makes the directory a new one.
    storeState("", "orvane", "docs", OrvaneLocalObjectState::localObjectState());
    applyLocalChange(scannedState(path), objectNamed("docs", "application/directory"), path, "",
                     container("orvane"));

    const auto requests = m_service.requests();
    // A single PUT without a body is the whole exchange; the content type alone makes the object a
    // directory.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/v1/u-ann/orvane/docs");
    EXPECT_EQ(requests[0].bodySize, 0u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/directory");
    ASSERT_EQ(activities().size(), 1u);
    EXPECT_EQ(activities().front()->type(), OrvaneActivityCreateDirectory);
}

TEST_F(SyncLocalChangesTest, AFileThatCannotBeHashedStartsNoActivity)
{
    // A pipe is no file to read (reading it would block), and without a block size there is
    // no hashmap to send. The state is the scan's of an earlier file, so it must be hashed.
    const QString pipe = localPath("", "orvane", "pipe");
    ASSERT_TRUE(SyncScratch::writeFile(localPath("", "orvane", "f.txt"), "content"));
    // The system call takes the path as bytes in the file system's encoding, hence the conversion.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case
    {
        const char* name;
        quint64 blockSize;
    };
    // Each case has one obstacle only: the pipe comes with a usable block size, and "f.txt" is an
    // ordinary file with a block size of 0.
    for (const Case& test : {Case{"pipe", kBlockSize}, Case{"f.txt", 0}}) {
        SCOPED_TRACE(test.name);
        restartDaemon();
        applyLocalChange(
            OrvaneLocalObjectState::localObjectStateWithHash(QString(64, QLatin1Char('d')), false),
            objectNamed(test.name), localPath("", "orvane", test.name), "",
            container("orvane", test.blockSize));
        EXPECT_TRUE(loggedRequests().empty());
        EXPECT_TRUE(activities().empty());
        // The change is still outstanding, so the cycle must not pass for a complete one.
        EXPECT_TRUE(m_daemon->syncIncomplete());
    }
}
