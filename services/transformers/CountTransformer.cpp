/*
 * Converts a count to decimal text with QString::number, which adds no group separators, so
 * 1234567 stays "1234567"; none stays none and does not become "0".
 */
#include "services/transformers/CountTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

const CountTransformer& CountTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<CountTransformer>(
        QStringLiteral("CountTransformer"));
}

QMetaType CountTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant CountTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    return QString::number(value.toULongLong());
}
