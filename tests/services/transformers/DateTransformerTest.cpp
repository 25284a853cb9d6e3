/*
 * Checks how two transformers turn dates into short display texts. Each test fixes the locale,
 * zone and current time through the shared calendar, so results do not depend on the machine or
 * the day. The expected texts cover day boundaries, zone conversion, locale formats and a missing
 * date.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "services/transformers/DisplayCalendar.h"
#include "services/transformers/LastCompletedSyncTransformer.h"
#include "services/transformers/LastModifiedDateTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"
#include "support/QtPrinters.h"

namespace {

// Now is 26 Dec 2026 15:30 in a zone one hour ahead of UTC; the end of today is 23:59:59.
const QTimeZone kZone(3600);

// All test dates fall in December 2026, so only the day and time are given.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second), kZone);
}

class DateTransformerTest : public ::testing::Test
{
protected:
    void SetUp() override { useLocale(QLocale(QLocale::German, QLocale::Germany)); }
    // The current calendar is shared state, so it is cleared to keep the fixed clock out of other
    // tests.
    void TearDown() override { DisplayCalendar::setCurrent(std::nullopt); }

    static void useLocale(const QLocale& locale)
    {
        DisplayCalendar::setCurrent(DisplayCalendar{locale, kZone, [] { return at(26, 15, 30); }});
    }

    static QString lastModified(const QVariant& date)
    {
        // Looked up by name, so the registry entry is tested along with the transformer.
        return ValueTransformerRegistry::valueTransformerForName("LastModifiedDateTransformer")
            ->transformedValue(date)
            .toString();
    }
};

} // namespace

TEST_F(DateTransformerTest, ShowsTodayYesterdayOrTheDateAroundTheBoundaries)
{
    struct Case
    {
        QDateTime date;
        const char* expected;
    };
    // Days are compared by calendar date, not by hours passed: 25 Dec 00:00 is over 39 hours back
    // yet still yesterday. In the last entry 22:59:59 UTC becomes 23:59:59 on the 24th, one second
    // too early for yesterday.
    const Case cases[] = {
        {at(26, 10, 0), "Today 10:00"},
        {at(26, 0, 0), "Today 00:00"},
        // After the end of today still counts as today.
        {at(27, 9, 15), "Today 09:15"},
        {at(25, 23, 59, 59), "Yesterday 23:59"},
        {at(25, 10, 0), "Yesterday 10:00"},
        {at(25, 0, 0), "Yesterday 00:00"},
        {at(24, 23, 59, 59), "24.12.26 23:59"},
        {at(23, 8, 5), "23.12.26 08:05"},
        // Shown in the calendar's zone: 23:30 UTC on the 25th is 00:30 today there.
        {QDateTime(QDate(2026, 12, 25), QTime(23, 30), QTimeZone::utc()), "Today 00:30"},
        {QDateTime(QDate(2026, 12, 24), QTime(22, 59, 59), QTimeZone::utc()), "24.12.26 23:59"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(lastModified(testCase.date), QString::fromUtf8(testCase.expected))
            << testCase.date.toString(Qt::ISODate).toStdString();
        // Both transformers must give the same text for any date present.
        EXPECT_EQ(LastCompletedSyncTransformer::instance().transformedValue(testCase.date),
                  QString::fromUtf8(testCase.expected));
    }
}

TEST_F(DateTransformerTest, UsesTheCalendarsLocale)
{
    useLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The locale changes the time and date formats, while the word "Yesterday" stays as it is.
    EXPECT_EQ(lastModified(at(25, 22, 0)), "Yesterday 10:00 PM");
    EXPECT_EQ(lastModified(at(20, 9, 0)), "12/20/26 9:00 AM");
}

TEST_F(DateTransformerTest, NoDate)
{
    // Without a date the two differ: one gives an invalid value, the other a dash to show.
    EXPECT_FALSE(LastModifiedDateTransformer::instance().transformedValue(QVariant()).isValid());
    EXPECT_EQ(LastCompletedSyncTransformer::instance().transformedValue(QVariant()), QString("-"));
    EXPECT_EQ(LastCompletedSyncTransformer::lastCompletedSync(std::nullopt), "-");
}
