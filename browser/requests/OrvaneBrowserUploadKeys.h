#pragma once

#include <QString>

// The user-info keys of an upload's exchange (hashmap, missing blocks, hashmap again) and
// of the directory objects, beside the road's own keys in OrvaneBrowserRequestKeys.h.
namespace OrvaneBrowserUploadKeys {

inline const QString kContainerName = QStringLiteral("containerName");
inline const QString kObjectName = QStringLiteral("objectName");
inline const QString kContentType = QStringLiteral("contentType");
inline const QString kBlockSize = QStringLiteral("blockSize");
inline const QString kBlockHash = QStringLiteral("blockHash");
inline const QString kHashes = QStringLiteral("hashes");
inline const QString kIteration = QStringLiteral("iteration");
inline const QString kSharingAccount = QStringLiteral("sharingAccount");
inline const QString kMissingBlocks = QStringLiteral("missingBlocks");
inline const QString kMissingBlockIndex = QStringLiteral("missingBlockIndex");
// The settings the exchange's later requests are built with, taken on the GUI thread when
// the upload was queued, so that no handler reads the window's.
inline const QString kOrvane = QStringLiteral("orvane");
// A block request's progress handler, put back on every retry copy (a copy keeps none).
inline const QString kUploadProgressHandler = QStringLiteral("uploadProgressHandler");

inline const QString kUploadDirectoryObjectFinished =
    QStringLiteral("uploadDirectoryObjectFinished:");
inline const QString kUploadObjectUsingHashMapFinished =
    QStringLiteral("uploadObjectUsingHashMapFinished:");
inline const QString kUploadMissingBlockFinished = QStringLiteral("uploadMissingBlockFinished:");

inline constexpr int kIterationsWhenQueued = 10;

} // namespace OrvaneBrowserUploadKeys
