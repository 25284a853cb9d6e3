/*
 * Builds the usage text from an account record: usingSize() formats the bytes used and adds the
 * limit when quota() finds a positive one in the policy. BytesSizeTransformer formats both
 * numbers, so 1500000 bytes used under a quota of "10000000000" shows "Using 1.5 MB of 10 GB".
 * transformedValue() sends none and values of another type down the same path as a null account.
 */
#include "services/transformers/UsingSizeTransformer.h"

#include <limits>

#include <QRegularExpression>

#include "services/transformers/BytesSizeTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"

const UsingSizeTransformer& UsingSizeTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<UsingSizeTransformer>(
        QStringLiteral("UsingSizeTransformer"));
}

qint64 UsingSizeTransformer::quota(const QelOrvaneAccount& account)
{
    const std::optional<QelOrvaneAccount::Dictionary> policy = account.policy();
    if (!policy) return 0;
    const auto entry = policy->constFind(QStringLiteral("quota"));
    if (entry == policy->constEnd()) return 0;
    // Read as text-to-number conversions read: the leading number, 0 without one.
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = leadingNumber.match(*entry);
    if (!match.hasMatch()) return 0;
    bool converted = false;
    const qint64 value = match.captured(1).toLongLong(&converted);
    if (converted) return value;
    // The match is digits with an optional sign, so conversion fails only when the number is out
    // of range; it is then held at the nearest end of qint64, and a huge quota stays a quota.
    return match.captured(1).startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                          : std::numeric_limits<qint64>::max();
}

QString UsingSizeTransformer::usingSize(const QelOrvaneAccount* account)
{
    if (!account) return QStringLiteral("Using -");
    const QString used = BytesSizeTransformer::shortSize(account->bytesUsed());
    const qint64 limit = quota(*account);
    // A zero or negative quota counts as no limit, which also keeps the cast to quint64 from
    // wrapping.
    if (limit >= 1) {
        return QStringLiteral("Using %1 of %2")
            .arg(used, BytesSizeTransformer::shortSize(static_cast<quint64>(limit)));
    }
    return QStringLiteral("Using ") + used;
}

QMetaType UsingSizeTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant UsingSizeTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value) || !value.canConvert<QelOrvaneAccountPtr>()) return usingSize(nullptr);
    return usingSize(value.value<QelOrvaneAccountPtr>().get());
}
