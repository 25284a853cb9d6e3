#pragma once

#include <optional>

#include <QString>

#include "platform/http/HttpRequest.h"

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
};
