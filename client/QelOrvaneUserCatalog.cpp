#include "client/QelOrvaneUserCatalog.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

void appendJsonString(QByteArray& body, const QString& text)
{
    body.append('"');
    for (const char byte : text.toUtf8()) {
        const auto unit = static_cast<unsigned char>(byte);
        switch (unit) {
        case '"':
            body.append("\\\"");
            break;
        case '\\':
            body.append("\\\\");
            break;
        case '\b':
            body.append("\\b");
            break;
        case '\f':
            body.append("\\f");
            break;
        case '\n':
            body.append("\\n");
            break;
        case '\r':
            body.append("\\r");
            break;
        case '\t':
            body.append("\\t");
            break;
        default:
            if (unit < 0x20)
                body.append(QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0')).toLatin1());
            else
                body.append(byte);
            break;
        }
    }
    body.append('"');
}

void appendJsonArray(QByteArray& body, const std::optional<QStringList>& items)
{
    body.append('[');
    if (items) {
        for (qsizetype index = 0; index < items->size(); ++index) {
            if (index > 0) body.append(',');
            appendJsonString(body, items->at(index));
        }
    }
    body.append(']');
}

} // namespace

std::shared_ptr<QelOrvaneRequest>
QelOrvaneUserCatalog::userCatalogRequestWithOrvane(const QelOrvane& orvane,
                                                   const std::optional<QStringList>& displaynames,
                                                   const std::optional<QStringList>& UUIDs)
{
    auto request = std::make_shared<QelOrvaneRequest>();
    request->setUrl(orvane.userCatalogURL().value_or(QString()));
    request->setRequestMethod(QStringLiteral("POST"));
    request->addRequestHeader(QStringLiteral("X-Auth-Token"),
                              orvane.authToken().value_or(QString()));
    request->addRequestHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request->setPostBody(catalogBody(displaynames, UUIDs));
    return request;
}

QByteArray QelOrvaneUserCatalog::catalogBody(const std::optional<QStringList>& displaynames,
                                             const std::optional<QStringList>& UUIDs)
{
    QByteArray body("{\"displaynames\":");
    appendJsonArray(body, displaynames);
    body.append(",\"uuids\":");
    appendJsonArray(body, UUIDs);
    body.append('}');
    return body;
}

std::optional<QJsonObject> QelOrvaneUserCatalog::catalogs(const QelOrvaneRequest& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.responseData(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QelOrvaneUserCatalog::Catalog>
QelOrvaneUserCatalog::catalogMember(const QJsonObject& catalogs, const QString& member)
{
    const QJsonValue value = catalogs.value(member);
    if (!value.isObject()) return std::nullopt;
    Catalog catalog;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it.value().isString()) catalog.insert(it.key(), it.value().toString());
    return catalog;
}

std::optional<QelOrvaneUserCatalog::Catalog>
QelOrvaneUserCatalog::displaynameCatalog(const QelOrvaneRequest& request)
{
    const auto parsed = catalogs(request);
    if (!parsed) return std::nullopt;
    return catalogMember(*parsed, QStringLiteral("displayname_catalog"));
}

std::optional<QelOrvaneUserCatalog::Catalog>
QelOrvaneUserCatalog::UUIDCatalog(const QelOrvaneRequest& request)
{
    const auto parsed = catalogs(request);
    if (!parsed) return std::nullopt;
    return catalogMember(*parsed, QStringLiteral("uuid_catalog"));
}
