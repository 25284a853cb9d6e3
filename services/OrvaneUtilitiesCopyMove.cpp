/*
 * Builds the requests that delete, copy or move one object or a whole pseudo-directory, and
 * returns them unstarted. The copy and move methods refuse empty names first, then, if told to,
 * put the replace question for the destination, and only then build. transferRequest makes each
 * single request; the pseudo-directory forms call it for the name itself, when given without its
 * "/", and for each listed name below it. Existence checks and listings do go out to the service
 * during the call. A null pointer or std::nullopt means there is nothing to start.
 */
#include "services/OrvaneUtilities.h"

namespace {

enum class Transfer
{
    Copy,
    Move,
};

// Drops one trailing "/" and no more, so "albums/" gives "albums" and "albums//" gives "albums/".
// The size check keeps a lone "/" from becoming an empty name.
QString withoutSlash(const QString& name)
{
    return name.size() > 1 && name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
}

// Copy and move differ only in the factory that builds the request; the names, the user info and
// the account switch are shared. Returns null when the factory does, before anything is set on the
// request.
QelOrvaneObjectRequestPtr transferRequest(Transfer transfer, const QelOrvane& orvane,
                                          const QString& containerName, const QString& objectName,
                                          const QString& destinationContainerName,
                                          const QString& destinationObjectName,
                                          const std::optional<QString>& sharingAccount)
{
    const QelOrvaneObjectDestination destination{
        .destinationContainerName = destinationContainerName,
        .destinationObjectName = destinationObjectName,
    };
    const auto request = transfer == Transfer::Copy
                             ? QelOrvaneObjectRequest::cpyObjectDataRequestWithOrvane(
                                   orvane, containerName, objectName, {}, destination)
                             : QelOrvaneObjectRequest::moveObjectDataRequestWithOrvane(
                                   orvane, containerName, objectName, {}, destination);
    if (!request) return nullptr;
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(QStringLiteral("sourceContainerName"), containerName);
    userInfo->set(QStringLiteral("sourceObjectName"), objectName);
    userInfo->set(QStringLiteral("destinationContainerName"), destinationContainerName);
    userInfo->set(QStringLiteral("destinationObjectName"), destinationObjectName);
    request->setUserInfo(userInfo);
    // Only the source moves to the other account: without a destination account the
    // service writes into the caller's own.
    if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
    return request;
}

// A pseudo-directory is a shared name prefix, so it is transferred object by object. For "photos"
// to "albums/" the first request takes "photos" to "albums", and a listed "photos/2/b.jpg" then
// goes to "albums/2/b.jpg". Given as "photos/", the first request is left out, and an object named
// exactly "photos/" is reached through the listing instead, since it starts with the prefix.
std::optional<QList<QelOrvaneObjectRequestPtr>>
transferRequestsForSubdir(Transfer transfer, const QelOrvane& orvane, const QString& containerName,
                          const QString& objectName, const QString& destinationContainerName,
                          const QString& destinationObjectName, bool checkIfExists,
                          const std::optional<QString>& sharingAccount)
{
    // An empty name has to stop here: subdirPrefix would turn it into "/", and objects would be
    // listed or renamed under that prefix.
    if (objectName.isEmpty() || destinationObjectName.isEmpty()) return std::nullopt;
    // Asked before the source is listed, so a refusal costs no paging. The lookup gets no sharing
    // account because the destination lies in the caller's own. A failed lookup counts as a
    // refusal, already alerted by the check.
    if (checkIfExists && !OrvaneUtilities::proceedIfSubdirExistsAtOrvane(
                             orvane, destinationContainerName, destinationObjectName, std::nullopt))
        return std::nullopt;
    // No delimiter is passed, so the listing runs through all levels below the name instead of
    // stopping at the next "/".
    const auto entries = OrvaneUtilities::objectsForSubdirWithOrvane(
        orvane, containerName, objectName, std::nullopt, sharingAccount);
    if (!entries) return std::nullopt;

    QList<QelOrvaneObjectRequestPtr> requests;
    if (!objectName.endsWith(QLatin1Char('/')))
        requests.append(transferRequest(transfer, orvane, containerName, objectName,
                                        destinationContainerName,
                                        withoutSlash(destinationObjectName), sharingAccount));
    // Both names are compared with one trailing "/", so that "photos/" moved to "albums"
    // gives "albums/a.jpg" and not "albumsa.jpg"; equal names map every object to itself.
    const QString sourcePrefix = OrvaneUtilities::subdirPrefix(objectName);
    const QString destinationPrefix = OrvaneUtilities::subdirPrefix(destinationObjectName);
    for (const QelOrvaneObjectPtr& entry : *entries) {
        // An entry without a name becomes an empty string, which the prefix test drops, as the
        // prefix holds at least "/".
        const QString name = entry->name().value_or(QString());
        if (!name.startsWith(sourcePrefix)) continue;
        requests.append(
            transferRequest(transfer, orvane, containerName, name, destinationContainerName,
                            destinationPrefix + name.mid(sourcePrefix.size()), sharingAccount));
    }
    // The list is empty only when the source name ended in "/" and no listed name matched, since
    // otherwise the name itself has already been added.
    if (requests.isEmpty()) return std::nullopt;
    return requests;
}

} // namespace

QelOrvaneObjectRequestPtr OrvaneUtilities::deleteObjectRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName)
{
    const auto request =
        QelOrvaneObjectRequest::deleteObjectRequestWithOrvane(orvane, containerName, objectName);
    if (!request) return nullptr;
    const UserInfoPtr userInfo = UserInfo::create();
    userInfo->set(QStringLiteral("fileName"), fileNameOfPath(objectName));
    request->setUserInfo(userInfo);
    return request;
}

QelOrvaneObjectRequestPtr OrvaneUtilities::cpyObjectRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const QString& destinationContainerName, const QString& destinationObjectName,
    bool checkIfExists, const std::optional<QString>& sharingAccount)
{
    if (objectName.isEmpty() || destinationObjectName.isEmpty()) return nullptr;
    // Unlike the pseudo-directory form, this asks only about an object with exactly the
    // destination name; names below it raise no question.
    if (checkIfExists && !proceedIfObjectExistsAtOrvane(orvane, destinationContainerName,
                                                        destinationObjectName, std::nullopt))
        return nullptr;
    return transferRequest(Transfer::Copy, orvane, containerName, objectName,
                           destinationContainerName, destinationObjectName, sharingAccount);
}

// Takes no sharing account: both ends of a move lie in the caller's own account, while a copy may
// read from another one.
QelOrvaneObjectRequestPtr OrvaneUtilities::moveObjectRequestWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const QString& destinationContainerName, const QString& destinationObjectName,
    bool checkIfExists)
{
    if (objectName.isEmpty() || destinationObjectName.isEmpty()) return nullptr;
    if (checkIfExists && !proceedIfObjectExistsAtOrvane(orvane, destinationContainerName,
                                                        destinationObjectName, std::nullopt))
        return nullptr;
    return transferRequest(Transfer::Move, orvane, containerName, objectName,
                           destinationContainerName, destinationObjectName, std::nullopt);
}

// Deletes by prefix as the transfers do: for "photos" the object "photos" comes first, then each
// listed "photos/..." name, while "photos2/a.jpg" stays out because the prefix carries its "/". No
// question is asked here, so a caller that wants confirmation has to get it before starting the
// requests.
std::optional<QList<QelOrvaneObjectRequestPtr>>
OrvaneUtilities::deleteObjectRequestsForSubdirWithOrvane(const QelOrvane& orvane,
                                                         const QString& containerName,
                                                         const QString& objectName)
{
    if (objectName.isEmpty()) return std::nullopt;
    const auto entries =
        objectsForSubdirWithOrvane(orvane, containerName, objectName, std::nullopt, std::nullopt);
    if (!entries) return std::nullopt;
    QList<QelOrvaneObjectRequestPtr> requests;
    if (!objectName.endsWith(QLatin1Char('/')))
        requests.append(deleteObjectRequestWithOrvane(orvane, containerName, objectName));
    // A server that does not filter by prefix must not get anything else deleted.
    const QString prefix = subdirPrefix(objectName);
    for (const QelOrvaneObjectPtr& entry : *entries) {
        const QString name = entry->name().value_or(QString());
        if (!name.startsWith(prefix)) continue;
        requests.append(deleteObjectRequestWithOrvane(orvane, containerName, name));
    }
    if (requests.isEmpty()) return std::nullopt;
    return requests;
}

std::optional<QList<QelOrvaneObjectRequestPtr>>
OrvaneUtilities::cpyObjectRequestsForSubdirWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const QString& destinationContainerName, const QString& destinationObjectName,
    bool checkIfExists, const std::optional<QString>& sharingAccount)
{
    return transferRequestsForSubdir(Transfer::Copy, orvane, containerName, objectName,
                                     destinationContainerName, destinationObjectName, checkIfExists,
                                     sharingAccount);
}

std::optional<QList<QelOrvaneObjectRequestPtr>>
OrvaneUtilities::moveObjectRequestsForSubdirWithOrvane(const QelOrvane& orvane,
                                                       const QString& containerName,
                                                       const QString& objectName,
                                                       const QString& destinationContainerName,
                                                       const QString& destinationObjectName,
                                                       bool checkIfExists)
{
    return transferRequestsForSubdir(Transfer::Move, orvane, containerName, objectName,
                                     destinationContainerName, destinationObjectName, checkIfExists,
                                     std::nullopt);
}
