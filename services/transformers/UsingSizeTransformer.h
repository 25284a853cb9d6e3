#pragma once

#include <QString>

#include "client/QelOrvaneAccount.h"
#include "services/transformers/ValueTransformer.h"

// An account's usage for the status line: "Using %@ of %@" (bytes used, quota) when the
// policy holds a quota of at least one byte, "Using %@" otherwise, "Using -" without an
// account information record. The value is a QelOrvaneAccountPtr.
class UsingSizeTransformer : public ValueTransformer
{
public:
    static const UsingSizeTransformer& instance();

    static QString usingSize(const QelOrvaneAccount* account);
    // The policy's "quota" as a signed number; 0 without a policy, an entry or a number.
    static qint64 quota(const QelOrvaneAccount& account);

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
