#pragma once

#include <QString>

#include "services/transformers/ValueTransformer.h"

// A byte count in the short size form: units of 1000, fractions always rounded up
// ("999 B", "1 KB", "1.1 MB", "1 GB").
class BytesSizeTransformer : public ValueTransformer
{
public:
    enum class Unit
    {
        Bytes,
        Kilobytes,
        Megabytes,
        Gigabytes,
    };
    // The numbers shown: whole units and, for MB and GB, tenths (0 shows no fraction).
    struct Size
    {
        Unit unit = Unit::Bytes;
        quint64 whole = 0;
        quint64 tenths = 0;
    };

    static const BytesSizeTransformer& instance();

    static Size size(quint64 bytes);
    // "%d B", "%d KB", "%d.%d MB" or "%d MB", "%d.%d GB" or "%d GB".
    static QString shortSize(quint64 bytes);
    // The number of the short form without its unit: "999", "1.5".
    static QString number(const Size& size);

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
