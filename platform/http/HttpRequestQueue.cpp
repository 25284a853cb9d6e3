#include "platform/http/HttpRequestQueue.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/http/HttpEngine.h"

struct HttpRequestQueue::State
{
    mutable std::mutex mutex;
    std::condition_variable idle;        // signalled with mutex whenever a request completed
    int width = 4;                       // guarded by mutex
    bool suspended = true;               // guarded by mutex
    int cancelling = 0;                  // cancelAllOperations() under way; guarded by mutex
    std::vector<HttpRequestPtr> waiting; // arrival order; guarded by mutex
    std::vector<HttpRequestPtr> running; // guarded by mutex
    std::atomic<qint64> uploaded{0};
    std::atomic<qint64> downloaded{0};

    // Nothing waits or runs; call with mutex held.
    bool isIdle() const { return waiting.empty() && running.empty(); }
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
                bool running = false;
                {
                    std::lock_guard lock(state->mutex);
                    const auto found =
                        std::find(state->waiting.begin(), state->waiting.end(), request);
                    if (found == state->waiting.end()) return false;
                    state->waiting.erase(found);
                    {
                        std::lock_guard requestLock(request->m_stateMutex);
                        running = request->m_executing; // started by other means meanwhile
                    }
                    // Still under the queue's lock, so that a waiter never sees the count
                    // drop before the result is there.
                    if (!running) HttpEngine::complete(request, HttpResult::cancelled());
                    drained = state->isIdle();
                }
                if (drained) state->idle.notify_all();
                HttpEngine::instance().pumpQueues();
                // A running request is stopped by the network thread instead.
                return !running;
            };
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waiting.push_back(request);
    }
    pump(m_state);
}

void HttpRequestQueue::pump(const std::shared_ptr<State>& state)
{
    std::vector<HttpRequestPtr> starting;
    {
        std::lock_guard lock(state->mutex);
        while (!state->suspended && state->cancelling == 0 &&
               static_cast<int>(state->running.size()) < state->width) {
            auto best = state->waiting.end();
            for (auto it = state->waiting.begin(); it != state->waiting.end(); ++it) {
                if (best != state->waiting.end() &&
                    (*it)->m_queuePriority <= (*best)->m_queuePriority)
                    continue;
                if (dependenciesEnded(**it, (*it)->m_dependencies)) best = it;
            }
            if (best == state->waiting.end()) break;
            starting.push_back(*best);
            state->running.push_back(*best);
            state->waiting.erase(best);
        }
    }
    for (const auto& request : starting) {
        HttpEngine::Job job;
        job.request = request;
        job.onProgress = [state](qint64 uploaded, qint64 downloaded) {
            state->uploaded += uploaded;
            state->downloaded += downloaded;
        };
        job.onComplete = [state, request] {
            bool drained = false;
            {
                std::lock_guard lock(state->mutex);
                const auto found = std::find(state->running.begin(), state->running.end(), request);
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
    std::vector<HttpRequestPtr> all;
    {
        std::lock_guard lock(m_state->mutex);
        // Otherwise each ended request would start a waiting one that is about to be
        // cancelled, and it could reach the server, or even complete, before its turn comes.
        ++m_state->cancelling;
        all = m_state->running;
        all.insert(all.end(), m_state->waiting.begin(), m_state->waiting.end());
    }
    for (const auto& request : all)
        request->cancel();
    {
        std::lock_guard lock(m_state->mutex);
        --m_state->cancelling;
    }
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
