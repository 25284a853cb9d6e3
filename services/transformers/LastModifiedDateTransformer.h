#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "services/transformers/DisplayCalendar.h"
#include "services/transformers/ValueTransformer.h"

// A date relative to today: "Today %@" or "Yesterday %@" with the short time, otherwise
// the short date and time of the user's locale.
class LastModifiedDateTransformer : public ValueTransformer
{
public:
    static const LastModifiedDateTransformer& instance();

    // Counts from the last second of today, so a date after now (even after today) is
    // today. std::nullopt for an invalid date.
    static std::optional<QString> relativeDate(const QDateTime& date,
                                               const DisplayCalendar& calendar);

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
