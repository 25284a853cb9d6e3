/*
 * Chooses between three texts by how many milliseconds lie between the date and the last second of
 * today. relativeDate() does the work from a calendar passed in, so a fixed clock gives repeatable
 * results; transformedValue() supplies the current calendar and turns std::nullopt into none.
 */
#include "services/transformers/LastModifiedDateTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

namespace {

constexpr qint64 kDayMilliseconds = 86400LL * 1000;

} // namespace

const LastModifiedDateTransformer& LastModifiedDateTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<LastModifiedDateTransformer>(
        QStringLiteral("LastModifiedDateTransformer"));
}

std::optional<QString> LastModifiedDateTransformer::relativeDate(const QDateTime& date,
                                                                 const DisplayCalendar& calendar)
{
    if (!date.isValid()) return std::nullopt;
    const QDateTime shown = date.toTimeZone(calendar.timeZone);
    // Today must be taken in the same zone as the shown date, since one instant can fall on
    // different days in different zones.
    const QDate today = calendar.now().toTimeZone(calendar.timeZone).date();
    const QDateTime endOfToday(today, QTime(23, 59, 59), calendar.timeZone);
    const qint64 before = shown.msecsTo(endOfToday);
    // With 24-hour days, today's midnight is 86399000 ms before the end and counts as today;
    // yesterday at 23:59:59 is exactly 86400000 ms before it and counts as yesterday.
    if (before < kDayMilliseconds)
        return QStringLiteral("Today ") +
               calendar.locale.toString(shown.time(), QLocale::ShortFormat);
    if (before < 2 * kDayMilliseconds)
        return QStringLiteral("Yesterday ") +
               calendar.locale.toString(shown.time(), QLocale::ShortFormat);
    return calendar.locale.toString(shown, QLocale::ShortFormat);
}

QMetaType LastModifiedDateTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant LastModifiedDateTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    const std::optional<QString> text =
        relativeDate(value.toDateTime(), DisplayCalendar::current());
    return text ? QVariant(*text) : QVariant();
}
