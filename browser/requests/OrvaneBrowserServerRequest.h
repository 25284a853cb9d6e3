#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/http/HttpRequest.h"
#include "services/OrvaneActivity.h"
#include "browser/controller/OrvaneBrowserController.h"

class HttpRequestQueue;
class OrvaneNode;

// The requests of moves, copies and deletions, which act on the server alone: how a built
// request is made ready and queued with its activity and user info, and how its answer is
// judged (as folder uploads judge theirs). Renames travel this road as moves.
struct OrvaneBrowserServerRequest
{
    using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
    using NodeRefs = std::vector<std::weak_ptr<OrvaneNode>>;

    static constexpr int kPriority = 4;

    struct Setup
    {
        OrvaneActivityType activityType = OrvaneActivityOther;
        QString message;
        QString didFinishSelector;
        QString operationType;
        NodeRefs forceRefreshNodes{};
        bool refresh = false; // the window is refreshed after each success
    };

    // "Moving '%@/%@' to '%@/%@'" (verb "Moving" or "Copying") from the four names the
    // copy and move builders put into the request's user info.
    static QString transferMessage(const QString& verb, const HttpRequestPtr& request);

    // Delegate, activity and user info, then prepared and queued on queue; after previous
    // when given, so that the requests of one pseudo-directory run one at a time. Any thread.
    static HttpRequestPtr queue(const RoadPtr& road, const std::shared_ptr<HttpRequestQueue>& queue,
                                const HttpRequestPtr& request, const Setup& setup,
                                const HttpRequestPtr& previous);

    // The handler operation the user info holds was cancelled.
    static bool handlerCancelled(const UserInfo& userInfo);
    // The user info a finish handler goes on with: null when the request has none, or when
    // its handler operation was cancelled and the request went to requestFailed.
    static UserInfoPtr handlerUserInfo(const RoadPtr& road, const HttpRequestPtr& request);
    // A finish handler's judgement: a cancelled handler operation or a status other than
    // expectedStatus goes to requestFailed, a satisfied one to the completion tail.
    static void finished(const RoadPtr& road, const HttpRequestPtr& request, int expectedStatus);
};
