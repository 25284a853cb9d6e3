/*
 * Judges quota text by converting it, so validate accepts exactly what quotaOf can return as a
 * number.
 */
#include "tree/info/OrvaneQuotaValidator.h"

#include <limits>

OrvaneQuotaValidator::OrvaneQuotaValidator(QObject* parent) : QValidator(parent) {}

QValidator::State OrvaneQuotaValidator::validate(QString& input, int&) const
{
    return quotaOf(input) ? Acceptable : Invalid;
}

std::optional<qint64> OrvaneQuotaValidator::quotaOf(const QString& text)
{
    if (text.isEmpty()) return 0;
    // toULongLong would ignore surrounding whitespace, so each character is checked first.
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qulonglong quota = text.toULongLong(&ok);
    // 9223372036854775807 passes, 9223372036854775808 gives none.
    if (!ok || quota > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return static_cast<qint64>(quota);
}
