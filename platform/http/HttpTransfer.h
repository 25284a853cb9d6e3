#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpPartialFile.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResult.h"

// One run of a request on the network thread, across its attempts: the curl handle, the
// body source, the reply being received and the download's partial file. Only the network
// thread touches it.
class HttpTransfer
{
public:
    using Clock = std::chrono::steady_clock;
    // Receives progress increments (bytes sent, bytes received) on the network thread.
    using ProgressSink = std::function<void(qint64 uploaded, qint64 downloaded)>;

    enum class Next
    {
        Done,
        Restart, // send again at once, without resuming; not a retry
    };

    // Takes over easy, a fresh or reused curl handle.
    HttpTransfer(HttpRequestPtr request, ProgressSink sink, CURL* easy);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    const HttpRequestPtr& request() const { return m_request; }
    CURL* handle() const { return m_easy; }
    // Gives the handle back for reuse; the transfer is done with it.
    CURL* releaseHandle();

    // Sets the handle up for the next attempt; a failure when the request cannot be sent.
    std::optional<HttpResult> beginAttempt();
    // Called once curl ended the attempt (the handle is out of the multi handle).
    Next endAttempt(CURLcode code);

    // When the attempt counts as stalled; Clock::time_point::max() without a time-out.
    Clock::time_point idleDeadline() const;
    // After a stall: true when a retry is left (and counted), else the result is a time-out.
    bool retryAfterTimeout();
    // Ends the run without a reply (cancel, time-out) with this failure.
    void abandon(HttpResult failure);

    HttpResult takeResult() { return std::move(m_result); }

    // The user default that bounds a reply body held in memory, in bytes (a download's file is
    // not bounded); kDefaultReplyMemoryLimit unless set to a positive number.
    static inline const QString kReplyMemoryLimitKey = QStringLiteral("httpReplyMemoryLimit");
    static constexpr qint64 kDefaultReplyMemoryLimit = 64 * 1024 * 1024;
    static qint64 replyMemoryLimit();

    // The partial file a download to path is written into.
    static QString partialPathFor(const QString& destination);
    static QString validatorPathFor(const QString& destination);

private:
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static size_t readCallback(char* data, size_t size, size_t count, void* self);
    static int seekCallback(void* self, curl_off_t offset, int origin);

    size_t onHeader(const char* data, size_t size);
    size_t onBody(const char* data, size_t size);
    size_t onRead(char* data, size_t size);
    int onSeek(curl_off_t offset);

    std::optional<HttpResult> validate() const;
    // ETag, else Last-Modified, of the reply being received; empty without either.
    QString replyValidator() const;
    bool replyHasBody() const;
    bool openSink();
    // The file a full body is written into, at its start; null when it cannot be made.
    std::FILE* openPartial();
    static bool anonymousFilesLinkable();
    // Names the complete anonymous file as the destination; false with the reason if not.
    bool linkAnonymousFile(QString* reason);
    // Moves the partial file onto the destination (see HttpPartialFile::moveOnto).
    bool replaceDestination(const QString& partial, const HttpPartialFile::Identity& identity,
                            QString* reason);
    void dropUndecidedFile();
    void closeAttempt();
    // After an attempt that did not complete: keeps the partial file for a resume, with the
    // validator of what it holds, or removes it when it cannot be resumed.
    void keepOrRemovePartial();
    void removePartial();
    void touch() { m_lastActivity = Clock::now(); }
    void reportProgress();
    HttpError errorFor(CURLcode code) const;
    QString tooLargeError() const;
    QString scrubbed(QString text) const;

    HttpRequestPtr m_request;
    ProgressSink m_progressSink;
    CURL* m_easy = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    // Configuration taken from the request when the run began.
    QByteArray m_url;
    QString m_method;
    HttpHeaders m_headers;
    QByteArray m_body;
    QString m_bodyFilePath;
    QString m_destination;
    bool m_allowResume = false;
    double m_timeOutSeconds = 0;
    int m_retriesOnTimeout = 0;
    bool m_compressed = false;
    qint64 m_replyMemoryLimit = kDefaultReplyMemoryLimit;
    QString m_token;

    // Cache
    QString m_cacheKey;                 // empty when the reply is not cached
    std::optional<HttpResult> m_cached; // the reply being revalidated

    // Run state
    bool m_validated = false;
    bool m_resumeAllowed = true; // cleared when the partial file proved unusable
    int m_restarts = 0;
    int m_retriesUsed = 0;
    bool m_wrotePartial = false; // some attempt of this run wrote the partial file
    QString m_validator;         // ETag or Last-Modified of what the partial file holds
    HttpPartialFile::Identity m_fileIdentity; // of the partial file made or continued
    bool m_validatorOnDisk = false;
    qint64 m_reportedUpload = 0;
    qint64 m_reportedDownload = 0;

    // Attempt state
    curl_slist* m_headerList = nullptr;
    std::FILE* m_uploadFile = nullptr;
    qint64 m_uploadOffset = 0;
    qint64 m_uploadSize = 0;
    qint64 m_resumeOffset = 0;
    QString m_resumeValidator; // sent as If-Range
    bool m_revalidating = false;
    int m_statusCode = 0;
    QString m_statusLine;
    HttpHeaders m_replyHeaders;
    bool m_lastFieldKept = false; // whether a folded line may continue the last field
    bool m_sinkDecided = false;
    std::FILE* m_file = nullptr;  // the partial file, for a 2xx reply to a download
    bool m_fileUndecided = false; // m_file was made before the reply's status was known
    bool m_fileAnonymous = false; // m_file has no name yet: it gets the destination's at the end
    QByteArray m_replyBody;
    qint64 m_bodyBase = 0; // bytes of the body already in the partial file
    qint64 m_bodyReceived = 0;
    bool m_restartWithoutResume = false;
    QString m_localError;
    Clock::time_point m_lastActivity;

    HttpResult m_result;
};
