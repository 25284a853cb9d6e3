#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "services/transformers/ValueTransformer.h"

// The date of an account's last completed synchronisation, as LastModifiedDateTransformer
// shows it, or "-" when there is none.
class LastCompletedSyncTransformer : public ValueTransformer
{
public:
    static const LastCompletedSyncTransformer& instance();

    static QString lastCompletedSync(const std::optional<QDateTime>& date);

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
