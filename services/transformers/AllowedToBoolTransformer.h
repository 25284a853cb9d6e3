#pragma once

#include "services/transformers/ValueTransformer.h"

// Whether a field may be edited: yes without a permission, otherwise only for "write".
class AllowedToBoolTransformer : public ValueTransformer
{
public:
    static const AllowedToBoolTransformer& instance();

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
