/*
 * Converts between seconds, QDateTime and text on one side and a signed count of microseconds
 * since 1970 on the other. The count is the only state, and conversions to coarser units round
 * down, also before 1970.
 */
#include "client/QelOrvaneDate.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <QTimeZone>

QelOrvaneDate QelOrvaneDate::fromSecondsSinceEpoch(double seconds)
{
    if (std::isnan(seconds)) return {};
    // Near 1.3e9 seconds a double moves in steps of about 0.24 microseconds, so rounding recovers
    // the intended microsecond where cutting off could land one below.
    const double microseconds = std::round(seconds * 1e6);
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (microseconds >= kLimit)
        return fromMicrosecondsSinceEpoch(std::numeric_limits<qint64>::max());
    // The test is strict because -2^63 itself fits into qint64. Values past either end must not
    // reach the cast, which is undefined for them.
    if (microseconds < -kLimit)
        return fromMicrosecondsSinceEpoch(std::numeric_limits<qint64>::min());
    return fromMicrosecondsSinceEpoch(static_cast<qint64>(microseconds));
}

QelOrvaneDate QelOrvaneDate::fromDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid()) return {};
    return fromMicrosecondsSinceEpoch(dateTime.toMSecsSinceEpoch() * 1000);
}

QelOrvaneDate QelOrvaneDate::now()
{
    using namespace std::chrono;
    return fromMicrosecondsSinceEpoch(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

double QelOrvaneDate::secondsSinceEpoch() const
{
    return static_cast<double>(m_microseconds) / 1e6;
}

QDateTime QelOrvaneDate::toDateTime() const
{
    // Floor division so that instants before 1970 do not round toward the epoch.
    qint64 milliseconds = m_microseconds / 1000;
    // For -1 microsecond the division gives 0 with remainder -1, and this step makes it -1
    // millisecond.
    if (m_microseconds % 1000 < 0) --milliseconds;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
}

QString QelOrvaneDate::toIsoString() const
{
    // Floor division without subtracting the fraction first, which overflows at the minimum.
    qint64 seconds = m_microseconds / 1000000;
    qint64 fraction = m_microseconds % 1000000;
    // For -1 microsecond, seconds 0 and fraction -1 become -1 and 999999, which prints as
    // "1969-12-31T23:59:59.999999Z".
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    return whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral(".%1Z").arg(fraction, 6, 10, QLatin1Char('0'));
}
