#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

// The clock, time zone and locale the date transformers show dates with: the system's,
// unless a test installs its own.
class DisplayCalendar
{
public:
    QLocale locale;
    QTimeZone timeZone;
    std::function<QDateTime()> now;

    static DisplayCalendar system();
    static DisplayCalendar current();
    // std::nullopt goes back to the system's.
    static void setCurrent(std::optional<DisplayCalendar> calendar);
};
