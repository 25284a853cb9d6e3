#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/http/HttpHeaders.h"
#include "platform/http/UserInfo.h"

class HttpRequestQueue;

enum class HttpCachePolicy
{
    NoCache,              // neither read nor store (the default)
    UseCacheRevalidating, // store; answer from the cache after a 304 to a conditional GET
    DoNotReadCache,       // store, but always fetch anew
};

struct HttpError
{
    enum class Kind
    {
        TimedOut,
        ConnectionFailure,
        Cancelled,
        Tls,
        InvalidRequest,
        Other,
    };
    Kind kind = Kind::Other;
    QString description; // never contains the token
};

// One HTTP exchange. Configured by one thread, run by the network thread, read by the one
// handler that receives it. Finish, fail and progress handlers run on the GUI thread, which
// also releases all of them once the request completed and its handler ran (so a handler
// may capture its own request): a copy made after that carries no handlers.
// A reply with any status (404 included) is a finished request; a failure is a request that
// got no reply (time-out after its retries, connection failure, cancel, invalid request).
class HttpRequest : public std::enable_shared_from_this<HttpRequest>
{
public:
    using Handler = std::function<void(const std::shared_ptr<HttpRequest>&)>;
    using ProgressHandler = std::function<void(const std::shared_ptr<HttpRequest>&, qint64 bytes)>;

    HttpRequest() = default;
    explicit HttpRequest(const QString& url);
    virtual ~HttpRequest();

    static std::shared_ptr<HttpRequest> create(const QString& url);

    // --- configuration (before start) ---
    QString url() const;
    void setUrl(const QString& url);
    QString requestMethod() const; // "GET" by default
    void setRequestMethod(const QString& method);

    const HttpHeaders& requestHeaders() const { return m_requestHeaders; }
    void addRequestHeader(const QString& name, const QString& value); // replaces
    void removeRequestHeader(const QString& name);

    QByteArray postBody() const;
    void setPostBody(const QByteArray& body);
    void appendPostData(const QByteArray& data);
    // Streams the body from this file instead of memory.
    QString postBodyFilePath() const;
    void setPostBodyFilePath(const QString& path);

    // Writes a successful reply body to this file (atomically replaced on a 2xx reply). The
    // body goes first into "<path>.orvane-partial"; with resume allowed an interrupted one
    // stays there, beside "<path>.orvane-partial-validator", for a later attempt to continue.
    QString downloadDestinationPath() const;
    void setDownloadDestinationPath(const QString& path);
    bool allowResumeForFileDownloads() const;
    void setAllowResumeForFileDownloads(bool allow);

    // Seconds without any progress before the attempt counts as timed out; 0 or less, or
    // more than a year, waits for ever.
    double timeOutSeconds() const;
    void setTimeOutSeconds(double seconds);
    int numberOfTimesToRetryOnTimeout() const;
    void setNumberOfTimesToRetryOnTimeout(int retries);
    int retryCount() const; // retries used so far

    int queuePriority() const;
    void setQueuePriority(int priority);

    HttpCachePolicy cachePolicy() const;
    void setCachePolicy(HttpCachePolicy policy);
    bool didUseCachedResponse() const;

    // Asks for a gzip-encoded reply and inflates it; only for listings and JSON.
    bool allowCompressedResponse() const;
    void setAllowCompressedResponse(bool allow);

    UserInfoPtr userInfo() const;
    void setUserInfo(UserInfoPtr userInfo);

    void setFinishedHandler(Handler handler);
    void setFailedHandler(Handler handler);
    void setUploadProgressHandler(ProgressHandler handler);   // bytes sent, as increments
    void setDownloadProgressHandler(ProgressHandler handler); // bytes received, as increments
    Handler finishedHandler() const;
    Handler failedHandler() const;

    // This request starts only after these ended, whatever their outcome.
    void addDependency(const std::shared_ptr<HttpRequest>& other);

    // --- running ---
    // Blocks the calling thread until the request completed; works without the GUI thread's
    // event loop, so the GUI thread may call it. Handlers are still queued to the GUI thread.
    void startSynchronous();
    // Runs on the shared queue (width 4).
    void startAsynchronous();
    // After cancel() returns only the fail handler runs, with a Cancelled error, even when the
    // request had completed and its handler was still queued; then the results read as
    // cancelled too. A request that is neither running nor waiting on a queue ends at once.
    // A request whose handler already ran is left as it is.
    void cancel();
    // Cancels and runs no handler at all, not even one already queued.
    void clearDelegatesAndCancel();

    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const; // completed, successfully or not

    // A new unstarted request of the same type with the same URL, method, headers, body or
    // body file, download destination and resume flag, handlers, time-out and retries. It
    // takes over the user info (this request is left without). No priority, progress
    // handlers or cache policy.
    std::shared_ptr<HttpRequest> copy();

    // --- results (after completion) ---
    int responseStatusCode() const;        // 0 without a reply
    QString responseStatusMessage() const; // e.g. "HTTP/1.1 404 Not Found"
    HttpHeaders responseHeaders() const;   // a copy: the network thread may be storing them
    std::optional<QString> responseHeader(const QString& name) const;
    QByteArray responseData() const; // empty for a 2xx reply written to a destination file
    QString responseString() const;  // UTF-8
    std::optional<HttpError> error() const;

    // Fills the results as if a reply had arrived; for parser fixtures in tests and for the
    // response cache.
    void setResponseForTesting(int statusCode, const HttpHeaders& headers, const QByteArray& body);

protected:
    // Subclasses return a new instance of their own type, and extend the configuration copy
    // with the fields they record.
    virtual std::shared_ptr<HttpRequest> createEmpty() const;
    virtual void copyConfigurationTo(HttpRequest& target) const;

private:
    friend class HttpRequestQueue;
    friend class HttpEngine;
    friend class HttpTransfer;

    // Completes a request that no shared pointer holds as invalid, with no handler.
    void failUnshared();
    // Queues the progress increments to the GUI thread, coalescing those not yet delivered.
    void postProgress(qint64 uploaded, qint64 downloaded);
    // On the GUI thread once completed: runs the fitting handler unless silenced, then
    // releases every handler there.
    void deliverCompletion();
    bool hasAnyHandler() const;
    // Stores a cancelled outcome; call with m_stateMutex held.
    void storeCancelledLocked();

    // Configuration: written before start, read by the network thread afterwards.
    QString m_url;
    QString m_method = QStringLiteral("GET");
    HttpHeaders m_requestHeaders;
    QByteArray m_postBody;
    QString m_postBodyFilePath;
    QString m_downloadDestinationPath;
    bool m_allowResume = false;
    double m_timeOutSeconds = 10.0;
    int m_retriesOnTimeout = 0;
    int m_queuePriority = 0;
    HttpCachePolicy m_cachePolicy = HttpCachePolicy::NoCache;
    bool m_allowCompressedResponse = false;
    // Handlers: set before start; released by the GUI thread in deliverCompletion(), while a
    // callback thread may copy the request for a retry. All four guarded by m_handlerMutex.
    mutable std::mutex m_handlerMutex;
    Handler m_finishedHandler;
    Handler m_failedHandler;
    ProgressHandler m_uploadProgressHandler;
    ProgressHandler m_downloadProgressHandler;
    std::vector<std::weak_ptr<HttpRequest>> m_dependencies;

    mutable std::mutex m_userInfoMutex;
    UserInfoPtr m_userInfo; // guarded by m_userInfoMutex

    // Run state and results: written by the network thread under m_stateMutex before the
    // handlers are queued; read afterwards.
    mutable std::mutex m_stateMutex;
    bool m_executing = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_handlersCleared = false;
    bool m_deliveryQueued = false; // the completion is queued to the GUI thread, not yet run
    int m_retryCount = 0;
    bool m_didUseCachedResponse = false;
    int m_statusCode = 0;
    QString m_statusMessage;
    HttpHeaders m_responseHeaders;
    QByteArray m_responseData;
    std::optional<HttpError> m_error;
    std::condition_variable m_completed; // signalled with m_stateMutex when m_finished is set
    // Set by the queue holding the request while it waits there: takes it out and completes
    // it as cancelled; true when it did. Guarded by m_stateMutex.
    std::function<bool()> m_cancelWhileWaiting;

    // Progress not yet handed to the GUI thread.
    std::atomic<qint64> m_pendingUpload{0};
    std::atomic<qint64> m_pendingDownload{0};
    std::atomic<bool> m_progressQueued{false};
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;
