/*
 * Normalises a metadata key in the forward direction only: "X-Key" becomes "x_key", and none stays
 * none.
 */
#include "services/transformers/MetadataKeyTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

const MetadataKeyTransformer& MetadataKeyTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<MetadataKeyTransformer>(
        QStringLiteral("MetadataKeyTransformer"));
}

QMetaType MetadataKeyTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant MetadataKeyTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    // A copy is needed because replace() changes the string in place.
    QString key = value.toString();
    return key.replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
}

QVariant MetadataKeyTransformer::reverseTransformedValue(const QVariant& value) const
{
    // The first spelling cannot be rebuilt, because "A-b" and "a_b" both become "a_b".
    return value;
}
