#pragma once

#include "services/transformers/ValueTransformer.h"

// An object's public path as a full link: the public URL prefix of the current account's
// connection settings followed directly by the path. None without a current account.
class PublicURLTransformer : public ValueTransformer
{
public:
    static const PublicURLTransformer& instance();

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
