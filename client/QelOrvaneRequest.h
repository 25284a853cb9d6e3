#pragma once

#include <any>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "platform/http/HttpRequest.h"
#include "client/QelOrvane.h"
#include "client/QelOrvaneDate.h"

class QelOrvaneAccount;
class QelOrvaneXmlReader;

// The base of every request to the storage service. Factories return configured requests
// that are not started. Reply readers report nothing as an error: an absent header gives 0,
// none or an empty dictionary, a text that does not convert gives 0 or none.
//
// Subclass hooks:
// - createStorageRequest<T>() builds a storage-endpoint request of the subclass type; each
//   subclass's storageRequestWithMethod() is a thin wrapper that passes its encoded path.
// - Override createEmpty() to return the subclass type and copyConfigurationTo() to carry the
//   recorded names into a retry copy (call the base first); parsed results are not copied.
// - parseReplyXml() runs a configured QelOrvaneXmlReader over the reply body and records
//   whether the body parsed completely (replyParsedCompletely()).
class QelOrvaneRequest : public HttpRequest
{
public:
    QelOrvaneRequest() = default;

    // --- Requests on the authentication endpoint ---
    // URL: authURL followed by the query when given; "X-Auth-Token" when useAuthToken.
    static std::shared_ptr<QelOrvaneRequest>
    authRequestWithMethod(const QString& method, const QelOrvane& orvane,
                          const std::optional<QString>& queryString, bool useAuthToken);
    static std::shared_ptr<QelOrvaneRequest>
    authRequestWithMethod(const QString& method, const QelOrvane& orvane, bool useAuthToken);
    // A login: GET on authURL with "X-Auth-User" and "X-Auth-Key", no token.
    static std::shared_ptr<QelOrvaneRequest>
    authenticationRequestWithOrvane(const QelOrvane& orvane);
    // Runs the login synchronously. Without a place for the error it returns null and changes
    // nothing. On error, stores it and returns null; otherwise sets the token and the storage
    // URL from the reply and returns the same settings object.
    static QelOrvanePtr authenticateWithOrvane(const QelOrvanePtr& orvane,
                                               std::optional<HttpError>* error);

    // --- User catalog and sharing accounts ---
    // The requests of this base type that do not address the storage endpoint, under the
    // names callers use; they forward to QelOrvaneUserCatalog and QelOrvaneSharingAccounts.
    static std::shared_ptr<QelOrvaneRequest>
    userCatalogRequestWithOrvane(const QelOrvane& orvane,
                                 const std::optional<QStringList>& displaynames,
                                 const std::optional<QStringList>& UUIDs);
    std::optional<QJsonObject> catalogs() const;
    std::optional<QMap<QString, QString>> displaynameCatalog() const;
    std::optional<QMap<QString, QString>> UUIDCatalog() const;
    static std::shared_ptr<QelOrvaneRequest>
    listSharingAccountsRequestWithOrvane(const QelOrvane& orvane, quint64 limit = 0,
                                         const std::optional<QString>& marker = std::nullopt);
    const QList<std::shared_ptr<QelOrvaneAccount>>& sharingAccounts();

    // --- Percent encoding ---
    // UTF-8; every byte but ASCII letters, digits and "-_.~" as "%XX" (upper-case hex).
    static QString encodeToPercentEscape(const QString& text);
    // As encodeToPercentEscape() but "/" is kept, so pseudo-directories stay path segments.
    static QString encodeObjectNameToPercentEscape(const QString& objectName);
    // Replaces every escape; none for none, a malformed escape or bytes that are not UTF-8.
    // "+" stays "+"; "%00" gives a NUL character.
    static std::optional<QString> decodeFromPercentEscape(const std::optional<QString>& text);

    // --- Conversions of reply values ---
    // Leading spaces and tabs (not line breaks) skipped, optional sign, decimal digits up to the
    // first other character; 0 without digits or text. Saturates on overflow.
    static qint64 integerOfText(const std::optional<QString>& text);
    // For counts and sizes: as integerOfText(), a negative value clamps to 0 and an overflow
    // saturates at the unsigned maximum.
    static quint64 unsignedIntegerOfText(const std::optional<QString>& text);
    // The decimal floating-point number at the start (spaces and tabs skipped) as seconds
    // since 1970 UTC, fraction kept; the epoch when there is no number.
    static QelOrvaneDate dateOfSecondsText(const std::optional<QString>& text);
    // "yyyy-MM-ddTHH:mm:ss.SSSSSS+hh:mm" as the service writes it; the fraction may have
    // any number of digits or be left out, the offset may be "+hhmm", "Z" or left out (UTC).
    // None for anything else.
    static std::optional<QelOrvaneDate> dateOfListingTimestamp(const std::optional<QString>& text);
    // The HTTP date "Thu, 01 Jan 1970 00:00:00 GMT", English names whatever the locale.
    static std::optional<QelOrvaneDate> dateOfHttpDate(const std::optional<QString>& text);
    static QString httpDateText(QelOrvaneDate date);

    // --- Conditional and range headers (a none value adds nothing) ---
    void addRequestIfModifiedSinceHeader(const std::optional<QelOrvaneDate>& date);
    void addRequestIfUnmodifiedSinceHeader(const std::optional<QelOrvaneDate>& date);
    void addRequestIfMatchHeader(const std::optional<QString>& eTag);
    void addRequestIfNoneMatchHeader(const std::optional<QString>& eTag);
    void addRequestRangeHeader(const std::optional<QString>& range);
    // "If-Range" only together with a range.
    void addRequestRangeHeader(const std::optional<QString>& range,
                               const std::optional<QString>& ifRangeETag);
    void addRequestRangeHeader(const std::optional<QString>& range,
                               const std::optional<QelOrvaneDate>& ifRangeTimestamp);

    // --- Acting on another user's account ---
    // When the URL begins with orvane's storageURL at a segment boundary (followed by "/",
    // "?" or the end), that beginning becomes storageURLWithAuthUser(user); otherwise nothing
    // changes.
    void setRequestUserFromDefaultTo(const QString& user, const QelOrvane& orvane);
    void changeRequestUserFrom(const QString& fromUser, const QString& toUser,
                               const QelOrvane& orvane);

    // --- Reply readers ---
    // The reply headers whose name begins with prefix (any case): key = the rest of the name
    // percent-decoded, "-" as "_", lower-cased; value percent-decoded. A part that does not
    // decode is kept raw. A later header of the same key wins.
    QMap<QString, QString> getHeadersDictionaryForPrefix(const QString& prefix) const;
    // A reply header percent-decoded; none when absent or when it does not decode.
    std::optional<QString> responseHeaderDecoded(const QString& name) const;
    // A reply header read as an HTTP date; none when absent or when it does not parse.
    std::optional<QelOrvaneDate> responseHeaderDate(const QString& name) const;

    // Runs reader over the reply body once per call and records whether the body parsed as
    // a whole document. Subclass list readers call it on their first use.
    void parseReplyXml(QelOrvaneXmlReader& reader);
    // False until an XML reader ran, and after a reply that broke off or turned malformed.
    bool replyParsedCompletely() const { return m_replyParsedCompletely; }

    // Results of readers that live outside the request classes (the sharing-accounts
    // listing). Empty in a new request and in a retry copy; read on one thread at a time.
    std::any& readerCache() { return m_readerCache; }

protected:
    // A storage-endpoint request of type T: URL = storageURL, encodedPath, then the query
    // (starting with "?", appended unchanged); the method; "X-Auth-Token".
    template <typename T>
    static std::shared_ptr<T> createStorageRequest(const QString& method, const QelOrvane& orvane,
                                                   const QString& encodedPath,
                                                   const std::optional<QString>& queryString)
    {
        auto request = std::make_shared<T>();
        request->configureStorageRequest(method, orvane, encodedPath, queryString);
        return request;
    }

    // "?update=" when set, so that a POST merges into what is there; none otherwise.
    static std::optional<QString> updateQuery(bool update);

    // One header per field, named prefix + key: metadata and the like. Name and value are
    // percent-encoded, so that any text the user gave travels as a valid field.
    void addEncodedPrefixedHeaders(const QString& prefix, const QMap<QString, QString>& fields);

    std::shared_ptr<HttpRequest> createEmpty() const override;
    void copyConfigurationTo(HttpRequest& target) const override;

private:
    void configureStorageRequest(const QString& method, const QelOrvane& orvane,
                                 const QString& encodedPath,
                                 const std::optional<QString>& queryString);
    void replaceUrlPrefix(const std::optional<QString>& from, const std::optional<QString>& to);

    // Reply parse state: written by the first reader, on the one handler thread.
    bool m_replyParsedCompletely = false;
    std::any m_readerCache;
};

using QelOrvaneRequestPtr = std::shared_ptr<QelOrvaneRequest>;
