#include "services/OrvaneUtilities.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "platform/UserPrompt.h"
#include "platform/http/HttpStatusLine.h"

namespace {

constexpr int kUnauthorizedStatus = 401;
// A reply body is only a hint of what went wrong: a few short lines keep the alert readable.
constexpr int kMaxBodyLines = 4;
constexpr qsizetype kMaxBodyLineCharacters = 160;

bool hasResponse(const HttpRequest& request)
{
    return request.responseStatusCode() != 0;
}

// Path only: the host goes into the advice where it matters, and a query may carry names
// the user never typed.
QString requestPath(const HttpRequest& request)
{
    const QUrl url(request.url());
    const QString path = url.path(QUrl::FullyDecoded);
    if (url.isValid() && !path.isEmpty()) return path;
    const QString text = request.url();
    return text.left(text.indexOf(QLatin1Char('?'))).trimmed();
}

QString serverAddress(const HttpRequest& request)
{
    const QUrl url(request.url());
    if (url.host().isEmpty()) return request.url().isEmpty() ? QString() : request.url();
    return url.port() < 0 ? url.host()
                          : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString reasonOf(const HttpRequest& request)
{
    // The status line reads "HTTP/1.1 404 Not Found"; the reason is what follows the code.
    const QStringList parts = request.responseStatusMessage().split(QLatin1Char(' '));
    const QString reason = parts.mid(2).join(QLatin1Char(' ')).trimmed();
    return reason.isEmpty() ? HttpStatusLine::reasonPhrase(request.responseStatusCode()) : reason;
}

bool isHtml(const HttpRequest& request, const QString& body)
{
    const QString type = request.responseHeader(QStringLiteral("Content-Type")).value_or(QString());
    if (type.contains(QLatin1String("html"), Qt::CaseInsensitive)) return true;
    const QString start = body.left(256).trimmed().toLower();
    return start.startsWith(QLatin1String("<!doctype html")) ||
           start.startsWith(QLatin1String("<html")) || start.contains(QLatin1String("<body"));
}

// The readable words of a web page: no markup, scripts or styles, one line per block.
QString plainTextOfHtml(QString html)
{
    static const QRegularExpression hidden(QStringLiteral("<(head|script|style)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blockBreak(
        QStringLiteral("<(br|/?p|/?div|/?h[1-6]|/?li|/?tr|/?title|hr)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    html.remove(hidden);
    html.replace(blockBreak, QStringLiteral("\n"));
    html.remove(tag);
    html.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&nbsp;"), QLatin1String(" "))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html;
}

// At most kMaxBodyLines non-empty lines of the reply as plain text, each cut to a readable
// length; empty when the reply has nothing to read.
QString bodyExcerpt(const HttpRequest& request)
{
    QString body = request.responseString();
    if (isHtml(request, body)) body = plainTextOfHtml(body);
    QStringList lines;
    bool cut = false;
    for (QString line : body.split(QLatin1Char('\n'))) {
        for (QChar& character : line)
            if (character.category() == QChar::Other_Control) character = QLatin1Char(' ');
        line = line.simplified();
        if (line.isEmpty()) continue;
        if (lines.size() == kMaxBodyLines) {
            cut = true;
            break;
        }
        if (line.size() > kMaxBodyLineCharacters) {
            line = line.left(kMaxBodyLineCharacters) + QStringLiteral("...");
        }
        lines.append(line);
    }
    if (cut) lines.append(QStringLiteral("..."));
    return lines.join(QLatin1Char('\n'));
}

// What the user can do about the failure, or nothing when there is nothing to suggest.
QString advice(const HttpRequest& request)
{
    const QString address = serverAddress(request);
    const QString named = address.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(address);
    if (!hasResponse(request)) {
        const std::optional<HttpError> error = request.error();
        if (!error) return {};
        switch (error->kind) {
        case HttpError::Kind::TimedOut:
        case HttpError::Kind::ConnectionFailure:
            return QStringLiteral("Check the server address%1 and your network connection.")
                .arg(named);
        case HttpError::Kind::Tls:
            return QStringLiteral(
                       "Check the server address%1: a secure connection to it could not be "
                       "set up.")
                .arg(named);
        case HttpError::Kind::InvalidRequest:
            return QStringLiteral("Check the server address%1.").arg(named);
        case HttpError::Kind::Cancelled:
        case HttpError::Kind::Other:
            return {};
        }
        return {};
    }
    if (isHtml(request, request.responseString()))
        return QStringLiteral(
                   "The server answered with a web page: check that the server address%1 "
                   "names the storage service.")
            .arg(named);
    if (request.responseStatusCode() >= 500)
        return QStringLiteral("The server could not handle the request; try again later.");
    return {};
}

} // namespace

QString OrvaneUtilities::requestFailureSummary(const HttpRequest& request)
{
    const QString what = request.requestMethod() + QLatin1Char(' ') + requestPath(request);
    if (hasResponse(request))
        return QStringLiteral("%1 answered %2 %3")
            .arg(what)
            .arg(request.responseStatusCode())
            .arg(reasonOf(request));
    const std::optional<HttpError> error = request.error();
    if (!error) return what + QStringLiteral(" got no reply");
    if (error->kind == HttpError::Kind::Cancelled) return what + QStringLiteral(" was cancelled");
    const QString description = error->description.trimmed();
    return description.isEmpty() ? what + QStringLiteral(" failed")
                                 : QStringLiteral("%1 failed: %2").arg(what, description);
}

QString OrvaneUtilities::requestFailureText(const HttpRequest& request)
{
    QString summary = requestFailureSummary(request);
    if (!summary.endsWith(QLatin1Char('.'))) summary += QLatin1Char('.');
    QStringList paragraphs{summary};
    const QString suggestion = advice(request);
    if (!suggestion.isEmpty()) paragraphs.append(suggestion);
    if (hasResponse(request)) {
        const QString excerpt = bodyExcerpt(request);
        if (!excerpt.isEmpty()) paragraphs.append(QStringLiteral("The server said:\n") + excerpt);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

void OrvaneUtilities::httpRequestErrorAlertWithRequest(const HttpRequestPtr& request)
{
    if (request->responseStatusCode() == kUnauthorizedStatus) {
        httpAuthenticationError();
        return;
    }
    UserPrompt::alert(QStringLiteral("HTTP Request Error"), requestFailureText(*request));
}

void OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(const HttpRequestPtr& request)
{
    if (request->responseStatusCode() == kUnauthorizedStatus) {
        httpAuthenticationError();
        return;
    }
    UserPrompt::alert(QStringLiteral("Unexpected Response Status"), requestFailureText(*request));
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
