#include "sync/OrvaneSyncDaemon.h"

void OrvaneSyncDaemon::listRequestFinished(const HttpRequestPtr& request, Operation* operation)
{
    listRequestFailed(request, operation);
}

void OrvaneSyncDaemon::listRequestFailed(const HttpRequestPtr& request, Operation*)
{
    endAsFailed(request->userInfo());
}

OrvaneSyncDaemon::RemoteObject OrvaneSyncDaemon::RemoteObject::fromObject(const QelOrvaneObject& object)
{
    RemoteObject remote;
    remote.name = object.name().value_or(QString());
    remote.hash = object.hash();
    remote.objectHash = object.objectHash();
    remote.bytes = object.bytes();
    remote.version = object.version();
    remote.contentType = object.contentType();
    remote.allowedTo = object.allowedTo();
    return remote;
}

QelOrvaneObjectPtr OrvaneSyncDaemon::RemoteObject::object() const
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
