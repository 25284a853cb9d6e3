#pragma once

#include "services/transformers/ValueTransformer.h"

// Yes only when there is no sharing account, that is for the user's own account; an
// empty name is still a sharing account.
class SharingAccountBoolTransformer : public ValueTransformer
{
public:
    static const SharingAccountBoolTransformer& instance();

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
