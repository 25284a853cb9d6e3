#pragma once

#include <compare>

#include <QDateTime>
#include <QtGlobal>

// An instant in UTC with microsecond precision. The service writes listing times with six
// fraction digits and version times as fractional seconds; QDateTime keeps milliseconds only,
// so records hold this value and convert for display.
class QelOrvaneDate
{
public:
    constexpr QelOrvaneDate() = default; // 1970-01-01 00:00:00 UTC

    static constexpr QelOrvaneDate fromMicrosecondsSinceEpoch(qint64 microseconds)
    {
        QelOrvaneDate date;
        date.m_microseconds = microseconds;
        return date;
    }
    // Rounded to the nearest microsecond; NaN gives the epoch, out-of-range values saturate.
    static QelOrvaneDate fromSecondsSinceEpoch(double seconds);
    // An invalid QDateTime gives the epoch.
    static QelOrvaneDate fromDateTime(const QDateTime& dateTime);
    static QelOrvaneDate now();

    constexpr qint64 microsecondsSinceEpoch() const { return m_microseconds; }
    double secondsSinceEpoch() const;
    // UTC, truncated to milliseconds.
    QDateTime toDateTime() const;
    // "2012-07-26T11:32:09.123456Z", for diagnostics.
    QString toIsoString() const;

    friend constexpr auto operator<=>(QelOrvaneDate, QelOrvaneDate) = default;

private:
    qint64 m_microseconds = 0;
};
