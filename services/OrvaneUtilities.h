#pragma once

#include <optional>
#include <set>

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/LocalFile.h"
#include "platform/http/HttpRequest.h"
#include "client/QelOrvane.h"
#include "client/QelOrvaneContainerRequest.h"
#include "client/QelOrvaneObject.h"
#include "client/QelOrvaneObjectRequest.h"

// The shared services every front end uses: class functions only, no state, callable on
// any thread unless a section says otherwise. Each section's definitions live in their own
// source file, named after the section.
class OrvaneUtilities
{
public:
    OrvaneUtilities() = delete;

    // --- Request preparation and retry copies (OrvaneUtilities.cpp) ---

    static constexpr double kRequestTimeOutSeconds = 60.0;
    static constexpr int kRequestRetriesOnTimeout = 10;

    // Gives the request a 60-second time-out (requestTimeOutSeconds()), 10 retries on
    // time-out and the queue priority; returns the same request so that the call chains into
    // queueing it.
    static HttpRequestPtr prepareRequest(const HttpRequestPtr& request, int priority = 0);

    // The time-out prepareRequest gives: kRequestTimeOutSeconds unless a test shortened it,
    // so that a stalled reply costs the test a second rather than a minute. The one piece of
    // state in this class; any thread may read it.
    static double requestTimeOutSeconds();
    // For tests only; a value that is not above 0 puts kRequestTimeOutSeconds back.
    static void setRequestTimeOutSecondsForTesting(double seconds);

    // A new unstarted request to send again in place of a failed one. The copy takes the
    // very user-info object of the request, which is left without; it carries no queue
    // priority, progress handler or cache policy until it is prepared again.
    static HttpRequestPtr copyRequest(const HttpRequestPtr& request);

    // Prepares the request (priority 0) and runs it on a queue of its own, blocking until
    // it completed or failed; the outcome is read from the request.
    static void startAndWaitForRequest(const HttpRequestPtr& request);

    // --- Shared alerts (OrvaneUtilitiesAlerts.cpp) ---
    // Each queues its alert to the GUI thread and returns at once. The request alerts read
    // the request on the calling thread and show requestFailureText; status 401 shows the
    // authentication alert instead.

    static void httpRequestErrorAlertWithRequest(const HttpRequestPtr& request);
    static void unexpectedResponseStatusAlertWithRequest(const HttpRequestPtr& request);
    static void httpAuthenticationError();
    // error: the error's description, or none for the message alone.
    static void fileActionFailedAlertWithTitle(const QString& title, const QString& message,
                                               const std::optional<QString>& error);

    // One line naming what failed: "POST /user_catalogs answered 412 Precondition Failed",
    // "GET /v1/u/c failed: <the error>", never a placeholder for a missing value.
    static QString requestFailureSummary(const HttpRequest& request);
    // The request alerts' text: the summary, what the user can do where there is something
    // (check the server address, try again later), and at most a few lines of the reply's
    // body as plain text (a web page loses its markup). No headers, so no token.
    static QString requestFailureText(const HttpRequest& request);

    // --- Local files and content types (OrvaneUtilitiesFiles.cpp) ---

    // Something is at the path, a dangling symbolic link included.
    static bool itemExists(const QFileInfo& info);

    // Size in bytes; 0 when the item's attributes cannot be read.
    static quint64 bytesOfFile(const QString& path);

    // The MIME type the file's name extension stands for; none for a missing file or an
    // extension without a known type. error is never written.
    static std::optional<QString> contentTypeOfFile(const QString& path, QString* error = nullptr);

    // True when a directory is at the path afterwards. Creates it with its missing parents
    // when nothing is there; a file in the way gives false and is left alone. On a failed
    // creation error (when given) receives the reason.
    static bool safeCreateDirectory(const QString& path, QString* error = nullptr);

    // Removes a file, or the entries of a directory and, when andDirectory is set, the
    // directory itself; every failure is reported with a file-action alert and the walk
    // goes on. A symbolic link at the path is removed as a file, never followed.
    static void removeContentsAtPath(const QString& path, bool andDirectory = false);

    // "application/directory" or "application/folder", alone or followed by ";" and
    // parameters; exact and case-sensitive.
    static bool isContentTypeDirectory(const std::optional<QString>& contentType);

    // The local path for a remote relative name below folder, or none when the name could
    // leave it: empty, "." or ".." components, a NUL, or an existing symbolic link on the
    // way that points outside. One leading "/" and one trailing "/" are ignored.
    static std::optional<QString> safeLocalPath(const QString& folder,
                                                const QString& remoteRelativeName);

    // --- Remote existence checks, paged listings and unique names
    //     (OrvaneUtilitiesLookups.cpp) ---
    // Each blocks the caller on synchronous requests. sharingAccount: the UUID of the user
    // whose account holds the container; none for the account of the settings.

    static constexpr int kListingPageSize = 10000;

    // True when a HEAD on the object answers 200; isDirectory then receives whether its
    // content type names a directory, and is left as it was otherwise. error receives the
    // request's error or none; with an error the HTTP-error alert is queued. Any other status
    // gives false without an alert; statusCode (when given) receives it, 0 without a reply.
    static bool objectExistsAtOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const QString& objectName, std::optional<HttpError>* error,
                                     bool* isDirectory,
                                     const std::optional<QString>& sharingAccount,
                                     int* statusCode = nullptr);

    // True when the caller may write at the name: nothing is there (404), or the user chose
    // "OK" in the replace question, which is asked on the GUI thread while the caller waits.
    // A check that failed (an error, or a status other than 200 and 404) queues its alert and
    // gives false, so that a failure never leads to an unasked overwrite.
    static bool proceedIfObjectExistsAtOrvane(const QelOrvane& orvane, const QString& containerName,
                                              const QString& objectName,
                                              const std::optional<QString>& sharingAccount);
    // The same for a pseudo-directory, which may exist only through the objects below it:
    // when no object has the name, a listing below it that holds anything asks the
    // directory's question too. A listing that failed queues its alert and gives false.
    static bool proceedIfSubdirExistsAtOrvane(const QelOrvane& orvane, const QString& containerName,
                                              const QString& objectName,
                                              const std::optional<QString>& sharingAccount);

    // Every entry of the listing in page order, fetching the next page with the last name as
    // marker until a page comes back empty (or, for a whole container, its object count is
    // reached): a server's pages may be smaller than ours. A missing container (404) lists
    // nothing; an error, another status, a page that does not parse to its end or a page
    // whose last name does not advance the marker queues its alert and gives none.
    static std::optional<QList<QelOrvaneObjectPtr>>
    objectsWithOrvane(const QelOrvane& orvane, const QString& containerName,
                      const std::optional<QString>& objectNamePrefix,
                      const std::optional<QString>& delimiter,
                      const std::optional<QString>& sharingAccount);

    // The listing prefix of a pseudo-directory: the name with one trailing "/". Builders that
    // cut listed names at the prefix take it from here, so that the two always agree.
    static QString subdirPrefix(const QString& objectName);

    // The listing below a pseudo-directory, asked with its subdirPrefix. Without a
    // delimiter, the whole tree below it.
    static std::optional<QList<QelOrvaneObjectPtr>>
    objectsForSubdirWithOrvane(const QelOrvane& orvane, const QString& containerName,
                               const QString& objectName, const std::optional<QString>& delimiter,
                               const std::optional<QString>& sharingAccount);

    // A name not taken in the object's pseudo-directory of the settings' own account: the
    // name itself when free, else "base 2.ext", "base 3.ext" and so on, the extension taken
    // from the last path component only; none when the listing failed. alsoTaken holds
    // names the caller has promised elsewhere (full names, pseudo-directories without their
    // "/"), which count as taken.
    static std::optional<QString> safeObjectNameForOrvane(const QelOrvane& orvane,
                                                          const QString& containerName,
                                                          const QString& objectName,
                                                          const QSet<QString>& alsoTaken = {});
    // The same for a pseudo-directory name, with or without its trailing "/" (kept).
    static std::optional<QString> safeSubdirNameForOrvane(const QelOrvane& orvane,
                                                          const QString& containerName,
                                                          const QString& subdirName,
                                                          const QSet<QString>& alsoTaken = {});

    // --- Download request builders (OrvaneUtilitiesDownloads.cpp) ---
    // Unstarted object data requests writing into local files, with a new user info holding
    // "fileName" and "filePath" (and "bytes" from a listing); the caller adds its keys,
    // prepares and queues them. They may ask a replace question, so call them off the GUI
    // thread. A remote name that is no valid local name below the folder is skipped with a
    // "Download Error" alert.

    struct ObjectDataRequestOptions
    {
        std::optional<QString> version{}; // none: the current version
        QString toDirectory{};            // the local folder, made ready here
        std::optional<QString> withNewFileName{};
        bool checkIfExists = false; // ask before replacing what is at the file path
        std::optional<QString> sharingAccount{};
    };

    // The download of one object; null when the user declined to replace, the name is no
    // valid local name or the local folder could not be made ready (its alert queued).
    static QelOrvaneObjectRequestPtr
    objectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                const QString& objectName, const ObjectDataRequestOptions& options);

    // One download for each object below the pseudo-directory that is not a directory, into
    // the folder named after it inside toDirectory; directory objects become local folders.
    // None when the user declined or the listing failed.
    static std::optional<QList<QelOrvaneObjectRequestPtr>>
    objectDataRequestsForSubdirWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                          const QString& objectName, const QString& toDirectory,
                                          bool checkIfExists,
                                          const std::optional<QString>& sharingAccount);

    // --- Block transfers and hashmap uploads (OrvaneUtilitiesUploads.cpp) ---
    // Unstarted requests; the uploads carry a new user info holding "fileName" and, for
    // files, "bytes". With checkIfExists they may ask a replace question: call them off the
    // GUI thread. sharingAccount: the UUID of the user whose account holds the container.

    // Block indexes, ascending and without duplicates.
    using BlockIndexSet = std::set<quint64>;

    // The last path component: trailing "/" do not count, and "/" alone is its own last
    // component.
    static QString lastPathComponent(const QString& path);

    // The last path component, followed by "/" when the path ends in one: the "fileName" of
    // uploads and deletes.
    static QString fileNameOfPath(const QString& path);

    // A local file's hashmap with the size counted in the same pass. The two travel together
    // so that a repeated hashmap PUT never pairs the hashes with a size read later.
    struct FileHashMap
    {
        QStringList hashes{};
        quint64 bytes = 0;
    };

    // The GET of one block of the object: "Range: bytes=start-end" (the end clipped to the
    // object's last byte) and "If-Match" with the record's hash. Null for a block that starts
    // at or past the object's end (an empty object has none) or a block size of 0.
    static QelOrvaneObjectRequestPtr objectBlockDataRequestWithOrvane(const QelOrvane& orvane,
                                                                      const QString& containerName,
                                                                      const QelOrvaneObject& object,
                                                                      quint64 blockIndex,
                                                                      quint64 blockSize);

    // The indexes of the remote hashmap whose block the local file lacks or holds with
    // another hash; local blocks past the remote end are ignored. A file that cannot be read
    // holds no block, so every index is missing.
    static BlockIndexSet missingBlocksForFile(const LocalFile& file, quint64 blockSize,
                                              const QString& blockHash,
                                              const QStringList& withHashes);

    struct WriteObjectDataRequestOptions
    {
        QString contentType{};
        quint64 blockSize = 0;
        QString blockHash{};
        LocalFile forFile{};        // the local file
        bool checkIfExists = false; // ask before replacing an existing object
        // In-out: filled from the file when it holds none, used unchanged otherwise (the
        // file is then not read at all). May be null.
        std::optional<FileHashMap>* hashes = nullptr;
        std::optional<QString> sharingAccount{};
    };

    // The hashmap PUT of one local file; null when the user declined, the check failed, the
    // file cannot be hashed or its object name cannot be sent.
    static QelOrvaneObjectRequestPtr
    writeObjectDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                     const QString& objectName,
                                     const WriteObjectDataRequestOptions& options);

    // The blocks to send after a 409: for each missing hash in reply order, up to the first
    // empty one, the first index holding it in the hashmap sent; unknown hashes add nothing.
    static BlockIndexSet missingBlocksForHashes(const QStringList& hashes,
                                                const QStringList& withMissingHashes);

    // The container update carrying block missingBlockIndex of the local file (fewer bytes
    // for the last block). Null when the file cannot be read or the block starts at or past
    // its end, so that no empty or foreign block is ever sent.
    static QelOrvaneContainerRequestPtr
    updateContainerDataRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                         quint64 blockSize, const LocalFile& forFile,
                                         quint64 missingBlockIndex,
                                         const std::optional<QString>& sharingAccount);

    struct WriteObjectDataRequestsOptions
    {
        quint64 blockSize = 0;
        QString blockHash{};
        QString forDirectory{};     // the local folder uploaded as the pseudo-directory
        bool checkIfExists = false; // asked once, for the pseudo-directory's own name
        std::optional<QString> sharingAccount{};
    };

    // The upload of a local folder. Position i of the four lists belongs to requests[i], so
    // that the caller can send the missing blocks and the repeated PUT for that file.
    struct DirectoryUploadRequests
    {
        QList<QelOrvaneObjectRequestPtr> requests{}; // hashmap PUTs of the files
        QStringList objectNames{};                   // in canonical composition (NFC)
        QStringList contentTypes{};
        QList<LocalFile> filePaths{};
        QList<FileHashMap> hashesArrays{};
        // Empty "application/directory" PUTs: the folder's own first, then one per folder
        // below it, parents before children.
        QList<QelOrvaneObjectRequestPtr> directoryObjectRequests{};
    };

    // Walks the folder in pre-order with hidden entries, following no symbolic link: links
    // are left out with one "Upload Error" naming them, and so is a file that cannot be
    // hashed and anything that is no regular file or folder. A name that is not valid UTF-8
    // is left out with an "Upload Error" alert. The question for the folder's own name is
    // asked also when it exists only through the objects below it. None when the user
    // declined, a folder of the tree cannot be read ("Directory Read Error" queued) or two
    // local names normalise to one object name ("Upload Error" naming both).
    static std::optional<DirectoryUploadRequests>
    writeObjectDataRequestsWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                      const QString& objectName,
                                      const WriteObjectDataRequestsOptions& options);

    // --- Delete, copy and move on the server (OrvaneUtilitiesCopyMove.cpp) ---
    // Unstarted requests with a new user info of their own: "fileName" for deletes; for
    // copies and moves "sourceContainerName", "sourceObjectName", "destinationContainerName"
    // and "destinationObjectName". The destination check (checkIfExists) always looks in the
    // settings' own account and may ask: call these off the GUI thread. The pseudo-directory
    // forms list the whole tree below the name and give none when the listing failed or
    // nothing is to be sent.

    // A DELETE with "fileName": the last path component, with "/" when the name ends in one.
    // Null for an empty name; so are the copies and moves below for an empty source or
    // destination name, and the pseudo-directory forms give none for them.
    static QelOrvaneObjectRequestPtr deleteObjectRequestWithOrvane(const QelOrvane& orvane,
                                                                   const QString& containerName,
                                                                   const QString& objectName);

    // The COPY of one object, turned to sharingAccount (where the source is read) when given;
    // the destination is in the settings' own account. Null when the user declined.
    static QelOrvaneObjectRequestPtr
    cpyObjectRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                               const QString& objectName, const QString& destinationContainerName,
                               const QString& destinationObjectName, bool checkIfExists,
                               const std::optional<QString>& sharingAccount);

    // The MOVE of one object within the settings' own account. Null when the user declined.
    static QelOrvaneObjectRequestPtr
    moveObjectRequestWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                const QString& objectName, const QString& destinationContainerName,
                                const QString& destinationObjectName, bool checkIfExists);

    // The pseudo-directory forms. A name given without its trailing "/" first addresses the
    // directory object of that name. Each object below goes to the destination name followed
    // by its part after the source name (both names taken with one trailing "/"); listed names
    // outside the source's prefix are skipped. Copies list in sharingAccount's account,
    // deletes and moves in the settings' own. The destination check also asks about a folder
    // that exists only through the objects below it.
    static std::optional<QList<QelOrvaneObjectRequestPtr>>
    deleteObjectRequestsForSubdirWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                            const QString& objectName);
    static std::optional<QList<QelOrvaneObjectRequestPtr>> cpyObjectRequestsForSubdirWithOrvane(
        const QelOrvane& orvane, const QString& containerName, const QString& objectName,
        const QString& destinationContainerName, const QString& destinationObjectName,
        bool checkIfExists, const std::optional<QString>& sharingAccount);
    static std::optional<QList<QelOrvaneObjectRequestPtr>>
    moveObjectRequestsForSubdirWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                          const QString& objectName,
                                          const QString& destinationContainerName,
                                          const QString& destinationObjectName, bool checkIfExists);
};
