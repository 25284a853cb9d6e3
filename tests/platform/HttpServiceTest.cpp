// The HTTP client against the loopback storage service: what goes on the wire, what comes
// back, and how time-outs, cancels, queues, the cache and file downloads behave.
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "HttpTestSupport.h"
#include "ServiceCodec.h"
#include "TestService.h"
#include "support/TestUtil.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestQueue.h"
#include "platform/http/HttpResponseCache.h"

using namespace std::chrono_literals;

namespace {
const std::string kUser = "u-ann";
// The tests also search error texts for this value, since a token must not end up in a message.
const QString kToken = "tok-ann-secret";
const std::string kContainer = "c";

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// Fault records are filled field by field: not every field has a default initializer.
TestService::Fault fault(const std::string& method, const std::string& path,
                         const std::function<void(TestService::Fault&)>& set)
{
    TestService::Fault result;
    result.method = method;
    result.path = path;
    set(result);
    return result;
}

// Compares downloaded bytes without printing them all when they differ.
::testing::AssertionResult sameBytes(const QByteArray& actual, const std::string& expected)
{
    if (actual.toStdString() == expected) return ::testing::AssertionSuccess();
    // When one side is the beginning of the other, the loop stops at the shorter length. If 60000
    // correct bytes of 200000 arrived, the message names 60000 as the first difference.
    std::size_t at = 0;
    while (at < expected.size() && at < static_cast<std::size_t>(actual.size()) &&
           actual[static_cast<qsizetype>(at)] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                         << ", first difference at " << at;
}

// Counts a field however it is spelled. A lookup by name would not reveal a header that was sent
// twice.
int headerCount(const TestService::LoggedRequest& logged, const std::string& name)
{
    int count = 0;
    for (const auto& [field, value] : logged.headers)
        if (QString::fromStdString(field).compare(QString::fromStdString(name),
                                                  Qt::CaseInsensitive) == 0)
            ++count;
    return count;
}
} // namespace

// GoogleTest builds a new fixture for each test, so every test has its own service, its own
// request log and its own directory. The response cache is the one thing here that tests share.
class HttpServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_service.addUser(kUser, kToken.toStdString(), "Ann");
        m_service.putContainer(kUser, kContainer);
        ASSERT_TRUE(m_service.start());
        ASSERT_TRUE(m_dir.isValid());
        // The cache belongs to the process. An entry from an earlier test could otherwise turn a
        // plain GET into a revalidation.
        HttpResponseCache::shared().clear();
    }

    QString containerUrl() const
    {
        return QString::fromStdString(m_service.storageUrl(kUser) + "/" + kContainer);
    }
    QString objectUrl(const QString& name) const { return containerUrl() + "/" + name; }

    // Not started yet: the caller adds what its case needs and then starts the request or gives it
    // to a queue.
    HttpRequestPtr request(const QString& url, const QString& method = "GET")
    {
        auto r = HttpRequest::create(url);
        r->setRequestMethod(method);
        r->addRequestHeader("X-Auth-Token", kToken);
        return r;
    }

    // The last logged request, which the test just made.
    TestService::LoggedRequest lastLogged() const
    {
        // The log is taken as a copy, so the service may go on adding to its own. With nothing
        // logged an empty record is returned, and the checks then fail instead of reading past the
        // end.
        const auto log = m_service.requests();
        return log.empty() ? TestService::LoggedRequest() : log.back();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    TestService m_service;
    QTemporaryDir m_dir;
};

// The cases run in order and build on each other: "copy" creates copy2, "move" turns it into
// moved, and "delete" removes that. Reordering them breaks the later ones.
TEST_F(HttpServiceTest, MethodsSendTheirBodiesWithExactlyOneContentLengthAndNoExpect)
{
    m_service.putObject(kUser, kContainer, "src", "source bytes");
    const QByteArray large(300 * 1024, 'x'); // large enough for curl to want 100-continue
    QFile bodyFile(path("body"));
    ASSERT_TRUE(bodyFile.open(QIODevice::WriteOnly));
    bodyFile.write(large);
    // Closing writes out what is still buffered, so the upload finds all 307200 bytes.
    bodyFile.close();

    struct Case
    {
        const char* label;
        QString method;
        QString object;
        std::vector<std::pair<QString, QString>> headers;
        QByteArray body;
        QString bodyFile;
        int status;
        // PUT and POST state a length even when it is 0, while COPY, MOVE and DELETE without a
        // body state none.
        std::optional<qsizetype> contentLength; // none: no Content-Length header at all
        // Looks into the service's store, since a matching status alone does not show that the
        // bytes or metadata arrived.
        std::function<void()> check;
    };
    // One case brings its own Content-Length, which must not appear next to one written by the
    // client. The destinations of COPY and MOVE are percent-encoded: %2Fc%2Fcopy2 stands for
    // /c/copy2.
    const std::vector<Case> cases = {
        {"put memory",
         "PUT",
         "a",
         {{"Content-Type", "text/plain"}},
         "hello",
         {},
         201,
         5,
         [&] { EXPECT_EQ(m_service.objectBytes(kUser, kContainer, "a"), "hello"); }},
        {"put file",
         "PUT",
         "big",
         {},
         {},
         path("body"),
         201,
         large.size(),
         [&] { EXPECT_EQ(m_service.objectBytes(kUser, kContainer, "big"), large.toStdString()); }},
        {"put copy with caller length",
         "PUT",
         "copied",
         {{"X-Copy-From", "/c/src"}, {"Content-Length", "0"}},
         {},
         {},
         201,
         0,
         [&] { EXPECT_EQ(m_service.objectBytes(kUser, kContainer, "copied"), "source bytes"); }},
        {"post metadata",
         "POST",
         "src",
         {{"X-Object-Meta-colour", "blue"}},
         {},
         {},
         202,
         0,
         [&] { EXPECT_EQ(m_service.object(kUser, kContainer, "src")->meta["colour"], "blue"); }},
        {"copy",
         "COPY",
         "src",
         {{"Destination", "%2Fc%2Fcopy2"}},
         {},
         {},
         201,
         std::nullopt,
         [&] { EXPECT_TRUE(m_service.object(kUser, kContainer, "copy2")); }},
        {"move",
         "MOVE",
         "copy2",
         {{"Destination", "%2Fc%2Fmoved"}},
         {},
         {},
         201,
         std::nullopt,
         [&] {
             EXPECT_FALSE(m_service.object(kUser, kContainer, "copy2"));
             EXPECT_TRUE(m_service.object(kUser, kContainer, "moved"));
         }},
        {"delete",
         "DELETE",
         "moved",
         {},
         {},
         {},
         204,
         std::nullopt,
         [&] { EXPECT_FALSE(m_service.object(kUser, kContainer, "moved")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = request(objectUrl(c.object), c.method);
        for (const auto& [name, value] : c.headers)
            r->addRequestHeader(name, value);
        // Both kinds of body are set in every case, and at least one of them is empty. An empty
        // path must therefore mean that there is no body file.
        r->setPostBody(c.body);
        r->setPostBodyFilePath(c.bodyFile);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
        EXPECT_EQ(r->responseStatusCode(), c.status);
        const auto logged = lastLogged();
        EXPECT_EQ(logged.method, c.method.toStdString());
        // With Expect: 100-continue curl holds the body back until the server agrees or a wait
        // runs out, which would delay uploads.
        EXPECT_EQ(headerCount(logged, "Expect"), 0);
        EXPECT_EQ(headerCount(logged, "Content-Length"), c.contentLength ? 1 : 0);
        if (c.contentLength) {
            EXPECT_EQ(logged.header("Content-Length"), std::to_string(*c.contentLength));
        }
        c.check();
    }
}

// HTTP header names do not depend on case, and here the service spells them with alternating
// capitals. Lookup has to succeed with any spelling, while the listing must show the names as they
// came.
TEST_F(HttpServiceTest, GetAndHeadReadTheReplyWithHeadersInAnyCase)
{
    m_service.putObject(kUser, kContainer, "a.txt", "hello", {.contentType = "text/plain"});
    m_service.addFault(fault("", "*", [](auto& f) {
        f.count = -1;
        f.headerCase = TestService::Fault::HeaderCase::Alternating;
    }));

    auto get = request(objectUrl("a.txt"));
    get->startSynchronous();
    EXPECT_EQ(get->responseStatusCode(), 200);
    EXPECT_EQ(get->responseStatusMessage(), "HTTP/1.1 200 OK");
    EXPECT_EQ(get->responseData(), "hello");
    EXPECT_EQ(get->responseHeader("content-type"), "text/plain");
    EXPECT_EQ(get->responseHeader("CONTENT-LENGTH"), "5");
    EXPECT_TRUE(get->responseHeader("Etag"));
    // Enumeration keeps the server's order and spelling.
    const HttpHeaders headers = get->responseHeaders();
    const auto& fields = headers.fields();
    ASSERT_FALSE(fields.empty());
    // A name that differs from its lower-case form shows that it was not normalised when it was
    // stored.
    EXPECT_NE(fields.front().first, fields.front().first.toLower());

    auto head = request(objectUrl("a.txt"), "HEAD");
    head->startSynchronous();
    EXPECT_EQ(head->responseStatusCode(), 200);
    // The length describes the body that a GET would bring; the client must not wait for these 5
    // bytes.
    EXPECT_EQ(head->responseHeader("Content-Length"), "5");
    EXPECT_TRUE(head->responseData().isEmpty());

    auto missing = request(objectUrl("missing"));
    missing->startSynchronous();
    EXPECT_FALSE(missing->error()); // a reply, not a failure
    EXPECT_EQ(missing->responseStatusCode(), 404);
    EXPECT_EQ(missing->responseStatusMessage(), "HTTP/1.1 404 Not Found");
}

// By default curl resolves dot segments, which would turn a/./b/../c%2Fd into a/c%2Fd, the name of
// another object. The encoded slash must stay encoded too, because decoding it changes the path.
// The object does not exist, and the status plays no part here.
TEST_F(HttpServiceTest, PathIsSentAsItIs)
{
    auto r = request(containerUrl() + "/a/./b/../c%2Fd");
    r->startSynchronous();
    // Cutting the service's base URL off the storage URL leaves the path that the request line
    // must begin with.
    EXPECT_EQ(lastLogged().target,
              (m_service.storageUrl(kUser).substr(m_service.url().size())) + "/c/a/./b/../c%2Fd");
}

TEST_F(HttpServiceTest, InactivityTimeOutResendsAndSlowSteadyTransferIsNoTimeOut)
{
    m_service.putObject(kUser, kContainer, "obj", randomBytes(20000, 1));
    // A stall lasts until the service stops at the end of the test, so it always outlasts
    // the time-out however late the network thread looks. The steady body pauses a twentieth
    // of the time-out between chunks and, since a pause never ends early, takes at least
    // twice the time-out in all.
    constexpr double kTimeOutSeconds = 1.0;
    const auto stall = [](auto& f) { f.delay = std::chrono::hours(1); };
    struct Case
    {
        const char* label;
        TestService::Fault fault;
        // The number allowed, as opposed to retryCount, the number used. The first case allows 2
        // and needs 1, because the stall applies to the first attempt only.
        int retries;
        bool succeeds;
        int retryCount;
        std::size_t requestsSent;
    };
    const Case cases[] = {
        {"stalls once, one retry left", fault("GET", "*obj", stall), 2, true, 1, 2},
        {"stalls, no retry", fault("GET", "*obj", stall), 0, false, 0, 1},
        {"slow but steady for longer than the time-out",
         fault("GET", "*obj",
               [](auto& f) {
                   // 20000 bytes in chunks of 400 make 50 chunks, and with 50 ms between them the
                   // body takes about 2.5 seconds. A limit on the whole transfer of 1 second would
                   // fail here; one on inactivity does not.
                   f.chunkBytes = 400;
                   f.chunkPause = 50ms;
               }),
         0, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Faults and log entries of the previous case would distort the count of requests below.
        m_service.clearFaults();
        m_service.clearRequests();
        m_service.addFault(c.fault);
        auto r = request(objectUrl("obj"));
        r->setTimeOutSeconds(kTimeOutSeconds);
        r->setNumberOfTimesToRetryOnTimeout(c.retries);
        r->startSynchronous();
        if (c.succeeds) {
            ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
            EXPECT_EQ(r->responseStatusCode(), 200);
            EXPECT_EQ(r->responseData().size(), 20000);
        } else {
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->kind, HttpError::Kind::TimedOut);
            EXPECT_FALSE(r->error()->description.contains(kToken));
            // A request that timed out has no reply, so no status may be reported.
            EXPECT_EQ(r->responseStatusCode(), 0);
        }
        EXPECT_EQ(r->retryCount(), c.retryCount);
        // A stalled attempt is logged once the service read it, which may be after the
        // client gave up on it.
        ASSERT_TRUE(
            waitUntil([&] { return m_service.requestCount("GET", "*obj") >= c.requestsSent; }));
        // Waiting for at least the expected number and then comparing exactly also catches one
        // resend too many.
        EXPECT_EQ(m_service.requestCount("GET", "*obj"), c.requestsSent);
    }
}

// Converting infinity, NaN or a number out of range to an integer is undefined in C++, so such
// values have to be sorted out beforehand. Zero and negative values mean no time-out as well.
TEST_F(HttpServiceTest, TimeOutTooLargeToCountOrNotANumberNeverFires)
{
    m_service.putObject(kUser, kContainer, "obj", "bytes");
    m_service.addFault(fault("GET", "*obj", [](auto& f) {
        f.count = -1;
        // The delay gives a time-out that was wrongly taken as zero, or that wrapped round to a
        // small value, time to fire before the reply.
        f.delay = 100ms;
    }));
    for (const double seconds : {1e12, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0}) {
        SCOPED_TRACE(seconds);
        auto r = request(objectUrl("obj"));
        r->setTimeOutSeconds(seconds);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
        EXPECT_EQ(r->responseStatusCode(), 200);
    }
}

// Cancelling has to break off a transfer in progress. The reply would take 2 seconds, so an end
// within 1 second can come only from the cancel.
TEST_F(HttpServiceTest, CancelWhileRunningRunsOnlyTheFailHandlerAndClearRunsNone)
{
    m_service.putObject(kUser, kContainer, "slow", "x");
    m_service.addFault(fault("", "*slow", [](auto& f) {
        f.count = -1;
        f.delay = 2000ms;
    }));
    HandlerLog log;
    auto cancelled = request(objectUrl("slow"));
    auto cleared = request(objectUrl("slow"));
    log.watch(cancelled, "cancelled");
    log.watch(cleared, "cleared");
    cancelled->startAsynchronous();
    cleared->startAsynchronous();
    ASSERT_TRUE(waitUntil([&] { return cancelled->isExecuting() && cleared->isExecuting(); }));
    // The requests are given time to reach the service, so that the cancel meets them while they
    // wait for a reply.
    processEventsFor(100);

    QElapsedTimer timer;
    timer.start();
    cancelled->cancel();
    cleared->clearDelegatesAndCancel();
    ASSERT_TRUE(waitUntil([&] { return cancelled->isFinished() && cleared->isFinished(); }));
    EXPECT_LT(timer.elapsed(), 1000);
    // A late handler of the cleared request would show up during this time.
    processEventsFor(100);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].tag, "cancelled");
    EXPECT_EQ(log.entries[0].errorKind, HttpError::Kind::Cancelled);
    EXPECT_EQ(cancelled->responseStatusCode(), 0);
}

// No limit is set on the queue, so the expected four is its default. The objects answer after 300
// ms, which leaves the loop many chances to see how many run together.
TEST_F(HttpServiceTest, QueueRunsFourAtOnceAndTakesRequestsAddedWhileRunning)
{
    for (int i = 0; i < 9; ++i)
        m_service.putObject(kUser, kContainer, "o" + std::to_string(i), "bytes");
    m_service.addFault(fault("GET", "*/o?", [](auto& f) {
        f.count = -1;
        f.delay = 300ms;
    }));
    auto queue = HttpRequestQueue::create();
    std::vector<HttpRequestPtr> requests;
    auto add = [&](int i) {
        requests.push_back(request(objectUrl("o" + QString::number(i))));
        queue->addOperation(requests.back());
    };
    for (int i = 0; i < 8; ++i)
        add(i);
    QElapsedTimer timer;
    timer.start();
    queue->go();
    int mostAtOnce = 0;
    bool addedLate = false;
    // The queue is watched from outside by polling. Handlers are not needed for this, since
    // isExecuting() and the count are read directly.
    while (queue->requestsCount() > 0) {
        int executing = 0;
        for (const auto& r : requests)
            executing += r->isExecuting() ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, executing);
        // The ninth request is added once the first is running, so it joins a queue that is
        // already under way. The flag keeps it from being added again on each pass.
        if (!addedLate && requests.front()->isExecuting()) {
            add(8);
            addedLate = true;
        }
        QThread::msleep(5);
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(mostAtOnce, 4);
    EXPECT_GE(timer.elapsed(), 3 * 300 - 50); // nine requests, four at a time: three rounds
    for (const auto& r : requests)
        EXPECT_EQ(r->responseStatusCode(), 200);
}

// Handlers receive the bytes since the previous call, not a running total, so a caller adds them
// up. The sums must match the body size exactly, with nothing lost or counted twice.
TEST_F(HttpServiceTest, ProgressIncrementsArriveOnTheGuiThreadAndSumToTheBodySize)
{
    const std::string bytes = randomBytes(700 * 1024, 2);
    m_service.putObject(kUser, kContainer, "down", bytes);
    auto queue = HttpRequestQueue::create();
    qint64 sent = 0;
    qint64 received = 0;
    bool offGuiThread = false;
    // Any call on another thread sets the flag for good. The plain counters beside it need no lock
    // as long as the rule holds.
    auto onGui = [&] { offGuiThread |= QThread::currentThread() != qApp->thread(); };

    auto upload = request(objectUrl("up"), "PUT");
    upload->setPostBody(QByteArray::fromStdString(bytes));
    upload->setUploadProgressHandler([&](const HttpRequestPtr&, qint64 n) {
        onGui();
        sent += n;
    });
    auto download = request(objectUrl("down"));
    download->setDownloadDestinationPath(path("down"));
    download->setDownloadProgressHandler([&](const HttpRequestPtr&, qint64 n) {
        onGui();
        received += n;
    });
    queue->addOperation(upload);
    queue->addOperation(download);
    queue->go();
    queue->waitUntilAllOperationsAreFinished();

    const auto size = static_cast<qint64>(bytes.size());
    // The queue finishes before the last progress calls have been delivered, so the sums are
    // waited for with the event loop running.
    ASSERT_TRUE(waitUntil([&] { return sent == size && received == size; }))
        << sent << " " << received;
    EXPECT_FALSE(offGuiThread);
    // The queue keeps its own totals, which must agree with those of the handlers.
    EXPECT_EQ(queue->bytesUploadedSoFar(), size);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), size);
}

// A revalidating request sends the stored entity tag, and a 304 from the service means that the
// cached copy is still good. The caller does not see the 304: it gets status 200 and the stored
// body, and didUseCachedResponse() tells the difference.
TEST_F(HttpServiceTest, CacheRevalidatesAndAnswersANotModifiedFromTheCachedReply)
{
    m_service.putObject(kUser, kContainer, "doc", "version one");
    auto get = [&](HttpCachePolicy policy, const QString& token = kToken) {
        auto r = request(objectUrl("doc"));
        r->addRequestHeader("X-Auth-Token", token);
        r->setCachePolicy(policy);
        r->startSynchronous();
        return r;
    };

    const auto first = get(HttpCachePolicy::UseCacheRevalidating);
    EXPECT_EQ(first->responseData(), "version one");
    EXPECT_FALSE(first->didUseCachedResponse());

    const auto second = get(HttpCachePolicy::UseCacheRevalidating);
    EXPECT_TRUE(lastLogged().header("If-None-Match"));
    EXPECT_EQ(lastLogged().status, 304);
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(second->responseData(), "version one");
    EXPECT_TRUE(second->didUseCachedResponse());

    // This policy must not offer the stored tag, so the service sends the whole object again.
    const auto bypass = get(HttpCachePolicy::DoNotReadCache);
    EXPECT_FALSE(lastLogged().header("If-None-Match"));
    EXPECT_FALSE(bypass->didUseCachedResponse());

    // Another token never sees this token's entry.
    get(HttpCachePolicy::UseCacheRevalidating, "other-token");
    EXPECT_FALSE(lastLogged().header("If-None-Match"));

    // The new bytes change the tag, so the conditional request brings a full reply and the cached
    // one must give way to it.
    m_service.putObject(kUser, kContainer, "doc", "version two");
    const auto changed = get(HttpCachePolicy::UseCacheRevalidating);
    EXPECT_EQ(changed->responseData(), "version two");
    EXPECT_FALSE(changed->didUseCachedResponse());

    // Replies to other methods are never kept.
    HttpResponseCache::shared().clear();
    auto head = request(objectUrl("doc"), "HEAD");
    head->setCachePolicy(HttpCachePolicy::UseCacheRevalidating);
    head->startSynchronous();
    EXPECT_EQ(HttpResponseCache::shared().count(), 0);
}

// Compression is for the transport of listings. An object that is itself gzip has to arrive byte
// for byte as it was stored, although its reply carries Content-Encoding: gzip just as a
// compressed listing does.
TEST_F(HttpServiceTest, GzipIsAskedForAndInflatedOnlyWhenTheRequestAllowsIt)
{
    const std::string compressedData = ServiceCodec::gzip("object bytes that happen to be gzip");
    m_service.putObject(kUser, kContainer, "data.gz", compressedData, {.contentEncoding = "gzip"});
    struct Case
    {
        const char* label;
        QString url;
        bool allow;
        bool askedForGzip;
    };
    const Case cases[] = {
        {"listing", containerUrl() + "?format=xml", true, true},
        {"listing without", containerUrl() + "?format=xml", false, false},
        {"object data", objectUrl("data.gz"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = request(c.url);
        r->setAllowCompressedResponse(c.allow);
        r->startSynchronous();
        EXPECT_EQ(r->responseStatusCode(), 200);
        // Without permission the header has to be absent altogether, so the service has no reason
        // to compress.
        EXPECT_EQ(lastLogged().header("Accept-Encoding").has_value(), c.askedForGzip);
        if (c.url.contains("format=xml")) {
            // The object's name can be found in the listing only if the body was inflated.
            EXPECT_TRUE(r->responseData().contains("data.gz"));
        } else {
            EXPECT_EQ(r->responseData().toStdString(), compressedData); // never decoded
        }
    }
}

// The first attempt breaks off after 60000 of 200000 bytes. The second asks for the rest with
// Range and If-Range, and the service decides: 206 with the remainder if the object is the same,
// or 200 with all of it if it was replaced.
TEST_F(HttpServiceTest, DownloadResumesFromItsPartialFileOrRestartsWhenTheObjectChanged)
{
    const std::string original = randomBytes(200000, 3);
    const std::string replacement = randomBytes(150000, 4);
    struct Case
    {
        const char* label;
        bool changeBetweenAttempts;
        std::string expected;
        int expectedStatus;
    };
    const Case cases[] = {
        {"unchanged: resumes", false, original, 206},
        {"changed: starts over", true, replacement, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_service.putObject(kUser, kContainer, "file", original);
        m_service.clearFaults();
        m_service.addFault(fault("GET", "*file", [](auto& f) { f.closeAfterBodyBytes = 60000; }));
        // The status makes the name, so the cases use dest-206 and dest-200 and cannot find each
        // other's files.
        const QString destination = path(QString("dest-%1").arg(c.expectedStatus));

        auto first = request(objectUrl("file"));
        first->setDownloadDestinationPath(destination);
        first->setAllowResumeForFileDownloads(true);
        first->startSynchronous();
        ASSERT_TRUE(first->error());
        EXPECT_EQ(first->error()->kind, HttpError::Kind::ConnectionFailure);
        // The bytes received so far are kept under another name. An incomplete file at the
        // destination could be taken for a finished one.
        EXPECT_FALSE(QFile::exists(destination));

        if (c.changeBetweenAttempts) m_service.putObject(kUser, kContainer, "file", replacement);
        HandlerLog log;
        auto second = first->copy();
        log.watch(second, "second");
        second->startSynchronous();
        ASSERT_FALSE(second->error()) << second->error()->description.toStdString();
        EXPECT_EQ(second->responseStatusCode(), c.expectedStatus);
        // Both cases ask to resume, because the client cannot know beforehand that the object has
        // changed.
        EXPECT_TRUE(lastLogged().header("Range"));
        EXPECT_TRUE(lastLogged().header("If-Range"));
        EXPECT_TRUE(sameBytes(fileBytes(destination), c.expected));
        // A download goes to its file and must not be held in memory as well.
        EXPECT_TRUE(second->responseData().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !log.entries.empty(); }));
        EXPECT_FALSE(log.entries[0].failed);
        // Hidden files are listed too, so a partial file or its validator cannot go unnoticed.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("partial"),
                  QStringList());
    }
}

// Each case fails in its own way, and the file already at the destination must keep its bytes.
// None of them may leave a partial file: there is nothing worth resuming after an error reply or
// no reply, and the dropped transfer does not allow resuming.
TEST_F(HttpServiceTest, OnlyACompleteSuccessReplacesTheDestination)
{
    m_service.putObject(kUser, kContainer, "file", randomBytes(100000, 5));
    struct Case
    {
        const char* label;
        QString object;
        std::optional<TestService::Fault> fault;
        bool allowResume;
    };
    const Case cases[] = {
        {"404 reply", "missing", std::nullopt, true},
        {"503 reply", "file",
         fault("", "*file",
               [](auto& f) {
                   f.status = 503;
                   f.body = "busy";
               }),
         true},
        {"dropped, no resume", "file",
         fault("", "*file", [](auto& f) { f.closeAfterBodyBytes = 1000; }), false},
        {"no reply at all", "file", fault("", "*file", [](auto& f) { f.dropConnection = true; }),
         true},
        {"timed out before the reply", "file",
         fault("", "*file", [](auto& f) { f.delay = 1500ms; }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_service.clearFaults();
        if (c.fault) m_service.addFault(*c.fault);
        // The same path is written afresh for each case, so damage done by one case cannot hide in
        // the next.
        const QString destination = path("mine");
        QFile mine(destination);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("the user's own bytes");
        mine.close();

        auto r = request(objectUrl(c.object));
        r->setDownloadDestinationPath(destination);
        r->setAllowResumeForFileDownloads(c.allowResume);
        // Shorter than the delay of 1.5 seconds in the last case, which thereby becomes a
        // time-out.
        r->setTimeOutSeconds(0.5);
        r->startSynchronous();
        EXPECT_EQ(fileBytes(destination), "the user's own bytes");
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("partial"),
                  QStringList());
        // A status is set in the 503 case only. Its body explains the error and belongs to the
        // caller, not to the file.
        if (c.fault && c.fault->status) {
            EXPECT_EQ(r->responseData(), "busy"); // the error body stays in memory
        }
    }
}

// What a folder scan or a file manager sees of a download while it runs: the old file or
// nothing, never a file that is not yet whole; afterwards the whole file and nothing else.
TEST_F(HttpServiceTest, DownloadTakesItsPlaceWholeInOneStep)
{
    const std::string bytes = randomBytes(96 * 1024, 5);
    m_service.putObject(kUser, kContainer, "slow", bytes);
    const struct Case
    {
        const char* label;
        std::optional<QByteArray> before; // the destination's bytes before the download
        bool dropped;
    } cases[] = {
        {"new file", std::nullopt, false},
        {"over a file", QByteArray("the user's own bytes"), false},
        {"new file, dropped", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_service.clearFaults();
        m_service.addFault(fault("GET", "*slow", [&](auto& f) {
            // 96 KB in chunks of 16 KB make six chunks, so the transfer lasts around 200 ms. Cut
            // off at 48 KB, it still spans three chunks and at least two pauses, which leaves time
            // for more than ten looks at 5 ms each.
            f.chunkBytes = 16 * 1024;
            f.chunkPause = 40ms;
            if (c.dropped) f.closeAfterBodyBytes = 48 * 1024;
        }));
        // The folder is made anew for each case, since the listing below is compared with exactly
        // what the case put there.
        QDir folder(path("folder"));
        folder.removeRecursively();
        ASSERT_TRUE(folder.mkpath("."));
        const QString destination = folder.filePath("slow");
        if (c.before) {
            QFile file(destination);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.before);
        }
        const QStringList before = c.before ? QStringList{"slow"} : QStringList{};

        auto r = request(objectUrl("slow"));
        r->setDownloadDestinationPath(destination);
        r->startAsynchronous();
        int samples = 0;
        QElapsedTimer waited;
        waited.start();
        while (!r->isFinished()) {
            ASSERT_LT(waited.elapsed(), 10000);
            // Hidden files count as well, so the unfinished bytes may not appear in this folder
            // under any name.
            const QStringList seen = folder.entryList(QDir::Files | QDir::Hidden);
            // A rename may have just replaced the file: then it is whole.
            if (seen != before || (c.before && fileBytes(destination) != *c.before)) {
                // The listing may differ from the start in one way only: the finished file is
                // there. When an old file is replaced the listing stays the same, and the bytes
                // have to tell.
                ASSERT_EQ(seen, QStringList{"slow"});
                EXPECT_EQ(fileBytes(destination).size(), qsizetype(bytes.size()));
            }
            ++samples;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_GT(samples, 10); // the checks ran while the body came
        if (c.dropped) {
            EXPECT_TRUE(r->error());
            // After a drop the folder must look as it did before, without an empty or shortened
            // file.
            EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);
        } else {
            EXPECT_FALSE(r->error());
            EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{"slow"});
            EXPECT_TRUE(sameBytes(fileBytes(destination), bytes));
        }
    }
}

// Old versions of replaced files are let go, not kept open.
TEST_F(HttpServiceTest, FilesReplacedByDownloadsAreReleased)
{
    m_service.putObject(kUser, kContainer, "doc", "new bytes");
    const auto openDescriptors = [] {
        // On Linux this directory has one entry for each open descriptor of the process. Reading
        // it opens one more, which is part of both counts and cancels out.
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    const auto download = [&](const QString& destination) {
        auto r = request(objectUrl("doc"));
        r->setDownloadDestinationPath(destination);
        r->startSynchronous();
        EXPECT_FALSE(r->error());
    };
    download(path("warm-up")); // the connection stays open from here on
    // Counted after the warm-up, so that the connection and whatever else the first download opens
    // are already included.
    const qsizetype before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        const QString destination = path("replaced-%1").arg(i);
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();
        download(destination);
        EXPECT_EQ(fileBytes(destination), "new bytes");
    }
    // A file may be closed a little after its request has ended, so the count is waited for. It
    // may also fall below the earlier one if the connection was closed meanwhile.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before; }))
        << openDescriptors() << " open, " << before << " before";
}

TEST_F(HttpServiceTest, UnverifiableServerIsATlsFailure)
{
    // A server with a self-signed certificate, made and run with the openssl tool.
    const QString key = path("key.pem");
    const QString cert = path("cert.pem");
    ASSERT_EQ(
        QProcess::execute("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                      "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                      "-addext", "subjectAltName=IP:127.0.0.1"}),
        0);
    // refusedUrl() supplies a port on which nothing listens. The text after the last colon is cut
    // at the slash, so "43210/x" gives "43210".
    const QString port = refusedUrl().section(':', -1).section('/', 0, 0);
    QProcess server;
    server.start("openssl", {"s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + port, "-cert",
                             cert, "-key", key});
    ASSERT_TRUE(server.waitForStarted());
    const QString selfSigned = "https://127.0.0.1:" + port + "/";
    // While the server is starting up, the port still refuses connections. Any other outcome, a
    // TLS failure included, shows that it is listening.
    ASSERT_TRUE(waitUntil([&] {
        auto probe = HttpRequest::create(selfSigned);
        probe->startSynchronous();
        return !probe->error() || probe->error()->kind != HttpError::Kind::ConnectionFailure;
    }));

    // The second URL speaks TLS to the plain HTTP service, so the handshake itself fails rather
    // than the check of a certificate.
    const QString plainPort = QString::fromStdString(m_service.url()).section(':', -1);
    for (const QString& url : {selfSigned, "https://127.0.0.1:" + plainPort + "/v1"}) {
        auto r = request(url);
        r->startSynchronous();
        ASSERT_TRUE(r->error()) << url.toStdString();
        EXPECT_EQ(r->error()->kind, HttpError::Kind::Tls) << url.toStdString();
        EXPECT_EQ(r->responseStatusCode(), 0);
        // The token must not show up in the error text.
        EXPECT_FALSE(r->error()->description.contains(kToken));
    }
    // The process is ended and waited for before its QProcess object is destroyed.
    server.kill();
    server.waitForFinished();
}

// Six requests of 400 ms each would take 2400 ms one after another. The limit of half that leaves
// room for slow machines and still rules out a single file.
TEST_F(HttpServiceTest, SynchronousRequestsOnSeveralThreadsDoNotWaitForEachOther)
{
    m_service.putObject(kUser, kContainer, "slow", "x");
    m_service.addFault(fault("GET", "*slow", [](auto& f) {
        f.count = -1;
        f.delay = 400ms;
    }));
    // Keep the shared queue busy too: synchronous requests do not queue behind it.
    std::vector<HttpRequestPtr> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(request(objectUrl("slow")));
        queued.back()->startAsynchronous();
    }
    constexpr int kThreads = 6;
    std::vector<HttpRequestPtr> requests;
    for (int i = 0; i < kThreads; ++i)
        requests.push_back(request(objectUrl("slow")));
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (const auto& r : requests)
        threads.emplace_back([r] { r->startSynchronous(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_LT(timer.elapsed(), kThreads * 400 / 2);
    for (const auto& r : requests)
        EXPECT_EQ(r->responseStatusCode(), 200);
    // The queued requests are seen to their end while the service is still running.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(queued.begin(), queued.end(), [](auto& r) { return r->isFinished(); });
    }));
}

// The saved validator has to belong to the bytes in the partial file, so it must be replaced
// whenever those bytes are. If the first version's validator had survived the second attempt, the
// third would be granted a 206 and join the tail of one version to the start of the other.
TEST_F(HttpServiceTest, PartialFileNeverSplicesTwoVersionsOfTheObject)
{
    // The object changes while its download is interrupted twice, then changes back: the
    // partial file holds the second version, so the first one's validator must not resume it.
    const std::string first = randomBytes(200000, 6);
    const std::string second = randomBytes(200000, 7);
    const QString destination = path("aba");
    auto attempt = [&](const HttpRequestPtr& r, bool drop) {
        // Faults are cleared first, so that whether an attempt is dropped depends on the argument
        // alone.
        m_service.clearFaults();
        if (drop)
            m_service.addFault(
                fault("GET", "*aba", [](auto& f) { f.closeAfterBodyBytes = 60000; }));
        r->startSynchronous();
        return r;
    };

    m_service.putObject(kUser, kContainer, "aba", first);
    auto r = request(objectUrl("aba"));
    r->setDownloadDestinationPath(destination);
    r->setAllowResumeForFileDownloads(true);
    ASSERT_TRUE(attempt(r, true)->error());

    m_service.putObject(kUser, kContainer, "aba", second);
    r = r->copy();
    ASSERT_TRUE(attempt(r, true)->error());

    m_service.putObject(kUser, kContainer, "aba", first);
    r = r->copy();
    ASSERT_FALSE(attempt(r, false)->error());
    // A 200 shows that the download started from the beginning, as the kept bytes were from the
    // second version.
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_TRUE(sameBytes(fileBytes(destination), first));
}

// The first attempt is held for 1.5 seconds and given up after 0.5. By then the body file may have
// been read to its end, so the second attempt has to start at its first byte again.
TEST_F(HttpServiceTest, UploadResentAfterATimeOutSendsTheWholeBodyAgain)
{
    const std::string bytes = randomBytes(300 * 1024, 8);
    const QString file = path("upload");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(bytes));
    out.close();
    m_service.addFault(fault("PUT", "*up", [](auto& f) { f.delay = 1500ms; }));

    qint64 sent = 0;
    auto r = request(objectUrl("up"), "PUT");
    r->setPostBodyFilePath(file);
    r->setTimeOutSeconds(0.5);
    r->setNumberOfTimesToRetryOnTimeout(1);
    r->setUploadProgressHandler([&](const HttpRequestPtr&, qint64 n) { sent += n; });
    r->startSynchronous();

    ASSERT_FALSE(r->error()) << r->error()->description.toStdString();
    EXPECT_EQ(r->responseStatusCode(), 201);
    EXPECT_EQ(r->retryCount(), 1);
    const auto log = m_service.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().bodySize, bytes.size());
    EXPECT_EQ(m_service.objectBytes(kUser, kContainer, "up"), bytes);
    // Although the body may go out twice, the increments must add up to a single body, or a
    // progress bar would run past its end.
    ASSERT_TRUE(waitUntil([&] { return sent == static_cast<qint64>(bytes.size()); })) << sent;
}

// The request runs once, but each queue has to count it as unfinished until that run is over.
TEST_F(HttpServiceTest, RequestOnTwoQueuesCountsOnBothUntilItsOneRunEnded)
{
    m_service.putObject(kUser, kContainer, "slow", "x");
    m_service.addFault(fault("GET", "*slow", [](auto& f) {
        f.count = -1;
        f.delay = 400ms;
    }));
    auto first = HttpRequestQueue::create();
    auto second = HttpRequestQueue::create();
    auto r = request(objectUrl("slow"));
    first->addOperation(r);
    second->addOperation(r);
    first->go();
    second->go();
    // Whichever queue started the run, waiting on either one must not return early; the second is
    // therefore waited for first.
    for (const auto& queue : {second, first}) {
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(r->isFinished());
    }
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(m_service.requestCount("GET", "*slow"), 1u);
}

// The bytes kept from a Range request of the caller begin at position 100000 of the object. Taken
// for the start of the whole object, they would put the wrong 30000 bytes at the front of the
// file, so they must not be used to resume.
TEST_F(HttpServiceTest, InterruptedRangeDownloadIsNeverResumedAsTheWholeObject)
{
    const std::string bytes = randomBytes(200000, 9);
    m_service.putObject(kUser, kContainer, "ranged", bytes);
    const QString destination = path("ranged");
    m_service.addFault(fault("GET", "*ranged", [](auto& f) { f.closeAfterBodyBytes = 30000; }));
    auto ranged = request(objectUrl("ranged"));
    ranged->addRequestHeader("Range", "bytes=100000-");
    ranged->setDownloadDestinationPath(destination);
    ranged->setAllowResumeForFileDownloads(true);
    ranged->startSynchronous();
    ASSERT_TRUE(ranged->error());

    m_service.clearFaults();
    auto whole = request(objectUrl("ranged"));
    whole->setDownloadDestinationPath(destination);
    whole->setAllowResumeForFileDownloads(true);
    whole->startSynchronous();
    ASSERT_FALSE(whole->error()) << whole->error()->description.toStdString();
    EXPECT_TRUE(sameBytes(fileBytes(destination), bytes));
}

// Releasing the last reference to a queue must not leave a request without an end. If the queue
// was going, all five requests complete, including the three that were still waiting behind the
// limit of two. If it was suspended, nobody could start them any more, so they are cancelled and
// their handlers told.
TEST_F(HttpServiceTest, QueueLetGoFinishesWhatItRunsAndCancelsWhatItHeldSuspended)
{
    m_service.putObject(kUser, kContainer, "slow", "x");
    m_service.addFault(fault("GET", "*slow", [](auto& f) {
        f.count = -1;
        f.delay = 200ms;
    }));
    struct Case
    {
        const char* label;
        bool started;
        std::optional<HttpError::Kind> errorKind; // none: finished with the reply
    };
    const Case cases[] = {
        {"running", true, std::nullopt},
        {"suspended", false, HttpError::Kind::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HandlerLog log;
        std::vector<HttpRequestPtr> requests;
        {
            // The pointer lives in this inner block, so the queue is let go at its end while the
            // requests and the log live on.
            auto queue = HttpRequestQueue::create();
            queue->setMaxConcurrentOperationCount(2);
            for (int i = 0; i < 5; ++i) {
                requests.push_back(request(objectUrl("slow")));
                log.watch(requests.back(), QString::number(i));
                queue->addOperation(requests.back());
            }
            if (c.started) queue->go();
        }
        ASSERT_TRUE(waitUntil([&] { return log.entries.size() == requests.size(); }));
        for (const auto& entry : log.entries)
            EXPECT_EQ(entry.errorKind, c.errorKind) << entry.tag.toStdString();
        for (const auto& r : requests)
            EXPECT_EQ(r->responseStatusCode(), c.started ? 200 : 0);
    }
}

// The one running request blocks 39 others. Its cancellation frees the slot, and reset must not
// let the next request slip into it, not even for a moment.
TEST_F(HttpServiceTest, ResetSendsNoneOfTheRequestsThatWereWaiting)
{
    m_service.putObject(kUser, kContainer, "slow", "x");
    m_service.putObject(kUser, kContainer, "fast", "x");
    m_service.addFault(fault("GET", "*slow", [](auto& f) { f.delay = 1000ms; }));
    HandlerLog log;
    auto queue = HttpRequestQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    std::vector<HttpRequestPtr> requests;
    for (int i = 0; i < 40; ++i) {
        requests.push_back(request(objectUrl(i == 0 ? "slow" : "fast")));
        log.watch(requests.back(), QString::number(i));
        queue->addOperation(requests.back());
    }
    queue->go();
    ASSERT_TRUE(waitUntil([&] { return requests.front()->isExecuting(); }));
    // The slow request is given time to be properly under way before the reset.
    processEventsFor(50);
    queue->reset();
    ASSERT_TRUE(waitUntil([&] { return log.entries.size() == requests.size(); }));
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.errorKind, HttpError::Kind::Cancelled) << entry.tag.toStdString();
    // Requests sent wrongly would reach the service's log during this time, before the count is
    // taken.
    processEventsFor(100);
    EXPECT_EQ(m_service.requestCount("GET", "*fast"), 0u);
}

// Completion and the call of the handler are two steps, and a cancel may fall between them. The
// caller must then hear of the cancel and not of a result, so the outcome is replaced: a reply is
// withdrawn, and an earlier connection failure becomes Cancelled.
TEST_F(HttpServiceTest, CancelAfterCompletionSilencesTheHandlerStillQueued)
{
    m_service.putObject(kUser, kContainer, "obj", "bytes");
    struct Case
    {
        const char* label;
        QString url;
        bool clear;
    };
    const Case cases[] = {
        {"reply, cancel", objectUrl("obj"), false},
        {"reply, clear", objectUrl("obj"), true},
        {"no reply, cancel", refusedUrl(), false},
        {"no reply, clear", refusedUrl(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HandlerLog log;
        auto r = request(c.url);
        log.watch(r, "r");
        r->startSynchronous(); // completed; its handler waits for the GUI thread's event loop
        ASSERT_TRUE(r->isFinished());
        if (c.clear)
            r->clearDelegatesAndCancel();
        else
            r->cancel();
        processEventsFor(100);
        if (c.clear) {
            EXPECT_TRUE(log.entries.empty());
        } else {
            // One entry, not two: the handler already queued must not run in addition to the one
            // for the cancel.
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_TRUE(log.entries[0].failed);
            EXPECT_EQ(log.entries[0].errorKind, HttpError::Kind::Cancelled);
        }
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->kind, HttpError::Kind::Cancelled);
        // The status goes as well, even in the cases where a reply had come in.
        EXPECT_EQ(r->responseStatusCode(), 0);
    }
    // Once its handler ran, a request is left as it is.
    HandlerLog log;
    auto done = request(objectUrl("obj"));
    log.watch(done, "done");
    done->startSynchronous();
    ASSERT_TRUE(waitUntil([&] { return !log.entries.empty(); }));
    // Too late to have any effect: neither the status nor the log may change.
    done->cancel();
    processEventsFor(50);
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_FALSE(log.entries[0].failed);
    EXPECT_EQ(done->responseStatusCode(), 200);
    EXPECT_FALSE(done->isCancelled());
}

TEST_F(HttpServiceTest, ResponseHeadersMayBeReadOnAnotherThreadWhileTheReplyIsStored)
{
    // Only a thread sanitizer build sees the race this guards against.
    m_service.putObject(kUser, kContainer, "obj", "bytes", {.meta = {{"a", "1"}, {"b", "2"}}});
    // The list is complete before the reader starts and is not changed afterwards, so both threads
    // may go through it without a lock.
    std::vector<HttpRequestPtr> requests;
    for (int i = 0; i < 50; ++i)
        requests.push_back(request(objectUrl("obj")));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
            for (const auto& r : requests)
                for (const auto& [name, value] : r->responseHeaders().fields())
                    if (name.isEmpty()) ADD_FAILURE() << value.toStdString();
    });
    auto queue = HttpRequestQueue::create();
    for (const auto& r : requests)
        queue->addOperation(r);
    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    // The reader loops until it sees the flag, so the flag has to be set before the join.
    done = true;
    reader.join();
    for (const auto& r : requests)
        EXPECT_EQ(r->responseHeader("X-Object-Meta-A"), "1");
}
