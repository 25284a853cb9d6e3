#pragma once

#include <QUrl>

#include "services/transformers/ValueTransformer.h"

// A local folder path as its file URL, and back.
class DirPathFileURLTransformer : public ValueTransformer
{
public:
    static const DirPathFileURLTransformer& instance();

    QMetaType transformedValueClass() const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
