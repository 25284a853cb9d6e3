#pragma once

#include <memory>

#include "platform/http/HttpRequest.h"

// Runs requests on the network thread, up to its width at once, higher queue priority first
// among waiting requests. Created suspended; go() starts it. One failure does not cancel
// the others. Requests may be added while it runs.
class HttpRequestQueue : public std::enable_shared_from_this<HttpRequestQueue>
{
public:
    static std::shared_ptr<HttpRequestQueue> create();
    // The queue of width 4 that startAsynchronous() uses; not suspended.
    static std::shared_ptr<HttpRequestQueue> shared();

    ~HttpRequestQueue();

    void addOperation(const HttpRequestPtr& request);
    void go();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Cancels every request (their fail handlers run as cancelled), then suspends.
    void reset();
    void cancelAllOperations();

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int width);
    // Requests added and not yet completed.
    int requestsCount() const;
    // Blocks until every request added so far completed; works on any thread without an
    // event loop.
    void waitUntilAllOperationsAreFinished();

    // Totals over the requests of the queue, for accurate progress.
    qint64 bytesUploadedSoFar() const;
    qint64 bytesDownloadedSoFar() const;

private:
    HttpRequestQueue();
    struct State;
    // Starts waiting requests while the queue has room; runs on any thread.
    static void pump(const std::shared_ptr<State>& state);
    static bool isDrained(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    friend class HttpEngine;
};

using HttpRequestQueuePtr = std::shared_ptr<HttpRequestQueue>;
