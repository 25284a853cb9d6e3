/*
 * Checks what the daemon stores and reports once the service has answered a directory creation, a
 * move or a deletion. The tests first store a made-up file state for an object, then apply a local
 * change or call the completion handlers directly. Afterwards they look at the stored state and,
 * depending on the test, its archive, the activity messages and the daemon's record of unfinished
 * work. The last two tests cover replies that outlive a reset or a restart, where the stored state
 * has to stay as it was.
 */
#include <chrono>
#include <string>
#include <thread>

#include <QDir>

#include "support/TestUtil.h"
#include "SyncChangeFixture.h"

namespace {

// The hash is the letter e 64 times and is not computed from a file, so a test can recognise an
// entry that nothing has replaced. No file needs to exist at the path.
OrvaneLocalObjectState fileState(const QString& path)
{
    OrvaneLocalObjectState state;
    state.setFilePath(path);
    state.setHash(QString(64, QLatin1Char('e')));
    return state;
}

} // namespace

class SyncCompletionsTest : public SyncChangeFixture
{
};

TEST_F(SyncCompletionsTest, ACreatedDirectoryIsStoredAsADirectory)
{
    // The stored state still describes the file that stood there before.
    const QString path = localPath("", "orvane", "docs");
    storeState("", "orvane", "docs", fileState(path));
    ASSERT_TRUE(QDir().mkpath(path));

    applyLocalChange(scannedState(path), objectNamed("docs", "application/directory"), path, "",
                     container("orvane"));

    const auto stored = storedState("", "orvane", "docs");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->isDirectory());
    // A leftover hash would make the directory look like the file that was stored before it.
    EXPECT_FALSE(stored->hash().has_value());
    EXPECT_TRUE(archiveEntrySatisfies("", "orvane", "docs", [](const auto& archived) {
        return archived && archived->isDirectory();
    }));
    ASSERT_EQ(activities().size(), 1u);
    EXPECT_EQ(activities().front()->message(),
              QStringLiteral("Sync: Creating directory 'orvane/docs' (finished)"));
    EXPECT_FALSE(m_daemon->syncIncomplete());
}

TEST_F(SyncCompletionsTest, AMovedOrDeletedObjectLeavesTheStoredState)
{
    // The same missing local object leads to a MOVE in "orvane" and a DELETE in "trash"; both have
    // to end with the entry gone.
    for (const char* containerName : {"orvane", "trash"}) {
        SCOPED_TRACE(containerName);
        m_service.putObject(kAnn, containerName, "gone.txt", "bytes");
        const QString path = localPath("", containerName, "gone.txt");
        storeState("", containerName, "gone.txt", fileState(path));
        // The entry must be in the archive first, or the check for its absence below would pass
        // without anything having been removed.
        m_daemon->saveLocalStateNow();
        ASSERT_TRUE(archiveEntrySatisfies("", containerName, "gone.txt", [](const auto& archived) {
            return archived.has_value();
        }));

        applyLocalChange(OrvaneLocalObjectState::localObjectState(), objectNamed("gone.txt"), path,
                         "", container(containerName));

        EXPECT_FALSE(storedState("", containerName, "gone.txt").has_value());
        EXPECT_TRUE(archiveEntrySatisfies("", containerName, "gone.txt", [](const auto& archived) {
            return !archived.has_value();
        }));
        EXPECT_FALSE(m_daemon->syncIncomplete());
    }
}

TEST_F(SyncCompletionsTest, AnyOtherStatusIsRetriedAndTheEntryStays)
{
    struct Case
    {
        const char* label;
        const char* container;
        std::string method;
        std::optional<int> forcedStatus; // none: the service's own answer
    };
    const Case cases[] = {
        {"DELETE answered 200", "trash", "DELETE", 200},
        {"DELETE of an object already gone (404)", "trash", "DELETE", std::nullopt},
        {"MOVE answered 200", "orvane", "MOVE", 200},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        restartDaemon();
        m_service.clearFaults();
        m_service.clearRequests();
        const QString name = QStringLiteral("stays%1.txt").arg(index++);
        const QString path = localPath("", test.container, name);
        storeState("", test.container, name, fileState(path));
        // Without a forced status the object is not put on the service, which then answers 404 by
        // itself. The count of -1 keeps the fault in place for all the tries; a fault used up
        // earlier would let a retry succeed.
        if (test.forcedStatus) {
            m_service.putObject(kAnn, test.container, name.toStdString(), "bytes");
            m_service.addFault({.method = test.method, .count = -1, .status = *test.forcedStatus});
        }
        // Activities add up over the cases, so each case is measured against the number before it.
        const std::size_t before = activities().size();

        applyLocalChange(OrvaneLocalObjectState::localObjectState(), objectNamed(name), path, "",
                         container(test.container));

        // One first try and ten retries make 11 requests, yet they share a single activity.
        EXPECT_EQ(count(test.method), 11u);
        EXPECT_TRUE(storedState("", test.container, name).has_value());
        EXPECT_TRUE(m_daemon->syncIncomplete());
        ASSERT_EQ(activities().size(), before + 1);
        EXPECT_TRUE(activities().back()->message().value_or("").endsWith(" (failed)"));
    }
    m_service.clearFaults();
}

TEST_F(SyncCompletionsTest, AResetWhileTheMoveIsOnItsWayChangesNothing)
{
    m_service.putObject(kAnn, "orvane", "slow.txt", "bytes");
    const QString path = localPath("", "orvane", "slow.txt");
    storeState("", "orvane", "slow.txt", fileState(path));
    // The reply is held back for 1000 ms, which leaves room for the reset. The 1200 ms of event
    // processing below outlast it, so a late reply would have had its chance to change the state.
    m_service.addFault({.method = "MOVE", .count = 1, .delay = std::chrono::milliseconds(1000)});

    std::thread worker([&] {
        m_daemon->updateServerStateWithCurrentState(OrvaneLocalObjectState::localObjectState(),
                                                    objectNamed("slow.txt"), path, "",
                                                    container("orvane"));
    });
    // This waits for the call to return, not for the reply, so the reset below still meets a MOVE
    // under way.
    worker.join();
    ASSERT_EQ(activities().size(), 1u);
    m_daemon->resetDaemon();

    EXPECT_TRUE(waitForMessageEnding(activities().front(), " (stopped)"));
    processEventsFor(1200);
    EXPECT_TRUE(storedState("", "orvane", "slow.txt").has_value());
    EXPECT_EQ(m_daemon->syncOperationCount(), 0u);
}

TEST_F(SyncCompletionsTest, AReplyToAnOperationFromBeforeARestartChangesNothing)
{
    const QString path = localPath("", "orvane", "dir");
    storeState("", "orvane", "dir", fileState(path));
    const OrvaneSyncOperationPtr earlier = m_daemon->syncOperationStarted();
    restartDaemon();
    storeState("", "orvane", "dir", fileState(path));
    const OrvaneSyncOperationPtr current = m_daemon->syncOperationStarted();

    // The completion handlers, each handed a success of the earlier operation.
    using Handler = void (OrvaneSyncDaemon::*)(const HttpRequestPtr&, Operation*);
    // Each handler gets a status it takes for success, so that only the outdated operation can
    // keep it from changing the stored state.
    const std::pair<Handler, int> handlers[] = {
        {&OrvaneSyncDaemon::uploadDirectoryObjectFinished, 201},
        {&OrvaneSyncDaemon::moveObjectToTrashFinished, 201},
        {&OrvaneSyncDaemon::deleteObjectFinished, 204},
        {&OrvaneSyncDaemon::uploadObjectUsingHashMapFinished, 201},
    };
    for (const auto& [handler, status] : handlers) {
        const UserInfoPtr userInfo = UserInfo::create();
        userInfo->set(OrvaneSyncDaemon::kSyncOperationKey, earlier);
        userInfo->set(OrvaneSyncDaemon::kAccountNameKey, QString());
        userInfo->set(OrvaneSyncDaemon::kOrvaneContainerKey, container("orvane"));
        userInfo->set(OrvaneSyncDaemon::kOrvaneObjectKey, objectNamed("dir"));
        userInfo->set(OrvaneSyncDaemon::kFilePathKey, path);
        userInfo->set(OrvaneSyncDaemon::kActivityKey,
                      std::make_shared<OrvaneActivity>(OrvaneActivityUpload, nullptr));
        const auto reply = std::make_shared<HttpRequest>();
        reply->setResponseForTesting(status, {}, {});
        reply->setUserInfo(userInfo);
        ((*m_daemon).*handler)(reply, nullptr);
    }

    const auto stored = storedState("", "orvane", "dir");
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->isDirectory());
    EXPECT_EQ(stored->hash(), QString(64, QLatin1Char('e')));
    // The one operation left is the current one; a handler that finished it in place of the
    // earlier one would bring the count to 0.
    EXPECT_EQ(m_daemon->syncOperationCount(), 1u);
    m_daemon->syncOperationFinishedWithSuccess(current, true);
}
