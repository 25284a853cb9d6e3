/*
 * Checks how Dispatch hands work between threads: queued to the GUI thread, run there while the
 * caller waits, or given to a shared pool, and also that a block guarded by a flag runs once. The
 * tests run on the GUI thread themselves, so blocks queued for it get their turn only while
 * waitUntil() keeps the event loop going.
 */
#include "platform/Dispatch.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "support/TestUtil.h"

TEST(Dispatch, MainThreadIsTheApplicationThread)
{
    EXPECT_TRUE(Dispatch::isMainThread());
    // Starts as true, so the check below also proves that the thread wrote its answer.
    bool onWorker = true;
    std::thread([&] { onWorker = Dispatch::isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(Dispatch, MainAsyncIsQueuedEvenOnTheGuiThread)
{
    bool ran = false;
    Dispatch::mainAsync([&] { ran = true; });
    EXPECT_FALSE(ran); // never re-entrant
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

TEST(Dispatch, MainAsyncFromAWorkerRunsOnTheGuiThreadInOrder)
{
    // A plain vector is enough, because the blocks that fill it run on the thread that reads it.
    std::vector<int> order;
    std::atomic<bool> allOnGui = true;
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            Dispatch::mainAsync([&, i] {
                allOnGui = allOnGui && Dispatch::isMainThread();
                order.push_back(i);
            });
    }).join();
    // The worker has been joined by now, so all five blocks were queued before the first could
    // run.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnGui);
}

TEST(Dispatch, MainSyncOnTheGuiThreadRunsDirectly)
{
    bool ran = false;
    Dispatch::mainSync([&] { ran = true; });
    EXPECT_TRUE(ran);
    // Nested calls must not deadlock either.
    int depth = 0;
    // On the GUI thread the block has to be called directly: queuing it and waiting would make the
    // thread wait for itself.
    Dispatch::mainSync([&] { Dispatch::mainSync([&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);
}

TEST(Dispatch, MainSyncFromAWorkerBlocksUntilTheGuiThreadRanIt)
{
    // Atomic because the GUI thread polls it while the worker runs. The two plain flags are read
    // only after the join.
    std::atomic<bool> done = false;
    bool ranOnGui = false;
    bool sawResultAfterReturn = false;
    std::thread worker([&] {
        int value = 0;
        Dispatch::mainSync([&] {
            ranOnGui = Dispatch::isMainThread();
            value = 42;
        });
        // The variable belongs to the worker, so seeing 42 here shows that mainSync() returned
        // only after the block had run.
        sawResultAfterReturn = value == 42;
        done = true;
    });
    // The worker cannot finish while the GUI thread does not spin its loop.
    QThread::msleep(50);
    EXPECT_FALSE(done);
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnGui);
    EXPECT_TRUE(sawResultAfterReturn);
}

TEST(Dispatch, GlobalPoolGrowsSoBlockedWorkDoesNotStarveOthers)
{
    // Each task waits for the next one to start: a fixed-size pool would deadlock.
    constexpr int kChain = 40;
    // One more than there are tasks: task i reports on entry i and waits for entry i + 1, so the
    // last task, 39, waits for entry 40. With four threads, tasks 0 to 3 would hold them all while
    // task 3 waits for task 4, which never gets one.
    std::vector<std::promise<void>> started(kChain + 1);
    std::atomic<int> finished = 0;
    for (int i = 0; i < kChain; ++i) {
        Dispatch::globalAsync([&, i] {
            started[i].set_value();
            started[i + 1].get_future().wait();
            ++finished;
        });
    }
    // No task sets the last entry, so the test does.
    started[kChain].set_value();
    EXPECT_TRUE(waitUntil([&] { return finished == kChain; }, 10000));
}

TEST(Dispatch, OnceRunsOncePerFlagAcrossThreads)
{
    std::once_flag flag;
    std::atomic<int> calls = 0;
    std::vector<std::thread> threads;
    // Every thread passes a block of its own, so it is the shared flag that limits the calls to
    // one.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { Dispatch::once(flag, [&] { ++calls; }); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(calls, 1);
}
