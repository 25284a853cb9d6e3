#include "platform/GrowingThreadPool.h"

#include <algorithm>

GrowingThreadPool& GrowingThreadPool::global()
{
    // Leaked on purpose: joining threads that still run work during static destruction
    // could hang the exit.
    static GrowingThreadPool* pool = [] {
        auto* global = new GrowingThreadPool();
        global->m_joinsEnded = false;
        return global;
    }();
    return *pool;
}

GrowingThreadPool::GrowingThreadPool(std::chrono::milliseconds idleTimeout)
    : m_idleTimeout(idleTimeout)
{
}

GrowingThreadPool::~GrowingThreadPool()
{
    // Work that runs may still start more work, so join until no thread is left.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
            threads.swap(m_threads);
            for (auto& thread : m_ended)
                threads.push_back(std::move(thread));
            m_ended.clear();
        }
        if (threads.empty()) break;
        for (auto& thread : threads)
            thread.join();
    }
}

void GrowingThreadPool::start(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    joinEnded();
    m_tasks.push_back(std::move(task));
    // Every idle thread takes one waiting task; start a thread for the surplus.
    if (static_cast<int>(m_tasks.size()) > m_idleCount)
        m_threads.emplace_back([this] { run(); });
    else
        m_wake.notify_one();
}

int GrowingThreadPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_threads.size());
}

int GrowingThreadPool::idleThreadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_idleCount;
}

void GrowingThreadPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_tasks.empty()) {
            ++m_idleCount;
            const bool woken = m_wake.wait_for(lock, m_idleTimeout,
                                               [this] { return !m_tasks.empty() || m_stopping; });
            --m_idleCount;
            if (!woken || m_tasks.empty()) break;
        }
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // release captures before counting as idle
        lock.lock();
    }
    // Hand our own thread object to whoever joins next; the destructor joins it otherwise.
    // A pool that is never destroyed may never start again either: there nobody would.
    const auto self = std::this_thread::get_id();
    auto it = std::find_if(m_threads.begin(), m_threads.end(),
                           [self](const std::thread& thread) { return thread.get_id() == self; });
    if (it != m_threads.end()) {
        if (m_joinsEnded)
            m_ended.push_back(std::move(*it));
        else
            it->detach();
        m_threads.erase(it);
    }
}

void GrowingThreadPool::joinEnded()
{
    // An ended thread holds no lock once it left run(), so joining here is brief.
    for (auto& thread : m_ended) {
        if (thread.get_id() != std::this_thread::get_id())
            thread.join();
        else
            thread.detach();
    }
    m_ended.clear();
}
