#pragma once

#include <QMetaType>
#include <QVariant>

// A stateless, named conversion of model values for display (and back, for the reversible
// ones). An invalid or null QVariant stands for "none". Instances are found by name in
// ValueTransformerRegistry.
class ValueTransformer
{
public:
    virtual ~ValueTransformer() = default;

    // The type of the values transformedValue() produces.
    virtual QMetaType transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    // Only meaningful when allowsReverseTransformation(); gives none otherwise.
    virtual QVariant reverseTransformedValue(const QVariant& value) const;

    static bool isNone(const QVariant& value) { return !value.isValid() || value.isNull(); }
};
