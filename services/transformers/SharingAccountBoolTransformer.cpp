/*
 * Reports the none test itself as the result, so none gives true here instead of passing through,
 * and any other value gives false whatever its content.
 */
#include "services/transformers/SharingAccountBoolTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

const SharingAccountBoolTransformer& SharingAccountBoolTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<SharingAccountBoolTransformer>(
        QStringLiteral("SharingAccountBoolTransformer"));
}

QMetaType SharingAccountBoolTransformer::transformedValueClass() const
{
    return QMetaType::fromType<bool>();
}

QVariant SharingAccountBoolTransformer::transformedValue(const QVariant& value) const
{
    return isNone(value);
}
