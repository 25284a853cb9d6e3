#include "platform/http/HttpTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUtf8StringView>

#include "platform/UserDefaults.h"
#include "platform/http/HttpFileReleaser.h"
#include "platform/http/HttpPartialFile.h"
#include "platform/http/HttpResponseCache.h"
#include "platform/http/HttpStatusLine.h"

namespace {
const QString kAuthTokenHeader = QStringLiteral("X-Auth-Token");
constexpr qint64 kMaxBodyReserve = 64 * 1024 * 1024;
// The curl tool's own size: large enough for bulk data, small enough to come from the heap
// rather than a mapping of its own for every transfer.
constexpr long kBufferSize = 100 * 1024;

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Empty, or spaces and tabs only.
bool isBlank(const QString& value)
{
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

bool sameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

std::FILE* openFile(const QString& path, const char* mode)
{
    return std::fopen(encodedPath(path).constData(), mode);
}

// Why writing the download file failed; call at once after the failed call, while errno
// still tells.
QString writeError(const QString& path)
{
    return QStringLiteral("Cannot write the download file '%1': %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

// "bytes 100-199/1000" → 100; -1 when unreadable.
qint64 contentRangeStart(const std::optional<QString>& value)
{
    if (!value) return -1;
    QString text = value->trimmed();
    if (!text.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive)) return -1;
    text = text.mid(5).trimmed();
    const qsizetype dash = text.indexOf(u'-');
    if (dash <= 0) return -1;
    bool ok = false;
    const qint64 start = text.left(dash).toLongLong(&ok);
    return ok ? start : -1;
}
} // namespace

HttpTransfer::HttpTransfer(HttpRequestPtr request, ProgressSink sink, CURL* easy)
    : m_request(std::move(request)), m_progressSink(std::move(sink)), m_easy(easy)
{
    const HttpRequest& r = *m_request;
    m_url = r.m_url.toUtf8();
    m_method = r.m_method.isEmpty() ? QStringLiteral("GET") : r.m_method;
    m_headers = r.m_requestHeaders;
    m_body = r.m_postBody;
    m_bodyFilePath = r.m_postBodyFilePath;
    m_destination = r.m_downloadDestinationPath;
    m_allowResume = r.m_allowResume;
    m_timeOutSeconds = r.m_timeOutSeconds;
    m_retriesOnTimeout = std::max(0, r.m_retriesOnTimeout);
    m_compressed = r.m_allowCompressedResponse;
    m_replyMemoryLimit = replyMemoryLimit();
    m_token = m_headers.value(kAuthTokenHeader).value_or(QString());

    const bool cacheable = m_method == QLatin1String("GET") && m_destination.isEmpty() &&
                           r.m_cachePolicy != HttpCachePolicy::NoCache;
    if (cacheable) {
        m_cacheKey = HttpResponseCache::keyFor(r.m_url, m_token);
        // A caller's own conditional or range request wants to see the 304 or 206 itself.
        const bool callerConditional = m_headers.contains(QStringLiteral("If-None-Match")) ||
                                       m_headers.contains(QStringLiteral("If-Modified-Since")) ||
                                       m_headers.contains(QStringLiteral("Range"));
        if (r.m_cachePolicy == HttpCachePolicy::UseCacheRevalidating && !callerConditional)
            m_cached = HttpResponseCache::shared().lookup(m_cacheKey);
    }
}

HttpTransfer::~HttpTransfer()
{
    closeAttempt();
    if (m_easy) curl_easy_cleanup(m_easy);
}

CURL* HttpTransfer::releaseHandle()
{
    closeAttempt();
    return std::exchange(m_easy, nullptr);
}

qint64 HttpTransfer::replyMemoryLimit()
{
    const std::optional<double> set = UserDefaults::standard().doubleForKey(kReplyMemoryLimitKey);
    // Not positive (NaN included), or beyond any byte count: the default.
    if (!set || !(*set > 0) || *set >= 9.0e18) return kDefaultReplyMemoryLimit;
    return static_cast<qint64>(*set);
}

QString HttpTransfer::tooLargeError() const
{
    return QStringLiteral("The reply is larger than %1 bytes, the most held in memory (the "
                          "setting \"%2\")")
        .arg(m_replyMemoryLimit)
        .arg(kReplyMemoryLimitKey);
}

QString HttpTransfer::partialPathFor(const QString& destination)
{
    return destination + QStringLiteral(".orvane-partial");
}

QString HttpTransfer::validatorPathFor(const QString& destination)
{
    return destination + QStringLiteral(".orvane-partial-validator");
}

std::optional<HttpResult> HttpTransfer::validate() const
{
    if (!m_easy)
        return HttpResult::failure(HttpError::Kind::Other,
                                   QStringLiteral("The HTTP client could not be set up"));
    const QString url = QString::fromUtf8(m_url);
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return HttpResult::failure(HttpError::Kind::InvalidRequest,
                                   QStringLiteral("The URL is not an http or https URL"));
    if (m_url.contains('\r') || m_url.contains('\n') || m_url.contains('\0') || m_url.contains(' '))
        return HttpResult::failure(
            HttpError::Kind::InvalidRequest,
            QStringLiteral("The URL contains a space or a control character"));
    for (const char c : m_method.toUtf8())
        if (c <= ' ' || c >= 127)
            return HttpResult::failure(HttpError::Kind::InvalidRequest,
                                       QStringLiteral("The request method is not a token"));
    // Values are never quoted here: one may be the access token.
    for (const auto& [name, value] : m_headers.fields())
        if (!HttpHeaders::isSafeField(name, value))
            return HttpResult::failure(
                HttpError::Kind::InvalidRequest,
                QStringLiteral("The request header '%1' has a name that is not a token, or a "
                               "line break or NUL in its value")
                    .arg(HttpHeaders::isSafeField(name, QString()) ? name : QStringLiteral("?")));
    return std::nullopt;
}

std::optional<HttpResult> HttpTransfer::beginAttempt()
{
    if (!m_validated) {
        if (auto failure = validate()) return failure;
        m_validated = true;
    }
    closeAttempt();
    curl_easy_reset(m_easy);

    m_uploadOffset = 0;
    m_uploadSize = 0;
    m_resumeOffset = 0;
    m_revalidating = false;
    m_statusCode = 0;
    m_statusLine.clear();
    m_replyHeaders.clear();
    m_lastFieldKept = false;
    m_sinkDecided = false;
    m_replyBody.clear();
    m_bodyBase = 0;
    m_bodyReceived = 0;
    m_restartWithoutResume = false;
    m_fileAnonymous = false;
    m_localError.clear();
    m_errorBuffer[0] = '\0';
    touch();

    const bool isHead = m_method == QLatin1String("HEAD");
    const bool isGet = m_method == QLatin1String("GET");

    // Request headers. curl computes Content-Length from the body it is given, so that exactly
    // one is sent and it is right.
    auto addLine = [this](const QString& name, const QString& value) {
        // "Name;" is curl's way of sending a field with an empty value: it drops "Name:" and
        // a value of blanks only. On the wire such blanks are no part of the value anyway.
        const QByteArray line =
            isBlank(value) ? name.toUtf8() + ';' : name.toUtf8() + ": " + value.toUtf8();
        m_headerList = curl_slist_append(m_headerList, line.constData());
    };
    bool callerContentLength = false;
    for (const auto& [name, value] : m_headers.fields()) {
        if (sameText(name, "Content-Length")) {
            callerContentLength = true;
            continue;
        }
        if (m_compressed && sameText(name, "Accept-Encoding")) continue;
        addLine(name, value);
    }
    m_headerList = curl_slist_append(m_headerList, "Expect:");

    // The validator file exists only while a partial file waits to be resumed.
    m_validatorOnDisk = false;
    std::optional<HttpPartialFile::Record> stored;
    if (!m_destination.isEmpty() && m_allowResume) {
        const QString validatorPath = validatorPathFor(m_destination);
        m_validatorOnDisk = HttpPartialFile::exists(validatorPath);
        if (m_validatorOnDisk) stored = HttpPartialFile::readRecord(validatorPath);
    }
    // Only a file this process made is continued: a name another user planted in a shared
    // folder, or a record without the file's identity, starts over.
    const QString storedValidator = stored ? stored->validator : QString();
    if (stored && stored->identity && m_resumeAllowed && isGet &&
        !m_headers.contains(QStringLiteral("Range")) && !storedValidator.isEmpty() &&
        HttpHeaders::isSafeField(QStringLiteral("If-Range"), storedValidator)) {
        const auto size =
            HttpPartialFile::keptSize(partialPathFor(m_destination), *stored->identity);
        if (size && *size > 0) {
            m_resumeOffset = *size;
            m_resumeValidator = storedValidator;
            m_fileIdentity = *stored->identity;
            addLine(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(m_resumeOffset));
            addLine(QStringLiteral("If-Range"), storedValidator);
        }
    }
    // The file is made while the request is on its way, so that a reply does not wait for
    // it; only where no kept partial file could be lost by that.
    if (!m_destination.isEmpty() && isGet && m_resumeOffset == 0 && !m_validatorOnDisk) {
        m_file = openPartial();
        m_fileUndecided = m_file != nullptr;
    }
    if (m_cached) {
        const auto etag = m_cached->headers.value(QStringLiteral("ETag"));
        const auto lastModified = m_cached->headers.value(QStringLiteral("Last-Modified"));
        if (etag && HttpHeaders::isSafeField(QStringLiteral("If-None-Match"), *etag)) {
            addLine(QStringLiteral("If-None-Match"), *etag);
            m_revalidating = true;
        }
        if (lastModified &&
            HttpHeaders::isSafeField(QStringLiteral("If-Modified-Since"), *lastModified)) {
            addLine(QStringLiteral("If-Modified-Since"), *lastModified);
            m_revalidating = true;
        }
    }

    CURL* e = m_easy;
    curl_easy_setopt(e, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::headerCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::writeCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (m_compressed)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    else
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    const bool hasBody = !m_body.isEmpty() || !m_bodyFilePath.isEmpty() || callerContentLength ||
                         m_method == QLatin1String("PUT") || m_method == QLatin1String("POST");
    const QByteArray method = m_method.toUtf8();
    if (isHead) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (hasBody) {
        if (!m_bodyFilePath.isEmpty()) {
            m_uploadFile = openFile(m_bodyFilePath, "rbe");
            struct stat info = {};
            if (!m_uploadFile || ::fstat(fileno(m_uploadFile), &info) != 0)
                return HttpResult::failure(
                    HttpError::Kind::Other,
                    QStringLiteral("Cannot read the body file '%1': %2")
                        .arg(m_bodyFilePath, QString::fromLocal8Bit(std::strerror(errno))));
            m_uploadSize = info.st_size;
        } else {
            m_uploadSize = m_body.size();
        }
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_uploadSize));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpTransfer::readCallback);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &HttpTransfer::seekCallback);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
        if (m_method != QLatin1String("PUT"))
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    } else if (!isGet) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    return std::nullopt;
}

size_t HttpTransfer::headerCallback(char* data, size_t size, size_t count, void* self)
{
    return static_cast<HttpTransfer*>(self)->onHeader(data, size * count);
}

size_t HttpTransfer::writeCallback(char* data, size_t size, size_t count, void* self)
{
    return static_cast<HttpTransfer*>(self)->onBody(data, size * count);
}

size_t HttpTransfer::readCallback(char* data, size_t size, size_t count, void* self)
{
    return static_cast<HttpTransfer*>(self)->onRead(data, size * count);
}

int HttpTransfer::seekCallback(void* self, curl_off_t offset, int origin)
{
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<HttpTransfer*>(self)->onSeek(offset);
}

size_t HttpTransfer::onHeader(const char* data, size_t size)
{
    touch();
    const QByteArray line(data, static_cast<qsizetype>(size));
    if (auto status = HttpStatusLine::parse(line)) {
        // A new response (after an interim 1xx) starts over.
        m_statusCode = status->code();
        m_statusLine = status->text();
        m_replyHeaders.clear();
        m_lastFieldKept = false;
        m_sinkDecided = false;
        return size;
    }
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.isEmpty()) {
        if (m_statusCode >= 200 && !m_sinkDecided && !openSink()) return 0;
        return size;
    }
    // Bytes that are not UTF-8 are never guessed at: such a field reads as absent.
    if ((text.startsWith(' ') || text.startsWith('\t')) && !m_replyHeaders.isEmpty()) {
        if (!m_lastFieldKept) return size;
        if (QUtf8StringView(text).isValidUtf8()) {
            m_replyHeaders.extendLast(QString::fromUtf8(text.trimmed()));
        } else {
            m_replyHeaders.removeLast();
            m_lastFieldKept = false;
        }
        return size;
    }
    const qsizetype colon = text.indexOf(':');
    m_lastFieldKept = colon > 0 && QUtf8StringView(text).isValidUtf8();
    if (m_lastFieldKept)
        m_replyHeaders.append(QString::fromUtf8(text.left(colon).trimmed()),
                              QString::fromUtf8(text.mid(colon + 1).trimmed()));
    return size;
}

QString HttpTransfer::replyValidator() const
{
    return m_replyHeaders.value(QStringLiteral("ETag"))
        .value_or(m_replyHeaders.value(QStringLiteral("Last-Modified")).value_or(QString()));
}

bool HttpTransfer::replyHasBody() const
{
    // Their Content-Length tells the size of the entity, not of a body that follows.
    return m_method != QLatin1String("HEAD") && m_statusCode != 204 && m_statusCode != 304;
}

bool HttpTransfer::openSink()
{
    m_sinkDecided = true;
    m_bodyBase = 0;
    m_bodyReceived = 0;
    const bool toFile =
        !m_destination.isEmpty() && isSuccess(m_statusCode) && m_method != QLatin1String("HEAD");
    if (toFile) {
        const QString partial = partialPathFor(m_destination);
        if (m_statusCode == 206 && m_resumeOffset > 0) {
            // A server that ignores If-Range sends the range of whatever it holds now: only
            // the entity the partial file came from may continue it.
            if (contentRangeStart(m_replyHeaders.value(QStringLiteral("Content-Range"))) !=
                    m_resumeOffset ||
                replyValidator() != m_resumeValidator) {
                m_restartWithoutResume = true;
                return false;
            }
            m_file = HttpPartialFile::reopen(partial, m_fileIdentity);
            if (!m_file) {
                // Replaced since the attempt began.
                m_restartWithoutResume = true;
                return false;
            }
            if (fseeko(m_file, m_resumeOffset, SEEK_SET) != 0) {
                std::fclose(m_file);
                m_file = nullptr;
            }
            m_bodyBase = m_resumeOffset;
            m_validator = m_resumeValidator;
        } else {
            // A full reply: whatever the partial file held is no longer of this entity.
            if (!m_fileUndecided) m_file = openPartial();
            m_fileUndecided = false;
            // What a later attempt sends as If-Range to continue this very entity; it is
            // written only when an attempt ends with the partial file left for resuming. A
            // range the caller asked for does not start at byte 0 of the entity, so it can
            // never be continued as the whole object.
            m_validator.clear();
            if (m_statusCode != 206) m_validator = replyValidator();
            if (m_validatorOnDisk) {
                // It named what the file held before; never let it vouch for the new body.
                QFile::remove(validatorPathFor(m_destination));
                m_validatorOnDisk = false;
            }
        }
        if (!m_file) {
            m_localError = writeError(partial);
            return false;
        }
        m_wrotePartial = true;
    } else {
        if (m_fileUndecided) dropUndecidedFile();
        if (const auto length = m_replyHeaders.value(QStringLiteral("Content-Length"));
            length && replyHasBody()) {
            // A hostile server must not make the body grow without bound; refused before
            // the first byte when the size says so.
            if (length->toLongLong() > m_replyMemoryLimit) {
                m_localError = tooLargeError();
                return false;
            }
            m_replyBody.reserve(std::clamp<qint64>(length->toLongLong(), 0, kMaxBodyReserve));
        }
    }
    reportProgress();
    return true;
}

size_t HttpTransfer::onBody(const char* data, size_t size)
{
    touch();
    if (!m_sinkDecided && !openSink()) return 0;
    if (m_file) {
        if (std::fwrite(data, 1, size, m_file) != size) {
            m_localError = writeError(partialPathFor(m_destination));
            return 0;
        }
    } else {
        if (m_replyBody.size() + static_cast<qint64>(size) > m_replyMemoryLimit) {
            m_localError = tooLargeError();
            return 0;
        }
        m_replyBody.append(data, static_cast<qsizetype>(size));
    }
    m_bodyReceived += static_cast<qint64>(size);
    reportProgress();
    return size;
}

size_t HttpTransfer::onRead(char* data, size_t size)
{
    touch();
    size_t got = 0;
    if (m_uploadFile) {
        got = std::fread(data, 1, size, m_uploadFile);
        if (got == 0 && std::ferror(m_uploadFile)) {
            m_localError = QStringLiteral("Cannot read the body file '%1'").arg(m_bodyFilePath);
            return CURL_READFUNC_ABORT;
        }
    } else {
        const qint64 left = m_body.size() - m_uploadOffset;
        got = static_cast<size_t>(std::min<qint64>(left, static_cast<qint64>(size)));
        std::memcpy(data, m_body.constData() + m_uploadOffset, got);
    }
    m_uploadOffset += static_cast<qint64>(got);
    reportProgress();
    return got;
}

int HttpTransfer::onSeek(curl_off_t offset)
{
    if (offset < 0 || offset > m_uploadSize) return CURL_SEEKFUNC_FAIL;
    if (m_uploadFile && fseeko(m_uploadFile, offset, SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
    m_uploadOffset = offset;
    reportProgress();
    return CURL_SEEKFUNC_OK;
}

void HttpTransfer::reportProgress()
{
    const qint64 uploaded = m_uploadOffset - m_reportedUpload;
    const qint64 downloaded = m_bodyBase + m_bodyReceived - m_reportedDownload;
    if (uploaded == 0 && downloaded == 0) return;
    m_reportedUpload += uploaded;
    m_reportedDownload += downloaded;
    if (m_progressSink) m_progressSink(uploaded, downloaded);
    m_request->postProgress(uploaded, downloaded);
}

std::FILE* HttpTransfer::openPartial()
{
    m_fileAnonymous = false;
    // A download that is never resumed is written to a file without a name in the
    // destination's folder, which gets its name only once complete: a new file then appears
    // whole in one step, without the partial name's entry and the rename.
    if (!m_allowResume && anonymousFilesLinkable()) {
        const QByteArray path = encodedPath(m_destination);
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
        const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (std::FILE* file = ::fdopen(fd, "wb")) {
                m_fileAnonymous = true;
                return file;
            }
            ::close(fd);
        }
        // Not every file system has such files; the partial name serves as well.
    }
    return HttpPartialFile::create(partialPathFor(m_destination), &m_fileIdentity);
}

bool HttpTransfer::anonymousFilesLinkable()
{
    // An anonymous file is linked through its /proc/self/fd entry.
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

bool HttpTransfer::linkAnonymousFile(QString* reason)
{
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(::fileno(m_file));
    const QByteArray destination = encodedPath(m_destination);
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return true;
    struct stat info = {};
    if (errno == EEXIST && ::fstat(::fileno(m_file), &info) == 0) {
        // Something is there already: the complete file takes its place in one step, from
        // the partial name (whatever stood there is unlinked, never followed).
        const QString partial = partialPathFor(m_destination);
        const QByteArray partialName = encodedPath(partial);
        ::unlink(partialName.constData());
        if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, partialName.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            return replaceDestination(partial, {info.st_dev, info.st_ino}, reason);
        }
    }
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool HttpTransfer::replaceDestination(const QString& partial,
                                      const HttpPartialFile::Identity& identity, QString* reason)
{
    // Held open, the old file outlives the rename; it is freed when a releaser thread
    // closes it, not inside the rename on this thread.
    const int old = ::open(encodedPath(m_destination).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool moved = HttpPartialFile::moveOnto(partial, identity, m_destination, reason);
    if (moved)
        HttpFileReleaser::release(old);
    else if (old >= 0)
        ::close(old);
    return moved;
}

void HttpTransfer::dropUndecidedFile()
{
    std::fclose(m_file);
    m_file = nullptr;
    m_fileUndecided = false;
    if (!m_fileAnonymous) QFile::remove(partialPathFor(m_destination));
}

void HttpTransfer::closeAttempt()
{
    // Made ahead for a reply that never came or was no success.
    if (m_file && m_fileUndecided) dropUndecidedFile();
    if (m_file) {
        if (std::fclose(m_file) != 0 && m_localError.isEmpty())
            m_localError = writeError(partialPathFor(m_destination));
        m_file = nullptr;
    }
    if (m_uploadFile) {
        std::fclose(m_uploadFile);
        m_uploadFile = nullptr;
    }
    if (m_headerList) {
        curl_slist_free_all(m_headerList);
        m_headerList = nullptr;
    }
}

void HttpTransfer::keepOrRemovePartial()
{
    if (!m_wrotePartial || m_validatorOnDisk) return;
    if (m_allowResume && !m_validator.isEmpty()) {
        if (HttpPartialFile::writeRecord(validatorPathFor(m_destination),
                                         {m_validator, m_fileIdentity})) {
            m_validatorOnDisk = true;
            return;
        }
    }
    // Without a validator a partial file could never be resumed safely.
    removePartial();
}

void HttpTransfer::removePartial()
{
    m_validatorOnDisk = false;
    m_wrotePartial = false;
    if (m_destination.isEmpty()) return;
    QFile::remove(partialPathFor(m_destination));
    QFile::remove(validatorPathFor(m_destination));
}

HttpTransfer::Next HttpTransfer::endAttempt(CURLcode code)
{
    const bool wroteFile = m_file != nullptr && !m_fileUndecided;
    // A file without a name is gone once closed: a complete one gets its name first.
    bool placed = false;
    QString placeError;
    if (wroteFile && m_fileAnonymous && code == CURLE_OK && m_localError.isEmpty()) {
        if (std::fflush(m_file) != 0)
            m_localError = writeError(m_destination);
        else
            placed = linkAnonymousFile(&placeError);
    }
    closeAttempt();

    constexpr int kMaxRestarts = 2;
    const bool unusableResume =
        m_restartWithoutResume || (code == CURLE_OK && m_statusCode == 416 && m_resumeOffset > 0);
    if (unusableResume && m_restarts < kMaxRestarts) {
        ++m_restarts;
        m_resumeAllowed = false;
        removePartial();
        return Next::Restart;
    }

    if (code != CURLE_OK || !m_localError.isEmpty()) {
        HttpError error = errorFor(code);
        if (!m_localError.isEmpty()) error = {HttpError::Kind::Other, scrubbed(m_localError)};
        keepOrRemovePartial();
        m_result = HttpResult::failure(error.kind, error.description);
        return Next::Done;
    }

    if (m_statusCode == 0) {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        m_statusCode = static_cast<int>(status);
        m_statusLine = QStringLiteral("HTTP/1.1 %1 %2")
                           .arg(m_statusCode)
                           .arg(HttpStatusLine::reasonPhrase(m_statusCode));
    }

    if (wroteFile) {
        // Only a complete 2xx body takes the place of the destination, in one step.
        QString reason = placeError;
        if (m_fileAnonymous
                ? !placed
                : !replaceDestination(partialPathFor(m_destination), m_fileIdentity, &reason)) {
            removePartial();
            m_result = HttpResult::failure(
                HttpError::Kind::Other,
                QStringLiteral("Cannot move the download to '%1': %2").arg(m_destination, reason));
            return Next::Done;
        }
        if (m_validatorOnDisk) QFile::remove(validatorPathFor(m_destination));
        m_validatorOnDisk = false;
    }

    if (m_revalidating && m_statusCode == 304) {
        m_result = *m_cached;
        m_result.fromCache = true;
        return Next::Done;
    }

    m_result = HttpResult();
    m_result.statusCode = m_statusCode;
    m_result.statusLine = m_statusLine;
    m_result.headers = m_replyHeaders;
    m_result.body = std::move(m_replyBody);
    if (!m_cacheKey.isEmpty() && m_statusCode == 200)
        HttpResponseCache::shared().store(m_cacheKey, m_result);
    return Next::Done;
}

HttpTransfer::Clock::time_point HttpTransfer::idleDeadline() const
{
    // Beyond a year the clock arithmetic would overflow; such a wait, like NaN, means none.
    constexpr double kLongestTimeOutSeconds = 365.0 * 24 * 3600;
    if (!(m_timeOutSeconds > 0) || m_timeOutSeconds > kLongestTimeOutSeconds)
        return Clock::time_point::max();
    return m_lastActivity + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(m_timeOutSeconds));
}

bool HttpTransfer::retryAfterTimeout()
{
    if (m_retriesUsed >= m_retriesOnTimeout) {
        abandon(
            HttpResult::failure(HttpError::Kind::TimedOut,
                                QStringLiteral("The request timed out (no progress for %1 seconds)")
                                    .arg(m_timeOutSeconds)));
        return false;
    }
    ++m_retriesUsed;
    {
        std::lock_guard lock(m_request->m_stateMutex);
        m_request->m_retryCount = m_retriesUsed;
    }
    closeAttempt();
    keepOrRemovePartial();
    return true;
}

void HttpTransfer::abandon(HttpResult failure)
{
    closeAttempt();
    keepOrRemovePartial();
    m_result = std::move(failure);
}

HttpError HttpTransfer::errorFor(CURLcode code) const
{
    HttpError::Kind kind = HttpError::Kind::Other;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        kind = HttpError::Kind::TimedOut;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
        kind = HttpError::Kind::ConnectionFailure;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        kind = HttpError::Kind::Tls;
        break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        kind = HttpError::Kind::InvalidRequest;
        break;
    default:
        break;
    }
    QString description = QString::fromUtf8(m_errorBuffer).trimmed();
    if (description.isEmpty()) description = QString::fromUtf8(curl_easy_strerror(code));
    return {kind, scrubbed(description)};
}

QString HttpTransfer::scrubbed(QString text) const
{
    if (!m_token.isEmpty()) text.replace(m_token, QStringLiteral("<token>"));
    return text;
}
