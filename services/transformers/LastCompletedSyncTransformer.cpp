/*
 * Wraps LastModifiedDateTransformer::relativeDate() so that a text is returned in every case.
 * transformedValue() maps none to std::nullopt, and lastCompletedSync() formats a date against the
 * calendar that is current at the call.
 */
#include "services/transformers/LastCompletedSyncTransformer.h"

#include "services/transformers/DisplayCalendar.h"
#include "services/transformers/LastModifiedDateTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"

const LastCompletedSyncTransformer& LastCompletedSyncTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<LastCompletedSyncTransformer>(
        QStringLiteral("LastCompletedSyncTransformer"));
}

QString LastCompletedSyncTransformer::lastCompletedSync(const std::optional<QDateTime>& date)
{
    if (!date) return QStringLiteral("-");
    // relativeDate() gives std::nullopt for an invalid date, such as from a value that does not
    // convert to one; that shows "-" just like a missing date.
    return LastModifiedDateTransformer::relativeDate(*date, DisplayCalendar::current())
        .value_or(QStringLiteral("-"));
}

QMetaType LastCompletedSyncTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant LastCompletedSyncTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return lastCompletedSync(std::nullopt);
    return lastCompletedSync(value.toDateTime());
}
