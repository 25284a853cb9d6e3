#include "services/OrvaneUtilities.h"

#include <atomic>

#include "platform/http/HttpRequestQueue.h"

namespace {

// Set by tests only, read by every preparing thread.
std::atomic<double> g_requestTimeOutSeconds{OrvaneUtilities::kRequestTimeOutSeconds};

} // namespace

double OrvaneUtilities::requestTimeOutSeconds()
{
    return g_requestTimeOutSeconds.load(std::memory_order_relaxed);
}

void OrvaneUtilities::setRequestTimeOutSecondsForTesting(double seconds)
{
    g_requestTimeOutSeconds.store(seconds > 0 ? seconds : kRequestTimeOutSeconds,
                                  std::memory_order_relaxed);
}

HttpRequestPtr OrvaneUtilities::prepareRequest(const HttpRequestPtr& request, int priority)
{
    request->setTimeOutSeconds(requestTimeOutSeconds());
    request->setNumberOfTimesToRetryOnTimeout(kRequestRetriesOnTimeout);
    request->setQueuePriority(priority);
    return request;
}

HttpRequestPtr OrvaneUtilities::copyRequest(const HttpRequestPtr& request)
{
    // The dictionary itself moves, so that what the failure handler changes in the copy's
    // user info is seen by everyone holding it.
    UserInfoPtr userInfo = request->userInfo();
    request->setUserInfo(nullptr);
    HttpRequestPtr copy = request->copy();
    copy->setUserInfo(std::move(userInfo));
    return copy;
}

void OrvaneUtilities::startAndWaitForRequest(const HttpRequestPtr& request)
{
    // A queue per call, so that synchronous requests on several threads never wait for
    // each other.
    const HttpRequestQueuePtr queue = HttpRequestQueue::create();
    queue->go();
    prepareRequest(request);
    queue->addOperation(request);
    queue->waitUntilAllOperationsAreFinished();
}
