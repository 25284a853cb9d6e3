// Uploads: the drop entry point, the preparations that turn local files and folders into
// queued hashmap and directory requests, and the three handlers that drive the hashmap
// exchange (hashmap, the blocks the service lacks one at a time, the hashmap again).
#include "browser/controller/OrvaneBrowserController.h"

#include <QFileInfo>

#include "platform/Dispatch.h"
#include "platform/OperationQueue.h"
#include "platform/UserPrompt.h"
#include "platform/http/HttpRequestQueue.h"
#include "client/QelOrvaneContainer.h"
#include "client/QelOrvaneContainerRequest.h"
#include "client/QelOrvaneObjectRequest.h"
#include "services/HashMapHash.h"
#include "services/OrvaneActivity.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneBrowserItem.h"
#include "browser/requests/OrvaneBrowserQueues.h"
#include "browser/requests/OrvaneBrowserRequestKeys.h"
#include "browser/requests/OrvaneBrowserServerRequest.h"
#include "browser/requests/OrvaneBrowserUploadKeys.h"

namespace Keys = OrvaneBrowserRequestKeys;
namespace UploadKeys = OrvaneBrowserUploadKeys;

namespace {

using RoadPtr = std::shared_ptr<const OrvaneBrowserController::Road>;
using NodeRefs = std::vector<std::weak_ptr<OrvaneNode>>;
using BlockIndexSet = OrvaneUtilities::BlockIndexSet;
constexpr int kUploadKind = 3; // the upload queues
// Stands in when a file's type cannot be told, and when the hashmap is sent again without a stored
// type.
const QString kDefaultContentType = QStringLiteral("application/octet-stream");

// What every upload operation of one drop shares, taken on the GUI thread.
struct UploadTarget
{
    QelOrvanePtr orvane;
    QString containerName;
    // The size and the hash name come from the container. Local block hashes can be matched with
    // those in the service's reply only if both sides cut and hash the file the same way.
    quint64 blockSize = 0;
    QString blockHash;
    std::optional<QString> sharingAccount;
    // Weak, so a long upload does not keep the node alive.
    std::weak_ptr<OrvaneNode> node;
    std::shared_ptr<HttpRequestQueue> queue;
};

// Null when the dictionary has no activity, so the result needs a check before it is dereferenced.
std::shared_ptr<OrvaneActivity> activityOf(const UserInfo& userInfo)
{
    return userInfo.get<std::shared_ptr<OrvaneActivity>>(Keys::kActivity).value_or(nullptr);
}

// Progress and ending texts are built on this same base, so only the suffix changes during an
// upload, as in "Uploading 'a.txt' (stopped)".
QString uploadBaseMessage(const QString& fileName)
{
    return QStringLiteral("Uploading '%1'").arg(fileName);
}

// Shows the upload at current of total bytes; the facility is updated on the main thread.
void postUploadProgress(OrvaneActivityFacility* facility,
                        const std::shared_ptr<OrvaneActivity>& activity, const QString& base,
                        quint64 total, quint64 current)
{
    // The values are captured now, because the activity may have moved on by the time the main
    // thread runs the block. The facility is a plain pointer and has to outlive the block.
    Dispatch::mainAsync([facility, activity, base, total, current] {
        if (facility && activity)
            facility->updateActivity(activity,
                                     OrvaneBrowserController::progressMessage(base, total, current),
                                     total, current);
    });
}

// The keys the road reads, with the ending messages made from base.
void setRoadKeys(UserInfo& userInfo, const std::shared_ptr<OrvaneActivity>& activity,
                 const QString& base, const QString& finishedSuffix, const QString& didFinish,
                 const std::shared_ptr<HttpRequestQueue>& queue)
{
    userInfo.set(Keys::kActivity, activity);
    userInfo.set(Keys::kStoppedActivityMessage, base + QStringLiteral(" (stopped)"));
    userInfo.set(Keys::kFailedActivityMessage, base + QStringLiteral(" (failed)"));
    // Directory objects end with " (finished)", file uploads with " (100%)".
    userInfo.set(Keys::kFinishedActivityMessage, base + finishedSuffix);
    // Stored so that the block requests and the repeated hashmap request can read the priority
    // back and run with the same one.
    userInfo.set(Keys::kPriority, 0);
    userInfo.set(Keys::kRetries, Keys::kRetriesWhenQueued);
    userInfo.set(Keys::kDidFinishSelector, didFinish);
    userInfo.set(Keys::kDidFailSelector, Keys::kRequestFailed);
    // Held weakly, so the dictionary does not keep its queue alive; Exchange::of locks it and gets
    // null once the queue is gone.
    userInfo.set(Keys::kNetworkQueue, std::weak_ptr<HttpRequestQueue>(queue));
    userInfo.set(Keys::kOperationType, Keys::kOperationUpload);
}

// The dependency has to be added before the request enters the queue, because from then on it may
// start at once. With no previous request it is free to run straight away.
void queueRequest(const std::shared_ptr<HttpRequestQueue>& queue, const HttpRequestPtr& request,
                  const HttpRequestPtr& previous)
{
    if (previous) request->addDependency(previous);
    OrvaneUtilities::prepareRequest(request);
    queue->addOperation(request);
}

// A directory object's request: activity, keys, queued after previous.
void queueDirectoryObject(const RoadPtr& road, const UploadTarget& target,
                          const HttpRequestPtr& request, const HttpRequestPtr& previous)
{
    OrvaneBrowserController::makeRequestDelegate(road, request);
    // The request may arrive with entries already in its dictionary, such as the file name read
    // below, so a new one is created only when there is none.
    const UserInfoPtr userInfo = request->userInfo() ? request->userInfo() : UserInfo::create();
    request->setUserInfo(userInfo);
    const QString base = QStringLiteral("Creating directory '%1'")
                             .arg(userInfo->string(Keys::kFileName).value_or(QString()));
    const auto activity =
        road->facility->startActivityWithType(OrvaneActivityCreateDirectory, base);
    OrvaneBrowserController::activityStarted(activity);
    userInfo->set(Keys::kRefresh, true);
    setRoadKeys(*userInfo, activity, base, QStringLiteral(" (finished)"),
                UploadKeys::kUploadDirectoryObjectFinished, target.queue);
    queueRequest(target.queue, request, previous);
}

// One file's hashmap request: its activity and the whole exchange's dictionary.
struct FileUpload
{
    QString objectName;
    QString contentType;
    QString filePath;
    OrvaneUtilities::FileHashMap hashMap;
    bool refreshTarget = false; // a file dropped by itself
};

// The dictionary filled here serves the whole exchange. The same object passes from the hashmap
// request to each block request and back to the hashmap, so whatever a later step needs has to be
// stored now.
void queueFileUpload(const RoadPtr& road, const UploadTarget& target, const HttpRequestPtr& request,
                     const FileUpload& file, const HttpRequestPtr& previous)
{
    OrvaneBrowserController::makeRequestDelegate(road, request);
    const UserInfoPtr userInfo = request->userInfo() ? request->userInfo() : UserInfo::create();
    request->setUserInfo(userInfo);
    const QString base = uploadBaseMessage(userInfo->string(Keys::kFileName).value_or(QString()));
    // The total against which progress is measured; it falls back to 0 when the request carries no
    // size.
    const quint64 bytes = quint64(userInfo->integer(Keys::kBytes).value_or(0));
    const auto activity = road->facility->startActivityWithType(
        OrvaneActivityUpload, base + QStringLiteral(" (0%)"), bytes, 0);
    OrvaneBrowserController::activityStarted(activity);
    userInfo->set(UploadKeys::kContainerName, target.containerName);
    userInfo->set(UploadKeys::kObjectName, file.objectName);
    userInfo->set(UploadKeys::kContentType, file.contentType);
    userInfo->set(UploadKeys::kBlockSize, target.blockSize);
    userInfo->set(UploadKeys::kBlockHash, target.blockHash);
    userInfo->set(Keys::kFilePath, file.filePath);
    // The position in this list is the block index, so the order must not change. sendMissingBlock
    // compares each block it reads again with its entry here.
    userInfo->set(UploadKeys::kHashes, file.hashMap.hashes);
    // Files that come from a dropped folder do not name the target node for a refresh.
    if (file.refreshTarget) userInfo->set(Keys::kRefreshNodes, NodeRefs{target.node});
    userInfo->set(Keys::kRefresh, true);
    // The number of rounds of missing blocks the exchange may still take; each round started after
    // a 409 uses up one.
    userInfo->set(UploadKeys::kIteration, UploadKeys::kIterationsWhenQueued);
    setRoadKeys(*userInfo, activity, base, QStringLiteral(" (100%)"),
                UploadKeys::kUploadObjectUsingHashMapFinished, target.queue);
    // The key is left out when there is no such account, so Exchange::of reads back an empty
    // optional and not an empty name.
    if (target.sharingAccount) userInfo->set(UploadKeys::kSharingAccount, *target.sharingAccount);
    // The finish handlers are given only the road and the request, so the object needed to build
    // further requests has to travel along.
    userInfo->set(UploadKeys::kOrvane, target.orvane);
    queueRequest(target.queue, request, previous);
}

// Runs on a worker for one dropped file: determines the content type, has the file hashed and the
// hashmap request built, then queues it without a predecessor.
void prepareFileUpload(const RoadPtr& road, Operation& operation, const UploadTarget& target,
                       const QString& objectName, const QString& path)
{
    if (operation.isCancelled()) return;
    const QString contentType = OrvaneUtilities::contentTypeOfFile(path).value_or(kDefaultContentType);
    if (operation.isCancelled()) return;
    // Filled by the builder through the hashes pointer passed below.
    std::optional<OrvaneUtilities::FileHashMap> hashMap;
    const auto request = OrvaneUtilities::writeObjectDataRequestWithOrvane(
        *target.orvane, target.containerName, objectName,
        {.contentType = contentType,
         .blockSize = target.blockSize,
         .blockHash = target.blockHash,
         .forFile = LocalFile(path),
         .checkIfExists = true,
         .hashes = &hashMap,
         .sharingAccount = target.sharingAccount});
    // A request without its hash map is of no use, since the later steps could not tell which
    // blocks the service lacks.
    if (operation.isCancelled() || !request || !hashMap) return;
    queueFileUpload(road, target, request,
                    {.objectName = objectName, .contentType = contentType, .filePath = path,
                     .hashMap = *hashMap, .refreshTarget = true},
                    nullptr);
}

// Has requests built for the whole folder and queues them as one chain. Blocks that turn out to be
// missing are queued later by the finish handlers and are not links of that chain.
void prepareDirectoryUpload(const RoadPtr& road, Operation& operation, const UploadTarget& target,
                            const QString& objectName, const QString& path)
{
    if (operation.isCancelled()) return;
    const auto upload = OrvaneUtilities::writeObjectDataRequestsWithOrvane(
        *target.orvane, target.containerName, objectName,
        {.blockSize = target.blockSize,
         .blockHash = target.blockHash,
         .forDirectory = path,
         .checkIfExists = true,
         .sharingAccount = target.sharingAccount});
    if (operation.isCancelled() || !upload) return;
    // One chain: the directory objects, parents first, then the files.
    HttpRequestPtr previous;
    // The last directory object remains in previous after this loop, so the first file waits for
    // it.
    for (const QelOrvaneObjectRequestPtr& request : upload->directoryObjectRequests) {
        // What has been queued before a cancellation stays queued; this only stops further
        // additions.
        if (operation.isCancelled()) return;
        queueDirectoryObject(road, target, request, previous);
        previous = request;
    }
    // The lists run in parallel: entry i of each belongs to the same file.
    for (qsizetype i = 0; i < upload->requests.size(); ++i) {
        if (operation.isCancelled()) return;
        const QelOrvaneObjectRequestPtr& request = upload->requests[i];
        queueFileUpload(road, target, request,
                        {.objectName = upload->objectNames[i],
                         .contentType = upload->contentTypes[i],
                         .filePath = upload->filePaths[i].path(),
                         .hashMap = upload->hashesArrays[i],
                         .refreshTarget = false},
                        previous);
        previous = request;
    }
}

// The exchange's values, read back from its dictionary.
struct Exchange
{
    QelOrvanePtr orvane;
    QString containerName;
    QString objectName;
    QString filePath;
    QString fileName;
    quint64 blockSize = 0;
    QStringList hashes;
    std::optional<QString> sharingAccount;
    std::shared_ptr<HttpRequestQueue> queue;

    // Missing entries turn into null, zero or empty values and not into an error. Callers
    // therefore have to test orvane and queue before building or queueing anything.
    static Exchange of(const UserInfo& userInfo)
    {
        Exchange exchange;
        exchange.orvane = userInfo.get<QelOrvanePtr>(UploadKeys::kOrvane).value_or(nullptr);
        exchange.containerName = userInfo.string(UploadKeys::kContainerName).value_or(QString());
        exchange.objectName = userInfo.string(UploadKeys::kObjectName).value_or(QString());
        exchange.filePath = userInfo.string(Keys::kFilePath).value_or(QString());
        exchange.fileName = userInfo.string(Keys::kFileName).value_or(QString());
        exchange.blockSize = quint64(userInfo.integer(UploadKeys::kBlockSize).value_or(0));
        exchange.hashes = userInfo.get<QStringList>(UploadKeys::kHashes).value_or(QStringList());
        exchange.sharingAccount = userInfo.string(UploadKeys::kSharingAccount);
        // Locking gives a strong reference that keeps the queue alive for as long as this Exchange
        // exists.
        exchange.queue = userInfo.get<std::weak_ptr<HttpRequestQueue>>(Keys::kNetworkQueue)
                             .value_or(std::weak_ptr<HttpRequestQueue>())
                             .lock();
        return exchange;
    }
};

// Ends the activity as failed and shows the alert, both on the GUI thread.
void failExchange(const RoadPtr& road, const UserInfo& userInfo, const QString& title,
                  const QString& text)
{
    const auto activity = activityOf(userInfo);
    // Read before the block is posted, so the main thread does not have to touch the dictionary
    // later.
    const std::optional<QString> message = userInfo.string(Keys::kFailedActivityMessage);
    OrvaneActivityFacility* facility = road->facility;
    Dispatch::mainAsync([facility, activity, message] {
        if (facility && activity) facility->endActivity(activity, message);
    });
    // The alert is shown even when there is no activity to end.
    UserPrompt::alert(title, text);
}

// Builds and queues the request for block index of the exchange. Its bytes must still be
// the block that was hashed: a file changed since would make the object of two versions.
void sendMissingBlock(const RoadPtr& road, const HttpRequestPtr& request, const UserInfoPtr& userInfo,
                      quint64 index)
{
    const Exchange exchange = Exchange::of(*userInfo);
    // Without the client object no request can be built, and without the queue there is nowhere to
    // put it.
    if (!exchange.orvane || !exchange.queue) return;
    const auto block = OrvaneUtilities::updateContainerDataRequestWithOrvane(
        *exchange.orvane, exchange.containerName, exchange.blockSize, LocalFile(exchange.filePath),
        index, exchange.sharingAccount);
    // The order of these tests matters: a null block is caught before its body is read, and an
    // index past the end before the list is subscripted. With three hashes, 2 is the last valid
    // index.
    if (!block || index >= quint64(exchange.hashes.size()) ||
        HashMapHash::formatHash(HashMapHash::calculateBlockHash(block->postBody())) !=
            exchange.hashes[qsizetype(index)]) {
        failExchange(road, *userInfo, QStringLiteral("Upload Error"),
                     QStringLiteral("'%1' changed while it was being uploaded; it was not uploaded")
                         .arg(exchange.filePath));
        return;
    }
    // Checked after the reading and hashing, which take time on a large block. The failure is
    // reported on the request that has just finished, as the new block has no dictionary yet.
    if (OrvaneBrowserServerRequest::handlerCancelled(*userInfo)) {
        OrvaneBrowserController::requestFailed(road, request);
        return;
    }
    OrvaneBrowserController::makeRequestDelegate(road, block);
    // The block gets the same dictionary object and not a copy, so the changes below are what the
    // next handler sees.
    block->setUserInfo(userInfo);
    // Each block starts with its full number of retries; otherwise trouble with early blocks would
    // use up those of later ones.
    userInfo->set(Keys::kRetries, Keys::kRetriesWhenQueued);
    // uploadMissingBlockFinished continues from this index.
    userInfo->set(UploadKeys::kMissingBlockIndex, index);
    // The dictionary may still name the hashmap handler, which would treat a block's 202 as an
    // unexpected status.
    userInfo->set(Keys::kDidFinishSelector, UploadKeys::kUploadMissingBlockFinished);
    const auto activity = activityOf(*userInfo);
    OrvaneActivityFacility* facility = road->facility;
    const QString base = uploadBaseMessage(exchange.fileName);
    // GUI thread, with the bytes sent since the previous call.
    const HttpRequest::ProgressHandler progress = [facility, activity, base](const HttpRequestPtr&,
                                                                             qint64 bytes) {
        OrvaneBrowserController::downloadProgress(*facility, activity, base, bytes);
    };
    userInfo->set(UploadKeys::kUploadProgressHandler, progress);
    block->setUploadProgressHandler(progress);
    OrvaneUtilities::prepareRequest(block, int(userInfo->integer(Keys::kPriority).value_or(0)));
    exchange.queue->addOperation(block);
}

} // namespace

// Checks the target, makes sure the block parameters are known and queues one preparation for each
// path. False means that the target cannot take files or that the parameters could not be fetched;
// true does not say that anything was uploaded.
bool OrvaneBrowserController::uploadFiles(const QStringList& paths,
                                          const std::shared_ptr<OrvaneNode>& toNode)
{
    if (!toNode || !m_queues || !m_road || !m_orvane) return false;
    const OrvaneNode::Kind kind = toNode->kind();
    if (kind != OrvaneNode::Kind::Container && kind != OrvaneNode::Kind::Subdir) return false;
    const QelOrvaneContainerPtr container = toNode->orvaneContainer();
    if (!container) return false;
    const OrvaneBrowserItem item = OrvaneBrowserItem::fromNode(*toNode);
    // Names at the top of a container get no prefix; a file "a.txt" dropped on "docs" becomes
    // "docs/a.txt".
    const QString prefix = kind == OrvaneNode::Kind::Subdir ? item.objectName : QString();

    // No file can be hashed without the container's block size and hash name. They are fetched
    // when either is lacking and then stored in the container, so a later drop finds them there.
    if (!container->blockHash() || container->blockSize() == 0) {
        const auto head =
            QelOrvaneContainerRequest::containerMetadataRequestWithOrvane(*m_orvane, item.containerName);
        // A container shared by another account has to be asked for under that account, not the
        // user's own.
        if (item.sharingAccount) head->setRequestUserFromDefaultTo(*item.sharingAccount, *m_orvane);
        OrvaneUtilities::startAndWaitForRequest(head);
        if (head->error()) {
            OrvaneUtilities::httpRequestErrorAlertWithRequest(head);
            return false;
        }
        // 204 is the expected reply to this metadata request; with any other status the block
        // values cannot be relied on.
        if (head->responseStatusCode() != 204) {
            OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(head);
            return false;
        }
        container->setBlockHash(head->blockHash());
        container->setBlockSize(head->blockSize());
    }

    UploadTarget target{.orvane = m_orvane,
                        .containerName = item.containerName,
                        .blockSize = container->blockSize(),
                        .blockHash = container->blockHash().value_or(QString()),
                        .sharingAccount = item.sharingAccount,
                        .node = toNode,
                        .queue = m_queues->network[kUploadKind]};
    const RoadPtr road = m_road;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A path that no longer exists is skipped without a message, and the others go on.
        if (!info.exists()) continue;
        // File systems may deliver "é" as "e" plus a combining accent. The composed form gives
        // names that look alike the same object name.
        const QString objectName =
            OrvaneBrowserItem::joinPath(prefix, OrvaneUtilities::lastPathComponent(path))
                .normalized(QString::NormalizationForm_C);
        const bool folder = info.isDir();
        // The answer is the index of the button, so 0 is OK. Anything else leaves out this folder
        // only.
        if (folder &&
            UserPrompt::question(
                QStringLiteral("Upload directory"),
                QStringLiteral("'%1' is a directory, do you want to upload it and its contents?")
                    .arg(path),
                {QStringLiteral("OK"), QStringLiteral("Cancel")}) != 0)
            continue;
        // Everything is captured by value, because the operation runs after this loop has moved
        // on.
        auto operation = Operation::create([road, target, objectName, path, folder](Operation& self) {
            if (folder)
                prepareDirectoryUpload(road, self, target, objectName, path);
            else
                prepareFileUpload(road, self, target, objectName, path);
        });
        m_queues->preparation[kUploadKind]->addOperation(operation);
    }
    return true;
}

// Serves the directory objects of dropped folders and those made by New Folder; 201 is the
// expected status.
void OrvaneBrowserController::uploadDirectoryObjectFinished(const RoadPtr& road,
                                                            const HttpRequestPtr& request)
{
    OrvaneBrowserServerRequest::finished(road, request, 201);
}

// Sorts the reply to a hashmap request three ways: 201 means the object is complete, 409 that the
// service lacks the blocks it lists, and anything else is a failure. Only the 409 path keeps the
// exchange going.
void OrvaneBrowserController::uploadObjectUsingHashMapFinished(const RoadPtr& road,
                                                               const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = OrvaneBrowserServerRequest::handlerUserInfo(road, request);
    if (!userInfo) return;
    const auto activity = activityOf(*userInfo);
    const quint64 total = activity ? activity->totalBytes() : 0;
    const int status = request->responseStatusCode();
    OrvaneActivityFacility* facility = road->facility;
    if (status == 201) {
        // The counts first; the tail then ends the activity with its finished message.
        postUploadProgress(facility, activity,
                           uploadBaseMessage(userInfo->string(Keys::kFileName).value_or(QString())),
                           total, total);
        completionTail(road, request);
        return;
    }
    if (status != 409) {
        // Set before requestFailed is called, so the mark is already in the dictionary when the
        // failure is handled.
        userInfo->set(Keys::kUnexpectedResponseStatus, true);
        requestFailed(road, request);
        return;
    }
    const Exchange exchange = Exchange::of(*userInfo);
    const qint64 iteration = userInfo->integer(UploadKeys::kIteration).value_or(0);
    // A stored count of 2 allows two more rounds of blocks, and the 409 after them ends the
    // upload. A missing counter reads as 0 and ends it at once. This keeps a service that goes on
    // asking for blocks from holding the exchange in a loop.
    if (iteration <= 0) {
        failExchange(road, *userInfo, QStringLiteral("Upload Timeout"),
                     QStringLiteral("Upload iteration limit reached for object with path '%1'")
                         .arg(exchange.objectName));
        return;
    }
    // A request of another type yields no hashes and so ends in the branch for an empty set below.
    const auto hashmapRequest = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(request);
    const QStringList missingHashes =
        hashmapRequest ? hashmapRequest->hashes().value_or(QStringList()) : QStringList();
    // Translates the hashes in the reply into block indexes, which is what sendMissingBlock works
    // with.
    const BlockIndexSet missing = OrvaneUtilities::missingBlocksForHashes(exchange.hashes, missingHashes);
    if (missing.empty()) {
        // Nothing to send would only repeat the same reply: the upload fails here.
        const auto activityEnded = activityOf(*userInfo);
        const std::optional<QString> message = userInfo->string(Keys::kFailedActivityMessage);
        Dispatch::mainAsync([facility, activityEnded, message] {
            if (facility && activityEnded) facility->endActivity(activityEnded, message);
        });
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
        return;
    }
    // Each lacking block counts at full size although the last one may be shorter, so the sum can
    // exceed the total. For a 10 MB file in 4 MB blocks, one lacking block sets progress to 6 MB;
    // three make 12 MB, and the current value is kept, which avoids an unsigned underflow.
    const quint64 lacking = quint64(missing.size()) * exchange.blockSize;
    const quint64 current = activity ? activity->currentBytes() : 0;
    const quint64 updated = total >= lacking ? total - lacking : current;
    postUploadProgress(facility, activity, uploadBaseMessage(exchange.fileName), total, updated);
    userInfo->set(UploadKeys::kIteration, iteration - 1);
    userInfo->set(UploadKeys::kMissingBlocks, missing);
    // Sends only the lowest index; the replies bring on the others one by one. The set is not
    // empty here, so begin() can be dereferenced.
    sendMissingBlock(road, request, userInfo, *missing.begin());
}

// Handles the reply to one block. Each 202 leads to the next lacking block, and after the last one
// the hashmap goes out again, whose reply returns to uploadObjectUsingHashMapFinished.
void OrvaneBrowserController::uploadMissingBlockFinished(const RoadPtr& road,
                                                         const HttpRequestPtr& request)
{
    const UserInfoPtr userInfo = OrvaneBrowserServerRequest::handlerUserInfo(road, request);
    if (!userInfo) return;
    if (request->responseStatusCode() != 202) {
        userInfo->set(Keys::kUnexpectedResponseStatus, true);
        requestFailed(road, request);
        return;
    }
    const BlockIndexSet missing =
        userInfo->get<BlockIndexSet>(UploadKeys::kMissingBlocks).value_or(BlockIndexSet());
    const quint64 sent = quint64(userInfo->integer(UploadKeys::kMissingBlockIndex).value_or(0));
    // The stored set is not changed; the index just sent marks the place in it. With blocks 1, 4
    // and 7 lacking, 4 is followed by 7, and after 7 the end is reached.
    if (const auto next = missing.upper_bound(sent); next != missing.end()) {
        sendMissingBlock(road, request, userInfo, *next);
        return;
    }
    // Every lacking block is there: the hashmap again, from the stored hashes.
    const Exchange exchange = Exchange::of(*userInfo);
    if (!exchange.orvane || !exchange.queue) return;
    // Passed in already filled, unlike in prepareFileUpload, where the builder fills it. The
    // existence check is also left out this time, as it belongs to the start of the upload.
    std::optional<OrvaneUtilities::FileHashMap> hashMap = OrvaneUtilities::FileHashMap{
        .hashes = exchange.hashes, .bytes = quint64(userInfo->integer(Keys::kBytes).value_or(0))};
    const auto hashmap = OrvaneUtilities::writeObjectDataRequestWithOrvane(
        *exchange.orvane, exchange.containerName, exchange.objectName,
        {.contentType = userInfo->string(UploadKeys::kContentType).value_or(kDefaultContentType),
         .blockSize = exchange.blockSize,
         .blockHash = userInfo->string(UploadKeys::kBlockHash).value_or(QString()),
         .forFile = LocalFile(exchange.filePath),
         .checkIfExists = false,
         .hashes = &hashMap,
         .sharingAccount = exchange.sharingAccount});
    if (!hashmap) {
        // The blocks arrived (202): the failure is the hashmap's, not the reply's.
        failExchange(road, *userInfo, QStringLiteral("Upload Error"),
                     QStringLiteral("The hashmap of '%1' could not be sent again; it was not "
                                    "uploaded")
                         .arg(exchange.objectName));
        return;
    }
    // Tested before the dictionary is handed on, so the failure is reported on the block request.
    if (OrvaneBrowserServerRequest::handlerCancelled(*userInfo)) {
        requestFailed(road, request);
        return;
    }
    makeRequestDelegate(road, hashmap);
    hashmap->setUserInfo(userInfo);
    userInfo->set(Keys::kRetries, Keys::kRetriesWhenQueued);
    // These entries describe the finished round of blocks. Another 409 stores a new set of its
    // own.
    userInfo->remove(UploadKeys::kMissingBlocks);
    userInfo->remove(UploadKeys::kMissingBlockIndex);
    userInfo->remove(UploadKeys::kUploadProgressHandler);
    // Switches the handler back, because the next reply answers a hashmap and not a block.
    userInfo->set(Keys::kDidFinishSelector, UploadKeys::kUploadObjectUsingHashMapFinished);
    OrvaneUtilities::prepareRequest(hashmap, int(userInfo->integer(Keys::kPriority).value_or(0)));
    exchange.queue->addOperation(hashmap);
}
