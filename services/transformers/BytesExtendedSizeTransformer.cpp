/*
 * Formats a byte count as text, taking the unit and the short number from BytesSizeTransformer and
 * adding the exact count, grouped here.
 */
#include "services/transformers/BytesExtendedSizeTransformer.h"

#include "services/transformers/BytesSizeTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"

const BytesExtendedSizeTransformer& BytesExtendedSizeTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<BytesExtendedSizeTransformer>(
        QStringLiteral("BytesExtendedSizeTransformer"));
}

// Grouped by hand: the separator is fixed, whatever the user's locale.
QString BytesExtendedSizeTransformer::groupedCount(quint64 bytes)
{
    QString digits = QString::number(bytes);
    // Works from the right, so an insertion doesn't shift the positions still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping above 0 keeps "999" free of a leading comma.
    for (qsizetype position = digits.size() - 3; position > 0; position -= 3)
        digits.insert(position, QLatin1Char(','));
    return digits;
}

QString BytesExtendedSizeTransformer::extendedSize(quint64 bytes)
{
    const QString count = groupedCount(bytes);
    const BytesSizeTransformer::Size size = BytesSizeTransformer::size(bytes);
    const QString number = BytesSizeTransformer::number(size);
    switch (size.unit) {
    case BytesSizeTransformer::Unit::Bytes:
        // Below a kilobyte unit the count is already exact, so it stands alone.
        return count + QStringLiteral(" bytes");
    case BytesSizeTransformer::Unit::Kilobytes:
        return QStringLiteral("%1 KB (%2 bytes)").arg(number, count);
    case BytesSizeTransformer::Unit::Megabytes:
        return QStringLiteral("%1 MB (%2 bytes)").arg(number, count);
    case BytesSizeTransformer::Unit::Gigabytes:
        // Leaves the switch for the final return, so the function has a result on every path.
        break;
    }
    return QStringLiteral("%1 GB (%2 bytes)").arg(number, count);
}

QMetaType BytesExtendedSizeTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant BytesExtendedSizeTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    // A value that can't be converted to a number counts as 0.
    return extendedSize(value.toULongLong());
}
