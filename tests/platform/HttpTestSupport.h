#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/http/HttpRequest.h"

// A URL on 127.0.0.1 where nothing listens: every request to it fails fast with a
// connection failure.
QString refusedUrl(const QString& path = QStringLiteral("/"));

// Records the handlers a request ran, in the order the GUI thread ran them.
struct HandlerLog
{
    struct Entry
    {
        QString tag;
        bool failed = false;
        std::optional<HttpError::Kind> errorKind;
    };
    std::vector<Entry> entries;

    // Sets both handlers of request to append tag to this log.
    void watch(const HttpRequestPtr& request, const QString& tag);
    QStringList tags() const;
};
