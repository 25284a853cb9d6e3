#include "services/OrvaneUtilities.h"

#include <QStringList>

#include "platform/UserPrompt.h"

namespace {

constexpr int kUnauthorizedStatus = 401;
// Longer reply bodies (an HTML error page, a listing) are cut so the alert stays readable.
constexpr qsizetype kMaxResponseCharacters = 2000;

// What the platform's formatting writes for a missing value.
const QString kNone = QStringLiteral("(null)");

bool isSecretHeader(const QString& name)
{
    return name.compare(QLatin1String("X-Auth-Token"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("X-Auth-Key"), Qt::CaseInsensitive) == 0;
}

QString describeHeaders(const HttpHeaders& headers)
{
    QStringList fields;
    for (const auto& [name, value] : headers.fields())
        fields.append(name + QLatin1String(": ") +
                      (isSecretHeader(name) ? QStringLiteral("(withheld)") : value));
    return QLatin1Char('{') + fields.join(QLatin1String("; ")) + QLatin1Char('}');
}

bool hasResponse(const HttpRequest& request)
{
    return request.responseStatusCode() != 0;
}

QString describeResponseHeaders(const HttpRequest& request)
{
    return hasResponse(request) ? describeHeaders(request.responseHeaders()) : kNone;
}

QString describeResponseBody(const HttpRequest& request)
{
    if (!hasResponse(request)) return kNone;
    const QString body = request.responseString();
    if (body.size() <= kMaxResponseCharacters) return body;
    return body.left(kMaxResponseCharacters) +
           QStringLiteral("... (%1 more characters)").arg(body.size() - kMaxResponseCharacters);
}

// Method, URL, headers and body: the part both request alerts share.
QString describeExchange(const HttpRequest& request)
{
    return QStringLiteral(
               "%1 URL: %2\nRequest Headers: %3\nResponse Headers: %4\nResponse String: %5")
        .arg(request.requestMethod(), request.url(), describeHeaders(request.requestHeaders()),
             describeResponseHeaders(request), describeResponseBody(request));
}

} // namespace

QString OrvaneUtilities::httpRequestErrorText(const HttpRequest& request)
{
    const std::optional<HttpError> error = request.error();
    return QStringLiteral("HTTP request error: %1\n").arg(error ? error->description : kNone) +
           describeExchange(request);
}

QString OrvaneUtilities::unexpectedResponseStatusText(const HttpRequest& request)
{
    const QString statusLine = hasResponse(request) ? request.responseStatusMessage() : kNone;
    return QStringLiteral("Unexpected response status %1: %2\n")
               .arg(request.responseStatusCode())
               .arg(statusLine) +
           describeExchange(request);
}

void OrvaneUtilities::httpRequestErrorAlertWithRequest(const HttpRequestPtr& request)
{
    if (request->responseStatusCode() == kUnauthorizedStatus) {
        httpAuthenticationError();
        return;
    }
    UserPrompt::alert(QStringLiteral("HTTP Request Error"), httpRequestErrorText(*request));
}

void OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(const HttpRequestPtr& request)
{
    if (request->responseStatusCode() == kUnauthorizedStatus) {
        httpAuthenticationError();
        return;
    }
    UserPrompt::alert(QStringLiteral("Unexpected Response Status"),
                      unexpectedResponseStatusText(*request));
}

void OrvaneUtilities::httpAuthenticationError()
{
    UserPrompt::alert(
        QStringLiteral("Authentication Error"),
        QStringLiteral("Authentication error, please check your token or login again"));
}

void OrvaneUtilities::fileActionFailedAlertWithTitle(const QString& title, const QString& message,
                                                     const std::optional<QString>& error)
{
    UserPrompt::alert(title, error ? message + QLatin1String(": ") + *error : message);
}
