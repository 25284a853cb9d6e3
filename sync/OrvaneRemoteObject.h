#pragma once

#include <optional>

#include <QString>

#include "client/QelOrvaneObject.h"

// One object of a container listing, as far as the sync engine reads it.
struct OrvaneRemoteObject
{
    QString name;
    std::optional<QString> hash; // the ETag
    std::optional<QString> objectHash;
    quint64 bytes = 0;
    std::optional<QString> version;
    std::optional<QString> contentType;
    std::optional<QString> allowedTo;

    // A directory, or a file with a well-formed top hash (64 hexadecimal digits).
    bool hasReadableState() const;
    static OrvaneRemoteObject fromObject(const QelOrvaneObject& object);
    QelOrvaneObjectPtr object() const;
    bool operator==(const OrvaneRemoteObject&) const = default;
};
