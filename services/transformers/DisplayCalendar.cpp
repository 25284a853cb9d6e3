/*
 * Keeps one optional replacement calendar for the process behind a mutex, and builds the system
 * one afresh whenever none is installed.
 */
#include "services/transformers/DisplayCalendar.h"

#include <mutex>
#include <utility>

namespace {

std::mutex installedMutex;
std::optional<DisplayCalendar> installed; // installedMutex

} // namespace

DisplayCalendar DisplayCalendar::system()
{
    return {QLocale::system(), QTimeZone::systemTimeZone(),
            [] { return QDateTime::currentDateTime(); }};
}

DisplayCalendar DisplayCalendar::current()
{
    std::lock_guard lock(installedMutex);
    // Returns a copy, so the caller reads it and calls now() without holding the lock.
    return installed ? *installed : system();
}

void DisplayCalendar::setCurrent(std::optional<DisplayCalendar> calendar)
{
    std::lock_guard lock(installedMutex);
    installed = std::move(calendar);
}
