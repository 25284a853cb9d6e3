#pragma once

#include "services/transformers/ValueTransformer.h"

// A count as its unsigned decimal number.
class CountTransformer : public ValueTransformer
{
public:
    static const CountTransformer& instance();

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
