/*
 * Checks how requests are prepared, copied and run to their end. Preparation writes time-out,
 * retry count and priority into an existing request, a copy moves the user info to a new one, and
 * the synchronous start blocks the calling thread until the request is finished. The first two and
 * the last test send nothing, while the others talk to a local port or to a server that gives one
 * canned reply. The time-out override outlives the call that sets it, so the last test has to put
 * it back.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "OneReplyServer.h"
#include "services/OrvaneUtilities.h"
#include "support/LoopbackPort.h"

namespace {

// Time-out and retry count are the same for every preparation here, so the priority is the one
// value a test passes in.
void expectPrepared(const HttpRequest& request, int priority)
{
    EXPECT_EQ(request.timeOutSeconds(), 60.0);
    EXPECT_EQ(request.numberOfTimesToRetryOnTimeout(), 10);
    EXPECT_EQ(request.queuePriority(), priority);
}

} // namespace

TEST(OrvaneUtilitiesRequestTest, PreparationSetsTimeOutRetriesAndPriorityOnly)
{
    const auto request = HttpRequest::create("http://127.0.0.1/x");
    const auto userInfo = UserInfo::create();
    userInfo->set("retries", 3);
    request->setUserInfo(userInfo);
    request->addRequestHeader("X-Object-Meta-A", "b");
    request->setRequestMethod("PUT");

    // The returned pointer is the request itself, changed in place, not a new one.
    EXPECT_EQ(OrvaneUtilities::prepareRequest(request, 8), request);
    expectPrepared(*request, 8);
    // Preparing again overwrites the old priority: 8 becomes 4, and the call without an argument
    // takes it to 0.
    OrvaneUtilities::prepareRequest(request, 4);
    expectPrepared(*request, 4);
    OrvaneUtilities::prepareRequest(request);
    expectPrepared(*request, 0);

    EXPECT_EQ(request->userInfo(), userInfo);
    // The "retries" entry belongs to the caller and stays 3, although the request's own retry
    // count is now 10.
    EXPECT_EQ(userInfo->integer("retries"), 3);
    EXPECT_EQ(request->requestHeaders().value("X-Object-Meta-A"), "b");
    EXPECT_EQ(request->requestMethod(), "PUT");
}

TEST(OrvaneUtilitiesRequestTest, CopyTakesOverTheUserInfoObjectAndDropsThePriority)
{
    const auto request = HttpRequest::create("http://127.0.0.1/object");
    request->setRequestMethod("DELETE");
    const auto userInfo = UserInfo::create();
    userInfo->set("retries", 10);
    userInfo->set("priority", 8);
    request->setUserInfo(userInfo);
    OrvaneUtilities::prepareRequest(request, 8);

    const auto copy = OrvaneUtilities::copyRequest(request);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, request);
    // The user info is handed over, not shared: after the copy the original has none, so read what
    // you need from it first.
    EXPECT_EQ(request->userInfo(), nullptr);
    EXPECT_EQ(copy->userInfo(), userInfo);
    // A write through the copy shows up in the local pointer, which proves that both are one
    // object and not a clone.
    copy->userInfo()->set("retries", 9);
    EXPECT_EQ(userInfo->integer("retries"), 9);

    EXPECT_EQ(copy->url(), "http://127.0.0.1/object");
    EXPECT_EQ(copy->requestMethod(), "DELETE");
    EXPECT_EQ(copy->queuePriority(), 0);
    EXPECT_FALSE(copy->isFinished());
    // The copy starts at priority 0 although the original was prepared with 8. The "priority"
    // entry travels with the user info, so a retry can restore the value from there.
    OrvaneUtilities::prepareRequest(copy, static_cast<int>(*copy->userInfo()->integer("priority")));
    expectPrepared(*copy, 8);

    const auto withoutUserInfo = HttpRequest::create("http://127.0.0.1/bare");
    EXPECT_EQ(OrvaneUtilities::copyRequest(withoutUserInfo)->userInfo(), nullptr);
}

TEST(OrvaneUtilitiesRequestTest, SynchronousRequestWithoutConnectionReturnsWithItsError)
{
    const LoopbackPort port(LoopbackPort::Refusing);
    const auto request = HttpRequest::create(port.url("/nothing"));
    OrvaneUtilities::prepareRequest(request, 4);
    OrvaneUtilities::startAndWaitForRequest(request);
    EXPECT_TRUE(request->isFinished());
    ASSERT_TRUE(request->error().has_value());
    EXPECT_EQ(request->error()->kind, HttpError::Kind::ConnectionFailure);
    // No reply ever arrived, so the status stays 0 and the error alone tells what happened.
    EXPECT_EQ(request->responseStatusCode(), 0);
    // The request was prepared with 4, but the synchronous start leaves it at 0. Time-out and
    // retry count survive.
    expectPrepared(*request, 0);
}

TEST(OrvaneUtilitiesRequestTest, SynchronousRequestWithAnErrorStatusReturnsTheReply)
{
    const OneReplyServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n"
                                "Connection: close\r\n\r\nnope!");
    const auto request = HttpRequest::create(server.url("/missing"));
    OrvaneUtilities::startAndWaitForRequest(request);
    EXPECT_TRUE(request->isFinished());
    // A 404 is a complete reply and not a transport error, so callers must look at the status code
    // as well as at the error.
    EXPECT_FALSE(request->error().has_value());
    EXPECT_EQ(request->responseStatusCode(), 404);
    EXPECT_EQ(request->responseString(), "nope!");
    EXPECT_TRUE(server.requestHead().startsWith("GET /missing HTTP/1.1"));
}

// Each call has its own queue: one waiting on a server that never answers does not hold
// up another.
TEST(OrvaneUtilitiesRequestTest, SynchronousRequestsOnSeveralThreadsDoNotWaitForEachOther)
{
    const LoopbackPort silent(LoopbackPort::Silent);
    const auto stalled = HttpRequest::create(silent.url("/slow"));
    // The lambda refers to locals of this test, so the thread must be joined before they go out of
    // scope.
    std::thread waiting([&] { OrvaneUtilities::startAndWaitForRequest(stalled); });
    // Polls up to 2000 times with a pause of 1 ms, so about two seconds at the least pass before
    // the test gives up waiting for the start.
    for (int i = 0; i < 2000 && !stalled->isExecuting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An ASSERT would return here with the thread still joinable, and the destructor of
    // std::thread would then end the process.
    EXPECT_TRUE(stalled->isExecuting());

    const OneReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\nok");
    const auto quick = HttpRequest::create(server.url("/quick"));
    OrvaneUtilities::startAndWaitForRequest(quick);
    EXPECT_EQ(quick->responseStatusCode(), 200);
    // The quick request is done while the stalled one still runs, so neither waited for the other.
    EXPECT_FALSE(stalled->isFinished());

    // Cancelling has to come before the join: the server never answers, so the thread would
    // otherwise sit in its wait.
    stalled->cancel();
    waiting.join();
    EXPECT_TRUE(stalled->isFinished());
}

TEST(OrvaneUtilitiesRequestTest, TheTestTimeOutReachesPreparedRequestsUntilPutBack)
{
    const auto request = HttpRequest::create("http://127.0.0.1/x");
    OrvaneUtilities::setRequestTimeOutSecondsForTesting(1.5);
    OrvaneUtilities::prepareRequest(request);
    EXPECT_EQ(request->timeOutSeconds(), 1.5);
    // Zero removes the override, and the next preparation gives 60 seconds again. Left at 1.5, it
    // would reach requests prepared later in the same process.
    OrvaneUtilities::setRequestTimeOutSecondsForTesting(0);
    OrvaneUtilities::prepareRequest(request);
    expectPrepared(*request, 0);
}
