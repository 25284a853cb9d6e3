/*
 * Supplies the default reverse conversion, which ignores its input and gives none.
 */
#include "services/transformers/ValueTransformer.h"

QVariant ValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    Q_UNUSED(value);
    return {};
}
