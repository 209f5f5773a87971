/*
 * Calls the native Date class by number through a test player and checks the times, fields and
 * texts that come back. One helper owns the player and the call harness, builds dates with it, and
 * reads them either through the numbered getters or as raw stored milliseconds. The zone lives in
 * the process-wide TZ variable, so each test sets it before it creates its dates. Four tests pin
 * UTC and compare with constants; the last takes its expected values from localtime_r, mktime and
 * strftime.
 */
#include "runtime/classic/Conversions.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/Clock.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/classic/NativeCallHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {
namespace date_natives_test {
namespace {

using test::ClassicFixture;
using test::NativeCallHarness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDay = 86400000.0;

// Sets the local time zone for the test's life and puts the earlier one back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // The old value is copied into a string at once, because setenv may change the storage
        // that getenv points to. An unset TZ leaves the optional empty, so the destructor can
        // unset it again.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

class Dates {
public:
    explicit Dates(int32_t version = 10)
        : f(version)
        , calls(f.player)
    {
    }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(f.player, value);
        return atom;
    }
    std::vector<ScriptAtom> numbers(const std::vector<double>& values)
    {
        std::vector<ScriptAtom> atoms;
        for (double v : values)
            atoms.push_back(number(v));
        return atoms;
    }
    ScriptObject* make(const std::vector<ScriptAtom>& args) { return objectOf(calls.construct(103, 256, args)); }
    ScriptObject* make(const std::vector<double>& args) { return make(numbers(args)); }
    double callAtoms(ScriptObject* date, int32_t method, const std::vector<ScriptAtom>& args)
    {
        return scriptAtomToNumber(f.player, calls.call(103, method, date, args));
    }
    double call(ScriptObject* date, int32_t method, const std::vector<double>& args = {})
    {
        return callAtoms(date, method, numbers(args));
    }
    // Reads the stored milliseconds without going through a getter, so fractions and out-of-range
    // values stay visible. The value starts as NaN, so a failed read does not return uninitialised
    // data.
    double time(ScriptObject* date)
    {
        double value = kNaN;
        EXPECT_TRUE(dateObjectTime(date, &value));
        return value;
    }
    std::string text(ScriptAtom value) { return test::atomText(f.player, value); }

    // The fixture must stay declared before the harness: members are built in declaration order,
    // and the harness is constructed from f.player.
    ClassicFixture f;
    NativeCallHarness calls;
};

TEST(DateNatives, ConstructionTakesComponentsAndKeepsASingleValue)
{
    ZoneScope zone("UTC0");
    Dates d;
    ScriptObject* date = d.make(std::vector<double> { 99, 0 });
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->kind(), ScriptObject::kDate);
    EXPECT_EQ(d.call(date, 0), 1999);
    EXPECT_EQ(d.call(d.make(std::vector<double> { -1, 0 }), 0), 1899);
    EXPECT_EQ(d.time(d.make(std::vector<double> { 1e20 })), 1e20);
    EXPECT_EQ(d.time(d.make(std::vector<double> { 2.75 })), 2.75);
    // Months count from zero, so month 13 of 2000 is February 2001, and hour 25 of 1 February runs
    // on to 01:00 on the 2nd.
    EXPECT_EQ(d.time(d.make(std::vector<double> { 2000, 13, 1, 25 })), 981072000000.0 + 3600000.0); // 2001-02-02 01:00
    // Method 17 sets the whole time and clips it. 1e20 is out of range, so both the result and the
    // stored time become NaN, although the constructor kept the same number.
    EXPECT_TRUE(std::isnan(d.call(date, 17, { 1e20 })));
    EXPECT_TRUE(std::isnan(d.time(date)));
    EXPECT_EQ(d.call(date, 17, { -0.5 }), 0);
    // Minus zero compares equal to zero, so the check above would accept it. The sign bit shows
    // that -0.5 is stored as plain zero.
    EXPECT_FALSE(std::signbit(d.time(date)));

    // An undefined argument ends the list; null is converted like any other value.
    ScriptObject* shortened = d.make({ d.number(2001), d.number(5), ScriptAtom(), d.number(9) });
    EXPECT_EQ(d.call(shortened, 3), 1);
    EXPECT_EQ(d.call(shortened, 5), 0);
    ScriptObject* withNull
        = d.make({ d.number(2001), d.number(5), ScriptAtom::fromBits(ScriptAtom::kNull), d.number(9) });
    EXPECT_TRUE(std::isnan(d.time(withNull)));

    // UTC (257): no local conversion, nothing with fewer than two arguments.
    EXPECT_EQ(scriptAtomToNumber(d.f.player, d.calls.call(103, 257, nullptr, d.numbers({ 70, 0, 2 }))), kDay);
    EXPECT_TRUE(d.calls.call(103, 257, nullptr, d.numbers({ 1970 })).isUndefined());
    // Methods need a Date.
    EXPECT_TRUE(d.calls.call(103, 0, d.f.player.object()).isUndefined());
    // Called as a function: the text of now.
    std::string now = d.text(d.calls.call(103, 256, nullptr, d.numbers({ 1, 2 })));
    EXPECT_NE(now.find(" GMT+0000 "), std::string::npos) << now;
}

TEST(DateNatives, TheCurrentTimeIsRoundedFromVersion8)
{
    ZoneScope zone("UTC0");
    // The clock reads 366 days and 1000.4 ms after the epoch. 1970 has 365 days, so this is one
    // second past midnight on 2 January 1971. Version 7 keeps the 0.4 ms and version 8 rounds it
    // away.
    VirtualClock clock(0, 86400000.0 * 366 + 1000.4);
    for (int32_t version : { 7, 8 }) {
        Dates d(version);
        EXPECT_EQ(d.time(d.make(std::vector<double> {})), version >= 8 ? 31622401000.0 : 31622401000.4);
        EXPECT_EQ(d.text(d.calls.call(103, 256, nullptr, d.numbers({ 5 }))), "Sat Jan 2 00:00:01 GMT+0000 1971");
    }
}

TEST(DateNatives, UniversalGettersAndTheTextForm)
{
    ZoneScope zone("UTC0");
    Dates d;
    // One millisecond before the epoch has to be split by rounding down: it falls in day -1,
    // Wednesday 31 December 1969, with 999 ms in its last second.
    ScriptObject* before = d.make(std::vector<double> { -1 });
    EXPECT_EQ(d.call(before, 132), 3);
    EXPECT_EQ(d.call(before, 136), 999);
    EXPECT_EQ(d.call(before, 128), 1969);
    EXPECT_EQ(d.call(before, 130), 11);
    EXPECT_EQ(d.call(before, 131), 31);
    EXPECT_EQ(d.call(before, 129), 69);
    // Half a millisecond short of 01:00 already reads as hour 1 in both the universal and the
    // local getter, so the fraction is rounded up before the hour is taken.
    ScriptObject* almost = d.make(std::vector<double> { 3600000.0 - 0.5 });
    EXPECT_EQ(d.call(almost, 133), 1);
    EXPECT_EQ(d.call(almost, 5), 1);

    EXPECT_EQ(d.text(d.calls.call(103, 19, d.make(std::vector<double> { 0 }))), "Thu Jan 1 00:00:00 GMT+0000 1970");
    EXPECT_EQ(d.text(d.calls.call(103, 147, d.make(std::vector<double> { 1797383873000.0 }))),
        "Wed Dec 16 01:17:53 GMT+0000 2026");

    // NaN marks an invalid date. It has a fixed text, the getters tried here pass the NaN on, and
    // setting a year does not make it valid.
    ScriptObject* invalid = d.make(std::vector<double> { kNaN });
    EXPECT_EQ(d.text(d.calls.call(103, 19, invalid)), "Invalid Date");
    for (int32_t method : { 0, 2, 3, 4, 5, 8, 128, 136 })
        EXPECT_TRUE(std::isnan(d.call(invalid, method))) << method;
    EXPECT_TRUE(std::isnan(d.call(invalid, 9, { 2000 })));
    EXPECT_TRUE(std::isnan(d.time(invalid)));
}

TEST(DateNatives, SettersByVersion)
{
    ZoneScope zone("UTC0");
    const double jan31 = 1296432000000.0; // 2011-01-31 00:00 UTC
    struct Case {
        int32_t version;
        int32_t method;
        std::vector<double> args;
        int32_t year;
        int32_t month;
        int32_t date;
    };
    // Moving 31 January to February cuts the day to 28 in versions 7 and 10, but version 6 lets
    // day 31 run over to 3 March, and so does version 10 when the day is passed explicitly. Method
    // 20 reads 99 as 1999 while method 9 takes it literally as year 99. Day 0 in method 11 is the
    // last day of the month before, here 31 December 2010.
    const Case cases[] = {
        { 7, 10, { 1 }, 2011, 1, 28 },
        { 10, 138, { 1 }, 2011, 1, 28 },
        { 6, 10, { 1 }, 2011, 2, 3 },
        { 10, 10, { 1, 31 }, 2011, 2, 3 },
        { 10, 10, { kNaN }, 2011, 0, 31 },
        { 10, 20, { -1 }, -1, 0, 31 },
        { 10, 20, { 99 }, 1999, 0, 31 },
        { 10, 9, { 99 }, 99, 0, 31 },
        { 10, 9, { 2000, 1, 5 }, 2000, 1, 5 },
        { 10, 11, { 0 }, 2010, 11, 31 },
    };
    for (const Case& c : cases) {
        Dates d(c.version);
        ScriptObject* date = d.make(std::vector<double> { jan31 });
        d.call(date, c.method, c.args);
        std::string what = "version " + std::to_string(c.version) + " method " + std::to_string(c.method);
        EXPECT_EQ(d.call(date, 0), c.year) << what;
        EXPECT_EQ(d.call(date, 2), c.month) << what;
        EXPECT_EQ(d.call(date, 3), c.date) << what;
    }

    Dates d;
    ScriptObject* date = d.make(std::vector<double> { jan31 });
    // The 5 after undefined is ignored: month and day stay.
    d.callAtoms(date, 9, { d.number(2000), ScriptAtom(), d.number(5) });
    EXPECT_EQ(d.call(date, 2), 0);
    EXPECT_EQ(d.call(date, 3), 31);
    // The date stands at midnight on 31 January 2000. Hour 25 reaches 01:00 on 1 February, and
    // minute 61 adds another hour and a minute.
    EXPECT_EQ(d.call(date, 12, { 25, 61 }), 949370460000.0); // 2000-02-01 02:01
    double set = d.call(date, 14, { 5, 7 });
    EXPECT_EQ(set, d.time(date));
    EXPECT_EQ(d.call(date, 8), 7);
    EXPECT_EQ(d.call(date, 7), 5);
    // Setters clip; construction does not.
    EXPECT_TRUE(std::isnan(d.call(date, 9, { 300000 })));
    ScriptObject* huge = d.make(std::vector<double> { 1e20 });
    EXPECT_TRUE(std::isnan(d.call(huge, 15, { 0 })));
}

// Local time against the C library, over fixed zones and zones with daylight saving.
TEST(DateNatives, LocalTimeAgreesWithTheCLibrary)
{
    // POSIX zone strings count hours west of Greenwich as positive, so JST-9 is nine hours ahead
    // of UTC. In the last zone daylight saving runs from October to April, across the turn of the
    // year.
    const char* zones[] = { "UTC0", "JST-9", "<-0330>3:30", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3",
        "AEST-10AEDT,M10.1.0,M4.1.0/3" };
    const double times[] = { 0, 946728000000.0, 1310558400000.0, 1700000000000.0, 1751371200000.0, 1798700000000.0,
        -1000000000000.0, 1234567890123.0 };
    for (const char* name : zones) {
        ZoneScope zone(name);
        Dates d;
        for (double t : times) {
            std::time_t seconds = static_cast<std::time_t>(std::floor(t / 1000));
            std::tm local {};
            ASSERT_NE(localtime_r(&seconds, &local), nullptr);
            ScriptObject* date = d.make(std::vector<double> { t });
            std::string what = std::string(name) + " at " + std::to_string(t);
            EXPECT_EQ(d.call(date, 0), local.tm_year + 1900) << what;
            EXPECT_EQ(d.call(date, 2), local.tm_mon) << what;
            EXPECT_EQ(d.call(date, 3), local.tm_mday) << what;
            EXPECT_EQ(d.call(date, 4), local.tm_wday) << what;
            EXPECT_EQ(d.call(date, 5), local.tm_hour) << what;
            EXPECT_EQ(d.call(date, 6), local.tm_min) << what;
            EXPECT_EQ(d.call(date, 7), local.tm_sec) << what;
            // tm_gmtoff holds seconds east of UTC, while method 18 gives minutes with the opposite
            // sign: 32400 for JST becomes -540.
            EXPECT_EQ(d.call(date, 18), -local.tm_gmtoff / 60.0) << what;

            // Back from local components, as mktime reads them.
            std::tm parts = local;
            // With -1, mktime works out daylight saving from the fields alone, which is all the
            // Date constructor receives as well.
            parts.tm_isdst = -1;
            std::time_t back = mktime(&parts);
            ScriptObject* built = d.make(std::vector<double> { local.tm_year + 1900.0, double(local.tm_mon),
                double(local.tm_mday), double(local.tm_hour), double(local.tm_min), double(local.tm_sec) });
            EXPECT_EQ(d.time(built), back * 1000.0) << what;

            char expected[64];
            std::strftime(expected, sizeof(expected), "%a %b %e %H:%M:%S GMT%z %Y", &local);
            std::string expectedText(expected);
            // %e pads a one-digit day with a space and the Date text does not, so one of the two
            // spaces is removed before comparing.
            size_t pad = expectedText.find("  ");
            if (pad != std::string::npos)
                expectedText.erase(pad, 1);
            EXPECT_EQ(d.text(d.calls.call(103, 19, date)), expectedText) << what;
        }
    }
}

} // namespace
} // namespace date_natives_test
} // namespace tapestry
