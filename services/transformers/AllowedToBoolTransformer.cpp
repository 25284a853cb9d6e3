/*
 * Maps a permission value to a bool variant, with true for none.
 */
#include "services/transformers/AllowedToBoolTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

const AllowedToBoolTransformer& AllowedToBoolTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<AllowedToBoolTransformer>(
        QStringLiteral("AllowedToBoolTransformer"));
}

QMetaType AllowedToBoolTransformer::transformedValueClass() const
{
    return QMetaType::fromType<bool>();
}

QVariant AllowedToBoolTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return true;
    // The type is tested first because toString() would also convert other types, such as a byte
    // array holding "write".
    return value.metaType() == QMetaType::fromType<QString>() &&
           value.toString() == QStringLiteral("write");
}
