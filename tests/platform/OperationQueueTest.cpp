/*
 * Exercises when an operation's block may start, how cancelling ends it, and that its completion
 * runs exactly once. Blocks and completions can run on worker threads, so results are kept in
 * atomics, promises or behind a mutex. Promises and suspended queues bring an operation into a
 * known state before the step under test; short sleeps merely give a wrong start time to show.
 * Blocks capture test locals by reference, so they must have ended, through a wait or the queue's
 * destructor, before those locals go away.
 */
#include "platform/OperationQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include <pthread.h>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Counts how often an operation's block and completion ran.
struct Tally
{
    std::atomic<int> blocks = 0;
    std::atomic<int> completions = 0;
};

// Counts the block before running work, so an operation that blocks inside work is already
// counted. The tally is held by reference and must outlive the operation's run. A later
// setCompletion replaces the counting one, so tests that install their own have to increment
// completions themselves.
std::shared_ptr<Operation> tallied(Tally& tally, std::function<void()> work = {})
{
    auto operation = Operation::create([&tally, work] {
        ++tally.blocks;
        // Calling an empty std::function would throw, and work is empty by default.
        if (work) work();
    });
    operation->setCompletion([&tally] { ++tally.completions; });
    return operation;
}

} // namespace

TEST(OperationQueue, CancelBeforeStartRunsTheCompletionAtOnceAndOnlyOnce)
{
    OperationQueue queue;
    // Suspension keeps the operation waiting, so cancel() is sure to meet one that has not
    // started.
    queue.setSuspended(true);
    Tally tally;
    auto operation = tallied(tally);
    bool cancelledSeenByCompletion = false;
    int countDuringCompletion = -1;
    // operation is captured by reference: a shared_ptr copy stored in its own completion would
    // make the operation keep itself alive.
    operation->setCompletion([&] {
        cancelledSeenByCompletion = operation->isCancelled();
        countDuringCompletion = queue.operationCount(); // not ended until it has completed
        ++tally.completions;
    });
    queue.addOperation(operation);
    EXPECT_EQ(queue.operationCount(), 1);

    operation->cancel();
    EXPECT_EQ(tally.completions, 1); // synchronously, inside cancel()
    EXPECT_TRUE(cancelledSeenByCompletion);
    EXPECT_EQ(countDuringCompletion, 1);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(queue.operationCount(), 0);

    // The second cancel and the resumed queue are two more chances for the ended operation to run;
    // neither counter may move.
    operation->cancel();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(tally.blocks, 0);
    EXPECT_EQ(tally.completions, 1);
}

TEST(OperationQueue, CancellingAnOperationOutsideAQueueEndsIt)
{
    Tally tally;
    auto operation = tallied(tally);
    operation->cancel();
    EXPECT_EQ(tally.completions, 1);
    EXPECT_TRUE(operation->isFinished());

    // An ended operation is not run again when added later.
    OperationQueue queue;
    queue.addOperation(operation);
    // Must return even though the operation had ended before it was added; a queue that counted it
    // as pending would hang here.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(tally.blocks, 0);
    EXPECT_EQ(tally.completions, 1);
}

TEST(OperationQueue, EveryOperationEndsExactlyOnceWhenCancelsRace)
{
    constexpr int kCount = 300;
    // Sized once and never grown: Tally holds atomics, which cannot be moved, and the blocks keep
    // references to the elements.
    std::vector<Tally> tallies(kCount);
    std::vector<std::shared_ptr<Operation>> operations;
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    for (int i = 0; i < kCount; ++i)
        operations.push_back(tallied(tallies[i], [] { std::this_thread::yield(); }));

    // Cancels the odd indices from the back (299, 297, down to 1) while this thread adds from the
    // front. A cancel can therefore meet an operation that is not yet added, waiting, running or
    // already finished.
    std::thread canceller([&] {
        for (int i = kCount - 1; i >= 0; i -= 2)
            operations[i]->cancel();
    });
    for (const auto& operation : operations)
        queue.addOperation(operation);
    canceller.join();
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();

    for (int i = 0; i < kCount; ++i) {
        // A cancel may come before or after the start, so zero or one block run is right, but the
        // completion count has to be 1 either way.
        EXPECT_LE(tallies[i].blocks, 1) << i;
        EXPECT_EQ(tallies[i].completions, 1) << i;
        EXPECT_TRUE(operations[i]->isFinished()) << i;
    }
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, CancelAllFlagsRunningWorkWhichEndsOnce)
{
    OperationQueue queue;
    std::promise<void> started;
    Tally tally;
    auto running = Operation::create([&](Operation& self) {
        ++tally.blocks;
        started.set_value();
        // Cancelling does not interrupt a running block, it sets the flag that the block polls
        // through self. Without this check the operation would never end.
        while (!self.isCancelled())
            std::this_thread::sleep_for(1ms);
    });
    running->setCompletion([&] { ++tally.completions; });
    queue.addOperation(running);
    // Waits until the block is running; otherwise cancelAllOperations could end the operation
    // unstarted and blocks would be 0.
    started.get_future().wait();
    EXPECT_TRUE(running->isExecuting());

    queue.cancelAllOperations();
    running->waitUntilFinished();
    EXPECT_EQ(tally.blocks, 1);
    EXPECT_EQ(tally.completions, 1);
    EXPECT_FALSE(running->isExecuting());
}

TEST(OperationQueue, CancelAllStartsNoneOfTheBlocksItCancels)
{
    // Ending a cancelled dependency frees its dependent while the rest is still being
    // cancelled; the dependent must not get to run its block in that gap.
    for (const bool viaDestructor : {false, true}) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> started;
        std::atomic<bool> freedBlockRan = false;
        std::shared_ptr<Operation> head;
        {
            OperationQueue queue;
            // Blocks until release is set, which keeps the others waiting: middle and gap depend
            // on head, and freed depends on middle. Cancelling middle is then the one thing that
            // can make freed ready.
            head = Operation::create([&, released] {
                started.set_value();
                released.wait();
            });
            auto middle = Operation::create([] {});
            middle->addDependency(head);
            // Cancelled between middle and freed; its completion gives freed time to start.
            auto gap = Operation::create([] {});
            gap->addDependency(head);
            gap->setCompletion([&] {
                // Waits up to 300 rounds of 1 ms, but stops as soon as the wrong start has been
                // seen.
                for (int i = 0; i < 300 && !freedBlockRan; ++i)
                    std::this_thread::sleep_for(1ms);
            });
            auto freed = Operation::create([&] { freedBlockRan = true; });
            freed->addDependency(middle);
            for (const auto& operation : {head, middle, gap, freed})
                queue.addOperation(operation);
            started.get_future().wait();
            if (!viaDestructor) {
                // Comes before the release, since a head that ended first would let middle and gap
                // run normally and the gap under test would not arise.
                queue.cancelAllOperations();
                release.set_value();
                queue.waitUntilAllOperationsAreFinished();
            } else {
                // The queue's destructor blocks this thread until head ends, so the release has to
                // come from another one. 400 ms leaves time for the 300 waits in gap's completion
                // while head is still running.
                std::thread releaser([&] {
                    std::this_thread::sleep_for(400ms);
                    release.set_value();
                });
                releaser.detach();
            }
        }
        head->waitUntilFinished();
        EXPECT_FALSE(freedBlockRan) << (viaDestructor ? "destructor" : "cancelAllOperations");
    }
}

TEST(OperationQueue, DependentStartsAfterEveryDependencyEndedWhateverTheOutcome)
{
    OperationQueue first;
    OperationQueue second;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slowCompleted = false;
    auto slow = Operation::create([released] { released.wait(); });
    slow->setCompletion([&] { slowCompleted = true; });
    auto cancelled = Operation::create([] {});

    std::atomic<bool> dependentSawSlowCompleted = false;
    // Records whether slow's completion had already run when this block started: a dependency
    // counts as ended after its completion, not just after its block.
    auto dependent = Operation::create([&] { dependentSawSlowCompleted = slowCompleted.load(); });
    dependent->addDependency(slow);
    dependent->addDependency(cancelled);

    // Keeps cancelled from running normally, so it can end only through cancel(). It also sits in
    // a different queue from its dependent, so the dependency has to work across queues.
    first.setSuspended(true);
    first.addOperation(cancelled);
    // Added ahead of slow, to an idle queue without a cap, so the dependencies are all that holds
    // it back.
    second.addOperation(dependent);
    second.addOperation(slow);

    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(dependent->isExecuting());
    EXPECT_FALSE(dependent->isFinished());

    // Ends the operation although its queue is suspended. The dependent accepts that as an ended
    // dependency and is not cancelled along with it.
    cancelled->cancel();
    release.set_value();
    dependent->waitUntilFinished();
    EXPECT_TRUE(dependentSawSlowCompleted);
    EXPECT_FALSE(dependent->isCancelled());
}

TEST(OperationQueue, SuspendedQueueStartsNothingUntilResumed)
{
    OperationQueue queue;
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    Tally tally;
    for (int i = 0; i < 3; ++i)
        queue.addOperation(tallied(tally));
    // Leaves time for a wrong start to show up in the tally.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(tally.blocks, 0);
    EXPECT_EQ(queue.operationCount(), 3);

    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(tally.blocks, 3);
    EXPECT_EQ(tally.completions, 3);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, WidthIsUnlimitedByDefaultAndCanBeCapped)
{
    struct Case
    {
        int width;
        int operations;
        int expectedPeak;
    };
    // Without a cap all 24 operations must overlap; with a cap of 2, eight operations may reach a
    // peak of 2 and no more.
    for (const Case& c : {Case{-1, 24, 24}, Case{2, 8, 2}, Case{1, 4, 1}}) {
        OperationQueue queue;
        // The -1 case leaves the setter alone, so the next check reads the default itself.
        if (c.width != -1) queue.setMaxConcurrentOperationCount(c.width);
        EXPECT_EQ(queue.maxConcurrentOperationCount(), c.width);
        std::atomic<int> running = 0;
        std::atomic<int> peak = 0;
        std::atomic<int> arrived = 0;
        for (int i = 0; i < c.operations; ++i) {
            queue.addOperation([&] {
                const int now = ++running;
                int seen = peak;
                // Raises peak to now unless a higher value is already stored. A failed exchange
                // reloads seen, so the loop ends once seen is at least now.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // arrived never falls, unlike running, so the hold below applies to the first
                // batch only. At width 2 the first two operations wait for each other and the
                // remaining six pass straight through.
                ++arrived;
                // Hold on until the expected peak could be reached, or a moment passed.
                for (int spin = 0; spin < 2000 && arrived < c.expectedPeak; ++spin)
                    std::this_thread::sleep_for(1ms);
                // Keeps the slot occupied a little longer, so that an operation started beyond the
                // cap would show in peak.
                std::this_thread::sleep_for(2ms);
                --running;
            });
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(peak, c.expectedPeak) << "width " << c.width;
    }
}

TEST(OperationQueue, HigherPriorityStartsFirstAmongWaiting)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // All five must be waiting before the first is picked; otherwise priority 0, added first,
    // could start ahead of 8. Width 1 then makes them run one at a time.
    queue.setSuspended(true);
    std::mutex mutex;
    std::vector<int> order;
    for (int priority : {0, 4, -4, 4, 8}) {
        auto operation = Operation::create([&, priority] {
            std::lock_guard lock(mutex);
            order.push_back(priority);
        });
        operation->setQueuePriority(priority);
        queue.addOperation(operation);
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // The two operations of priority 4 record the same number, so their order relative to each
    // other is not checked.
    EXPECT_EQ(order, (std::vector<int>{8, 4, 4, 0, -4}));
}

TEST(OperationQueue, DestructorCancelsWaitingWorkAndWaitsForRunningWork)
{
    Tally waiting;
    std::atomic<bool> runningEnded = false;
    std::atomic<bool> waitingCompletionSawCancel = false;
    std::shared_ptr<Operation> waitingOperation;
    {
        // The closing brace of this scope runs the destructor under test. The tally, the flags and
        // waitingOperation live outside it so that they can be checked afterwards.
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        std::promise<void> started;
        auto running = Operation::create([&] {
            started.set_value();
            std::this_thread::sleep_for(30ms);
        });
        running->setCompletion([&] { runningEnded = true; });
        queue.addOperation(running);
        // running must hold the single slot before the second operation is added, or the
        // destructor could find both unstarted.
        started.get_future().wait();
        waitingOperation = tallied(waiting);
        waitingOperation->setCompletion([&] {
            waitingCompletionSawCancel = waitingOperation->isCancelled();
            ++waiting.completions;
        });
        queue.addOperation(waitingOperation);
    }
    EXPECT_TRUE(runningEnded);
    EXPECT_EQ(waiting.blocks, 0);
    EXPECT_EQ(waiting.completions, 1);
    EXPECT_TRUE(waitingCompletionSawCancel);
}

TEST(OperationQueue, BlockedOperationsDoNotStarveLaterOnes)
{
    // Each operation waits for the one added after it; only a growing pool gets through.
    constexpr int kChain = 32;
    OperationQueue queue;
    std::vector<std::promise<void>> started(kChain);
    std::vector<std::shared_future<void>> startedFutures;
    for (auto& promise : started)
        startedFutures.push_back(promise.get_future().share());
    for (int i = 0; i < kChain; ++i) {
        queue.addOperation([&, i] {
            started[i].set_value();
            // The last operation, i == 31, has no successor and waits for nothing. That lets the
            // chain finish and keeps the index inside the vector.
            if (i + 1 < kChain) startedFutures[i + 1].wait();
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, BlocksRunOnThreadsNamedAfterTheQueue)
{
    OperationQueue queue;
    queue.setName(QStringLiteral("org.orvane.Orvane.DownloadCallbackQueue"));
    EXPECT_EQ(queue.name(), QStringLiteral("org.orvane.Orvane.DownloadCallbackQueue"));

    std::promise<std::string> inside;
    queue.addOperation([&inside] {
        // Linux keeps 15 characters of a thread name plus the terminating zero, so
        // "DownloadCallbackQueue" comes back as "DownloadCallbac".
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        inside.set_value(name);
    });
    // The last dotted part, cut to what the kernel keeps.
    EXPECT_EQ(inside.get_future().get(), "DownloadCallbac");
    queue.waitUntilAllOperationsAreFinished();
}
