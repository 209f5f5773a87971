/*
 * Implements the date class on a double that counts milliseconds from the start of 1970 in
 * universal time, with NaN for an invalid date. Each date object owns one such double as its
 * native data. dateClassRoutine picks the operation by method index, shifts the time to local for
 * indexes below 128, splits or rebuilds it with the calendar functions, and stores the outcome
 * through timeClip. The functions outside the anonymous namespace give other code access to the
 * same double.
 */
#include "runtime/classic/LegacyDate.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tapestry {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
// 100,000,000 days of 86,400,000 ms on either side of 1970.
constexpr double kTimeLimit = 8.64e15;

// Row 0 is a common year, row 1 a leap year. The 13th entry lets a month's length be read as the
// difference of neighbours: February is 59 - 31 = 28, or 60 - 31 = 29.
constexpr uint16_t kMonthStarts[2][13] = {
    { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365 },
    { 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366 },
};
// Three letters each without separators: month 2 starts at offset 6, "Mar".
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kDayNames[] = "SunMonTueWedThuFriSat";

// Converting a double outside the int32 range is undefined in C++, so NaN and both ends are
// handled before the cast.
int32_t saturatingInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Rounds down, so -1 ms belongs to day -1 and not to day 0.
double dayNumber(double t) { return std::floor(t / kMsPerDay); }

// Days from 1 January 1970 to 1 January of the year, with the leap days passed in between: 1973
// gives 3 * 365 + 1 = 1096, the one being from 1972.
double dayFromYear(double year)
{
    return 365 * (year - 1970) + std::floor((year - 1969) / 4) - std::floor((year - 1901) / 100)
        + std::floor((year - 1601) / 400);
}

// The calendar year holding the day of t, found between the bounds that years of 366 and 365 days
// give.
int32_t yearOf(double t)
{
    double day = dayNumber(t);
    if (!std::isfinite(day))
        return 0;
    // Before 1970 the divisors change places, so that low stays the earlier bound. Day 730 gives
    // low 1971 and high 1972; the search tests 1972, which starts on day 730, and keeps it.
    double low = std::floor(day / (day < 0 ? 365 : 366)) + 1970;
    double high = std::ceil(day / (day < 0 ? 366 : 365)) + 1970;
    while (low < high) {
        // The + 1 rounds the middle up. Without it, neighbouring bounds would give middle = low
        // and the loop would not end.
        double middle = std::floor((low + high + 1) / 2);
        if (dayFromYear(middle) > day)
            high = middle - 1;
        else
            low = middle;
    }
    return saturatingInt32(low);
}

// An invalid date (NaN) has day 0 in no year; its components come out NaN from the time part.
int32_t dayInYear(double t, int32_t year) { return saturatingInt32(dayNumber(t) - dayFromYear(year)); }

int32_t monthOf(double t)
{
    int32_t year = yearOf(t);
    int32_t day = dayInYear(t, year);
    const uint16_t* table = kMonthStarts[isLeapYear(year)];
    int32_t month = 0;
    // Stops at 11, which keeps the result a valid table index whatever the day. Day 59 of a common
    // year passes 31 and 59 but not 90, so it is month 2, March.
    while (month <= 10 && day >= table[month + 1])
        ++month;
    return month;
}

int32_t dateOf(double t)
{
    int32_t year = yearOf(t);
    // Days count from 0 and dates from 1: day 59 of a common year is 59 - 59 + 1, the first of
    // March.
    return dayInYear(t, year) - kMonthStarts[isLeapYear(year)][monthOf(t)] + 1;
}

double positiveModulo(double value, double modulus)
{
    // fmod keeps the sign of the value: -1 modulo 7 gives -1, which is lifted to 6.
    double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

// Day 0 was a Thursday, index 4 when Sunday is 0.
double weekdayOf(double t) { return positiveModulo(dayNumber(t) + 4, 7); }
double hoursOf(double t) { return positiveModulo(std::floor((t + 0.5) / kMsPerHour), 24); }
// Floor before the modulo makes times before 1970 come out right: -1 ms is minute -1, which
// becomes 59.
double minutesOf(double t) { return positiveModulo(std::floor(t / kMsPerMinute), 60); }
double secondsOf(double t) { return positiveModulo(std::floor(t / kMsPerSecond), 60); }
double millisecondsOf(double t) { return positiveModulo(t, 1000); }

// Parts beyond their usual range simply carry over: 1 hour and 90 minutes give 9,000,000 ms, half
// past two.
double makeTime(double hours, double minutes, double seconds, double ms)
{
    return std::trunc(hours) * kMsPerHour + std::trunc(minutes) * kMsPerMinute + std::trunc(seconds) * kMsPerSecond
        + std::trunc(ms);
}

// Months outside 0 to 11 move the year: month 14 of 2020 is March 2021, and month -1 is December
// 2019. The date is only added, so date 0 is the last day of the month before.
double makeDay(double year, double month, double date)
{
    year = std::trunc(year);
    month = std::trunc(month);
    date = std::trunc(date);
    double m = std::fmod(month, 12);
    if (m < 0)
        m += 12;
    m = std::floor(m);
    // Written as a negated range so that a NaN month, for which both comparisons are false, is
    // turned away before it becomes an index.
    if (!(m >= 0 && m <= 11))
        return kNaN;
    int32_t y = saturatingInt32(year + std::floor(month / 12));
    return dayFromYear(y) + kMonthStarts[isLeapYear(y)][static_cast<int32_t>(m)] + date - 1;
}

// Universal time from components (at least year and month), a two-digit year taken as 19xx.
double makeDate(const double* parts, int32_t count)
{
    double year = parts[0];
    if (year < 100)
        year += 1900;
    // A missing date defaults to 1, the missing time parts to 0.
    double date = count > 2 ? parts[2] : 1;
    return makeDay(year, parts[1], date) * kMsPerDay
        + makeTime(
            count > 3 ? parts[3] : 0, count > 4 ? parts[4] : 0, count > 5 ? parts[5] : 0, count > 6 ? parts[6] : 0);
}

double toLocal(double t) { return t + localTimeZoneOffsetMs(t) + daylightSavingOffsetMs(t); }

double toUniversal(double local)
{
    // The zone offset goes first, because the daylight saving offset is asked for with a universal
    // time, as in toLocal.
    double u = local - localTimeZoneOffsetMs(local);
    return u - daylightSavingOffsetMs(u);
}

double timeClip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > kTimeLimit)
        return kNaN;
    // Adding 0 turns a negative zero into a plain one: trunc(-0.5) is -0.
    return std::trunc(t) + 0;
}

// The arguments as numbers, at most 7, up to the first undefined one; their count.
int32_t numberArguments(NativeCallInfo* info, double* out)
{
    int32_t count = 0;
    // The 7 matches the arrays of the callers. Stopping at an undefined hides what follows it:
    // 2020, undefined, 5 counts as one number. Entries of out past the count stay unset.
    while (count < info->argc && count < 7 && !info->args[count].isUndefined()) {
        out[count] = scriptAtomToNumber(*info->player, info->args[count]);
        ++count;
    }
    return count;
}

int32_t movieVersion(NativeCallInfo* info)
{
    // The version of the calling clip decides, or the player's when the call has no clip.
    void* clip = info->movie ? info->movie->getDisplayObject() : nullptr;
    return clip ? info->player->clipContentVersion(clip) : info->player->contentVersion();
}

double* timeBlock(ScriptObject* object)
{
    // The kind is tested before the cast, because the native data of other kinds is not a double.
    if (!object || object->kind() != ScriptObject::kDate)
        return nullptr;
    return static_cast<double*>(object->auxData().nativeData);
}

// The object owns the block from here on and frees it through releasePlainNativeData. When the
// allocation fails the object is left unchanged.
bool attachTimeBlock(ScriptObject* object, double time)
{
    auto* block = static_cast<double*>(tbgc::sysAlloc(sizeof(double), tbgc::kSysAllocZero));
    if (!block)
        return false;
    *block = time;
    object->setNativeData(block);
    object->setKind(ScriptObject::kDate);
    object->setNativeDataRelease(&releasePlainNativeData);
    return true;
}

void setTextForm(NativeCallInfo* info, double value)
{
    ClassicPlayer& player = *info->player;
    int32_t version = player.contentVersion();
    if (std::isnan(value)) {
        info->result.setStringFromChars(player, "Invalid Date", version);
        return;
    }
    double local = toLocal(value);
    int32_t month = monthOf(local);
    auto weekday = static_cast<int32_t>(weekdayOf(local));
    if (month > 11 || weekday < 0 || weekday > 6) {
        info->result.setStringFromChars(player, "Invalid Date", version);
        return;
    }
    // Minutes that local time is ahead of universal time. 330 prints as GMT+0530 and -300 as
    // GMT-0500; the sign is split off so that the division and remainder work on a positive
    // number.
    auto offset = static_cast<int32_t>(std::trunc((local - value) / kMsPerMinute));
    int32_t magnitude = offset < 0 ? -offset : offset;
    char text[96];
    // The %.3s cuts one name out of the packed strings, which have no terminator between names.
    std::snprintf(text, sizeof(text), "%.3s %.3s %d %02d:%02d:%02d GMT%c%02d%02d %d", kDayNames + weekday * 3,
        kMonthNames + month * 3, dateOf(local), static_cast<int32_t>(hoursOf(local)),
        static_cast<int32_t>(minutesOf(local)), static_cast<int32_t>(secondsOf(local)), offset < 0 ? '-' : '+',
        magnitude / 60, magnitude % 60, yearOf(local));
    info->result.setStringFromChars(player, text, version);
}

void construct(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // Called without new, it returns the current time as text and ignores its arguments.
    if (!info->isConstruct) {
        setTextForm(info, currentTimeMs());
        return;
    }
    double parts[7];
    int32_t count = numberArguments(info, parts);
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    bool isDate = self && self->kind() == ScriptObject::kDate;
    // An object of some other kind is left alone, since attaching a time would replace its native
    // data.
    if (!isDate && !isPlainObject(self))
        return;
    double value;
    if (count == 0) {
        value = currentTimeMs();
        // From version 8 on the current time is rounded to a whole millisecond.
        if (movieVersion(info) >= 8)
            value = std::floor(value + 0.5);
    } else if (count == 1) {
        // A single number is already a universal time; two or more are local components and have
        // to be converted.
        value = parts[0];
    } else {
        value = toUniversal(makeDate(parts, count));
    }
    // An object that is a date already keeps its block and only gets a new value.
    if (double* block = timeBlock(self))
        *block = value;
    else
        attachTimeBlock(self, value);
}

double getComponent(int32_t method, double t)
{
    switch (method) {
    case 0:
        return yearOf(t);
    case 1:
        return yearOf(t) - 1900.0;
    case 2:
        return monthOf(t);
    case 3:
        return dateOf(t);
    case 4:
        return weekdayOf(t);
    case 5:
        return hoursOf(t);
    case 6:
        return minutesOf(t);
    case 7:
        return secondsOf(t);
    default:
        return millisecondsOf(t);
    }
}

// Methods 9-15 and 20 on t (local or universal): the new value in the same time.
double setComponents(NativeCallInfo* info, int32_t method, double t)
{
    double a[7];
    int32_t count = numberArguments(info, a);
    // A trailing argument left out keeps the current component. For the time setters a missing
    // first argument becomes NaN, which passes through makeTime and makes the date invalid.
    auto arg = [&](int32_t i, double otherwise) { return i < count ? a[i] : otherwise; };
    int32_t version = movieVersion(info);
    if (method >= 12 && method <= 15) {
        double hours = hoursOf(t);
        double minutes = minutesOf(t);
        double seconds = secondsOf(t);
        double ms = millisecondsOf(t);
        switch (method) {
        case 12:
            hours = arg(0, kNaN);
            minutes = arg(1, minutes);
            seconds = arg(2, seconds);
            ms = arg(3, ms);
            break;
        case 13:
            minutes = arg(0, kNaN);
            seconds = arg(1, seconds);
            ms = arg(2, ms);
            break;
        case 14:
            seconds = arg(0, kNaN);
            ms = arg(1, ms);
            break;
        default:
            ms = arg(0, kNaN);
            break;
        }
        // The day is kept and the time of day built anew, so hour 25 lands at one o'clock on the
        // following day.
        return dayNumber(t) * kMsPerDay + makeTime(hours, minutes, seconds, ms);
    }
    double day;
    if (method == 9 || method == 20) {
        double year = arg(0, kNaN);
        // Method 20 differs from 9 only here: 99 becomes 1999, while 100 stays as it is.
        if (method == 20 && year >= 0 && year <= 99)
            year += 1900;
        day = makeDay(year, arg(1, monthOf(t)), arg(2, dateOf(t)));
    } else if (method == 10) {
        double month = arg(0, kNaN);
        if (std::isnan(month))
            month = 0;
        int32_t year = yearOf(t);
        double date;
        if (count > 1) {
            date = a[1];
        } else {
            date = dateOf(t);
            // From version 7 on the date is held to the new month's length: 31 March 2023 set to
            // month 1 becomes 28 February. Below that it runs over to 3 March. A date given as an
            // argument is never shortened.
            if (version >= 7 && month >= 0 && month <= 11) {
                const uint16_t* table = kMonthStarts[isLeapYear(year)];
                auto index = static_cast<int32_t>(month);
                double length = table[index + 1] - table[index];
                if (date > length)
                    date = length;
            }
        }
        day = makeDay(year, month, date);
    } else {
        day = makeDay(yearOf(t), monthOf(t), arg(0, kNaN));
    }
    // Before 1970 fmod gives a negative rest: -1 ms stays -1 instead of 86,399,999. Version 8 on
    // corrects it by a day; below that the result falls just before the computed day.
    double rest = std::fmod(t, kMsPerDay);
    if (version >= 8 && rest < 0)
        rest += kMsPerDay;
    return day * kMsPerDay + rest;
}

} // namespace

ScriptObject* newDateObject(ClassicPlayer& player, double time)
{
    ScriptObject* date = ScriptObject::newScriptObject(player, 0);
    attachTimeBlock(date, time);
    setObjectClassByName(player, date, "Date", false);
    return date;
}

bool dateObjectTime(const ScriptObject* object, double* time)
{
    // On false, *time is left as the caller had it.
    if (!object || object->kind() != ScriptObject::kDate || !object->auxData().nativeData)
        return false;
    *time = *static_cast<const double*>(object->auxData().nativeData);
    return true;
}

void setDateObjectTime(ScriptObject* object, double time)
{
    // The time is stored as given, without timeClip.
    if (double* block = timeBlock(object))
        *block = time;
    else
        attachTimeBlock(object, time);
}

// Counted from local to universal time, so a zone one hour ahead gives -60.
double dateZoneOffsetMinutes(double time) { return (time - toLocal(time)) / kMsPerMinute; }

void dateClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    int32_t method = info->methodIndex;
    // 256 constructs and 257 computes a universal time from components. Both are handled before
    // the this value is required to be a date.
    if (method == 256) {
        construct(info);
        return;
    }
    if (method == 257) {
        double parts[7];
        int32_t count = numberArguments(info, parts);
        // With fewer than two numbers the result stays undefined.
        if (count >= 2)
            info->result.setNumber(player, makeDate(parts, count));
        return;
    }
    double* block = timeBlock(objectOf(info->thisAtom));
    if (!block)
        return;
    double value = *block;
    // Adding 128 to an index selects the universal form of the same operation: 5 reads the local
    // hours, 133 the universal ones.
    bool universal = method >= 128;
    int32_t operation = universal ? method - 128 : method;
    if (universal && (operation == 16 || operation == 17 || operation == 18 || operation > 20))
        return;
    switch (operation) {
    case 16:
        info->result.setNumber(player, value);
        return;
    case 17: {
        // A missing argument counts as NaN and makes the date invalid.
        double ms = info->argc > 0 && !info->args[0].isUndefined() ? scriptAtomToNumber(player, info->args[0]) : kNaN;
        *block = timeClip(ms);
        info->result.setNumber(player, *block);
        return;
    }
    case 18:
        info->result.setNumber(player, dateZoneOffsetMinutes(value));
        return;
    case 19:
        setTextForm(info, value);
        return;
    default:
        break;
    }
    if (operation > 20)
        return;
    double t = universal ? value : toLocal(value);
    // NaN is tested on the time itself, because the component functions return integers such as
    // year 0 for it and would hide an invalid date.
    if (operation <= 8) {
        info->result.setNumber(
            player, std::isnan(t) ? kNaN : static_cast<double>(numberToInt32(getComponent(operation, t))));
        return;
    }
    // The new value is in the same time as t, so a local one must go back to universal before it
    // is clipped and stored.
    double changed = setComponents(info, operation, t);
    if (!universal)
        changed = toUniversal(changed);
    *block = timeClip(changed);
    info->result.setNumber(player, *block);
}

} // namespace tapestry
