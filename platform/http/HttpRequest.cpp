/*
 * Holds the settings, state, results and handlers of one request and passes it to the engine,
 * directly for a synchronous start or through the shared queue for an asynchronous one. The engine
 * stores the outcome under m_stateMutex, wakes waiters and queues deliverCompletion(), which calls
 * the finished or failed handler on the GUI thread and then releases all handlers. Handlers and
 * user info have mutexes of their own. The other settings have none, so they must be in place
 * before the request is started.
 */
#include "platform/http/HttpRequest.h"

#include "platform/Dispatch.h"
#include "platform/http/HttpEngine.h"
#include "platform/http/HttpRequestQueue.h"

HttpRequest::HttpRequest(const QString& url) : m_url(url) {}

HttpRequest::~HttpRequest() = default;

std::shared_ptr<HttpRequest> HttpRequest::create(const QString& url)
{
    return std::make_shared<HttpRequest>(url);
}

QString HttpRequest::url() const
{
    return m_url;
}
void HttpRequest::setUrl(const QString& url)
{
    m_url = url;
}
QString HttpRequest::requestMethod() const
{
    return m_method;
}
void HttpRequest::setRequestMethod(const QString& method)
{
    m_method = method;
}

// Replaces rather than adds: a second call with the same name, in whatever case, overwrites the
// first value.
void HttpRequest::addRequestHeader(const QString& name, const QString& value)
{
    m_requestHeaders.set(name, value);
}

void HttpRequest::removeRequestHeader(const QString& name)
{
    m_requestHeaders.remove(name);
}

QByteArray HttpRequest::postBody() const
{
    return m_postBody;
}
void HttpRequest::setPostBody(const QByteArray& body)
{
    m_postBody = body;
}
void HttpRequest::appendPostData(const QByteArray& data)
{
    m_postBody.append(data);
}
QString HttpRequest::postBodyFilePath() const
{
    return m_postBodyFilePath;
}
void HttpRequest::setPostBodyFilePath(const QString& path)
{
    m_postBodyFilePath = path;
}

QString HttpRequest::downloadDestinationPath() const
{
    return m_downloadDestinationPath;
}
void HttpRequest::setDownloadDestinationPath(const QString& path)
{
    m_downloadDestinationPath = path;
}
bool HttpRequest::allowResumeForFileDownloads() const
{
    return m_allowResume;
}
void HttpRequest::setAllowResumeForFileDownloads(bool allow)
{
    m_allowResume = allow;
}

double HttpRequest::timeOutSeconds() const
{
    return m_timeOutSeconds;
}
void HttpRequest::setTimeOutSeconds(double seconds)
{
    m_timeOutSeconds = seconds;
}
int HttpRequest::numberOfTimesToRetryOnTimeout() const
{
    return m_retriesOnTimeout;
}
void HttpRequest::setNumberOfTimesToRetryOnTimeout(int retries)
{
    m_retriesOnTimeout = retries;
}

int HttpRequest::retryCount() const
{
    std::lock_guard lock(m_stateMutex);
    return m_retryCount;
}

int HttpRequest::queuePriority() const
{
    return m_queuePriority;
}
void HttpRequest::setQueuePriority(int priority)
{
    m_queuePriority = priority;
}
HttpCachePolicy HttpRequest::cachePolicy() const
{
    return m_cachePolicy;
}
void HttpRequest::setCachePolicy(HttpCachePolicy policy)
{
    m_cachePolicy = policy;
}

bool HttpRequest::didUseCachedResponse() const
{
    std::lock_guard lock(m_stateMutex);
    return m_didUseCachedResponse;
}

bool HttpRequest::allowCompressedResponse() const
{
    return m_allowCompressedResponse;
}
void HttpRequest::setAllowCompressedResponse(bool allow)
{
    m_allowCompressedResponse = allow;
}

UserInfoPtr HttpRequest::userInfo() const
{
    std::lock_guard lock(m_userInfoMutex);
    return m_userInfo;
}

void HttpRequest::setUserInfo(UserInfoPtr userInfo)
{
    std::lock_guard lock(m_userInfoMutex);
    m_userInfo = std::move(userInfo);
}

void HttpRequest::setFinishedHandler(Handler handler)
{
    std::lock_guard lock(m_handlerMutex);
    // Swapped, not assigned: the old handler ends up in the parameter and is destroyed after the
    // lock is released, so whatever its captures do on destruction cannot deadlock on
    // m_handlerMutex.
    std::swap(m_finishedHandler, handler);
}
void HttpRequest::setFailedHandler(Handler handler)
{
    std::lock_guard lock(m_handlerMutex);
    std::swap(m_failedHandler, handler);
}
void HttpRequest::setUploadProgressHandler(ProgressHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    std::swap(m_uploadProgressHandler, handler);
}
void HttpRequest::setDownloadProgressHandler(ProgressHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    std::swap(m_downloadProgressHandler, handler);
}
HttpRequest::Handler HttpRequest::finishedHandler() const
{
    // Returns a copy, so the caller can run the handler without holding the lock.
    std::lock_guard lock(m_handlerMutex);
    return m_finishedHandler;
}
HttpRequest::Handler HttpRequest::failedHandler() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_failedHandler;
}

void HttpRequest::addDependency(const std::shared_ptr<HttpRequest>& other)
{
    m_dependencies.push_back(other);
}

bool HttpRequest::isCancelled() const
{
    std::lock_guard lock(m_stateMutex);
    return m_cancelled;
}

bool HttpRequest::isExecuting() const
{
    std::lock_guard lock(m_stateMutex);
    return m_executing;
}

bool HttpRequest::isFinished() const
{
    std::lock_guard lock(m_stateMutex);
    return m_finished;
}

void HttpRequest::startSynchronous()
{
    // weak_from_this() yields null for a request no shared pointer holds, where shared_from_this()
    // would throw.
    const auto self = weak_from_this().lock();
    if (!self) {
        failUnshared();
        return;
    }
    // Bypasses the queues, so dependencies and priority play no part here.
    HttpEngine::instance().start(HttpEngine::Job{self, nullptr, nullptr});
    std::unique_lock lock(m_stateMutex);
    // The predicate covers a request that finished before the wait began. This must not be called
    // on the network thread, which would then wait for a command only it can run.
    m_completed.wait(lock, [this] { return m_finished; });
}

void HttpRequest::startAsynchronous()
{
    if (const auto self = weak_from_this().lock())
        HttpRequestQueue::shared()->addOperation(self);
    else
        failUnshared();
}

void HttpRequest::failUnshared()
{
    // Only requests held by a shared pointer can run; the caller must still see a failure.
    std::lock_guard lock(m_stateMutex);
    // A result that is already stored stays as it is.
    if (m_finished) return;
    m_error = HttpError{HttpError::Kind::InvalidRequest,
                        QStringLiteral("The request is not held by a shared pointer")};
    // No handler runs on this path, as handlers are passed a shared pointer to the request; the
    // caller has to look at error().
    m_finished = true;
}

// Handles each stage a request can be in: finished with its handler pending, waiting in a queue,
// never started, or running. Only the running case is left to the network thread, so there the
// request may still be executing when this returns.
void HttpRequest::cancel()
{
    std::function<bool()> takeOutOfQueue;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_cancelled) return;
        if (m_finished) {
            // Completed, but the GUI thread has not run the handler yet: it must see the
            // cancel, and so must whoever reads the results.
            if (!m_deliveryQueued) return;
            // m_finished stays set; only the outcome changes, so the delivery already queued picks
            // the failed handler instead of the finished one.
            m_cancelled = true;
            storeCancelledLocked();
            return;
        }
        m_cancelled = true;
        // Copied out and called after the lock is released, so that it can reach code that takes
        // m_stateMutex, such as the engine's store().
        takeOutOfQueue = m_cancelWhileWaiting;
    }
    // When the hook returns true there is nothing left to do; otherwise the request may just have
    // left the queue, and the cases below decide.
    if (takeOutOfQueue && takeOutOfQueue()) return;
    const auto self = weak_from_this().lock();
    if (!self) {
        std::lock_guard lock(m_stateMutex);
        // Without a shared pointer the engine cannot be involved, so the result is stored here.
        if (!m_finished && !m_executing) {
            storeCancelledLocked();
            m_finished = true;
        }
        m_completed.notify_all();
        return;
    }
    // Neither running nor waiting: nothing else would ever end it.
    if (HttpEngine::completeUnlessExecuting(self, HttpResult::cancelled())) return;
    // Running: the network thread stops it.
    HttpEngine::instance().cancel(self);
}

void HttpRequest::clearDelegatesAndCancel()
{
    {
        std::lock_guard lock(m_stateMutex);
        // Set before cancel(), so that a delivery queued by the cancel already finds it. The
        // handlers themselves are not destroyed here but in deliverCompletion(), on the GUI
        // thread.
        m_handlersCleared = true;
    }
    cancel();
}

// The caller must hold m_stateMutex. A reply that had already arrived is wiped: a 200 with a body
// turns into status 0, no headers, no data and the cancelled error.
void HttpRequest::storeCancelledLocked()
{
    HttpResult cancelled = HttpResult::cancelled();
    m_statusCode = 0;
    m_statusMessage.clear();
    m_responseHeaders.clear();
    m_responseData.clear();
    m_error = std::move(cancelled.error);
    m_didUseCachedResponse = false;
}

bool HttpRequest::hasAnyHandler() const
{
    // Called by store() with m_stateMutex held, which fixes the lock order: state first, then
    // handlers. Taking m_stateMutex while holding m_handlerMutex could deadlock.
    std::lock_guard lock(m_handlerMutex);
    return m_finishedHandler || m_failedHandler || m_uploadProgressHandler ||
           m_downloadProgressHandler;
}

void HttpRequest::deliverCompletion()
{
    // Keeps the request alive to the end of this method, even when a handler drops the other
    // references.
    const auto self = shared_from_this();
    bool run = false;
    bool failed = false;
    {
        std::lock_guard lock(m_stateMutex);
        // From here a cancel() of the finished request changes nothing. The error is read under
        // the same lock, so a cancel is either seen in full or comes too late.
        m_deliveryQueued = false;
        run = !m_handlersCleared;
        failed = m_error.has_value();
    }
    // Called outside the lock: a handler may copy this request or set handlers on it.
    const Handler handler = failed ? failedHandler() : finishedHandler();
    if (run && handler) handler(self);
    // Released here, on the GUI thread, whatever they captured (the request itself, or GUI
    // objects). Moved out under the lock and destroyed after it: a handler's captures may
    // drop the last other reference, and a callback thread may be copying the request.
    Handler finished;
    Handler failedHandler;
    ProgressHandler upload;
    ProgressHandler download;
    {
        std::lock_guard lock(m_handlerMutex);
        std::swap(finished, m_finishedHandler);
        std::swap(failedHandler, m_failedHandler);
        std::swap(upload, m_uploadProgressHandler);
        std::swap(download, m_downloadProgressHandler);
    }
}

// Merges progress so that a fast transfer does not flood the GUI thread. If 100, 200 and 300
// downloaded bytes are reported before the GUI thread gets to run, the handler is called once with
// 600. The handlers thus receive the amount since the last delivery, not a total.
void HttpRequest::postProgress(qint64 uploaded, qint64 downloaded)
{
    {
        std::lock_guard lock(m_handlerMutex);
        if (!m_uploadProgressHandler && !m_downloadProgressHandler) return;
    }
    // Added before the flag is tested, since a delivery that is already queued can only take what
    // is in the counters.
    m_pendingUpload += uploaded;
    m_pendingDownload += downloaded;
    if (m_progressQueued.exchange(true)) return; // the queued delivery takes these too
    const auto self = weak_from_this().lock();
    if (!self) return;
    Dispatch::mainAsync([self] {
        // Cleared before the counters are emptied: bytes added in between queue another delivery
        // rather than being left behind. That delivery may find 0 and then calls no handler.
        self->m_progressQueued = false;
        const qint64 up = self->m_pendingUpload.exchange(0);
        const qint64 down = self->m_pendingDownload.exchange(0);
        {
            std::lock_guard lock(self->m_stateMutex);
            // The amounts taken above are dropped, as nobody is to hear of them any more.
            if (self->m_handlersCleared || self->m_cancelled) return;
        }
        ProgressHandler upload;
        ProgressHandler download;
        {
            std::lock_guard lock(self->m_handlerMutex);
            if (up != 0) upload = self->m_uploadProgressHandler;
            if (down != 0) download = self->m_downloadProgressHandler;
        }
        if (upload) upload(self, up);
        if (download) download(self, down);
    });
}

std::shared_ptr<HttpRequest> HttpRequest::copy()
{
    auto target = createEmpty();
    copyConfigurationTo(*target);
    std::lock_guard lock(m_userInfoMutex);
    // User info is moved, not shared: after the copy the original has none. Locking both is fine,
    // as target has its own mutex and nobody else knows it yet.
    target->setUserInfo(std::move(m_userInfo));
    m_userInfo.reset();
    return target;
}

std::shared_ptr<HttpRequest> HttpRequest::createEmpty() const
{
    return std::make_shared<HttpRequest>();
}

// Copies what is needed to send the request again. Results and state stay fresh, and priority,
// cache policy, dependencies and progress handlers are not carried over.
void HttpRequest::copyConfigurationTo(HttpRequest& target) const
{
    target.m_url = m_url;
    target.m_method = m_method;
    target.m_requestHeaders = m_requestHeaders;
    target.m_postBody = m_postBody;
    target.m_postBodyFilePath = m_postBodyFilePath;
    target.m_downloadDestinationPath = m_downloadDestinationPath;
    target.m_allowResume = m_allowResume;
    target.m_timeOutSeconds = m_timeOutSeconds;
    target.m_retriesOnTimeout = m_retriesOnTimeout;
    target.m_allowCompressedResponse = m_allowCompressedResponse;
    // Read through the locking getters and set afterwards, so the handler mutexes of the two
    // requests are never held together.
    Handler finished = finishedHandler();
    Handler failed = failedHandler();
    target.setFinishedHandler(std::move(finished));
    target.setFailedHandler(std::move(failed));
}

int HttpRequest::responseStatusCode() const
{
    std::lock_guard lock(m_stateMutex);
    return m_statusCode;
}

QString HttpRequest::responseStatusMessage() const
{
    std::lock_guard lock(m_stateMutex);
    return m_statusMessage;
}

HttpHeaders HttpRequest::responseHeaders() const
{
    std::lock_guard lock(m_stateMutex);
    return m_responseHeaders;
}

std::optional<QString> HttpRequest::responseHeader(const QString& name) const
{
    std::lock_guard lock(m_stateMutex);
    return m_responseHeaders.value(name);
}

QByteArray HttpRequest::responseData() const
{
    std::lock_guard lock(m_stateMutex);
    return m_responseData;
}

QString HttpRequest::responseString() const
{
    // Decodes as UTF-8 whatever character set the reply names; invalid bytes become replacement
    // characters.
    return QString::fromUtf8(responseData());
}

std::optional<HttpError> HttpRequest::error() const
{
    std::lock_guard lock(m_stateMutex);
    return m_error;
}

void HttpRequest::setResponseForTesting(int statusCode, const HttpHeaders& headers,
                                        const QByteArray& body)
{
    std::lock_guard lock(m_stateMutex);
    m_statusCode = statusCode;
    m_statusMessage = QStringLiteral("HTTP/1.1 %1").arg(statusCode);
    m_responseHeaders = headers;
    m_responseData = body;
    // Set directly, without the engine: no handler is queued, no waiter is woken and completions()
    // does not change.
    m_finished = true;
    m_error.reset();
}
