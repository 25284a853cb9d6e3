#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A pool that starts a new thread whenever work arrives and no thread is idle, so work that
// blocks on other work of the same pool never starves it. Idle threads end after a while.
class GrowingThreadPool
{
public:
    // The process-wide pool behind the global queue and the operation queues; never
    // destroyed, so work may still run while the process exits.
    static GrowingThreadPool& global();

    explicit GrowingThreadPool(std::chrono::milliseconds idleTimeout = std::chrono::seconds(10));
    // Runs what is queued to the end and joins every thread.
    ~GrowingThreadPool();

    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

    void start(std::function<void()> task);

    int threadCount() const;
    int idleThreadCount() const;

private:
    void run();
    void joinEnded(); // call with m_mutex held

    const std::chrono::milliseconds m_idleTimeout;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    std::vector<std::thread> m_threads;        // guarded by m_mutex
    std::vector<std::thread> m_ended;          // threads that left run(); guarded by m_mutex
    int m_idleCount = 0;                       // guarded by m_mutex
    bool m_stopping = false;                   // guarded by m_mutex
    bool m_joinsEnded = true; // false for the global pool, whose ended threads go detached
};
