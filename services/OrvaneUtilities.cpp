#include "services/OrvaneUtilities.h"

#include "platform/http/HttpRequestQueue.h"

HttpRequestPtr OrvaneUtilities::prepareRequest(const HttpRequestPtr& request, int priority)
{
    request->setTimeOutSeconds(kRequestTimeOutSeconds);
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
