/*
 * Checks when a GrowingThreadPool makes, reuses and ends its threads, and that its destructor
 * finishes the work first. Thread counts change on the pool's side a little after a task ends, so
 * the tests wait for them with waitUntil().
 */
#include "platform/GrowingThreadPool.h"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "support/TestUtil.h"

using namespace std::chrono_literals;

TEST(GrowingThreadPool, ReusesIdleThreadsAndLetsThemGo)
{
    GrowingThreadPool pool(50ms);
    for (int i = 0; i < 5; ++i) {
        std::promise<void> ran;
        pool.start([&] { ran.set_value(); });
        ran.get_future().wait();
        // The promise is kept before the thread counts as idle. Starting the next task too early
        // could bring in a second thread.
        ASSERT_TRUE(waitUntil([&] { return pool.idleThreadCount() == 1; }));
    }
    EXPECT_EQ(pool.threadCount(), 1); // one after another needs a single thread

    EXPECT_TRUE(waitUntil([&] { return pool.threadCount() == 0; }));
    // With no thread left, the pool has to make a new one for this task.
    std::promise<void> again;
    pool.start([&] { again.set_value(); });
    EXPECT_EQ(again.get_future().wait_for(2s), std::future_status::ready);
}

TEST(GrowingThreadPool, StartsAThreadForEachTaskWhileNoneIsIdle)
{
    GrowingThreadPool pool;
    std::promise<void> release;
    // Each task holds a copy of the shared future, so one promise releases all six.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running = 0;
    for (int i = 0; i < 6; ++i)
        pool.start([&, released] {
            ++running;
            released.wait();
        });
    EXPECT_TRUE(waitUntil([&] { return running == 6; }));
    EXPECT_EQ(pool.threadCount(), 6);
    // Must come before the pool goes out of scope, since its destructor waits for the running
    // tasks.
    release.set_value();
}

TEST(GrowingThreadPool, DestructorRunsQueuedWorkIncludingWorkStartedByWork)
{
    std::atomic<int> ran = 0;
    {
        GrowingThreadPool pool;
        for (int i = 0; i < 4; ++i)
            pool.start([&] {
                std::this_thread::sleep_for(5ms);
                // May be called while the destructor is already waiting. Four outer and four inner
                // tasks make the 8 expected below.
                pool.start([&] { ++ran; });
                ++ran;
            });
    }
    EXPECT_EQ(ran, 8);
}
