// New Folder: an empty directory object, "untitled folder" or its first free variant,
// written into a container or a pseudo-directory of the browser's own account.
#include "browser/controller/OrvaneBrowserController.h"

#include "platform/OperationQueue.h"
#include "platform/http/HttpRequestQueue.h"
#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserUploadKeys.h"
#include "browser/requests/OrvanePendingNames.h"

namespace Keys = OrvaneBrowserRequestKeys;
namespace UploadKeys = OrvaneBrowserUploadKeys;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
using NodeRefs = std::vector<std::weak_ptr<OrvaneNode>>;
constexpr int kUploadKind = 3; // new folders use the upload queues
// Given to prepareRequest and also stored under kPriority, so the request and its dictionary
// agree.
constexpr int kNewFolderPriority = 4;
const QString kUntitledFolder = QStringLiteral("untitled folder");

// Runs on a worker: reserves a free name, builds a write request with an empty body, starts the
// activity and queues the request. The early returns all come before the activity starts, so none
// of them leaves one open.
void prepareNewFolder(const RoadPtr& road, Operation& operation, const QelOrvanePtr& orvane,
                      const OrvaneBrowserItem& item, const std::shared_ptr<HttpRequestQueue>& queue)
{
    if (operation.isCancelled()) return;
    // At the top of a container the name stands alone; inside "photos" the wanted name becomes
    // "photos/untitled folder".
    const QString wanted = item.kind == OrvaneNode::Kind::Container
                               ? kUntitledFolder
                               : OrvaneBrowserItem::joinPath(item.objectName, kUntitledFolder);
    // The queues may disappear while the operation waits its turn, and without them no name can be
    // reserved.
    const auto queues = road->queues.lock();
    if (!queues) return;
    // Two quick New Folder commands must not both pick the name the first has not written.
    const auto chosen =
        queues->pendingNames->choose(item.containerName, [&](const QSet<QString>& taken) {
            return OrvaneUtilities::safeSubdirNameForOrvane(*orvane, item.containerName, wanted,
                                                            taken);
        });
    if (operation.isCancelled() || !chosen) return;
    const QString fileName = OrvaneUtilities::lastPathComponent(chosen->name);
    // The object has no bytes; its content type is what marks it as a directory.
    const auto request = QelOrvaneObjectRequest::writeObjectDataRequestWithOrvane(
        *orvane, item.containerName, chosen->name,
        {.contentType = QStringLiteral("application/directory")}, QByteArray());
    if (!request) return;
    // Set before queueing, so the reply has a receiver from the moment the request can run.
    OrvaneBrowserController::makeRequestDelegate(road, request);
    const QString base = QStringLiteral("Creating directory '%1'").arg(fileName);
    const auto activity =
        road->facility->startActivityWithType(OrvaneActivityCreateDirectory, base);
    OrvaneBrowserController::activityStarted(activity);
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(Keys::kFileName, fileName);
    // The local reservation ends with this function. The dictionary keeps the name reserved for as
    // long as the request carries it.
    userInfo->set(Keys::kNameReservation, chosen->reservation);
    // The folder that gets the new entry is the one whose listing changes.
    userInfo->set(Keys::kRefreshNodes, NodeRefs{item.node});
    userInfo->set(Keys::kRefresh, true);
    userInfo->set(Keys::kActivity, activity);
    // The ending messages are stored ready-made, for example "Creating directory 'untitled folder'
    // (stopped)", for the handlers to pick up from the dictionary.
    userInfo->set(Keys::kStoppedActivityMessage, base + QStringLiteral(" (stopped)"));
    userInfo->set(Keys::kFailedActivityMessage, base + QStringLiteral(" (failed)"));
    userInfo->set(Keys::kFinishedActivityMessage, base + QStringLiteral(" (finished)"));
    userInfo->set(Keys::kPriority, kNewFolderPriority);
    userInfo->set(Keys::kRetries, Keys::kRetriesWhenQueued);
    // New folders share the finish handler of uploaded directory objects, which expects 201.
    userInfo->set(Keys::kDidFinishSelector, UploadKeys::kUploadDirectoryObjectFinished);
    userInfo->set(Keys::kDidFailSelector, Keys::kRequestFailed);
    // Weak, because the queue holds the request and the request holds this dictionary; a strong
    // reference would close a cycle.
    userInfo->set(Keys::kNetworkQueue, std::weak_ptr<HttpRequestQueue>(queue));
    userInfo->set(Keys::kOperationType, Keys::kOperationUpload);
    request->setUserInfo(userInfo);
    OrvaneUtilities::prepareRequest(request, kNewFolderPriority);
    queue->addOperation(request);
}

} // namespace

// Only takes a snapshot and hands over the work, so it returns before the name is known or the
// folder exists. A node that cannot take items is ignored without a message.
void OrvaneBrowserController::menuNewFolder(const std::shared_ptr<OrvaneNode>& node)
{
    if (!node || !m_queues || !m_road || !m_orvane) return;
    // Taken now, on the GUI thread: no worker reads a node or the window's settings.
    const OrvaneBrowserItem item = OrvaneBrowserItem::fromNode(*node);
    if (!item.isFolderTarget()) return;
    const QelOrvanePtr orvane = m_orvane;
    const RoadPtr road = m_road;
    // Two queues are involved: the preparation queue runs the name search, and this network queue
    // then sends the request. The block holds the latter strongly while it waits.
    const std::shared_ptr<HttpRequestQueue> queue = m_queues->network[kUploadKind];
    auto operation = Operation::create([road, orvane, item, queue](Operation& self) {
        prepareNewFolder(road, self, orvane, item, queue);
    });
    m_queues->preparation[kUploadKind]->addOperation(operation);
}
