#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpRequest.h"

// What one run of a request produced: a reply (any status) or an error.
struct HttpResult
{
    int statusCode = 0;
    QString statusLine;
    HttpHeaders headers;
    QByteArray body;
    std::optional<HttpError> error;
    bool fromCache = false;

    static HttpResult failure(HttpError::Kind kind, const QString& description)
    {
        HttpResult result;
        result.error = HttpError{kind, description};
        return result;
    }
    // What a request ends with once cancel() reached it.
    static HttpResult cancelled()
    {
        return failure(HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled"));
    }
};
