/*
 * Carries a drag in two formats: a small JSON payload with a token and extensions, available at
 * once, and a list of URLs produced only when a target asks for it. The URLs come from the stage
 * callback, whose result is cached for later requests. The ended callback receives the same token
 * when the object is destroyed.
 */
#include "browser/dragdrop/OrvaneDragMimeData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "browser/dragdrop/OrvaneDropRules.h"

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

QString itemsType()
{
    return QString::fromLatin1(OrvaneDropRules::kItemsMimeType);
}

} // namespace

OrvaneDragMimeData::OrvaneDragMimeData(QString token, QStringList extensions, Stage stage,
                                       Ended ended)
    : m_token(std::move(token)), m_extensions(std::move(extensions)), m_stage(std::move(stage)),
      m_ended(std::move(ended))
{
}

OrvaneDragMimeData::~OrvaneDragMimeData()
{
    // The platform's drag owns its data and lets it go when the drag ends.
    if (m_ended) m_ended(m_token);
}

QStringList OrvaneDragMimeData::formats() const
{
    return {itemsType(), kUriList};
}

bool OrvaneDragMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == itemsType() || mimeType == kUriList;
}

QByteArray OrvaneDragMimeData::encode(const QString& token, const QStringList& extensions)
{
    QJsonObject object;
    object.insert(QStringLiteral("token"), token);
    object.insert(QStringLiteral("extensions"), QJsonArray::fromStringList(extensions));
    // Token t1 with extension txt gives {"extensions":["txt"],"token":"t1"}; decode reads the same
    // two keys, so they must change together.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<OrvaneDragMimeData::Payload> OrvaneDragMimeData::decode(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue token = object.value(QStringLiteral("token"));
    // The token is required, the extensions are not: a missing or non-array value yields an empty
    // list.
    if (!token.isString() || token.toString().isEmpty()) return std::nullopt;
    Payload payload{token.toString(), {}};
    for (const QJsonValue& extension : object.value(QStringLiteral("extensions")).toArray())
        payload.extensions.append(extension.toString());
    return payload;
}

QVariant OrvaneDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == itemsType()) return encode(m_token, m_extensions);
    if (mimeType != kUriList) return {};
    // Staging runs the event loop, where the target may ask again: it gets nothing then,
    // never a second staging.
    if (!m_staged && !m_staging) {
        m_staging = true;
        QList<QUrl> staged = m_stage ? m_stage() : QList<QUrl>();
        m_staging = false;
        // Even an empty result is stored, so a stage that gave nothing is not run again on the
        // next request.
        m_staged = std::move(staged);
    }
    // During staging m_staged is still unset, so a nested request falls through to an empty list.
    const QList<QUrl> urls = m_staged.value_or(QList<QUrl>());
    if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
        QVariantList list;
        for (const QUrl& url : urls) list.append(url);
        return list;
    }
    QByteArray text;
    // Each URL ends in CRLF, the last one too, as text/uri-list expects.
    for (const QUrl& url : urls) text += url.toEncoded() + "\r\n";
    return text;
}
