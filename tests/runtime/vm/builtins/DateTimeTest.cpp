/*
 * Tests date arithmetic, local time rules, text output and parsing of DateTime against fixed time
 * zones. The helpers utc() and local() turn calendar fields into time values that serve as
 * expectations, while text() and parse() wrap output and input. Tests whose results depend on
 * local time set up a ScopedTimeZone first, so they do not depend on the machine's zone. NaN plays
 * two roles: it is the time value of an invalid date, and in the field setters it marks a field to
 * keep.
 */
#include "runtime/vm/builtins/DateTime.h"
#include "tests/support/ScopedTimeZone.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace mvmplus {
namespace {

using tapestry::test::ScopedTimeZone;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Months count from 0, so utc(2026, 11, 16) is 16 December 2026. The last constructor argument,
// true, reads the fields as UTC; local() passes false.
double utc(double year, double month, double date = 1, double hours = 0, double minutes = 0, double seconds = 0)
{
    return DateTime(year, month, date, hours, minutes, seconds, 0, true).getTime();
}

double local(double year, double month, double date = 1, double hours = 0, double minutes = 0, double seconds = 0)
{
    return DateTime(year, month, date, hours, minutes, seconds, 0, false).getTime();
}

// The units are narrowed to chars and the end is taken from the reported length, not from a
// terminator.
std::string text(double time, int32_t selector)
{
    char16_t buffer[DateTime::kTextCapacity];
    int32_t length = -1;
    EXPECT_TRUE(DateTime(time).toString(buffer, selector, length));
    return std::string(buffer, buffer + length);
}

double parse(const std::u16string& units) { return parseDateString(units.data(), static_cast<int32_t>(units.size())); }

// Widens byte by byte without decoding UTF-8, so an accented letter reaches the parser as two
// separate units.
double parse(const char* ascii)
{
    std::string bytes(ascii);
    return parse(std::u16string(bytes.begin(), bytes.end()));
}

// Field selectors of getDateProperty on the calendar's edges.
TEST(DateTime, FieldsOfTimeValues)
{
    ScopedTimeZone zone("UTC");
    // Time -1 is the last millisecond of 1969, Wednesday 31 December 23:59:59.999, so it tests
    // rounding below zero. Selectors 0 to 7 are year, month from 0, day, weekday from Sunday = 0,
    // hours, minutes, seconds and milliseconds. Selector 17 returns the time value itself, and 18
    // and -1 give 0.
    const struct {
        double time;
        int32_t selector;
        double expected;
    } cases[] = {
        { -1, 0, 1969 },
        { -1, 1, 11 },
        { -1, 2, 31 },
        { -1, 3, 3 }, // Wednesday
        { -1, 4, 23 },
        { -1, 7, 999 },
        { utc(2000, 1, 29), 1, 1 }, // leap day
        { utc(2000, 1, 29), 2, 29 },
        { utc(1900, 2, 1), 2, 1 }, // 1900 is not a leap year
        { utc(2024, 11, 31, 23, 59, 58), 6, 58 },
        { utc(2024, 11, 31, 23, 59, 58), 5, 59 },
        { utc(2024, 11, 31), 12, 0 },
        { 5, 17, 5 },
        { 5, 16, 0 },
        { 5, 18, 0 },
        { 5, -1, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTime(c.time).getDateProperty(c.selector), c.expected) << c.time << " selector " << c.selector;
    // Selector 18 gives 0 on a valid date but NaN here, so the test for an invalid date comes
    // before the choice of field.
    for (int32_t selector : { 0, 7, 16, 17, 18 })
        EXPECT_TRUE(std::isnan(DateTime(kNaN).getDateProperty(selector))) << selector;
}

TEST(DateTime, CalendarFieldsMakeUnclippedTimeValues)
{
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(utc(1970, 0), 0);
    EXPECT_EQ(DateTime(local(99, 0)).getDateProperty(8), 1999); // 1900 added below 100
    EXPECT_EQ(DateTime(local(-1, 0)).getDateProperty(8), 1899);
    EXPECT_EQ(DateTime(local(100, 0)).getDateProperty(8), 100);
    // Months outside 0 to 11 carry into the year: month 14 of 2026 is month 2 of 2027, and month
    // -1 is December 2025.
    EXPECT_EQ(utc(2026, 14), utc(2027, 2)); // month arithmetic
    EXPECT_EQ(utc(2026, -1), utc(2025, 11));
    // Year 300000 lies beyond the 8.64e15 ms that setTime accepts; time values made from calendar
    // fields are not held to that limit.
    double far = local(300000, 0);
    EXPECT_FALSE(std::isnan(far));
    EXPECT_EQ(DateTime(far).getDateProperty(0), 300000);
    EXPECT_TRUE(std::isnan(utc(kNaN, 0)));
    EXPECT_TRUE(std::isnan(utc(2000, std::numeric_limits<double>::infinity())));
    // Absurd fields stay well defined: no calendar field, no text.
    DateTime huge(1e300, 0, 1e308, 0, 0, 0, 0, true);
    EXPECT_TRUE(std::isnan(huge.getDateProperty(0)));
    EXPECT_EQ(text(huge.getTime(), 0), "Invalid Date");
}

TEST(DateTime, SetTimeClips)
{
    DateTime date;
    // 8.64e15 ms is the largest time value accepted. One more is still exactly representable as a
    // double, so the next case really tests the first value past the limit.
    date.setTime(8.64e15);
    EXPECT_EQ(date.getTime(), 8.64e15);
    date.setTime(8.64e15 + 1);
    EXPECT_TRUE(std::isnan(date.getTime()));
    // Negative zero has to come out as positive zero; comparing with == could not tell them apart,
    // hence signbit.
    date.setTime(-0.0);
    EXPECT_FALSE(std::signbit(date.getTime()));
    date.setTime(1.9);
    EXPECT_EQ(date.getTime(), 1);
}

TEST(DateTime, FieldSettersKeepWhatIsNaNAndInvalidDatesStayInvalid)
{
    ScopedTimeZone zone("Europe/Berlin");
    DateTime date(local(2026, 11, 16, 10, 20, 30));
    double before = date.getTime();
    date.setTimeFields(kNaN, kNaN, kNaN, kNaN, false);
    EXPECT_EQ(date.getTime(), before);
    date.setTimeFields(kNaN, 5, kNaN, kNaN, false);
    EXPECT_EQ(date.getTime(), local(2026, 11, 16, 10, 5, 30));
    // Month 14 set on December 2026 carries to March 2027, while the day and the local time of day
    // set before are kept.
    date.setDateFields(kNaN, 14, kNaN, false);
    EXPECT_EQ(date.getTime(), local(2027, 2, 16, 10, 5, 30));
    // With all fields NaN the time value is unchanged under UTC too, though the local and UTC
    // fields differ in this zone.
    date.setTimeFields(kNaN, kNaN, kNaN, kNaN, true);
    EXPECT_EQ(date.getTime(), local(2027, 2, 16, 10, 5, 30));

    DateTime invalid(kNaN);
    invalid.setTimeFields(kNaN, 5, kNaN, kNaN, false);
    EXPECT_TRUE(std::isnan(invalid.getTime()));
    invalid.setDateFields(kNaN, 3, kNaN, false);
    EXPECT_TRUE(std::isnan(invalid.getTime()));
    // A year is enough to revive an invalid date: the missing month and day become 1 January, at
    // local midnight. A month alone, as tried above, is not.
    invalid.setDateFields(2000, kNaN, kNaN, false);
    EXPECT_EQ(invalid.getTime(), local(2000, 0, 1));
}

// Local time follows the zone's rules at each time value; a reading in the hour skipped when
// daylight saving starts is the instant one hour later.
TEST(DateTime, LocalTimeFollowsTheZone)
{
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(local(2026, 0, 15, 12), utc(2026, 0, 15, 17));
    EXPECT_EQ(local(2026, 6, 15, 12), utc(2026, 6, 15, 16));
    // The offset is positive west of Greenwich, in minutes: 5 hours in winter give 300, 4 hours in
    // summer give 240.
    EXPECT_EQ(DateTime(utc(2026, 0, 15)).getDateProperty(16), 300);
    EXPECT_EQ(DateTime(utc(2026, 6, 15)).getDateProperty(16), 240);
    EXPECT_EQ(timezoneOffsetMinutes(utc(2026, 6, 15)), 240);
    // 02:30 does not exist on this day. Read with the winter offset it is 02:30 + 5 h = 07:30 UTC,
    // which the clock shows as 03:30.
    EXPECT_EQ(local(2026, 2, 8, 2, 30), utc(2026, 2, 8, 7, 30)); // 03:30 daylight time
}

TEST(DateTime, TextForms)
{
    ScopedTimeZone zone("America/New_York");
    // 06:41:43 UTC is 01:41:43 in New York in December. The expected texts are indexed by
    // selector, and the last one is in UTC.
    double t = utc(2026, 11, 16, 6, 41, 43);
    const char* expected[] = {
        "Wed Dec 16 01:41:43 GMT-0500 2026",
        "Wed Dec 16 2026",
        "01:41:43 GMT-0500",
        "Wed Dec 16 2026 01:41:43 AM",
        "Wed Dec 16 2026",
        "01:41:43 AM",
        "Wed Dec 16 06:41:43 2026 UTC",
    };
    for (int32_t selector = 0; selector < 7; ++selector)
        EXPECT_EQ(text(t, selector), expected[selector]) << selector;
    // Twelve-hour texts have no hour 0: midnight and noon both print as 12, told apart by AM and
    // PM.
    EXPECT_EQ(text(local(2026, 0, 5, 0, 3, 9), 5), "12:03:09 AM");
    EXPECT_EQ(text(local(2026, 0, 5, 12), 5), "12:00:00 PM");
    EXPECT_EQ(text(local(2026, 6, 5, 23), 0), "Sun Jul 5 23:00:00 GMT-0400 2026");
    for (int32_t selector = 0; selector < 7; ++selector)
        EXPECT_EQ(text(kNaN, selector), "Invalid Date");

    // Switches to UTC for the rest of the test; being declared later, it is destroyed before the
    // New York zone object.
    ScopedTimeZone utcZone("UTC");
    DateTime year5(0);
    // Year 5 has to be set this way, since the constructor adds 1900 to years below 100 and would
    // make it 1905.
    year5.setDateFields(5, 0, 1, true);
    EXPECT_EQ(text(year5.getTime(), 1), "Sat Jan 1 5");
    EXPECT_EQ(text(utc(12345, 0, 1), 6), "Mon Jan 1 00:00:00 12345 UTC");
    char16_t buffer[DateTime::kTextCapacity];
    // Starts at -1 so that the 0 after the refused selector is known to have been written by
    // toString.
    int32_t length = -1;
    EXPECT_FALSE(DateTime(0).toString(buffer, 7, length));
    EXPECT_EQ(length, 0);
}

TEST(DateTime, ParsesTheFormsItWritesAndSimilarOnes)
{
    ScopedTimeZone zone("UTC");
    // Zone numbers up to 23 are hours, larger ones are hours and minutes. "+5" takes 5 hours off
    // midnight and gives 19:00 the day before, "-0001" adds one hour, and "+0130" is 1 h 30 min,
    // giving 22:30 the day before. Two-digit years are counted from 1900, so 26 is 1926.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        { "Wed Dec 16 01:41:43 GMT-0500 2026", utc(2026, 11, 16, 6, 41, 43) },
        { "Wed Dec 16 06:41:43 2026 UTC", utc(2026, 11, 16, 6, 41, 43) }, { "Dec 16, 2026", utc(2026, 11, 16) },
        { "12/16/2026", utc(2026, 11, 16) }, { "2026/12/16", utc(2026, 11, 16) },
        { "16 Dec 2026 10:30 PM", utc(2026, 11, 16, 22, 30) }, { "Dec 16 2026 12:15 AM", utc(2026, 11, 16, 0, 15) },
        { "12/16/26", utc(1926, 11, 16) }, { "Dec 16 2026 10:00 UTC+0100", utc(2026, 11, 16, 9) },
        { "Dec 16 2026 +5", utc(2026, 11, 15, 19) }, { "Dec 16 2026 -0001", utc(2026, 11, 16, 1) }, // at most 23: hours
        { "Dec 16 2026 +0130", utc(2026, 11, 15, 22, 30) }, { "Dec 16 2026 GMT", utc(2026, 11, 16) },
        { "Jan Dec 16 2026", utc(2026, 11, 16) }, // the last month name wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;

    // The parser is strict: names and PM are case-sensitive, months are three letters, and dashes
    // or dots do not separate date parts. It also refuses a missing year, a surplus number, PM
    // before a time or after hour 13, and a second zone offset.
    const char* refused[] = { "", "2026-12-16", "16.12.2026", "December 16, 2026", "dec 16 2026",
        "10:00:00.5 Dec 16 2026", "16-12-2026", "Dec 16 2026 10:00 pm", "PM Dec 16 2026", "Dec 16 2026 13:00 PM",
        "Dec 16 2026 Z", "Dec 16 2026 GMT+0100 +0200", "Dec 16", "Dec 16 2026 1970", "Dec 16 2026 10:00:00:00",
        "Dec 16 17 2026", "Dec 16 2026 Xyz", "Dec 16 2026 \xc3\xa9t\xc3\xa9" };
    for (const char* c : refused)
        EXPECT_TRUE(std::isnan(parse(c))) << c;
}

TEST(DateTime, TextsRoundTripToWholeSeconds)
{
    ScopedTimeZone zone("Europe/Berlin");
    // The first value carries 789 ms, which the text cannot hold, so the expected result has the
    // remainder of the division by 1000 taken off. Selector 0 writes local time with its offset
    // and selector 6 writes UTC; both must lead back to the same instant.
    for (double t : { utc(2026, 11, 16, 6, 41, 43) + 789, utc(1970, 0, 1, 12), utc(2024, 6, 1, 22, 0, 1) }) {
        for (int32_t selector : { 0, 6 }) {
            std::string written = text(t, selector);
            EXPECT_EQ(parse(written.c_str()), t - std::fmod(t, 1000)) << written;
        }
    }
}

// Text from outside is read without reading past its end, however it is made.
TEST(DateTime, HostileTextIsRefusedOrReadSafely)
{
    ScopedTimeZone zone("UTC");
    EXPECT_TRUE(std::isnan(parseDateString(nullptr, 0)));
    // The length 18 is passed explicitly, because building the string from the literal alone would
    // stop at the NUL.
    EXPECT_EQ(parse(std::u16string(u"Dec 16 2026\0 10:00", 18)), utc(2026, 11, 16, 10)); // NUL separates
    // A long digit run wraps to 32 bits (here a year far out of range, kept unclipped).
    EXPECT_EQ(DateTime(parse("Dec 16 99999999999999999999")).getDateProperty(0), 1661992959);
    std::u16string word(u"De");
    // The string holds "De" but a length of 1 is passed, so a month name has to be compared within
    // the given length.
    EXPECT_TRUE(std::isnan(parseDateString(word.data(), 1))); // "D" at the end of the text
    std::u16string longText(100000, u'1');
    EXPECT_TRUE(std::isnan(parse(longText)));
    std::u16string separators(100000, u',');
    EXPECT_TRUE(std::isnan(parse(separators)));
    EXPECT_TRUE(std::isnan(parse(u"\xd800\xdc00 Dec 16 2026")));
}

} // namespace
} // namespace mvmplus
