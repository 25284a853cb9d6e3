/*
 * Checks the conversions between the texts of the service and numbers or dates. Integers and
 * seconds are read leniently and fall back to zero, while listing timestamps and HTTP dates must
 * match their form or give none. Dates are compared as whole microseconds since 1970 UTC, so
 * fractions compare exactly. Seconds, listing timestamps and HTTP dates run in a fixture with
 * German locale settings, where a decimal comma or German day names would show up as wrong
 * results.
 */
#include "client/QelOrvaneRequest.h"

#include <clocale>
#include <limits>
#include <locale>

#include <QLocale>

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

// Runs the conversions under a user locale with other day and month names.
class ValueConversionUnderGermanLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QLocale() yields the current default, so it has to be taken before the default is
        // replaced.
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The C library keeps a locale apart from Qt's, so both are switched. Where "de_DE.UTF-8"
        // is not installed, setlocale() changes nothing and only Qt's default is German.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    void TearDown() override
    {
        // Both locales belong to the whole process, so later tests would inherit German ones
        // without this.
        QLocale::setDefault(m_saved);
        std::setlocale(LC_ALL, "C");
    }

private:
    QLocale m_saved;
};

// Microseconds in a second. The 64-bit type matters: 1343302329 * kMicro is far beyond 32 bits.
constexpr qint64 kMicro = 1000000;

} // namespace

TEST(ValueConversion, IntegerOfText)
{
    // Leading spaces and tabs are skipped, a sign is taken, and digits count up to the first other
    // character, so "\t+7x" gives 7 and "1e3" gives 1. Without digits the result is 0. Values out
    // of range stop at the nearest limit instead of wrapping.
    const std::pair<std::optional<QString>, qint64> cases[] = {
        {"42", 42},
        {"  -5", -5},
        {"\t+7x", 7},
        {"1e3", 1},
        {"\n7", 0}, // line breaks are not skipped
        {"abc", 0},
        {"-", 0},
        {"", 0},
        {std::nullopt, 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(QelOrvaneRequest::integerOfText(text), value)
            << text.value_or("(none)").toStdString();
}

TEST(ValueConversion, UnsignedCountsClampAndSaturate)
{
    // Negative numbers become 0 and do not wrap to huge counts. 9223372036854775808 is one more
    // than qint64 can hold, so it must not pass through the signed conversion, and
    // 18446744073709551616 is one above the maximum and stays at it.
    const std::pair<std::optional<QString>, quint64> cases[] = {
        {"  -5", 0},
        {"-0", 0},
        {" 12 ", 12},
        {"18446744073709551615", std::numeric_limits<quint64>::max()},
        {"18446744073709551616", std::numeric_limits<quint64>::max()},
        {"9223372036854775808", 9223372036854775808ULL},
        {std::nullopt, 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(QelOrvaneRequest::unsignedIntegerOfText(text), value)
            << text.value_or("(none)").toStdString();
}

TEST_F(ValueConversionUnderGermanLocale, SecondsOfTextKeepFractions)
{
    // Unlike in the integer conversion an exponent counts here: "1e3" is 1000 seconds, while "1e"
    // lacks its digits and is read as 1. The point must stay the decimal sign under the German
    // locale, or "12.000001" would lose its last microsecond. The words "inf" and "nan" give 0.
    const std::pair<std::optional<QString>, qint64> cases[] = {
        {"1343302329.5", 1343302329 * kMicro + 500000},
        {"  12.000001", 12 * kMicro + 1},
        {"1e3", 1000 * kMicro},
        {"1e", 1 * kMicro},
        {"-1.5", -1500000},
        {".5", 500000},
        {"7abc", 7 * kMicro},
        {"\n7", 0},
        {"inf", 0},
        {"nan", 0},
        {"", 0},
        {std::nullopt, 0},
    };
    // Unreadable or absent text gives the epoch here, not none as with listing timestamps.
    for (const auto& [text, microseconds] : cases)
        EXPECT_EQ(QelOrvaneRequest::dateOfSecondsText(text).microsecondsSinceEpoch(), microseconds)
            << text.value_or("(none)").toStdString();
}

TEST_F(ValueConversionUnderGermanLocale, ListingTimestampsWithAndWithoutFractionAndOffset)
{
    const qint64 base = 1343302329 * kMicro; // 2012-07-26T11:32:09Z
    // The offset is taken off to reach UTC: 13:32:09 at +02:00 and 08:02:09 at -03:30 are both
    // 11:32:09. Fraction digits count by place, so ".5" is 500000 microseconds, and digits after
    // the sixth are cut off. A point without digits, an offset without minutes or with 60 of them,
    // a trailing space and 30 February all give none.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {"2012-07-26T11:32:09.123456+00:00", base + 123456},
        {"2012-07-26T13:32:09.000001+02:00", base + 1},
        {"2012-07-26T08:02:09.000000-03:30", base},
        {"2012-07-26T11:32:09.123456+0000", base + 123456},
        // Other servers of this API: no offset (UTC), fewer or more fraction digits.
        {"2012-07-26T11:32:09.955330", base + 955330},
        {"2012-07-26T11:32:09", base},
        {"2012-07-26T11:32:09+00:00", base},
        {"2012-07-26T11:32:09.123+00:00", base + 123000},
        {"2012-07-26T11:32:09.5", base + 500000},
        {"2012-07-26T11:32:09.123456789Z", base + 123456},
        {"2012-07-26T11:32:09.123456Z", base + 123456},
        {"2012-07-26T11:32:09.+00:00", std::nullopt},
        {"2012-07-26T11:32:09.123456+00", std::nullopt},
        {"2012-07-26T11:32:09.123456+00:60", std::nullopt},
        {"2012-07-26T11:32:09.123456 ", std::nullopt},
        {"2012-07-26 11:32:09.123456+00:00", std::nullopt},
        {"2012-02-30T11:32:09.123456+00:00", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, microseconds] : cases) {
        const std::optional<QelOrvaneDate> date = QelOrvaneRequest::dateOfListingTimestamp(text);
        // Kept optional for the comparison, so that no date and the epoch, which is 0, stay
        // different results.
        EXPECT_EQ(date ? std::optional<qint64>(date->microsecondsSinceEpoch()) : std::nullopt,
                  microseconds)
            << text.toStdString();
    }
    EXPECT_EQ(QelOrvaneRequest::dateOfListingTimestamp(std::nullopt), std::nullopt);
}

TEST_F(ValueConversionUnderGermanLocale, HttpDatesUseEnglishNames)
{
    // A date built without arguments is the epoch.
    EXPECT_EQ(QelOrvaneRequest::httpDateText(QelOrvaneDate()), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The 999999 microseconds are dropped, not rounded up, so the text stays at second 09.
    EXPECT_EQ(QelOrvaneRequest::httpDateText(
                  QelOrvaneDate::fromMicrosecondsSinceEpoch(1343302329 * kMicro + 999999)),
              "Thu, 26 Jul 2012 11:32:09 GMT");
    EXPECT_EQ(QelOrvaneRequest::httpDateText(QelOrvaneDate::fromSecondsSinceEpoch(1e9)),
              "Sun, 09 Sep 2001 01:46:40 GMT");

    // Reading accepts one form only: the German "Do" for Thursday, a zone other than GMT and a day
    // with one digit are all refused.
    const std::pair<QString, std::optional<qint64>> reads[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sun, 09 Sep 2001 01:46:40 GMT", 1000000000 * kMicro},
        {"Do, 01 Jan 1970 00:00:00 GMT", std::nullopt},
        {"Thu, 01 Jan 1970 00:00:00 UTC", std::nullopt},
        {"Thu, 1 Jan 1970 00:00:00 GMT", std::nullopt},
        {"Thu, 32 Jan 1970 00:00:00 GMT", std::nullopt},
        {"Thu, 01 Foo 1970 00:00:00 GMT", std::nullopt},
        {"1970-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& [text, microseconds] : reads) {
        const std::optional<QelOrvaneDate> date = QelOrvaneRequest::dateOfHttpDate(text);
        EXPECT_EQ(date ? std::optional<qint64>(date->microsecondsSinceEpoch()) : std::nullopt,
                  microseconds)
            << text.toStdString();
    }
}

TEST(ValueConversion, IsoTextOfInstantsUpToTheExtremes)
{
    // Service seconds such as "-1e18" saturate at the limits; the text must still name them.
    const std::pair<qint64, QString> cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {1343302329 * kMicro + 123456, "2012-07-26T11:32:09.123456Z"},
        {std::numeric_limits<qint64>::max(), "294247-01-10T04:00:54.775807Z"},
        {std::numeric_limits<qint64>::min(), "-290309-12-21T19:59:05.224192Z"},
    };
    for (const auto& [microseconds, text] : cases)
        EXPECT_EQ(QelOrvaneDate::fromMicrosecondsSinceEpoch(microseconds).toIsoString(), text)
            << microseconds;
}
