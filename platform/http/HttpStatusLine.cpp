/*
 * Splits a raw status line into version, code and reason, and rebuilds it with single spaces
 * between the three. Parsing falls back on the phrase table when the line carries no reason, so
 * the resulting text always ends in one. HttpTransfer offers each header line it receives to the
 * parser and treats a refusal as an ordinary field or the blank end line, so refusing is a normal
 * outcome.
 */
#include "platform/http/HttpStatusLine.h"

#include <QList>

std::optional<HttpStatusLine> HttpStatusLine::parse(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    // The match is case-sensitive and needs the slash, so a field such as "Content-Type:
    // text/html" leaves here.
    if (!trimmed.startsWith("HTTP/")) return std::nullopt;
    const qsizetype firstSpace = trimmed.indexOf(' ');
    if (firstSpace < 0) return std::nullopt;
    const QByteArray version = trimmed.left(firstSpace);
    // Trimming again drops extra spaces after the version; otherwise the next search would find
    // one of them and cut out an empty code.
    const QByteArray rest = trimmed.mid(firstSpace + 1).trimmed();
    const qsizetype secondSpace = rest.indexOf(' ');
    const QByteArray codeText = secondSpace < 0 ? rest : rest.left(secondSpace);
    bool ok = false;
    const int code = codeText.toInt(&ok);
    // Three characters and at least 100 leave 100 to 999. The lower bound also turns away "099"
    // and signed text such as "+20", which converts and has the right length.
    if (!ok || codeText.size() != 3 || code < 100) return std::nullopt;
    // Latin-1 maps every byte to a character, so a reason in some other encoding cannot make the
    // line fail. For "HTTP/2 204" there is no second space, the reason stays empty, and the text
    // becomes "HTTP/2 204 No Content".
    QString reason =
        secondSpace < 0 ? QString() : QString::fromLatin1(rest.mid(secondSpace + 1).trimmed());
    if (reason.isEmpty()) reason = reasonPhrase(code);

    HttpStatusLine status;
    status.m_code = code;
    // The reason goes in last, so a "%1" sent inside it is not taken for a place to fill.
    status.m_text =
        QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(version)).arg(code).arg(reason);
    return status;
}

QString HttpStatusLine::reasonPhrase(int code)
{
    switch (code) {
    case 100:
        return QStringLiteral("Continue");
    case 101:
        return QStringLiteral("Switching Protocols");
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 203:
        return QStringLiteral("Non-Authoritative Information");
    case 204:
        return QStringLiteral("No Content");
    case 205:
        return QStringLiteral("Reset Content");
    case 206:
        return QStringLiteral("Partial Content");
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 411:
        return QStringLiteral("Length Required");
    case 412:
        return QStringLiteral("Precondition Failed");
    case 413:
        return QStringLiteral("Content Too Large");
    case 414:
        return QStringLiteral("URI Too Long");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 416:
        return QStringLiteral("Range Not Satisfiable");
    case 417:
        return QStringLiteral("Expectation Failed");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    case 505:
        return QStringLiteral("HTTP Version Not Supported");
    case 507:
        return QStringLiteral("Insufficient Storage");
    default:
        break;
    }
    // Codes without a phrase of their own are named by their first digit: 418 / 100 is 4, hence
    // "Client Error". The default takes everything outside 1 to 4, so 599 and 999 read the same,
    // as does the 0 that HttpTransfer may pass when no status is known.
    switch (code / 100) {
    case 1:
        return QStringLiteral("Informational");
    case 2:
        return QStringLiteral("Success");
    case 3:
        return QStringLiteral("Redirection");
    case 4:
        return QStringLiteral("Client Error");
    default:
        return QStringLiteral("Server Error");
    }
}
