#include "sync/OrvaneRemoteObject.h"

#include <cctype>

#include "services/OrvaneUtilities.h"
#include "sync/OrvaneLocalObjectState.h"

OrvaneRemoteObject OrvaneRemoteObject::fromObject(const QelOrvaneObject& object)
{
    OrvaneRemoteObject remote;
    remote.name = object.name().value_or(QString());
    remote.hash = object.hash();
    remote.objectHash = object.objectHash();
    remote.bytes = object.bytes();
    remote.version = object.version();
    remote.contentType = object.contentType();
    remote.allowedTo = object.allowedTo();
    return remote;
}

QelOrvaneObjectPtr OrvaneRemoteObject::object() const
{
    QelOrvaneObjectPtr record = QelOrvaneObject::object();
    record->setName(name);
    record->setHash(hash);
    record->setObjectHash(objectHash);
    record->setBytes(bytes);
    record->setVersion(version);
    record->setContentType(contentType);
    record->setAllowedTo(allowedTo);
    return record;
}

bool OrvaneRemoteObject::hasReadableState() const
{
    if (OrvaneUtilities::isContentTypeDirectory(contentType)) return true;
    if (!objectHash || objectHash->size() != OrvaneLocalObjectState::kHashLength) return false;
    for (const QChar c : *objectHash)
        if (c.unicode() > 127 || !std::isxdigit(int(c.unicode()))) return false;
    return true;
}
