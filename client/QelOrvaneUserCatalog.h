#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include "client/QelOrvaneRequest.h"

// The user-catalog exchange: a request of the base type that sends display names and user
// identifiers to the settings' userCatalogURL and reads back which identifier belongs to which
// display name and the reverse. The reply carries no parsed state: it is read anew on each
// use. Nothing in a reply, however malformed, makes a reader fail.
class QelOrvaneUserCatalog
{
public:
    using Catalog = QMap<QString, QString>;

    // POST on userCatalogURL exactly, with "X-Auth-Token", "Content-Type: application/json"
    // and the body of catalogBody(). A none list is sent as an empty array.
    static std::shared_ptr<QelOrvaneRequest>
    userCatalogRequestWithOrvane(const QelOrvane& orvane,
                                 const std::optional<QStringList>& displaynames,
                                 const std::optional<QStringList>& UUIDs);

    // {"displaynames":[...],"uuids":[...]} without white space. Quotes, backslashes and
    // control characters are escaped as JSON requires, in display names and identifiers
    // alike; other text is written as it is, in UTF-8.
    static QByteArray catalogBody(const std::optional<QStringList>& displaynames,
                                  const std::optional<QStringList>& UUIDs);

    // The reply body read as a JSON object; none when it is not JSON or not an object.
    static std::optional<QJsonObject> catalogs(const QelOrvaneRequest& request);
    // "displayname_catalog": display name to user identifier. None when the member is
    // missing or not an object; entries whose value is not a text are left out.
    static std::optional<Catalog> displaynameCatalog(const QelOrvaneRequest& request);
    // "uuid_catalog": user identifier to display name, read the same way.
    static std::optional<Catalog> UUIDCatalog(const QelOrvaneRequest& request);
    // A member of catalogs() read as above; for callers that parsed the reply once already.
    static std::optional<Catalog> catalogMember(const QJsonObject& catalogs, const QString& member);
};
