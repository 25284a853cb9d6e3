#pragma once

#include "services/transformers/ValueTransformer.h"

// The permission of a sharing entry as shown: "write" is "Read/Write", anything else
// "Read Only"; back, "Read/Write" is "write" and anything else "read".
class SharingUserPermissionTransformer : public ValueTransformer
{
public:
    static const SharingUserPermissionTransformer& instance();

    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
