#include "platform/http/HttpRequestQueue.h"

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/http/HttpEngine.h"

struct HttpRequestQueue::State
{
    // Where a waiting request stands: higher priority first, then the earlier arrival.
    struct Key
    {
        int priority = 0;
        std::uint64_t arrival = 0;
        bool operator<(const Key& other) const
        {
            return priority != other.priority ? priority > other.priority : arrival < other.arrival;
        }
    };
    using Ordered = std::map<Key, HttpRequestPtr>;

    mutable std::mutex mutex;
    std::condition_variable idle; // signalled with mutex whenever a request completed
    int width = 4;                // guarded by mutex
    bool suspended = true;        // guarded by mutex
    int cancelling = 0;           // cancelAllOperations() under way; guarded by mutex
    std::uint64_t arrivals = 0;   // guarded by mutex
    // Waiting requests whose dependencies had ended when last looked at, and those still
    // waiting for one; a request is in one of the two. Guarded by mutex.
    Ordered ready;
    Ordered blocked;
    std::unordered_map<const HttpRequest*, Key> waiting; // key of each of them; guarded by mutex
    // Completions seen by the engine when blocked was last looked through; guarded by mutex.
    std::uint64_t blockedCheckedAt = 0;
    std::unordered_multimap<const HttpRequest*, HttpRequestPtr> running; // guarded by mutex
    std::atomic<qint64> uploaded{0};
    std::atomic<qint64> downloaded{0};

    // Nothing waits or runs; call with mutex held.
    bool isIdle() const { return waiting.empty() && running.empty(); }

    // Takes a waiting request out; false when it does not wait here. Call with mutex held.
    bool takeWaiting(const HttpRequest* request)
    {
        const auto found = waiting.find(request);
        if (found == waiting.end()) return false;
        if (ready.erase(found->second) == 0) blocked.erase(found->second);
        waiting.erase(found);
        return true;
    }
};

namespace {
bool dependenciesEnded(const HttpRequest& request,
                       const std::vector<std::weak_ptr<HttpRequest>>& dependencies)
{
    for (const auto& weak : dependencies) {
        const auto dependency = weak.lock();
        // A dependency nobody holds any more can never end; it does not block.
        if (dependency && dependency.get() != &request && !dependency->isFinished()) return false;
    }
    return true;
}
} // namespace

HttpRequestQueue::HttpRequestQueue() : m_state(std::make_shared<State>()) {}

std::shared_ptr<HttpRequestQueue> HttpRequestQueue::create()
{
    std::shared_ptr<HttpRequestQueue> queue(new HttpRequestQueue());
    HttpEngine::instance().registerQueue(queue->m_state);
    return queue;
}

std::shared_ptr<HttpRequestQueue> HttpRequestQueue::shared()
{
    static const std::shared_ptr<HttpRequestQueue> queue = [] {
        auto created = create();
        created->go();
        return created;
    }();
    return queue;
}

HttpRequestQueue::~HttpRequestQueue()
{
    if (isDrained(m_state)) return;
    bool suspended = false;
    {
        std::lock_guard lock(m_state->mutex);
        suspended = m_state->suspended;
    }
    // What a suspended queue holds would never run; a running one finishes its work.
    if (suspended) cancelAllOperations();
    HttpEngine::instance().keepUntilDrained(m_state);
}

void HttpRequestQueue::addOperation(const HttpRequestPtr& request)
{
    if (!request) return;
    std::weak_ptr<State> weakState = m_state;
    std::weak_ptr<HttpRequest> weakRequest = request;
    {
        std::lock_guard lock(request->m_stateMutex);
        if (!request->m_finished)
            request->m_cancelWhileWaiting = [weakState, weakRequest] {
                const auto state = weakState.lock();
                const auto request = weakRequest.lock();
                if (!state || !request) return false;
                bool drained = false;
                bool completed = false;
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->takeWaiting(request.get())) return false;
                    // Still under the queue's lock, so that a waiter never sees the count
                    // drop before the result is there. One started by other means meanwhile
                    // is stopped by the network thread instead.
                    completed =
                        HttpEngine::completeUnlessExecuting(request, HttpResult::cancelled());
                    drained = state->isIdle();
                }
                if (drained) state->idle.notify_all();
                HttpEngine::instance().pumpQueues();
                return completed;
            };
    }
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->waiting.contains(request.get())) return; // added twice: one run
        const State::Key key{request->m_queuePriority, m_state->arrivals++};
        m_state->waiting.emplace(request.get(), key);
        auto& list = dependenciesEnded(*request, request->m_dependencies) ? m_state->ready
                                                                          : m_state->blocked;
        list.emplace(key, request);
    }
    pump(m_state);
}

void HttpRequestQueue::pump(const std::shared_ptr<State>& state)
{
    std::vector<HttpRequestPtr> starting;
    {
        std::lock_guard lock(state->mutex);
        // Requests become ready only when a request ended somewhere; looking again at every
        // pump would cost each start the whole blocked list.
        const std::uint64_t completions = HttpEngine::completions();
        if (!state->blocked.empty() && completions != state->blockedCheckedAt) {
            state->blockedCheckedAt = completions;
            for (auto it = state->blocked.begin(); it != state->blocked.end();) {
                const auto next = std::next(it);
                if (dependenciesEnded(*it->second, it->second->m_dependencies))
                    state->ready.insert(state->blocked.extract(it));
                it = next;
            }
        }
        while (!state->suspended && state->cancelling == 0 &&
               state->running.size() < static_cast<std::size_t>(state->width) &&
               !state->ready.empty()) {
            auto node = state->ready.extract(state->ready.begin());
            const HttpRequestPtr& request = node.mapped();
            // A dependency added after the request was queued.
            if (!dependenciesEnded(*request, request->m_dependencies)) {
                state->blocked.insert(std::move(node));
                continue;
            }
            state->waiting.erase(request.get());
            state->running.emplace(request.get(), request);
            starting.push_back(std::move(node.mapped()));
        }
    }
    for (const auto& request : starting) {
        HttpEngine::Job job;
        job.request = request;
        job.onProgress = [state](qint64 uploaded, qint64 downloaded) {
            state->uploaded += uploaded;
            state->downloaded += downloaded;
        };
        job.onComplete = [state, key = request.get()] {
            bool drained = false;
            {
                std::lock_guard lock(state->mutex);
                const auto found = state->running.find(key);
                if (found != state->running.end()) state->running.erase(found);
                drained = state->isIdle();
            }
            // Waiters only wait for the queue to drain; waking them sooner costs the network
            // thread a context switch per request.
            if (drained) state->idle.notify_all();
        };
        HttpEngine::instance().start(std::move(job));
    }
}

bool HttpRequestQueue::isDrained(const std::shared_ptr<State>& state)
{
    std::lock_guard lock(state->mutex);
    return state->isIdle();
}

void HttpRequestQueue::go()
{
    setSuspended(false);
}

void HttpRequestQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->suspended = suspended;
    }
    if (!suspended) pump(m_state);
}

bool HttpRequestQueue::isSuspended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->suspended;
}

void HttpRequestQueue::reset()
{
    cancelAllOperations();
    setSuspended(true);
}

void HttpRequestQueue::cancelAllOperations()
{
    std::vector<HttpRequestPtr> running;
    std::vector<HttpRequestPtr> startedElsewhere;
    bool drained = false;
    {
        std::lock_guard lock(m_state->mutex);
        // Otherwise each ended request would start a waiting one that is about to be
        // cancelled, and it could reach the server, or even complete, before its turn comes.
        ++m_state->cancelling;
        running.reserve(m_state->running.size());
        for (const auto& [key, request] : m_state->running)
            running.push_back(request);
        // The waiting ones end here in one pass, as cancel() of each would end it: under the
        // queue's lock, so that a waiter never sees the count drop before the results.
        for (const State::Ordered* list : {&m_state->ready, &m_state->blocked})
            for (const auto& [key, request] : *list) {
                {
                    std::lock_guard requestLock(request->m_stateMutex);
                    if (request->m_finished || request->m_cancelled) continue;
                    request->m_cancelled = true;
                }
                if (!HttpEngine::completeUnlessExecuting(request, HttpResult::cancelled()))
                    startedElsewhere.push_back(request);
            }
        m_state->ready.clear();
        m_state->blocked.clear();
        m_state->waiting.clear();
        drained = m_state->isIdle();
    }
    if (drained) m_state->idle.notify_all();
    for (const auto& request : running)
        request->cancel();
    for (const auto& request : startedElsewhere)
        HttpEngine::instance().cancel(request);
    {
        std::lock_guard lock(m_state->mutex);
        --m_state->cancelling;
    }
    // Requests of other queues may have waited for these.
    HttpEngine::instance().pumpQueues();
    pump(m_state);
}

int HttpRequestQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->width;
}

void HttpRequestQueue::setMaxConcurrentOperationCount(int width)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->width = width < 1 ? INT_MAX : width;
    }
    pump(m_state);
}

int HttpRequestQueue::requestsCount() const
{
    std::lock_guard lock(m_state->mutex);
    return static_cast<int>(m_state->waiting.size() + m_state->running.size());
}

void HttpRequestQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->isIdle(); });
}

qint64 HttpRequestQueue::bytesUploadedSoFar() const
{
    return m_state->uploaded.load();
}

qint64 HttpRequestQueue::bytesDownloadedSoFar() const
{
    return m_state->downloaded.load();
}
