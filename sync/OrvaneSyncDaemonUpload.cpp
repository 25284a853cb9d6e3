#include "sync/OrvaneSyncDaemon.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include "client/QelOrvaneContainerRequest.h"
#include "client/QelOrvaneObjectRequest.h"
#include "services/OrvaneActivityFacility.h"
#include "services/OrvaneUtilities.h"

namespace {

constexpr int kHashMapCreated = 201;
constexpr int kBlocksMissing = 409;
constexpr int kBlockStored = 202;

struct UploadContext
{
    QString accountName;
    QelOrvaneContainerPtr container;
    QelOrvaneObjectPtr object;
    std::shared_ptr<OrvaneActivity> activity;
};

// The reply's ETag is the MD5 of the hashmap that was sent.
bool storedHashMapAsData(const HttpRequest& request)
{
    std::optional<QString> etag = request.responseHeader(QStringLiteral("ETag"));
    if (!etag) return false;
    QString tag = etag->trimmed();
    if (tag.startsWith(QLatin1String("W/"))) tag = tag.mid(2);
    if (tag.size() >= 2 && tag.startsWith(QLatin1Char('"')) && tag.endsWith(QLatin1Char('"')))
        tag = tag.mid(1, tag.size() - 2);
    const QByteArray sent =
        QCryptographicHash::hash(request.postBody(), QCryptographicHash::Md5).toHex();
    return tag.compare(QString::fromLatin1(sent), Qt::CaseInsensitive) == 0;
}

// Block index of the file the upload hashed, read through a descriptor opened without
// following a link and checked to be that same regular file (device and inode) still holding
// the whole block. A file that grew since may still give its unchanged blocks: the server
// stores a block under its own hash, so a changed one only leaves the hashmap short.
std::optional<QByteArray> blockOfSentFile(const QString& path,
                                          const std::optional<OrvaneLocalObjectState>& sent,
                                          quint64 index, quint64 blockSize)
{
    if (!sent || !sent->fileIdentity() || !sent->fileSize() || blockSize == 0) return std::nullopt;
    const quint64 size = *sent->fileSize();
    if (size == 0 || index > (size - 1) / blockSize) return std::nullopt;
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    const quint64 offset = index * blockSize;
    const quint64 length = std::min(blockSize, size - offset);
    struct stat info
    {
    };
    const bool same = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                      OrvaneLocalObjectState::FileIdentity::of(info) == *sent->fileIdentity() &&
                      quint64(info.st_size) >= offset + length;
    QByteArray block;
    if (same) {
        block.resize(qsizetype(length));
        qsizetype done = 0;
        while (done < block.size()) {
            const ssize_t got = ::pread(descriptor, block.data() + done,
                                        size_t(block.size() - done), off_t(offset + quint64(done)));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        if (done != block.size()) block.clear();
    }
    ::close(descriptor);
    if (block.isEmpty()) return std::nullopt;
    return block;
}

UploadContext uploadContextOf(const UserInfo& userInfo)
{
    return {
        .accountName = userInfo.string(OrvaneSyncDaemon::kAccountNameKey).value_or(QString()),
        .container = userInfo.get<QelOrvaneContainerPtr>(OrvaneSyncDaemon::kOrvaneContainerKey)
                         .value_or(nullptr),
        .object =
            userInfo.get<QelOrvaneObjectPtr>(OrvaneSyncDaemon::kOrvaneObjectKey).value_or(nullptr),
        .activity = userInfo.get<std::shared_ptr<OrvaneActivity>>(OrvaneSyncDaemon::kActivityKey)
                        .value_or(nullptr),
    };
}

} // namespace

void OrvaneSyncDaemon::uploadObjectUsingHashMapFinished(const HttpRequestPtr& request,
                                                        Operation* operation)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo || isCancelled(operation)) {
        if (userInfo) requestFailed(request, operation);
        return;
    }
    const UploadContext context = uploadContextOf(*userInfo);
    if (!context.container || !context.object || !context.activity) {
        endAsFailed(userInfo);
        return;
    }
    const quint64 totalBytes = context.activity->totalBytes();
    const int status = request->responseStatusCode();

    if (status >= 200 && status < 300 && storedHashMapAsData(*request)) {
        // A server without hashmaps keeps the hashmap text as the object's bytes: nothing
        // of the file arrived, and the object must not count as in step.
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Upload Error"),
            QStringLiteral("Cannot upload '%1/%2': %3, but the server stored the hashmap as "
                           "the object's data.")
                .arg(relativeDirPathForAccount(context.accountName,
                                               context.container->name().value_or(QString())),
                     context.object->name().value_or(QString()),
                     OrvaneUtilities::requestFailureSummary(*request)),
            std::nullopt);
        markSyncIncomplete();
        endAsFailed(userInfo);
        return;
    }
    if (status == kHashMapCreated) {
        // A reply after a reset or restart records nothing.
        if (!isCurrentOperation(*userInfo)) {
            endAsStopped(userInfo);
            return;
        }
        recordUploadedFile(*userInfo, context.accountName, *context.container, *context.object);
        saveLocalState();
        endActivity(userInfo, kFinishedActivityMessageKey, totalBytes, totalBytes);
        finishOperation(userInfo, true);
        return;
    }
    if (status != kBlocksMissing) {
        requestFailed(request, operation);
        return;
    }

    if (stopRequested() || isCancelled(operation)) {
        requestFailed(request, operation);
        return;
    }
    const quint64 iteration = quint64(userInfo->integer(kIterationKey).value_or(0));
    if (iteration == 0) {
        endAsStopped(userInfo);
        return;
    }
    const auto reply = std::dynamic_pointer_cast<QelOrvaneObjectRequest>(request);
    const QStringList hashes = userInfo->get<QStringList>(kHashesKey).value_or(QStringList());
    const QStringList missingHashes =
        reply ? reply->hashes().value_or(QStringList()) : QStringList();
    const OrvaneUtilities::BlockIndexSet missing =
        OrvaneUtilities::missingBlocksForHashes(hashes, missingHashes);
    userInfo->set(kIterationKey, iteration - 1);
    // Nothing the reply names belongs to the file: a pass without blocks, so the limit on
    // hashmap PUTs still holds.
    if (missing.empty()) {
        sendHashMapAgain(userInfo);
        return;
    }

    // The share the server already holds, when the missing blocks at full size fit the file.
    const quint64 blockSize = context.container->blockSize();
    const quint64 count = quint64(missing.size());
    quint64 currentBytes = context.activity->currentBytes();
    if (blockSize == 0 || count <= totalBytes / blockSize)
        currentBytes = totalBytes - blockSize * count;
    const QString prefix = userInfo->string(kMessagePrefixKey).value_or(QString());
    updateActivityOnMain(context.activity,
                         progressMessage(prefix, qint64(currentBytes), totalBytes), totalBytes,
                         currentBytes);

    userInfo->set(kMissingBlocksKey, missing);
    requestMissingBlock(userInfo, *missing.begin());
}

void OrvaneSyncDaemon::uploadMissingBlockFinished(const HttpRequestPtr& request,
                                                  Operation* operation)
{
    const UserInfoPtr userInfo = request->userInfo();
    if (!userInfo) return;
    if (isCancelled(operation) || request->responseStatusCode() != kBlockStored) {
        requestFailed(request, operation);
        return;
    }
    const OrvaneUtilities::BlockIndexSet missing =
        userInfo->get<OrvaneUtilities::BlockIndexSet>(kMissingBlocksKey)
            .value_or(OrvaneUtilities::BlockIndexSet());
    const quint64 index = quint64(userInfo->integer(kMissingBlockIndexKey).value_or(0));
    const auto next = missing.upper_bound(index);
    if (isCancelled(operation)) {
        requestFailed(request, operation);
        return;
    }
    // The pass is complete: the server is asked again, whatever the flags say, since a block
    // stored is only worth something once the hashmap names it.
    if (next == missing.end()) {
        sendHashMapAgain(userInfo);
        return;
    }
    if (stopRequested()) {
        requestFailed(request, operation);
        return;
    }
    requestMissingBlock(userInfo, *next);
}

void OrvaneSyncDaemon::requestMissingBlock(const UserInfoPtr& userInfo, quint64 blockIndex)
{
    const UploadContext context = uploadContextOf(*userInfo);
    const QString filePath = userInfo->string(kFilePathKey).value_or(QString());
    const std::optional<QByteArray> block =
        blockOfSentFile(filePath, userInfo->get<OrvaneLocalObjectState>(kUploadSnapshotKey),
                        blockIndex, context.container->blockSize());
    // The file became unreadable, is another file now, or changed size since it was
    // hashed: this upload cannot succeed.
    if (!block) {
        endAsFailed(userInfo);
        return;
    }
    const HttpRequestPtr request = QelOrvaneContainerRequest::updateContainerDataRequestWithOrvane(
        *orvane(), context.container->name().value_or(QString()), {.update = true}, *block);
    if (!request) {
        endAsFailed(userInfo);
        return;
    }
    turnToAccount(request, context.accountName);
    userInfo->set(kRetriesKey, kRetries);
    userInfo->set(kMissingBlockIndexKey, blockIndex);
    userInfo->set(kDidFinishSelectorKey, kUploadMissingBlockFinished);

    std::weak_ptr<OrvaneSyncDaemon> weak = weak_from_this();
    OrvaneActivityFacility* facility = m_activityFacility;
    const std::shared_ptr<OrvaneActivity> activity = context.activity;
    const QString prefix = userInfo->string(kMessagePrefixKey).value_or(QString());
    request->setUploadProgressHandler(
        [weak, facility, activity, prefix](const HttpRequestPtr&, qint64 bytes) {
            const quint64 totalBytes = activity->totalBytes();
            const quint64 before = activity->currentBytes();
            const quint64 currentBytes =
                bytes >= 0 ? before + quint64(bytes)
                           : (quint64(-bytes) > before ? 0 : before - quint64(-bytes));
            const QString message = progressMessage(prefix, qint64(currentBytes), totalBytes);
            facility->updateActivity(activity, message, totalBytes, currentBytes);
            if (auto self = weak.lock()) self->logActivity(message);
        });
    queueRequest(request, userInfo);
}

void OrvaneSyncDaemon::sendHashMapAgain(const UserInfoPtr& userInfo)
{
    const UploadContext context = uploadContextOf(*userInfo);
    std::optional<OrvaneUtilities::FileHashMap> hashMap =
        userInfo->get<OrvaneUtilities::FileHashMap>(kFileHashMapKey);
    // Without the kept hashes the file would be read again, and could pair other hashes
    // with the blocks just sent.
    if (!hashMap) {
        endAsFailed(userInfo);
        return;
    }
    const auto request = OrvaneUtilities::writeObjectDataRequestWithOrvane(
        *orvane(), context.container->name().value_or(QString()),
        context.object->name().value_or(QString()),
        {.contentType = context.object->contentType().value_or(QString()),
         .blockSize = context.container->blockSize(),
         .blockHash = context.container->blockHash().value_or(QString()),
         .forFile = LocalFile(userInfo->string(kFilePathKey).value_or(QString())),
         .checkIfExists = false,
         .hashes = &hashMap,
         .sharingAccount = sharingAccountOf(context.accountName)});
    if (!request) {
        endAsFailed(userInfo);
        return;
    }
    userInfo->set(kRetriesKey, kRetries);
    userInfo->remove(kMissingBlocksKey);
    userInfo->remove(kMissingBlockIndexKey);
    userInfo->set(kDidFinishSelectorKey, kUploadObjectUsingHashMapFinished);
    queueRequest(request, userInfo);
}

void OrvaneSyncDaemon::recordUploadedFile(const UserInfo& userInfo, const QString& accountName,
                                          const QelOrvaneContainer& container,
                                          const QelOrvaneObject& object)
{
    const QString filePath = userInfo.string(kFilePathKey).value_or(QString());
    const std::optional<OrvaneLocalObjectState> sent =
        userInfo.get<OrvaneLocalObjectState>(kUploadSnapshotKey);
    // The hash sent with the size and date it was taken at: an edit made while the upload
    // ran stays visible as a change for the next cycle.
    updateStoredState(accountName, container.name().value_or(QString()),
                      object.name().value_or(QString()), [&](OrvaneLocalObjectState& state) {
                          if (!sent) {
                              state.setFilePath(filePath);
                              state.setHash(object.objectHash());
                              return;
                          }
                          state.setFilePath(std::nullopt); // so that setHash reads no file
                          state.setHash(sent->hash());
                          state.setFilePath(filePath);
                          state.setFileModificationDate(sent->fileModificationDate());
                          state.setFileSize(sent->fileSize());
                      });
}
