/*
 * Builds a link from the current account's public URL prefix and the given path, and returns it
 * only if it still points at the prefix's server. transformedValue() walks from the services to
 * the account, its connection and the prefix, giving none at the first missing step, and linkFor()
 * then joins and checks. An empty link also becomes none.
 */
#include "services/transformers/PublicURLTransformer.h"

#include <QUrl>

#include "client/QelOrvane.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAppDelegateServices.h"
#include "services/transformers/ValueTransformerRegistry.h"

const PublicURLTransformer& PublicURLTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<PublicURLTransformer>(
        QStringLiteral("PublicURLTransformer"));
}

QString PublicURLTransformer::linkFor(const QString& prefix, const QString& path)
{
    const QString text = prefix + path;
    const QUrl base(prefix, QUrl::StrictMode);
    const QUrl link(text, QUrl::StrictMode);
    // Without a host in the prefix, the path could supply one.
    if (!base.isValid() || !link.isValid() || base.host().isEmpty()) return {};
    const bool web =
        link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https");
    // Plain joining lets a path extend the host or port: a prefix ending in ":44" followed by
    // "3/x" would name port 443.
    const bool sameServer = link.scheme() == base.scheme() &&
                            link.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
                            link.port() == base.port();
    if (!web || !sameServer || !link.userInfo().isEmpty()) return {};
    // The joined text is returned, not the parsed URL, so its spelling stays unchanged.
    return text;
}

QMetaType PublicURLTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant PublicURLTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    // Read at every call: the current account and its settings change while windows stay.
    const OrvaneAppDelegateServices* services = OrvaneAppDelegateServices::instance();
    const std::shared_ptr<OrvaneAccount> account =
        services ? services->currentOrvaneAccount() : nullptr;
    if (!account) return {};
    const QelOrvanePtr orvane = account->orvane();
    const std::optional<QString> prefix = orvane ? orvane->publicURLPrefix() : std::nullopt;
    if (!prefix) return {};
    const QString link = linkFor(*prefix, value.toString());
    return link.isEmpty() ? QVariant() : QVariant(link);
}
