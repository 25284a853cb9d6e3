/*
 * Turns a byte count into short text in two steps: size() picks the unit and rounds the count up
 * into whole units and tenths, then shortSize() joins the digits from number() with the unit's
 * suffix. transformedValue() is the QVariant entry to the same path and passes none through.
 * Keeping the steps apart lets a caller take the unit and the digits separately.
 */
#include "services/transformers/BytesSizeTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

namespace {

// Each limit is the largest count whose rounded-up figure still fits the unit: 999000 gives 999 KB
// and 999900000 gives 999.9 MB, while one byte more moves to the next unit and shows as 1 MB or 1
// GB.
constexpr quint64 kLargestBytes = 999;
constexpr quint64 kLargestKilobytes = 999000;
constexpr quint64 kLargestMegabytes = 999900000;

quint64 divideRoundingUp(quint64 dividend, quint64 divisor)
{
    // Adding divisor - 1 before dividing could overflow near the top of quint64; testing the
    // remainder cannot.
    return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

// Whole units rounded down, tenths rounded up; ten tenths carry into the whole units.
BytesSizeTransformer::Size withTenths(BytesSizeTransformer::Unit unit, quint64 bytes,
                                      quint64 unitBytes)
{
    quint64 whole = bytes / unitBytes;
    quint64 tenths = divideRoundingUp(bytes - whole * unitBytes, unitBytes / 10);
    // For 1950000 bytes the remainder 950000 makes ten tenths, so the result is 2 MB, not "1.10
    // MB".
    if (tenths == 10) {
        tenths = 0;
        ++whole;
    }
    return {unit, whole, tenths};
}

} // namespace

const BytesSizeTransformer& BytesSizeTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<BytesSizeTransformer>(
        QStringLiteral("BytesSizeTransformer"));
}

// Integer arithmetic: the same cut-offs and rounding as on the byte count taken as a
// double, without the double's loss of precision for very large counts.
BytesSizeTransformer::Size BytesSizeTransformer::size(quint64 bytes)
{
    if (bytes <= kLargestBytes) return {Unit::Bytes, bytes, 0};
    if (bytes <= kLargestKilobytes) return {Unit::Kilobytes, divideRoundingUp(bytes, 1000), 0};
    if (bytes <= kLargestMegabytes) return withTenths(Unit::Megabytes, bytes, 1000000);
    return withTenths(Unit::Gigabytes, bytes, 1000000000);
}

QString BytesSizeTransformer::number(const Size& size)
{
    if (size.tenths == 0) return QString::number(size.whole);
    return QString::number(size.whole) + QLatin1Char('.') + QString::number(size.tenths);
}

QString BytesSizeTransformer::shortSize(quint64 bytes)
{
    const Size parts = size(bytes);
    switch (parts.unit) {
    case Unit::Bytes:
        return number(parts) + QStringLiteral(" B");
    case Unit::Kilobytes:
        return number(parts) + QStringLiteral(" KB");
    case Unit::Megabytes:
        return number(parts) + QStringLiteral(" MB");
    case Unit::Gigabytes:
        break;
    }
    return number(parts) + QStringLiteral(" GB");
}

QMetaType BytesSizeTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant BytesSizeTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    return shortSize(value.toULongLong());
}
