/*
 * Runs HTTP transfers on one thread around a curl multi handle. Calls from other threads become
 * commands that the loop in run() executes in order, so the map of active transfers and the idle
 * handles need no lock. A transfer that ends or stalls is sent again or leaves the map; once it
 * has left, its result is stored, its callbacks run and the queues are pumped, in that order.
 * store() settles under the request's mutex which of several competing results counts. The
 * destructor joins the thread before it frees a curl handle.
 */
#include "platform/http/HttpEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <pthread.h>

#include "platform/Dispatch.h"
#include "platform/http/HttpResponseCache.h"
#include "platform/http/HttpTransfer.h"

namespace {
// Upper bound of one wait in run(), so stalled transfers are looked for about once a second even
// when curl has nothing to do.
constexpr long kMaxWaitMilliseconds = 1000;
constexpr std::size_t kMaxIdleHandles = 16;
std::atomic<std::uint64_t> completionCount{0}; // every request of the process
} // namespace

HttpEngine& HttpEngine::instance()
{
    static HttpEngine engine;
    return engine;
}

HttpEngine::HttpEngine()
{
    // Built first so that it outlives the network thread, which uses it until it stops.
    HttpResponseCache::shared();
    // Has to come before the other curl calls.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    // Replies to different requests never share a connection's order, so pipelining is off;
    // connections are kept and reused between requests.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 32L);
    // Started last, because run() uses m_multi at once.
    m_thread = std::thread([this] { run(); });
}

HttpEngine::~HttpEngine()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The thread may be inside curl_multi_poll() for up to a second; this makes it return and see
    // m_stopping.
    curl_multi_wakeup(m_multi);
    if (m_thread.joinable()) m_thread.join();
    for (auto& [request, active] : m_active)
        curl_multi_remove_handle(m_multi, active.transfer->handle());
    // Destroys the transfers only after their handles have left the multi handle, which itself
    // goes last.
    m_active.clear();
    for (CURL* easy : m_idleHandles)
        curl_easy_cleanup(easy);
    curl_multi_cleanup(m_multi);
}

void HttpEngine::post(std::function<void()> command)
{
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
    }
    // The network thread looks at its commands before it waits again.
    if (std::this_thread::get_id() != m_thread.get_id()) curl_multi_wakeup(m_multi);
}

void HttpEngine::start(Job job)
{
    post([this, job = std::move(job)] { startOnNetworkThread(job); });
}

void HttpEngine::cancel(const HttpRequestPtr& request)
{
    // The captured pointer keeps the request alive until the command runs. Commands keep their
    // order, so a cancel posted after a start finds the transfer active or already done.
    post([this, request] { cancelOnNetworkThread(request); });
}

bool HttpEngine::complete(const HttpRequestPtr& request, HttpResult result)
{
    return store(request, std::move(result), false);
}

bool HttpEngine::completeUnlessExecuting(const HttpRequestPtr& request, HttpResult result)
{
    return store(request, std::move(result), true);
}

bool HttpEngine::store(const HttpRequestPtr& request, HttpResult result, bool unlessExecuting)
{
    bool deliver = false;
    {
        std::lock_guard lock(request->m_stateMutex);
        // The first result to get here wins; a later one is dropped and the caller told so. This
        // lets a cancel race with the end of a transfer without completing the request twice.
        if (request->m_finished || (unlessExecuting && request->m_executing)) return false;
        // Once cancel() has marked the request, only the cancelled failure may be reported,
        // even when the transfer ended on its own at the same moment.
        if (request->m_cancelled &&
            !(result.error && result.error->kind == HttpError::Kind::Cancelled))
            result = HttpResult::cancelled();
        request->m_statusCode = result.statusCode;
        request->m_statusMessage = result.statusLine;
        request->m_responseHeaders = std::move(result.headers);
        request->m_responseData = std::move(result.body);
        request->m_error = std::move(result.error);
        request->m_didUseCachedResponse = result.fromCache;
        request->m_finished = true;
        request->m_executing = false;
        // The request no longer waits in a queue, so a later cancel() must not try to take it out
        // of one.
        request->m_cancelWhileWaiting = nullptr;
        // Even a handler that will not run is released on the GUI thread.
        deliver = request->hasAnyHandler();
        // Set under the same lock as m_finished: cancel() reads both to learn whether a handler
        // has yet to see the outcome.
        request->m_deliveryQueued = deliver;
    }
    // Raised only after m_finished is set, so whoever sees the new count also finds the request
    // finished.
    ++completionCount;
    request->m_completed.notify_all();
    if (deliver) Dispatch::mainAsync([request] { request->deliverCompletion(); });
    return true;
}

std::uint64_t HttpEngine::completions()
{
    return completionCount.load();
}

void HttpEngine::registerQueue(const std::shared_ptr<HttpRequestQueue::State>& queue)
{
    std::lock_guard lock(m_queuesMutex);
    // Held weakly: registering a queue does not keep it alive, and pumpQueues() drops the entry
    // once the queue is gone.
    m_queues.push_back(queue);
}

void HttpEngine::keepUntilDrained(const std::shared_ptr<HttpRequestQueue::State>& queue)
{
    std::lock_guard lock(m_queuesMutex);
    m_orphans.push_back(queue);
}

void HttpEngine::pumpQueues()
{
    // Strong references are collected under the lock and pumped after it, since m_queuesMutex is
    // not recursive and a pump that reached registerQueue() would deadlock. An orphan is merely
    // kept alive by m_orphans; it is pumped through its entry in m_queues.
    std::vector<std::shared_ptr<HttpRequestQueue::State>> live;
    {
        std::lock_guard lock(m_queuesMutex);
        std::erase_if(m_orphans,
                      [](const auto& queue) { return HttpRequestQueue::isDrained(queue); });
        for (auto it = m_queues.begin(); it != m_queues.end();) {
            if (auto queue = it->lock()) {
                live.push_back(std::move(queue));
                ++it;
            } else {
                it = m_queues.erase(it);
            }
        }
    }
    for (const auto& queue : live)
        HttpRequestQueue::pump(queue);
}

void HttpEngine::run()
{
    pthread_setname_np(pthread_self(), "orvane-http");
    std::vector<std::function<void()>> commands;
    std::vector<std::pair<CURL*, CURLcode>> ended;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            // Swapped out so that commands run unlocked and may call post() themselves; what they
            // add is noticed by the check before the wait.
            commands.swap(m_commands);
        }
        for (auto& command : commands)
            command();
        commands.clear();

        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        // The results are copied out first, because a message is no longer valid once
        // attemptEnded() removes its handle.
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
            if (message->msg == CURLMSG_DONE)
                ended.emplace_back(message->easy_handle, message->data.result);
        for (const auto& [easy, code] : ended)
            attemptEnded(easy, code);
        ended.clear();
        checkStalls();

        {
            std::lock_guard lock(m_mutex);
            // Without this check a command posted by the network thread itself, which sends no
            // wakeup, would sit through a whole wait. One posted from elsewhere after the check
            // still ends the poll, since curl remembers the wakeup.
            if (!m_commands.empty() || m_stopping) continue;
        }
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMilliseconds()), nullptr);
    }
}

// Takes the smallest of curl's own timeout, the one-second cap and the time to the nearest idle
// deadline. With 400 ms from curl and a deadline 120.3 ms away the result is 121.
long HttpEngine::waitMilliseconds() const
{
    long wait = -1;
    curl_multi_timeout(m_multi, &wait);
    if (wait < 0 || wait > kMaxWaitMilliseconds) wait = kMaxWaitMilliseconds;
    const auto now = HttpTransfer::Clock::now();
    for (const auto& [request, active] : m_active) {
        const auto deadline = active.transfer->idleDeadline();
        if (deadline == HttpTransfer::Clock::time_point::max()) continue;
        // Rounded up, since waking a fraction of a millisecond early would find nothing stalled
        // and spin with waits of 0. A deadline already past gives a negative number, which becomes
        // 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        wait = std::min<long>(wait, std::max<long>(0, static_cast<long>(left)));
    }
    return wait;
}

void HttpEngine::startOnNetworkThread(Job job)
{
    const HttpRequestPtr& request = job.request;
    bool alreadyRun = false;
    bool running = false;
    bool cancelled = false;
    {
        // Reading the flags and setting m_executing is one step: from here
        // completeUnlessExecuting() refuses, and a cancel() has to go through the network thread.
        std::lock_guard lock(request->m_stateMutex);
        alreadyRun = request->m_finished || request->m_executing;
        running = request->m_executing;
        cancelled = request->m_cancelled;
        if (!alreadyRun) request->m_executing = true;
    }
    if (alreadyRun) {
        // Started twice (two queues, or a second start): the first run answers for both, so
        // the second start's queue counts the request until that run ended. A request only
        // executes while it is in m_active: both change together on this thread.
        const auto found = m_active.find(request.get());
        if (running && found != m_active.end()) {
            if (job.onComplete) found->second.alsoOnComplete.push_back(std::move(job.onComplete));
        } else if (job.onComplete) {
            job.onComplete();
        }
        return;
    }
    // Cancelled between start() and this command: the request completes without touching the
    // network, and its onComplete still runs.
    if (cancelled) {
        finish(job, HttpResult::cancelled());
        return;
    }
    auto transfer = std::make_unique<HttpTransfer>(request, job.onProgress, takeHandle());
    if (auto failure = transfer->beginAttempt()) {
        finish(job, std::move(*failure));
        return;
    }
    // Read before transfer is moved into the map.
    CURL* easy = transfer->handle();
    HttpRequest* key = request.get(); // before job is moved from
    m_active.emplace(key, Active{std::move(job), std::move(transfer), {}});
    curl_multi_add_handle(m_multi, easy);
}

void HttpEngine::cancelOnNetworkThread(const HttpRequestPtr& request)
{
    const auto found = m_active.find(request.get());
    if (found == m_active.end()) return; // not started yet (it will see the flag) or already done
    curl_multi_remove_handle(m_multi, found->second.transfer->handle());
    found->second.transfer->abandon(HttpResult::cancelled());
    finishActive(found, found->second.transfer->takeResult());
}

void HttpEngine::attemptEnded(CURL* easy, CURLcode code)
{
    HttpTransfer* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    // Needed before either branch: a restart adds the same handle again, and a finished one may be
    // handed to another transfer.
    curl_multi_remove_handle(m_multi, easy);
    // The entry is there, because entries are erased only after their handle has left the multi
    // handle.
    const auto found = m_active.find(transfer->request().get());
    if (transfer->endAttempt(code) == HttpTransfer::Next::Restart)
        resend(found);
    else
        finishActive(found, transfer->takeResult());
}

void HttpEngine::resend(ActiveMap::iterator active)
{
    // The same map entry, job and handle serve the next attempt; the handle must be out of the
    // multi handle when this is called.
    HttpTransfer& transfer = *active->second.transfer;
    if (auto failure = transfer.beginAttempt()) {
        finishActive(active, std::move(*failure));
        return;
    }
    curl_multi_add_handle(m_multi, transfer.handle());
}

void HttpEngine::checkStalls()
{
    const auto now = HttpTransfer::Clock::now();
    // Collected first, since finishActive() erases from the map being walked. Erasing one entry of
    // a std::map leaves the other iterators valid, and new starts only arrive as commands.
    std::vector<ActiveMap::iterator> stalled;
    for (auto it = m_active.begin(); it != m_active.end(); ++it)
        if (now >= it->second.transfer->idleDeadline()) stalled.push_back(it);
    for (const auto& it : stalled) {
        HttpTransfer& transfer = *it->second.transfer;
        curl_multi_remove_handle(m_multi, transfer.handle());
        if (transfer.retryAfterTimeout())
            resend(it);
        else
            finishActive(it, transfer.takeResult());
    }
}

void HttpEngine::finishActive(ActiveMap::iterator active, HttpResult result)
{
    // The job is moved out because the entry is erased before the callbacks run; its pointer also
    // keeps the request alive until the end. The pump comes last, so queues see the finished
    // request and what onComplete changed.
    Job job = std::move(active->second.job);
    const auto alsoOnComplete = std::move(active->second.alsoOnComplete);
    recycle(*active->second.transfer);
    m_active.erase(active);
    complete(job.request, std::move(result));
    if (job.onComplete) job.onComplete();
    for (const auto& onComplete : alsoOnComplete)
        onComplete();
    pumpQueues();
}

void HttpEngine::finish(const Job& job, HttpResult result)
{
    complete(job.request, std::move(result));
    if (job.onComplete) job.onComplete();
    pumpQueues();
}

CURL* HttpEngine::takeHandle()
{
    if (m_idleHandles.empty()) return curl_easy_init();
    CURL* easy = m_idleHandles.back();
    m_idleHandles.pop_back();
    return easy;
}

void HttpEngine::recycle(HttpTransfer& transfer)
{
    CURL* easy = transfer.releaseHandle();
    if (!easy) return;
    // With 16 handles idle the next one is freed. That costs no connections, as those belong to
    // the multi handle.
    if (m_idleHandles.size() < kMaxIdleHandles)
        m_idleHandles.push_back(easy);
    else
        curl_easy_cleanup(easy);
}
