// Request and queue behaviour that needs no server: requests to a closed port fail at once,
// which is enough to see order, cancellation and handler delivery.
#include "platform/http/HttpRequest.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include "HttpTestSupport.h"
#include "support/TestUtil.h"
#include "platform/http/HttpRequestQueue.h"
#include "platform/http/HttpStatusLine.h"

// A phrase sent by the server is kept as it is. Without one, the phrase comes from the code, and a
// code without a phrase of its own gets the name of its class: 299 becomes Success and 599 Server
// Error. A blank after the code with nothing behind it, as in "204 ", counts as no phrase.
TEST(HttpStatusLine, KeepsOrSynthesisesTheReasonPhrase)
{
    struct Case
    {
        // The line as received, with its line end, which text() must not return.
        QByteArray raw;
        int code;
        QString text;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found\r\n", 404, "HTTP/1.1 404 Not Found"},
        {"HTTP/1.1 404\r\n", 404, "HTTP/1.1 404 Not Found"},
        {"HTTP/1.1 204 \r\n", 204, "HTTP/1.1 204 No Content"},
        {"HTTP/2 206\r\n", 206, "HTTP/2 206 Partial Content"},
        {"HTTP/1.1 200 Fine Thanks\r\n", 200, "HTTP/1.1 200 Fine Thanks"},
        {"HTTP/1.1 299\r\n", 299, "HTTP/1.1 299 Success"},
        {"HTTP/1.0 599\r\n", 599, "HTTP/1.0 599 Server Error"},
    };
    for (const auto& c : cases) {
        const auto status = HttpStatusLine::parse(c.raw);
        ASSERT_TRUE(status) << c.raw.constData();
        EXPECT_EQ(status->code(), c.code);
        EXPECT_EQ(status->text(), c.text);
    }
    // Not status lines: another header, a code that is no number, a code of two digits and the
    // blank line that ends a head.
    for (const QByteArray& raw :
         {QByteArray("Content-Length: 3\r\n"), QByteArray("HTTP/1.1 abc\r\n"),
          QByteArray("HTTP/1.1 20\r\n"), QByteArray("\r\n")})
        EXPECT_FALSE(HttpStatusLine::parse(raw)) << raw.constData();
}

// A line break in a name or value would let a caller's text add header lines of its own, so the
// request has to be refused before anything is sent. The URL points to a closed port, so a request
// that did go out would fail with ConnectionFailure instead of InvalidRequest.
TEST(HttpRequest, HeaderWithLineBreakOrNulOrANameNotATokenFailsAsInvalidWithoutSending)
{
    struct Case
    {
        QString name;
        QString value;
    };
    // The NUL is put in as a QChar because a string literal converted to QString would end at it.
    // The names break the token rule of HTTP in different ways: line break, colon, blank, tab,
    // brackets, slash, a letter outside ASCII, and no character at all.
    const Case cases[] = {
        {"X-Object-Meta-A", "a\r\nX-Injected: 1"},
        {"X-Object-Meta-A", "a\nb"},
        {"X-Object-Meta-A", QString("a") + QChar(u'\0') + "b"},
        {"X-Bad\r\nName", "v"},
        {"X-Bad: Name", "v"},
        {"X-Bad Name", "v"},
        {"X-Bad\tName", "v"},
        {"X-Bad(Name)", "v"},
        {"X-Bad/Name", "v"},
        {"X-B\u00e4d", "v"},
        {"", "v"},
        {"X-Auth-Token", "secret-token\r\nX: y"},
    };
    for (const auto& c : cases) {
        auto request = HttpRequest::create(refusedUrl());
        request->addRequestHeader(c.name, c.value);
        request->startSynchronous();
        ASSERT_TRUE(request->error()) << c.name.toStdString();
        EXPECT_EQ(request->error()->kind, HttpError::Kind::InvalidRequest) << c.name.toStdString();
        // The refused value may be a credential, as in the last case, so the error text must not
        // quote it.
        EXPECT_FALSE(request->error()->description.contains("secret-token"));
        EXPECT_EQ(request->responseStatusCode(), 0);
    }
}

// The transfer library can handle other schemes such as file and ftp, so the scheme has to be
// checked before the URL gets there. An empty URL and one with a raw blank are refused in the same
// way.
TEST(HttpRequest, UrlOtherThanHttpIsRefused)
{
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "http://127.0.0.1/a b"}) {
        auto request = HttpRequest::create(url);
        request->startSynchronous();
        ASSERT_TRUE(request->error()) << url;
        EXPECT_EQ(request->error()->kind, HttpError::Kind::InvalidRequest) << url;
    }
}

// A request on the stack cannot be kept alive by a background run or passed to handlers as a
// shared pointer. The asynchronous start is checked without any waiting, so the failure has to be
// in place when the call returns.
TEST(HttpRequest, RequestNotHeldBySharedPointerFailsAsInvalidOnEitherStart)
{
    for (const bool synchronous : {true, false}) {
        HttpRequest request(refusedUrl());
        if (synchronous)
            request.startSynchronous();
        else
            request.startAsynchronous();
        EXPECT_TRUE(request.isFinished()) << synchronous;
        ASSERT_TRUE(request.error()) << synchronous;
        EXPECT_EQ(request.error()->kind, HttpError::Kind::InvalidRequest);
    }
}

// The GUI thread both waits here and is the one that delivers handlers. A synchronous start that
// waited for its handler would therefore never return.
TEST(HttpRequest, SynchronousStartOnTheGuiThreadReturnsAndQueuesTheHandler)
{
    HandlerLog log;
    auto request = HttpRequest::create(refusedUrl());
    log.watch(request, "r");

    request->startSynchronous(); // the GUI thread's event loop is not running here
    ASSERT_TRUE(request->isFinished());
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->kind, HttpError::Kind::ConnectionFailure);
    EXPECT_TRUE(log.entries.empty()); // handlers only run from the event loop

    // Waiting lets the event loop run, and with it the handler queued by the start above.
    ASSERT_TRUE(waitUntil([&] { return !log.entries.empty(); }));
    EXPECT_TRUE(log.entries[0].failed);
}

// One request is started asynchronously and the other synchronously, so both starts are seen to
// respect an earlier cancel. The kind Cancelled shows that no connection was tried, since the
// closed port would have given ConnectionFailure.
TEST(HttpRequest, CancelBeforeStartRunsOnlyTheFailHandlerAndClearRunsNone)
{
    HandlerLog log;
    auto cancelled = HttpRequest::create(refusedUrl());
    auto cleared = HttpRequest::create(refusedUrl());
    log.watch(cancelled, "cancelled");
    log.watch(cleared, "cleared");

    cancelled->cancel();
    cleared->clearDelegatesAndCancel();
    cancelled->startAsynchronous();
    cleared->startSynchronous();

    ASSERT_TRUE(waitUntil([&] { return cancelled->isFinished(); }));
    // The extra time gives a handler of the cleared request the chance to turn up wrongly before
    // the entries are counted.
    processEventsFor(100);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].tag, "cancelled");
    EXPECT_TRUE(log.entries[0].failed);
    EXPECT_EQ(log.entries[0].errorKind, HttpError::Kind::Cancelled);
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_TRUE(cleared->isFinished());
}

// What describes the request is carried over, handlers included. Queue priority and cache policy
// go back to their defaults, and the user info moves, leaving the original without any.
TEST(HttpRequest, CopyRepeatsTheConfigurationAndTakesOverTheUserInfo)
{
    int finishedCalls = 0;
    auto original = HttpRequest::create("http://127.0.0.1/c/o");
    original->setRequestMethod("PUT");
    original->addRequestHeader("X-Object-Meta-A", "1");
    original->setPostBody("body");
    original->setPostBodyFilePath("/tmp/body");
    original->setDownloadDestinationPath("/tmp/dest");
    original->setAllowResumeForFileDownloads(true);
    original->setTimeOutSeconds(60);
    original->setNumberOfTimesToRetryOnTimeout(10);
    original->setQueuePriority(8);
    original->setCachePolicy(HttpCachePolicy::UseCacheRevalidating);
    original->setFinishedHandler([&](const HttpRequestPtr&) { ++finishedCalls; });
    original->setDownloadProgressHandler([](const HttpRequestPtr&, qint64) {});
    auto info = UserInfo::create();
    info->set("retries", 10);
    original->setUserInfo(info);

    const auto copy = original->copy();
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->url(), "http://127.0.0.1/c/o");
    EXPECT_EQ(copy->requestMethod(), "PUT");
    // The name is asked for in lower case, so this also covers lookup regardless of case in the
    // copied headers.
    EXPECT_EQ(copy->requestHeaders().value("x-object-meta-a"), "1");
    EXPECT_EQ(copy->postBody(), "body");
    EXPECT_EQ(copy->postBodyFilePath(), "/tmp/body");
    EXPECT_EQ(copy->downloadDestinationPath(), "/tmp/dest");
    EXPECT_TRUE(copy->allowResumeForFileDownloads());
    EXPECT_EQ(copy->timeOutSeconds(), 60);
    EXPECT_EQ(copy->numberOfTimesToRetryOnTimeout(), 10);
    ASSERT_TRUE(copy->finishedHandler());
    // Calling the copied handler by hand shows that it is the original's: it raises the counter
    // captured above.
    copy->finishedHandler()(copy);
    EXPECT_EQ(finishedCalls, 1);
    // Whoever sends the copy prepares it again.
    EXPECT_EQ(copy->queuePriority(), 0);
    EXPECT_EQ(copy->cachePolicy(), HttpCachePolicy::NoCache);
    // The very dictionary moves over.
    EXPECT_EQ(copy->userInfo(), info);
    EXPECT_EQ(original->userInfo(), nullptr);
    EXPECT_FALSE(copy->isFinished());
}

// With one request at a time, the order of the handlers is the order of the starts. Priorities 8,
// 8, 4 and 0 run in that order, and the two with 8 keep the order in which they were added.
TEST(HttpRequestQueue, SuspendedUntilGoThenHigherPriorityFirst)
{
    HandlerLog log;
    auto queue = HttpRequestQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    const std::pair<const char*, int> requests[] = {
        {"normal", 0}, {"veryHigh", 8}, {"high", 4}, {"veryHigh2", 8}};
    for (const auto& [tag, priority] : requests) {
        auto request = HttpRequest::create(refusedUrl());
        request->setQueuePriority(priority);
        log.watch(request, tag);
        queue->addOperation(request);
    }
    EXPECT_TRUE(queue->isSuspended());
    // Time for a queue that started on its own to show itself; a new queue must hold its requests
    // until go().
    processEventsFor(100);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(queue->requestsCount(), 4);

    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->requestsCount(), 0);
    // The queue is done when the runs have ended, but the handlers are still waiting for the event
    // loop, so the log is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 4; }));
    EXPECT_EQ(log.tags(), QStringList({"veryHigh", "veryHigh2", "high", "normal"}));
}

// A dependency counts as met once it has finished, whether or not it succeeded. The chain first,
// second, third crosses two queues and goes against both priority and order of adding, so the
// dependencies alone can produce the expected order.
TEST(HttpRequestQueue, DependentWaitsForAFailedDependencyAndOneFailureCancelsNothing)
{
    HandlerLog log;
    auto queue = HttpRequestQueue::create();
    auto first = HttpRequest::create(refusedUrl());
    auto second = HttpRequest::create(refusedUrl());
    auto third = HttpRequest::create(refusedUrl());
    log.watch(first, "first");
    log.watch(second, "second");
    log.watch(third, "third");
    // Added before what it depends on, with a higher priority, and on another queue.
    auto otherQueue = HttpRequestQueue::create();
    third->addDependency(second);
    third->setQueuePriority(8);
    second->addDependency(first);
    otherQueue->addOperation(third);
    queue->addOperation(second);
    queue->addOperation(first);
    // The queue holding the last of the chain goes first, which would let it overtake if
    // dependencies were looked up in its own queue alone.
    otherQueue->go();
    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    otherQueue->waitUntilAllOperationsAreFinished();

    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 3; }));
    EXPECT_EQ(log.tags(), QStringList({"first", "second", "third"}));
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.errorKind, HttpError::Kind::ConnectionFailure) << entry.tag.toStdString();
}

// The requests were never started, yet each one has to end as cancelled and run its fail handler,
// so that whoever waits for it hears of the end.
TEST(HttpRequestQueue, ResetCancelsEverythingAndSuspends)
{
    HandlerLog log;
    auto queue = HttpRequestQueue::create();
    std::vector<HttpRequestPtr> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(HttpRequest::create(refusedUrl()));
        log.watch(requests.back(), QString::number(i));
        queue->addOperation(requests.back());
    }
    queue->reset();
    EXPECT_TRUE(queue->isSuspended());
    EXPECT_EQ(queue->requestsCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 3; }));
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.errorKind, HttpError::Kind::Cancelled);

    // Still usable afterwards.
    auto later = HttpRequest::create(refusedUrl());
    queue->addOperation(later);
    // Reset leaves the queue suspended, so a request added later needs another go().
    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(later->error());
    EXPECT_EQ(later->error()->kind, HttpError::Kind::ConnectionFailure);
}

// No run exists that could end the request, so cancel() has to finish it within the call. The
// handler still comes through the event loop, as for other requests.
TEST(HttpRequest, CancelOfARequestNeitherStartedNorQueuedEndsItAtOnce)
{
    HandlerLog log;
    auto request = HttpRequest::create(refusedUrl());
    log.watch(request, "r");
    request->cancel();
    EXPECT_TRUE(request->isFinished());
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->kind, HttpError::Kind::Cancelled);
    ASSERT_TRUE(waitUntil([&] { return !log.entries.empty(); }));
    EXPECT_EQ(log.entries[0].errorKind, HttpError::Kind::Cancelled);
}

namespace {
// Notes on which thread the handler that holds it is destroyed.
struct ReleaseWitness
{
    // Shared with the test, which reads the result after the witness is gone.
    std::shared_ptr<std::atomic<int>> where; // 0 alive, 1 GUI thread, 2 another thread
    // Handlers hold the witness through a shared pointer, so this runs once, when the last copy of
    // the handler goes.
    ~ReleaseWitness() { *where = QThread::currentThread() == qApp->thread() ? 1 : 2; }
};
} // namespace

// A handler that holds its own request forms a cycle: neither would be freed unless the request
// lets go of its handlers once it has completed. That must happen on the GUI thread, because
// handlers may own objects that belong there, and also for handlers that were never called.
TEST(HttpRequest, HandlersAreReleasedOnTheGuiThreadOnceTheRequestCompleted)
{
    enum class Setting
    {
        FailedHandlerRuns,
        FinishedHandlerNeverRuns, // the request fails
        ClearedBeforeStart,
        ProgressHandlerOnly,
    };
    const std::pair<const char*, Setting> cases[] = {
        {"handler that runs", Setting::FailedHandlerRuns},
        {"handler that never runs", Setting::FinishedHandlerNeverRuns},
        {"cleared", Setting::ClearedBeforeStart},
        {"progress handler only", Setting::ProgressHandlerOnly},
    };
    for (const auto& [label, setting] : cases) {
        SCOPED_TRACE(label);
        auto where = std::make_shared<std::atomic<int>>(0);
        auto request = HttpRequest::create(refusedUrl());
        const std::weak_ptr<HttpRequest> weak = request;
        // Each handler holds its own request, as a retrying handler does.
        HttpRequest::Handler handler =
            [request, witness = std::make_shared<ReleaseWitness>(where)](const HttpRequestPtr&) {};
        switch (setting) {
        case Setting::FailedHandlerRuns:
            request->setFailedHandler(handler);
            break;
        case Setting::FinishedHandlerNeverRuns:
            request->setFinishedHandler(handler);
            break;
        case Setting::ClearedBeforeStart:
            request->setFailedHandler(handler);
            request->clearDelegatesAndCancel();
            break;
        case Setting::ProgressHandlerOnly:
            // A progress handler has another signature. The wrapper captures a copy of the handler
            // and with it both the witness and the request.
            request->setDownloadProgressHandler(
                [handler](const HttpRequestPtr& r, qint64) { handler(r); });
            break;
        }
        // The test gives up its own references here and after the start. Otherwise they would keep
        // the handler and the request alive, and the waits below could not succeed.
        handler = nullptr;
        request->startAsynchronous();
        request.reset();
        ASSERT_TRUE(waitUntil([&] { return *where != 0; }));
        EXPECT_EQ(*where, 1);
        // The expired pointer proves that the cycle is broken and the request itself is freed.
        ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
    }
}

// Cancelling takes a waiting request out at once, even while the queue is suspended, and leaves
// the others in place. Six requests are counted although one was added twice; three cancels leave
// high2, mid and low.
TEST(HttpRequestQueue, CancellingWaitingRequestsTakesOnlyThemOutAndKeepsTheOrder)
{
    HandlerLog log;
    auto queue = HttpRequestQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto never = HttpRequest::create(refusedUrl()); // never started: blocks its dependent
    std::map<QString, HttpRequestPtr> requests;
    const std::pair<const char*, int> added[] = {{"low", 0},   {"high", 8},    {"mid", 4},
                                                 {"high2", 8}, {"blocked", 8}, {"mid2", 4}};
    for (const auto& [tag, priority] : added) {
        auto request = HttpRequest::create(refusedUrl());
        request->setQueuePriority(priority);
        if (QString(tag) == "blocked") request->addDependency(never);
        log.watch(request, tag);
        requests[tag] = request;
        queue->addOperation(request);
    }
    queue->addOperation(requests["mid"]); // added twice: still one run
    EXPECT_EQ(queue->requestsCount(), 6);

    requests["high"]->cancel();
    requests["mid2"]->cancel();
    // Its dependency never finishes. If it stayed in the queue, the wait for all operations below
    // would not end.
    requests["blocked"]->cancel();
    EXPECT_EQ(queue->requestsCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 3; }));
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.errorKind, HttpError::Kind::Cancelled) << entry.tag.toStdString();

    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == 6; }));
    // The first three entries belong to the cancelled requests, so the order is compared from the
    // fourth on.
    EXPECT_EQ(log.tags().mid(3), QStringList({"high2", "mid", "low"}));
}

// A retrying front end copies a failed request on a worker thread while the GUI thread is
// still releasing the handlers it just ran; the copy must see either the handlers or none,
// never a half-moved one (the thread-checked suite sees the difference).
TEST(HttpRequest, CopyOnAWorkerWhileTheGuiThreadReleasesTheHandlers)
{
    constexpr int kRequests = 20;
    std::atomic<int> copied = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < kRequests; ++i) {
        auto request = HttpRequest::create(refusedUrl());
        request->setFinishedHandler([](const HttpRequestPtr&) {});
        // Handlers run on the GUI thread, which is also the thread of this test, so the list of
        // workers needs no lock. The counter is raised by the workers themselves and has to be
        // atomic.
        request->setFailedHandler([&workers, &copied](const HttpRequestPtr& r) {
            // The request is captured by value, so it lives on in the worker after the handler has
            // returned and been released.
            workers.emplace_back([r, &copied] {
                // Repeated copies stretch the work over the moment at which the GUI thread
                // releases the handlers.
                for (int k = 0; k < 50; ++k) {
                    const auto retry = r->copy();
                    EXPECT_NE(retry, nullptr);
                }
                ++copied;
            });
        });
        request->startAsynchronous();
    }
    EXPECT_TRUE(waitUntil([&] { return copied == kRequests; }));
    // A thread still joinable when destroyed ends the program, and the workers use the counter
    // above, so they are joined before both go out of scope.
    for (auto& worker : workers) worker.join();
}
