#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestQueue.h"
#include "platform/http/HttpResult.h"

class HttpTransfer;

// The network thread of the process: one curl multi handle that runs every transfer, watches
// each for inactivity and re-sends stalled ones. Requests reach it through start() and
// cancel() from any thread.
class HttpEngine
{
public:
    struct Job
    {
        HttpRequestPtr request;
        // Both run on the network thread (onComplete possibly on a cancelling thread).
        std::function<void(qint64 uploaded, qint64 downloaded)> onProgress;
        std::function<void()> onComplete; // after the results are stored and handlers queued
    };

    static HttpEngine& instance();
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    void start(Job job);
    void cancel(const HttpRequestPtr& request);

    // Stores the result, wakes synchronous waiters and queues the fitting handler to the GUI
    // thread; false when the request had completed already.
    static bool complete(const HttpRequestPtr& request, HttpResult result);
    // The same, but false without storing anything when the request is running.
    static bool completeUnlessExecuting(const HttpRequestPtr& request, HttpResult result);

    // How many requests completed so far in the process; a queue looks again at requests
    // blocked by dependencies only when it changed.
    static std::uint64_t completions();

    // Queues are pumped after every completion, since a request may wait for a request
    // of another queue.
    void registerQueue(const std::shared_ptr<HttpRequestQueue::State>& queue);
    // Keeps a queue whose owner let it go running until its requests are done.
    void keepUntilDrained(const std::shared_ptr<HttpRequestQueue::State>& queue);
    void pumpQueues();

private:
    struct Active
    {
        Job job;
        std::unique_ptr<HttpTransfer> transfer;
        // The onComplete of later starts of the same request, which this run answers for.
        std::vector<std::function<void()>> alsoOnComplete;
    };
    using ActiveMap = std::map<HttpRequest*, Active>;

    HttpEngine();
    static bool store(const HttpRequestPtr& request, HttpResult result, bool unlessExecuting);
    void run();
    void post(std::function<void()> command);
    void startOnNetworkThread(Job job);
    void cancelOnNetworkThread(const HttpRequestPtr& request);
    void attemptEnded(CURL* easy, CURLcode code);
    void resend(ActiveMap::iterator active);
    void finishActive(ActiveMap::iterator active, HttpResult result);
    void finish(const Job& job, HttpResult result);
    void checkStalls();
    long waitMilliseconds() const;
    CURL* takeHandle();
    void recycle(HttpTransfer& transfer);

    CURLM* m_multi = nullptr;
    ActiveMap m_active;               // network thread only
    std::vector<CURL*> m_idleHandles; // network thread only; reused to save their set-up

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_commands; // guarded by m_mutex
    bool m_stopping = false;                       // guarded by m_mutex

    std::mutex m_queuesMutex;
    std::vector<std::weak_ptr<HttpRequestQueue::State>> m_queues;    // guarded by m_queuesMutex
    std::vector<std::shared_ptr<HttpRequestQueue::State>> m_orphans; // guarded by m_queuesMutex

    std::thread m_thread; // last, so that it starts after everything else is built
};
