#pragma once

#include "services/transformers/ValueTransformer.h"

// A metadata key as the service stores it: every "-" written "_", then lower-cased.
// Back, the value is left as it is.
class MetadataKeyTransformer : public ValueTransformer
{
public:
    static const MetadataKeyTransformer& instance();

    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
