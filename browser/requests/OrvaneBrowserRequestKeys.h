#pragma once

#include <QString>

// The user-info keys and handler names of the browser's requests on their way back through
// the completion road, and the texts the queuing code writes under them.
namespace OrvaneBrowserRequestKeys {

inline const QString kDidFinishSelector = QStringLiteral("didFinishSelector");
inline const QString kDidFailSelector = QStringLiteral("didFailSelector");
inline const QString kOperationType = QStringLiteral("operationType");
inline const QString kNetworkQueue = QStringLiteral("networkQueue");
inline const QString kPriority = QStringLiteral("priority");
inline const QString kRetries = QStringLiteral("retries");
inline const QString kActivity = QStringLiteral("activity");
inline const QString kStoppedActivityMessage = QStringLiteral("stoppedActivityMessage");
inline const QString kFailedActivityMessage = QStringLiteral("failedActivityMessage");
inline const QString kFinishedActivityMessage = QStringLiteral("finishedActivityMessage");
inline const QString kOperation = QStringLiteral("operation");
inline const QString kUnexpectedResponseStatus = QStringLiteral("unexpectedResponseStatus");
inline const QString kForceRefreshNodes = QStringLiteral("forceRefreshNodes");
inline const QString kRefreshNodes = QStringLiteral("refreshNodes");
inline const QString kForceRefresh = QStringLiteral("forceRefresh");
inline const QString kRefresh = QStringLiteral("refresh");
// The download's progress handler, put back on every retry copy (a copy keeps none).
inline const QString kDownloadProgressHandler = QStringLiteral("downloadProgressHandler");
// A download's ticket in its OrvaneDownloadGroup, when it belongs to one; ended once with
// the download, whichever way it ends.
inline const QString kDownloadTicket = QStringLiteral("downloadTicket");
// The reservation of the free name the request writes (OrvanePendingNames): the name
// counts as taken until the request and its retries are gone.
inline const QString kNameReservation = QStringLiteral("nameReservation");

// Written by the builders.
inline const QString kFileName = QStringLiteral("fileName");
inline const QString kFilePath = QStringLiteral("filePath");
inline const QString kBytes = QStringLiteral("bytes");

inline const QString kOperationMove = QStringLiteral("move");
inline const QString kOperationCopy = QStringLiteral("copy");
inline const QString kOperationDelete = QStringLiteral("delete");
inline const QString kOperationUpload = QStringLiteral("upload");
inline const QString kOperationDownload = QStringLiteral("download");

inline const QString kDownloadObjectFinished = QStringLiteral("downloadObjectFinished:");
inline const QString kRequestFailed = QStringLiteral("requestFailed:");
inline const QString kMoveFinished = QStringLiteral("moveFinished:");
inline const QString kCopyFinished = QStringLiteral("copyFinished:");
inline const QString kDeleteObjectFinished = QStringLiteral("deleteObjectFinished:");

inline constexpr int kRetriesWhenQueued = 10;

} // namespace OrvaneBrowserRequestKeys
