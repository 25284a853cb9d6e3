/*
 * Checks how a posted notification reaches its observers. PostingThread handlers run inside post
 * on the caller's thread, while GuiThread handlers are queued and run later on the GUI thread.
 * Each test builds its own center, registers handlers that write to local variables, posts, and
 * then compares those variables. Where delivery is queued, the test has to wait with waitUntil or
 * processEventsFor before the variables say anything.
 */
#include "platform/NotificationCenter.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "support/TestUtil.h"

namespace {

const QString kName = QStringLiteral("TestNotification");

} // namespace

TEST(NotificationCenter, GuiThreadDeliveryIsQueuedEvenWhenPostedOnTheGuiThread)
{
    NotificationCenter center;
    int calls = 0;
    QVariantMap received;
    center.observe(kName, nullptr, NotificationCenter::Delivery::GuiThread,
                   [&](const Notification& notification) {
                       ++calls;
                       received = notification.userInfo;
                   });
    center.post(kName, nullptr, {{"key", 7}});
    EXPECT_EQ(calls, 0); // not inside post
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(received.value("key").toInt(), 7);
}

TEST(NotificationCenter, GuiThreadDeliveryFromAWorkerRunsOnTheGuiThread)
{
    NotificationCenter center;
    std::atomic<int> calls = 0;
    std::atomic<bool> onGui = false;
    center.observe(kName, nullptr, NotificationCenter::Delivery::GuiThread,
                   [&](const Notification&) {
                       onGui = Dispatch::isMainThread();
                       ++calls;
                   });
    // The worker is joined before the wait begins, so the queued delivery has to outlive the
    // thread that posted it.
    std::thread([&] { center.post(kName, nullptr); }).join();
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onGui);
}

TEST(NotificationCenter, PostingThreadDeliveryIsSynchronousOnThePoster)
{
    NotificationCenter center;
    std::thread::id calledOn;
    center.observe(kName, nullptr, NotificationCenter::Delivery::PostingThread,
                   [&](const Notification&) { calledOn = std::this_thread::get_id(); });
    std::thread::id posterId;
    std::thread([&] {
        posterId = std::this_thread::get_id();
        center.post(kName, nullptr);
        // Checked on the worker without any wait. A handler that had not run yet would leave
        // calledOn at its default id, which matches no running thread.
        EXPECT_EQ(calledOn, posterId); // already delivered when post returns
    }).join();
}

TEST(NotificationCenter, MatchesOnNameAndOptionalSender)
{
    NotificationCenter center;
    // Both variables serve twice: their values count calls and their addresses act as distinct
    // senders.
    int a = 0;
    int b = 0;
    std::vector<const void*> anySenders;
    center.observe(kName, &a, NotificationCenter::Delivery::PostingThread,
                   [&](const Notification&) { ++a; });
    center.observe(kName, nullptr, NotificationCenter::Delivery::PostingThread,
                   [&](const Notification& n) { anySenders.push_back(n.sender); });
    center.observe("Other", nullptr, NotificationCenter::Delivery::PostingThread,
                   [&](const Notification&) { ++b; });

    // The post from &a reaches its own observer and the one registered with nullptr, while the
    // posts from &b and from nullptr reach just the latter. That gives a == 1 and three recorded
    // senders; b stays 0 because "Other" is never posted.
    center.post(kName, &a);
    center.post(kName, &b);
    center.post(kName, nullptr);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(anySenders, (std::vector<const void*>{&a, &b, nullptr}));
}

TEST(NotificationCenter, RemovalStopsFutureAndQueuedDeliveries)
{
    NotificationCenter center;
    int gui = 0;
    int posting = 0;
    auto guiToken = center.observe(kName, nullptr, NotificationCenter::Delivery::GuiThread,
                                   [&](const Notification&) { ++gui; });
    auto postingToken = center.observe(kName, nullptr, NotificationCenter::Delivery::PostingThread,
                                       [&](const Notification&) { ++posting; });
    center.post(kName, nullptr); // the GUI delivery is now queued
    center.removeObserver(guiToken);
    center.removeObserver(postingToken);
    center.removeObserver(postingToken); // twice is harmless
    center.post(kName, nullptr);
    // Gives a stale queued delivery the chance to run; without this, gui would be 0 simply because
    // no event had been handled. posting is 1 from the first post, which ran its handler before
    // the removal.
    processEventsFor(30);
    EXPECT_EQ(gui, 0);
    EXPECT_EQ(posting, 1);
}

TEST(NotificationCenter, HandlersMayRemoveThemselvesAndPostAgain)
{
    NotificationCenter center;
    int calls = 0;
    int chained = 0;
    // Declared ahead of observe because the handler captures it by reference and reads the value
    // assigned afterwards.
    NotificationCenter::Token token = 0;
    token = center.observe(kName, nullptr, NotificationCenter::Delivery::PostingThread,
                           [&](const Notification&) {
                               ++calls;
                               // Runs while post is still calling handlers, so the center must not
                               // hold a non-recursive lock at this point, or the removal and the
                               // nested post would deadlock.
                               center.removeObserver(token);
                               center.post("Chained", nullptr);
                           });
    center.observe("Chained", nullptr, NotificationCenter::Delivery::PostingThread,
                   [&](const Notification&) { ++chained; });
    center.post(kName, nullptr);
    center.post(kName, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chained, 1);
}

TEST(NotificationCenter, ConcurrentPostsAndObserversAreSafe)
{
    NotificationCenter center;
    std::atomic<int> calls = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Registers, posts and removes while three other threads do the same, so the list
                // of observers changes during deliveries.
                auto token =
                    center.observe(kName, nullptr, NotificationCenter::Delivery::PostingThread,
                                   [&](const Notification&) { ++calls; });
                center.post(kName, nullptr);
                center.removeObserver(token);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 200 rounds give 800 calls to the poster's own observers. A post may also
    // reach observers that other threads have registered at that moment, so the total can be
    // higher.
    EXPECT_GE(calls, 800); // each poster sees at least its own observer
}
