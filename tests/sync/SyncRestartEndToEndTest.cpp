#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/UserPrompt.h"
#include "support/TestUtil.h"
#include "SyncEndToEndFixture.h"

using namespace std::chrono_literals;

namespace {

// Ends the process when the test has not finished in time, so that a deadlock fails the
// run instead of hanging it.
class Watchdog
{
public:
    Watchdog(std::chrono::seconds limit, const char* what)
        : m_thread([this, limit, what] {
              std::unique_lock lock(m_mutex);
              if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
              std::fprintf(stderr, "Watchdog: %s did not finish within %llds (deadlock?)\n", what,
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(3);
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false; // guarded by m_mutex
    std::thread m_thread;    // last: starts once the fields above exist
};

// Runs a hook on the GUI thread when a question comes, then lets the scripted prompt
// answer (and record) it.
class HookedPrompt : public UserPromptBackend
{
public:
    HookedPrompt(std::shared_ptr<UserPromptBackend> next, std::function<void()> hook)
        : m_next(std::move(next)), m_hook(std::move(hook))
    {
    }
    void showAlert(const QString& title, const QString& text) override
    {
        m_next->showAlert(title, text);
    }
    int askQuestion(const QString& title, const QString& text, const QStringList& buttons) override
    {
        if (m_hook) std::exchange(m_hook, nullptr)();
        return m_next->askQuestion(title, text, buttons);
    }

private:
    std::shared_ptr<UserPromptBackend> m_next;
    std::function<void()> m_hook; // GUI thread only
};

} // namespace

// A daemon's end and a lost save: a new daemon over the same folders and archives loses
// nothing.
class SyncRestartEndToEndTest : public SyncEndToEndFixture
{
protected:
    // Every archive of the data folder, copied into (or back from) a folder of the scratch.
    // Returns how many were copied.
    int copyArchives(const QString& from, const QString& to) const
    {
        int copied = 0;
        EXPECT_TRUE(QDir().mkpath(to));
        for (const QFileInfo& info :
             QDir(from).entryInfoList({QStringLiteral("*.archive")}, QDir::Files)) {
            const QString target = to + QLatin1Char('/') + info.fileName();
            QFile::remove(target);
            EXPECT_TRUE(QFile::copy(info.filePath(), target)) << info.filePath().toStdString();
            ++copied;
        }
        return copied;
    }

    std::size_t createdOnServer() const
    {
        std::size_t count = 0;
        for (const auto& logged : m_service.requests())
            if (logged.method == "PUT" && logged.status == 201) ++count;
        return count;
    }

    // Both sides empty, no daemon state, nothing tracked.
    void startAfresh()
    {
        m_service.clearFaults();
        for (const char* container : {"orvane", "trash"})
            for (const auto& name : m_service.objectNames(kAnn, container))
                m_service.removeObject(kAnn, container, name);
        if (m_service.container(kBob, "shared")) {
            for (const auto& name : m_service.objectNames(kBob, "shared"))
                m_service.removeObject(kBob, "shared", name);
        }
        seedBobShares();
        ASSERT_TRUE(QDir(m_scratch.syncRoot()).removeRecursively());
        ASSERT_TRUE(QDir(m_scratch.dataFolder()).removeRecursively());
        forgetTracked();
        m_service.clearRequests();
    }
};

TEST_F(SyncRestartEndToEndTest, ArchivesOfAnEarlierMomentRestoredLoseNothing)
{
    struct Moment
    {
        const char* name;
        std::size_t afterCreated; // objects the service created in the cycle before the copy
    };
    const Moment moments[] = {
        {"before the cycle", 0},
        {"after two uploads", 2},
        {"after five uploads", 5},
    };
    const Place orvane = orvanePlace();
    const Place bob = bobWritePlace();
    const QString saved = m_scratch.path(QStringLiteral("Saved archives"));
    int round = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        startAfresh();
        ASSERT_TRUE(QDir(saved).removeRecursively());
        const QByteArray tag = QByteArray::number(++round) + " ";
        for (int i = 0; i < 4; ++i) {
            const QString n = QString::number(i);
            writeLocal(orvane, "local/" + n, tag + "settled here " + n.toUtf8());
            putRemote(orvane, "remote/" + n, tag + "settled there " + n.toUtf8());
        }
        putRemote(bob, "rw/bob", tag + "Bob's settled");
        // With a share, the user catalog has its archive too.
        auto daemon = makeDaemon(ownAndShared());
        ASSERT_TRUE(syncAndCheck(daemon));

        // Uploads, downloads, deletions both ways, all slowed down.
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(i);
            writeLocal(orvane, "local/" + n, tag + "edited here, longer " + n.toUtf8());
            putRemote(orvane, "remote/" + n, tag + "edited there, longer " + n.toUtf8());
            writeLocal(orvane, "new-local/" + n, tag + blocks(3, char('a' + i)));
            putRemote(orvane, "new-remote/" + n, tag + blocks(3, char('k' + i)));
        }
        putRemote(bob, "rw/bob", tag + "Bob's edit, longer");
        writeLocal(bob, "rw/for-bob", tag + blocks(2, 'x'));
        // Its folder, so that the folder the downloads make is not new locally afterwards.
        putRemoteDirectory(orvane, "new-remote");
        removeLocal(orvane, "local/3");
        removeRemote(orvane, "remote/3");
        m_service.addFault({.method = "PUT", .path = "/v1/*", .count = -1, .delay = 150ms});
        m_service.addFault({.method = "GET", .path = "/v1/u-ann/orvane/new-remote/*",
                            .count = -1, .delay = 100ms});
        m_service.clearRequests();

        if (moment.afterCreated == 0) {
            ASSERT_EQ(copyArchives(m_scratch.dataFolder(), saved), 2);
        }
        daemon->sync();
        if (moment.afterCreated > 0) {
            ASSERT_TRUE(waitUntil([&] { return createdOnServer() >= moment.afterCreated; }, 30000));
            ASSERT_EQ(copyArchives(m_scratch.dataFolder(), saved), 2);
        }
        ASSERT_TRUE(waitUntil([&] { return !daemon->isSyncing(); }, 60000));
        ASSERT_TRUE(waitIdle(daemon));
        expectNothingLost();

        // The later saves are lost: the next daemon starts from the copies.
        const std::weak_ptr<OrvaneSyncDaemon> gone = daemon;
        daemon.reset();
        ASSERT_TRUE(waitUntil([&] { return gone.expired(); }, 10000));
        copyArchives(saved, m_scratch.dataFolder());
        m_service.clearFaults();
        m_service.clearRequests();
        const int asked = m_prompt->questionCount();
        const auto rebuilt = makeDaemon(ownAndShared());
        ASSERT_TRUE(syncAndCheck(rebuilt));
        EXPECT_EQ(m_prompt->questionCount(), asked) << "both sides agree: nothing to ask";
        EXPECT_EQ(requests("PUT", "*") + requests("MOVE", "*") + requests("DELETE", "*"), 0u)
            << ::testing::PrintToString(log());
        EXPECT_FALSE(rebuilt->syncIncomplete());
    }
}

TEST_F(SyncRestartEndToEndTest, ReleasingTheDaemonWhileAHandlerWaitsForTheGuiThreadEnds)
{
    struct Case
    {
        const char* name;
        bool reset;     // resetDaemon() before letting it go
        int spinMs;     // the GUI loop turns this long before the answer
    };
    const Case cases[] = {
        {"let go in the question", false, 0},
        {"reset and let go in the question", true, 0},
        {"let go, loop turned, then answered", false, 300},
    };
    const Place orvane = orvanePlace();
    const auto scripted = UserPrompt::backend();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const QString name = QStringLiteral("clash-%1").arg(++round);
        putRemote(orvane, name, "the server's bytes, " + name.toUtf8());
        writeLocal(orvane, name, "this machine's bytes, " + name.toUtf8());
        m_prompt->setDefaultAnswer(2); // "Do nothing": both sides stay as they are

        auto daemon = makeDaemon();
        const std::weak_ptr<OrvaneSyncDaemon> weak = daemon;
        const std::weak_ptr<HttpRequestQueue> weakQueue = daemon->networkQueue();
        bool released = false;
        UserPrompt::setBackend(std::make_shared<HookedPrompt>(scripted, [&] {
            // On the GUI thread, while the reconciliation's thread waits for the answer.
            if (c.reset) daemon->resetDaemon();
            daemon.reset();
            released = true;
            if (c.spinMs > 0) processEventsFor(c.spinMs);
        }));
        {
            const Watchdog watchdog(60s, c.name);
            daemon->startDaemon();
            daemon->sync();
            ASSERT_TRUE(waitUntil([&] { return released; }, 20000));
            EXPECT_TRUE(waitUntil([&] { return weak.expired(); }, 20000))
                << "the daemon outlives its last holder";
            // Its destructor runs on the worker after the handler; wait for that to end too
            // (its network queue goes last), or it may still run while the process exits.
            EXPECT_TRUE(waitUntil([&] { return weakQueue.expired(); }, 20000));
            processEventsFor(50);
        }
        UserPrompt::setBackend(scripted);
        expectNothingLost(); // asked about the clash; both sides kept their own
    }
}
