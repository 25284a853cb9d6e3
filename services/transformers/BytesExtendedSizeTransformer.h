#pragma once

#include <QString>

#include "services/transformers/ValueTransformer.h"

// A byte count in the short size form followed by the exact, grouped count:
// "999 bytes", "1.3 MB (1,234,567 bytes)".
class BytesExtendedSizeTransformer : public ValueTransformer
{
public:
    static const BytesExtendedSizeTransformer& instance();

    static QString extendedSize(quint64 bytes);
    // The decimal count with "," between groups of three digits.
    static QString groupedCount(quint64 bytes);

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
