#include "runtime/vm/builtins/DateTime.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/NumberText.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <limits>

namespace mvmplus {

namespace {

constexpr double kClipLimit = 8.64e15;
constexpr double kDaylightSaving = 3600000.0;

// Days before each month, for common and leap years.
constexpr uint16_t kMonthStarts[2][13] = {
    { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365 },
    { 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366 },
};

const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const char kWeekdayNames[] = "SunMonTueWedThuFriSat";
// What the parser reads: months (0-11), weekdays (12-18), then GMT and UTC.
const char kInputNames[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
constexpr int32_t kInputNameCount = 21;
constexpr int32_t kFirstWeekdayName = 12;
constexpr int32_t kUtcName = 20;

bool isFinite(double value) { return std::isfinite(value); }

// The calendar works on values far outside the clip range without undefined conversions.
int32_t toInt32Saturating(double value) { return tapestry::truncateToInt32Saturating(value); }

// The remainder of fmod made non-negative by adding the divisor.
double positiveModulo(double value, double divisor)
{
    double result = std::fmod(value, divisor);
    if (result < 0)
        result += divisor;
    return result;
}

int32_t intModulo(double value, double divisor) { return toInt32Saturating(positiveModulo(value, divisor)); }

double TimeFromYear(double year) { return DayFromYear(year) * msPerDay; }

const uint16_t* monthRow(double year) { return kMonthStarts[InLeapYear(year) ? 1 : 0]; }

// The day within the year of t, and the row of month starts of its year.
int32_t dayWithinYear(double t, const uint16_t*& row)
{
    double year = YearFromTime(t);
    row = monthRow(year);
    return toInt32Saturating(std::floor(t / msPerDay) - DayFromYear(year));
}

int32_t monthOfDay(int32_t day, const uint16_t* row)
{
    for (int32_t month = 0; month < 11; ++month) {
        if (day < row[month + 1])
            return month;
    }
    return 11;
}

} // namespace

double DayFromYear(double year)
{
    return 365 * (year - 1970) + std::floor((year - 1969) / 4) - std::floor((year - 1901) / 100)
        + std::floor((year - 1601) / 400);
}

bool InLeapYear(double year)
{
    int32_t y = toInt32Saturating(year);
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// A binary search between bounds taken from 365- and 366-day years.
double YearFromTime(double t)
{
    double day = std::floor(t / msPerDay);
    int64_t lo;
    int64_t hi;
    if (t < 0) {
        lo = toInt32Saturating(std::floor(day / 365));
        hi = toInt32Saturating(std::ceil(day / 366));
    } else {
        lo = toInt32Saturating(std::floor(day / 366));
        hi = toInt32Saturating(std::ceil(day / 365));
    }
    lo += 1970;
    hi += 1970;
    while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        if (TimeFromYear(static_cast<double>(mid)) > t)
            hi = mid - 1;
        else if (TimeFromYear(static_cast<double>(mid + 1)) > t)
            return static_cast<double>(mid);
        else
            lo = mid + 1;
    }
    return static_cast<double>(lo);
}

double MonthFromTime(double t)
{
    const uint16_t* row;
    int32_t day = dayWithinYear(t, row);
    return monthOfDay(day, row);
}

double DateFromTime(double t)
{
    const uint16_t* row;
    int32_t day = dayWithinYear(t, row);
    return static_cast<double>(day) - row[monthOfDay(day, row)] + 1;
}

double WeekDay(double t) { return intModulo(std::floor(t / msPerDay) + 4, 7); }

double HourFromTime(double t) { return intModulo(std::floor((t + 0.5) / msPerHour), 24); }

double MinFromTime(double t) { return intModulo(std::floor(t / msPerMinute), 60); }

double SecFromTime(double t) { return intModulo(std::floor(t / msPerSecond), 60); }

double msFromTime(double t) { return intModulo(t, 1000); }

double MakeTime(double hour, double min, double sec, double ms)
{
    if (!isFinite(hour) || !isFinite(min) || !isFinite(sec) || !isFinite(ms))
        return std::numeric_limits<double>::quiet_NaN();
    return doubleToInteger(hour) * msPerHour + doubleToInteger(min) * msPerMinute + doubleToInteger(sec) * msPerSecond
        + doubleToInteger(ms);
}

double MakeDay(double year, double month, double date)
{
    if (!isFinite(year) || !isFinite(month) || !isFinite(date))
        return std::numeric_limits<double>::quiet_NaN();
    double y = doubleToInteger(year);
    double m = doubleToInteger(month);
    double dt = doubleToInteger(date);
    double ym = toInt32Saturating(y + std::floor(m / 12));
    double mn = std::floor(positiveModulo(m, 12));
    if (mn < 0 || mn > 11)
        return std::numeric_limits<double>::quiet_NaN();
    return DayFromYear(ym) + monthRow(ym)[static_cast<int32_t>(mn)] + dt - 1;
}

double MakeDate(double day, double time)
{
    if (!isFinite(day) || !isFinite(time))
        return std::numeric_limits<double>::quiet_NaN();
    return doubleToInteger(day) * msPerDay + doubleToInteger(time);
}

double TimeClip(double t)
{
    if (!isFinite(t) || std::fabs(t) > kClipLimit)
        return std::numeric_limits<double>::quiet_NaN();
    return doubleToInteger(t) + 0.0;
}

double LocalTime(double t) { return t + localTimeZoneOffset() + daylightSavingAdjustment(t); }

double UTC(double t)
{
    double tza = localTimeZoneOffset();
    double dst = daylightSavingAdjustment(t - tza);
    if (dst != 0 && daylightSavingAdjustment(t - tza - kDaylightSaving) == 0)
        t += kDaylightSaving;
    return t - tza - dst;
}

double timezoneOffsetMinutes(double t) { return (t - LocalTime(t)) / msPerMinute; }

DateTime::DateTime()
    : m_time(platformGetDate())
{
}

DateTime::DateTime(
    double year, double month, double date, double hours, double minutes, double seconds, double ms, bool utc)
{
    if (year < 100)
        year += 1900;
    double t = MakeDate(MakeDay(year, month, date), MakeTime(hours, minutes, seconds, ms));
    m_time = utc ? t : UTC(t);
}

double DateTime::getDateProperty(int32_t selector) const
{
    double t = m_time;
    // Only NaN is an invalid date once clipped; the unclipped constructor can also leave an
    // infinity, which has no calendar fields either.
    if (!isFinite(t))
        return std::numeric_limits<double>::quiet_NaN();
    if (selector < 0 || selector > 17)
        return 0;
    if (selector == 16)
        return timezoneOffsetMinutes(t);
    if (selector == 17)
        return t;
    if (selector >= 8)
        t = LocalTime(t);
    switch (selector % 8) {
    case 0:
        return YearFromTime(t);
    case 1:
        return MonthFromTime(t);
    case 2:
        return DateFromTime(t);
    case 3:
        return WeekDay(t);
    case 4:
        return HourFromTime(t);
    case 5:
        return MinFromTime(t);
    case 6:
        return SecFromTime(t);
    default:
        return msFromTime(t);
    }
}

void DateTime::setTimeFields(double hours, double minutes, double seconds, double ms, bool utc)
{
    double c = utc ? m_time : LocalTime(m_time);
    if (doubleIsNaN(hours))
        hours = HourFromTime(c);
    if (doubleIsNaN(minutes))
        minutes = MinFromTime(c);
    if (doubleIsNaN(seconds))
        seconds = SecFromTime(c);
    if (doubleIsNaN(ms))
        ms = msFromTime(c);
    double n = MakeDate(std::floor(c / msPerDay), MakeTime(hours, minutes, seconds, ms));
    setTime(utc ? n : UTC(n));
}

void DateTime::setDateFields(double year, double month, double date, bool utc)
{
    double c = utc ? m_time : LocalTime(m_time);
    if (doubleIsNaN(m_time)) {
        if (doubleIsNaN(year))
            return;
        c = 0;
    }
    if (doubleIsNaN(year))
        year = YearFromTime(c);
    if (doubleIsNaN(month))
        month = MonthFromTime(c);
    if (doubleIsNaN(date))
        date = DateFromTime(c);
    double n = MakeDate(MakeDay(year, month, date), positiveModulo(c, msPerDay));
    setTime(utc ? n : UTC(n));
}

namespace {

// Writes `format` into `buffer` (at most `capacity` units with the terminating zero), each
// directive taking the next argument: "%2" an int as two digits, "%3" the first three characters of
// a C string, "%c" a character, "%d" an int in decimal, "%s" a C string. A '%' before any other
// character writes nothing for either. Returns the length written.
int32_t formatDateTemplate(char16_t* buffer, int32_t capacity, const char* format, ...)
{
    int32_t length = 0;
    auto put = [&](char16_t unit) {
        if (length + 1 < capacity)
            buffer[length++] = unit;
    };
    va_list arguments;
    va_start(arguments, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(static_cast<unsigned char>(*p));
            continue;
        }
        char directive = *++p;
        if (!directive)
            break;
        switch (directive) {
        case '2': {
            int value = va_arg(arguments, int);
            put(static_cast<char16_t>('0' + value / 10));
            put(static_cast<char16_t>('0' + value % 10));
            break;
        }
        case '3': {
            const char* text = va_arg(arguments, const char*);
            for (int32_t i = 0; i < 3 && text[i]; ++i)
                put(static_cast<unsigned char>(text[i]));
            break;
        }
        case 'c':
            put(static_cast<char16_t>(va_arg(arguments, int)));
            break;
        case 'd': {
            char digits[kDecimalIntegerTextBufferSize];
            int32_t count = kDecimalIntegerTextBufferSize;
            const char* text = integerToText(va_arg(arguments, int), digits, count, 10, false);
            for (int32_t i = 0; text && i < count; ++i)
                put(static_cast<unsigned char>(text[i]));
            break;
        }
        case 's':
            for (const char* text = va_arg(arguments, const char*); *text; ++text)
                put(static_cast<unsigned char>(*text));
            break;
        default:
            break;
        }
    }
    va_end(arguments);
    buffer[length] = 0;
    return length;
}

} // namespace

bool DateTime::toString(char16_t* buffer, int32_t selector, int32_t& length) const
{
    length = 0;
    buffer[0] = 0;
    if (selector < 0 || selector > 6)
        return false;
    double t = m_time;
    if (!isFinite(t)) {
        length = formatDateTemplate(buffer, kTextCapacity, "Invalid Date");
        return true;
    }
    double m = selector <= 5 ? LocalTime(t) : t;
    int32_t weekday = intModulo(std::floor(m / msPerDay) + 4, 7);
    int32_t year = toInt32Saturating(YearFromTime(m));
    int32_t month = toInt32Saturating(MonthFromTime(m));
    int32_t date = toInt32Saturating(DateFromTime(m));
    int32_t hours = intModulo(std::floor((m + 0.5) / msPerHour), 24);
    int32_t minutes = intModulo(std::floor(m / msPerMinute), 60);
    int32_t seconds = intModulo(std::floor(m / msPerSecond), 60);
    if (month < 0 || month > 11 || weekday < 0 || weekday > 6)
        return false;
    const char* monthName = kMonthNames + 3 * month;
    const char* weekdayName = kWeekdayNames + 3 * weekday;

    int32_t offset = selector == 6 ? 0 : toInt32Saturating((m - t) / msPerMinute);
    int sign = offset < 0 ? '-' : '+';
    int32_t absolute = offset < 0 ? -offset : offset;
    int zoneHours = absolute / 60;
    int zoneMinutes = absolute % 60;
    int hours12 = hours % 12 == 0 ? 12 : hours % 12;
    int letter = hours < 12 ? 'A' : 'P';

    switch (selector) {
    case 0:
        length = formatDateTemplate(buffer, kTextCapacity, "%3 %3 %d %2:%2:%2 GMT%c%2%2 %d", weekdayName, monthName,
            date, hours, minutes, seconds, sign, zoneHours, zoneMinutes, year);
        break;
    case 1:
    case 4:
        length = formatDateTemplate(buffer, kTextCapacity, "%3 %3 %d %d", weekdayName, monthName, date, year);
        break;
    case 2:
        length = formatDateTemplate(
            buffer, kTextCapacity, "%2:%2:%2 GMT%c%2%2", hours, minutes, seconds, sign, zoneHours, zoneMinutes);
        break;
    case 3:
        length = formatDateTemplate(buffer, kTextCapacity, "%3 %3 %d %d %2:%2:%2 %cM", weekdayName, monthName, date,
            year, hours12, minutes, seconds, letter);
        break;
    case 5:
        length = formatDateTemplate(buffer, kTextCapacity, "%2:%2:%2 %cM", hours12, minutes, seconds, letter);
        break;
    default:
        length = formatDateTemplate(buffer, kTextCapacity, "%3 %3 %d %2:%2:%2 %d UTC", weekdayName, monthName, date,
            hours, minutes, seconds, year);
        break;
    }
    return true;
}

namespace {

bool isLetter(char16_t unit) { return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z'); }
// Spaces and control characters separate fields.
bool isBlank(char16_t unit) { return unit <= ' '; }

// The reader of date texts: fields set as they are recognised, -1 while unset.
class DateTextReader {
public:
    DateTextReader(const char16_t* units, int32_t length)
        : m_units(units)
        , m_length(length)
    {
    }

    double read()
    {
        while (m_index < m_length) {
            char16_t c = m_units[m_index];
            bool ok = true;
            if (isBlank(c) || c == ',') {
                ++m_index;
            } else if (c == '-') {
                ++m_index;
                if (m_index < m_length && isDecimalDigit(m_units[m_index]))
                    m_sign = '-';
            } else if (c == '+' || c == '/' || c == ':') {
                m_sign = c;
                ++m_index;
            } else if (isDecimalDigit(c)) {
                ok = readNumber();
            } else {
                ok = readWord();
            }
            if (!ok)
                return std::numeric_limits<double>::quiet_NaN();
        }
        if (m_year < 0 || m_month < 0 || m_date < 0)
            return std::numeric_limits<double>::quiet_NaN();
        double hour = m_hour < 0 ? 0 : double(m_hour);
        double minute = m_minute < 0 ? 0 : double(m_minute);
        double second = m_second < 0 ? 0 : double(m_second);
        if (!m_hasOffset)
            return DateTime(double(m_year), double(m_month), double(m_date), hour, minute, second, 0, false).getTime();
        return DateTime(double(m_year), double(m_month), double(m_date), hour, minute, second, 0, true).getTime()
            + m_offset * msPerMinute;
    }

private:
    bool readNumber()
    {
        uint32_t wrapped = 0;
        while (m_index < m_length && isDecimalDigit(m_units[m_index]))
            wrapped = wrapped * 10 + (m_units[m_index++] - '0');
        int32_t v = static_cast<int32_t>(wrapped);
        bool atEnd = m_index >= m_length;
        char16_t d = atEnd ? m_units[m_index - 1] : m_units[m_index];
        char16_t sign = m_sign;
        m_sign = 0;

        if (sign == '+' || sign == '-') {
            // Hours when at most 23, else hhmm; minutes to add to the reading to get UTC.
            int64_t minutes = v <= 23 ? int64_t(v) * 60 : int64_t(v % 100) + int64_t(v / 100) * 60;
            if (m_hasOffset && m_offset != 0)
                return false;
            m_offset = sign == '+' ? -double(minutes) : double(minutes);
            m_hasOffset = true;
            return true;
        }
        if (v >= 70 || (sign == '/' && m_month >= 0 && m_date >= 0 && m_year < 0)) {
            if (m_year >= 0)
                return false;
            if (!atEnd && d != ',' && d != '/' && !isBlank(d))
                return false;
            m_year = v < 100 ? int64_t(v) + 1900 : int64_t(v);
            return true;
        }
        if (d == ':') {
            if (m_hour < 0)
                m_hour = v;
            else if (m_minute < 0)
                m_minute = v;
            else
                return false;
            return true;
        }
        if (d == '/') {
            if (m_month < 0)
                m_month = int64_t(v) - 1;
            else if (m_date < 0)
                m_date = v;
            else
                return false;
            return true;
        }
        if (!atEnd && d != '-' && d != ',' && !isBlank(d))
            return false;
        if (m_hour >= 0 && m_minute < 0)
            m_minute = v;
        else if (m_minute >= 0 && m_second < 0)
            m_second = v;
        else if (m_date < 0)
            m_date = v;
        else
            return false;
        return true;
    }

    bool readWord()
    {
        int32_t start = m_index;
        if (start + 1 >= m_length || !isLetter(m_units[start]))
            return false;
        int32_t end = start + 1;
        while (end < m_length && isLetter(m_units[end]))
            ++end;
        int32_t count = end - start;
        if (count < 2 || count > 3)
            return false;
        const char16_t* word = m_units + start;
        m_index = end;
        m_sign = 0;
        if (count == 2) {
            bool am = word[0] == 'A' && word[1] == 'M';
            bool pm = word[0] == 'P' && word[1] == 'M';
            if ((!am && !pm) || m_hour < 0 || m_hour > 12)
                return false;
            if (am && m_hour == 12)
                m_hour = 0;
            else if (pm && m_hour < 12)
                m_hour += 12;
            return true;
        }
        for (int32_t name = 0; name < kInputNameCount; ++name) {
            const char* entry = kInputNames + 3 * name;
            if (word[0] != entry[0] || word[1] != entry[1] || word[2] != entry[2])
                continue;
            if (name < kFirstWeekdayName)
                m_month = name;
            else if (name == kUtcName) {
                m_offset = 0;
                m_hasOffset = true;
            }
            return true;
        }
        return false;
    }

    const char16_t* m_units;
    int32_t m_length;
    int32_t m_index = 0;
    char16_t m_sign = 0;
    int64_t m_year = -1;
    int64_t m_month = -1;
    int64_t m_date = -1;
    int64_t m_hour = -1;
    int64_t m_minute = -1;
    int64_t m_second = -1;
    bool m_hasOffset = false;
    double m_offset = 0;
};

} // namespace

double parseDateString(const char16_t* units, int32_t length)
{
    if (length <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    return DateTextReader(units, length).read();
}

} // namespace mvmplus
