// Downloads: the Download action, the one entry point every download starts from, the
// preparations that turn a node into queued requests with their activities, the progress
// display and the finish handler.
#include "browser/controller/OrvaneBrowserController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Dispatch.h"
#include "platform/FilePanel.h"
#include "platform/OperationQueue.h"
#include "platform/UserPrompt.h"
#include "platform/http/HttpRequestQueue.h"
#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneDownloadGroup.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserServerRequest.h"

namespace Keys = OrvaneBrowserRequestKeys;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
using GroupPtr = std::shared_ptr<OrvaneDownloadGroup>;
constexpr int kDownloadKind = 4; // the download queues

// The local name the builders give an object when no new name is passed: the last path
// component, a trailing "/" kept and every "/" written ":".
QString builderFileName(const QString& objectName)
{
    QString name = OrvaneUtilities::fileNameOfPath(objectName);
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    return name;
}

// Makes one prepared download request ready and queues it: delegate, activity, user info,
// progress display; after previous when given.
HttpRequestPtr queueDownload(const RoadPtr& road, const std::shared_ptr<HttpRequestQueue>& queue,
                             const HttpRequestPtr& request, quint64 totalBytes,
                             const HttpRequestPtr& previous, const GroupPtr& group)
{
    OrvaneBrowserController::makeRequestDelegate(road, request);
    const UserInfoPtr userInfo = request->userInfo() ? request->userInfo() : UserInfo::create();
    request->setUserInfo(userInfo);
    const QString base = QStringLiteral("Downloading '%1'")
                             .arg(userInfo->string(Keys::kFileName).value_or(QString()));
    OrvaneActivityFacility* facility = road->facility;
    const std::shared_ptr<OrvaneActivity> activity = facility->startActivityWithType(
        OrvaneActivityDownload, base + QStringLiteral(" (0%)"), totalBytes, 0);
    OrvaneBrowserController::activityStarted(activity);
    userInfo->set(Keys::kActivity, activity);
    userInfo->set(Keys::kStoppedActivityMessage, base + QStringLiteral(" (stopped)"));
    userInfo->set(Keys::kFailedActivityMessage, base + QStringLiteral(" (failed)"));
    userInfo->set(Keys::kFinishedActivityMessage, base + QStringLiteral(" (100%)"));
    userInfo->set(Keys::kPriority, 0);
    userInfo->set(Keys::kRetries, Keys::kRetriesWhenQueued);
    userInfo->set(Keys::kDidFinishSelector, Keys::kDownloadObjectFinished);
    userInfo->set(Keys::kDidFailSelector, Keys::kRequestFailed);
    userInfo->set(Keys::kNetworkQueue, std::weak_ptr<HttpRequestQueue>(queue));
    userInfo->set(Keys::kOperationType, Keys::kOperationDownload);
    // Taken before the preparation's own ticket ends, so the group never looks ended early.
    if (group) userInfo->set(Keys::kDownloadTicket, group->enter());

    // GUI thread, with the bytes received since the previous call.
    const HttpRequest::ProgressHandler progress = [facility, activity, base](const HttpRequestPtr&,
                                                                             qint64 bytes) {
        OrvaneBrowserController::downloadProgress(*facility, activity, base, bytes);
    };
    userInfo->set(Keys::kDownloadProgressHandler, progress);
    request->setDownloadProgressHandler(progress);

    if (previous) request->addDependency(previous);
    OrvaneUtilities::prepareRequest(request);
    queue->addOperation(request);
    // Once queued, where a cancel of the group reaches it like any queued request.
    if (group) group->addRequest(request, activity);
    return request;
}

// Whether the preparation should stop: its operation or its group was cancelled.
bool stopped(const Operation& operation, const GroupPtr& group)
{
    return operation.isCancelled() || (group && group->isCancelled());
}

// Each preparation tells whether it queued all it was meant to.
bool prepareObjectDownload(const RoadPtr& road, Operation& operation, const QelOrvanePtr& orvane,
                           const OrvaneBrowserItem& item,
                           const OrvaneNodeDownloading::DownloadOptions& options,
                           const std::shared_ptr<HttpRequestQueue>& queue, const GroupPtr& group)
{
    if (stopped(operation, group)) return false;
    const HttpRequestPtr request = OrvaneUtilities::objectDataRequestWithOrvane(
        *orvane, item.containerName, item.objectName,
        {.version = options.version,
         .toDirectory = options.toDirectory,
         .withNewFileName = options.withNewFileName,
         .checkIfExists = options.checkIfExists,
         .sharingAccount = item.sharingAccount});
    if (stopped(operation, group) || !request) return false;
    if (group) {
        const UserInfoPtr userInfo = request->userInfo();
        if (const auto path = userInfo ? userInfo->string(Keys::kFilePath) : std::nullopt)
            group->setLocalPath(*path);
    }
    queueDownload(road, queue, request, item.bytes, nullptr, group);
    return true;
}

bool prepareSubdirDownload(const RoadPtr& road, Operation& operation, const QelOrvanePtr& orvane,
                           const OrvaneBrowserItem& item,
                           const OrvaneNodeDownloading::DownloadOptions& options,
                           const std::shared_ptr<HttpRequestQueue>& queue, const GroupPtr& group)
{
    if (stopped(operation, group)) return false;
    const auto requests = OrvaneUtilities::objectDataRequestsForSubdirWithOrvane(
        *orvane, item.containerName, item.objectName, options.toDirectory, options.checkIfExists,
        item.sharingAccount);
    if (stopped(operation, group) || !requests) return false;
    if (group) {
        // The folder the builder made: the same name it gave it.
        if (const auto folder = OrvaneUtilities::safeLocalPath(
                options.toDirectory, OrvaneUtilities::lastPathComponent(item.objectName)))
            group->setLocalPath(*folder);
    }
    HttpRequestPtr previous;
    for (const QelOrvaneObjectRequestPtr& request : *requests) {
        if (stopped(operation, group)) return false;
        const UserInfoPtr userInfo = request->userInfo();
        const quint64 bytes = userInfo ? quint64(userInfo->integer(Keys::kBytes).value_or(0)) : 0;
        // One at a time, in listing order, whatever the outcome of the one before.
        previous = queueDownload(road, queue, request, bytes, previous, group);
    }
    return true;
}

} // namespace

QString OrvaneBrowserController::progressMessage(const QString& baseMessage, quint64 totalBytes,
                                                 quint64 currentBytes)
{
    const double percent =
        totalBytes == 0 ? 100.0 : double(currentBytes) * 100.0 / double(totalBytes);
    return baseMessage + QString::asprintf(" (%.0f%%)", percent);
}

void OrvaneBrowserController::downloadProgress(OrvaneActivityFacility& facility,
                                               const std::shared_ptr<OrvaneActivity>& activity,
                                               const QString& baseMessage, qint64 bytes)
{
    if (!activity) return;
    const quint64 total = activity->totalBytes();
    const quint64 current = activity->currentBytes();
    const quint64 updated = bytes >= 0 ? current + quint64(bytes)
                                       : (quint64(-bytes) > current ? 0 : current - quint64(-bytes));
    facility.updateActivity(activity, progressMessage(baseMessage, total, updated), total, updated);
}

namespace {
std::mutex s_observerMutex;
OrvaneBrowserController::ActivityObserver s_activityObserver; // guarded by s_observerMutex
} // namespace

void OrvaneBrowserController::setActivityStartedObserver(ActivityObserver observer)
{
    std::lock_guard lock(s_observerMutex);
    s_activityObserver = std::move(observer);
}

void OrvaneBrowserController::activityStarted(const std::shared_ptr<OrvaneActivity>& activity)
{
    std::lock_guard lock(s_observerMutex);
    if (s_activityObserver) s_activityObserver(activity);
}

void OrvaneBrowserController::menuDownload(const std::vector<std::shared_ptr<OrvaneNode>>& nodes)
{
    if (nodes.empty()) return;
    if (nodes.size() == 1 && nodes.front()->kind() == OrvaneNode::Kind::Object) {
        const OrvaneNodePtr& node = nodes.front();
        const QelOrvaneObjectPtr object = node->orvaneObject();
        // The name the download gets anyway, so that keeping it passes no new name.
        const QString proposed =
            object ? builderFileName(object->name().value_or(QString())) : node->displayName();
        const std::optional<QString> path = FilePanel::saveFile(QStringLiteral("Download"), proposed);
        if (!path) return;
        const QFileInfo chosen(*path);
        QString fileName = chosen.fileName();
        if (path->endsWith(QLatin1Char('/'))) fileName = QFileInfo(path->chopped(1)).fileName() + '/';
        const QString folder = chosen.absolutePath();
        std::optional<QString> newName;
        if (fileName != proposed && fileName != node->displayName()) newName = fileName;
        downloadNode(node, {.toDirectory = folder, .withNewFileName = newName,
                            .version = std::nullopt, .checkIfExists = false});
        return;
    }
    const std::optional<QString> folder = FilePanel::chooseFolder(QStringLiteral("Download"));
    if (!folder) return;
    for (const OrvaneNodePtr& node : nodes)
        downloadNode(node, {.toDirectory = *folder, .withNewFileName = std::nullopt,
                            .version = std::nullopt, .checkIfExists = true});
}

void OrvaneBrowserController::downloadNode(const std::shared_ptr<OrvaneNode>& node,
                                           const DownloadOptions& options)
{
    downloadNode(node, options, nullptr);
}

void OrvaneBrowserController::downloadNode(const std::shared_ptr<OrvaneNode>& node,
                                           const DownloadOptions& options,
                                           const std::shared_ptr<OrvaneDownloadGroup>& group)
{
    if (!node || !m_queues || !m_road || !m_orvane) return;
    const OrvaneNode::Kind kind = node->kind();
    if (kind != OrvaneNode::Kind::Subdir && kind != OrvaneNode::Kind::Object) return;
    // Everything the preparation needs is taken now, on the GUI thread: no worker reads the
    // window's settings or a node.
    const OrvaneBrowserItem item = OrvaneBrowserItem::fromNode(*node);
    const QelOrvanePtr orvane = m_orvane;
    const RoadPtr road = m_road;
    const std::shared_ptr<HttpRequestQueue> queue = m_queues->network[kDownloadKind];
    const std::shared_ptr<OrvaneDownloadGroup::Ticket> ticket = group ? group->enter() : nullptr;
    auto operation = Operation::create([road, orvane, item, options, queue, kind, group,
                                        ticket](Operation& self) {
        const bool prepared =
            kind == OrvaneNode::Kind::Subdir
                ? prepareSubdirDownload(road, self, orvane, item, options, queue, group)
                : prepareObjectDownload(road, self, orvane, item, options, queue, group);
        if (ticket) ticket->end(prepared);
    });
    // Also when the preparation is cancelled before it ran.
    if (ticket) operation->setCompletion([ticket] { ticket->end(false); });
    m_queues->preparation[kDownloadKind]->addOperation(operation);
}

void OrvaneBrowserController::downloadObjectFinished(const RoadPtr& road,
                                                     const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = OrvaneBrowserServerRequest::handlerUserInfo(road, request);
    if (!userInfo) return;
    const int status = request->responseStatusCode();
    // Only a resumed attempt gets 206 (the builders ask no range): the whole object is in
    // place then, as after a 200.
    if (status != 200 && status != 206) {
        userInfo->set(Keys::kUnexpectedResponseStatus, true);
        requestFailed(road, request);
        return;
    }
    const QString filePath = userInfo->string(Keys::kFilePath).value_or(QString());
    const auto activity =
        userInfo->get<std::shared_ptr<OrvaneActivity>>(Keys::kActivity).value_or(nullptr);
    const quint64 total = activity ? activity->totalBytes() : 0;
    const auto objectRequest = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(request);
    const quint64 contentLength = objectRequest ? objectRequest->objectContentLength() : 0;

    if (contentLength == 0 && !filePath.isEmpty() &&
        !OrvaneUtilities::itemExists(QFileInfo(filePath))) {
        QFile empty(filePath);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            UserPrompt::alert(QStringLiteral("Create File Error"),
                              QStringLiteral("Cannot create zero length file at %1").arg(filePath));
    }
    if (const auto ticket =
            userInfo->get<std::shared_ptr<OrvaneDownloadGroup::Ticket>>(Keys::kDownloadTicket))
        if (*ticket) (*ticket)->end(true);
    const quint64 current = (status == 206 || contentLength == 0) ? total : contentLength;
    const std::optional<QString> message = userInfo->string(Keys::kFinishedActivityMessage);
    OrvaneActivityFacility* facility = road->facility;
    Dispatch::mainAsync([facility, activity, message, total, current] {
        if (facility && activity) facility->endActivity(activity, message, total, current);
    });
}
