#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "platform/http/HttpRequest.h"
#include "client/QelOrvane.h"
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

    // Gives the request a 60-second time-out, 10 retries on time-out and the queue
    // priority; returns the same request so that the call chains into queueing it.
    static HttpRequestPtr prepareRequest(const HttpRequestPtr& request, int priority = 0);

    // A new unstarted request to send again in place of a failed one. The copy takes the
    // very user-info object of the request, which is left without; it carries no queue
    // priority, progress handler or cache policy until it is prepared again.
    static HttpRequestPtr copyRequest(const HttpRequestPtr& request);

    // Prepares the request (priority 0) and runs it on a queue of its own, blocking until
    // it completed or failed; the outcome is read from the request.
    static void startAndWaitForRequest(const HttpRequestPtr& request);

    // --- Shared alerts (OrvaneUtilitiesAlerts.cpp) ---
    // Each queues its alert to the GUI thread and returns at once. The request alerts read
    // the request on the calling thread; access-token values never appear in the texts.

    static void httpRequestErrorAlertWithRequest(const HttpRequestPtr& request);
    static void unexpectedResponseStatusAlertWithRequest(const HttpRequestPtr& request);
    static void httpAuthenticationError();
    // error: the error's description, or none for the message alone.
    static void fileActionFailedAlertWithTitle(const QString& title, const QString& message,
                                               const std::optional<QString>& error);

    // The informative texts of the two request alerts, as shown.
    static QString httpRequestErrorText(const HttpRequest& request);
    static QString unexpectedResponseStatusText(const HttpRequest& request);

    // --- Local files and content types (OrvaneUtilitiesFiles.cpp) ---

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

    // Every entry of the listing in page order, fetching the next page with the last name as
    // marker while a page holds kListingPageSize entries or more. A missing container (404)
    // lists nothing; an error or another status queues its alert and gives none.
    static std::optional<QList<QelOrvaneObjectPtr>>
    objectsWithOrvane(const QelOrvane& orvane, const QString& containerName,
                      const std::optional<QString>& objectNamePrefix,
                      const std::optional<QString>& delimiter,
                      const std::optional<QString>& sharingAccount);

    // The listing below a pseudo-directory: the prefix is the name with one trailing "/".
    // Without a delimiter, the whole tree below it.
    static std::optional<QList<QelOrvaneObjectPtr>>
    objectsForSubdirWithOrvane(const QelOrvane& orvane, const QString& containerName,
                               const QString& objectName, const std::optional<QString>& delimiter,
                               const std::optional<QString>& sharingAccount);

    // A name not taken in the object's pseudo-directory of the settings' own account: the
    // name itself when free, else "base 2.ext", "base 3.ext" and so on, the extension taken
    // from the last path component only; none when the listing failed.
    static std::optional<QString> safeObjectNameForOrvane(const QelOrvane& orvane,
                                                          const QString& containerName,
                                                          const QString& objectName);
    // The same for a pseudo-directory name, with or without its trailing "/" (kept).
    static std::optional<QString> safeSubdirNameForOrvane(const QelOrvane& orvane,
                                                          const QString& containerName,
                                                          const QString& subdirName);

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
};
