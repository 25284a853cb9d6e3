#pragma once

#include <QVariantMap>

#include "services/transformers/ValueTransformer.h"

// A list of group members as the keys of a dictionary (each mapped to the empty text),
// and back. Empty member names are left out.
class GroupMembersDictionaryTransformer : public ValueTransformer
{
public:
    static const GroupMembersDictionaryTransformer& instance();

    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
