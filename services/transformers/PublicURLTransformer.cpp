#include "services/transformers/PublicURLTransformer.h"

#include "client/QelOrvane.h"
#include "services/OrvaneAccount.h"
#include "services/OrvaneAppDelegateServices.h"
#include "services/transformers/ValueTransformerRegistry.h"

const PublicURLTransformer& PublicURLTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<PublicURLTransformer>(
        QStringLiteral("PublicURLTransformer"));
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
    return *prefix + value.toString();
}
