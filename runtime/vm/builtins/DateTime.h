#pragma once

#include <cstdint>

namespace mvmplus {

// Calendar arithmetic on time values: doubles of milliseconds since 1970-01-01T00:00:00 UTC, NaN
// for an invalid date. Local time is computed from the platform's zone rules on every use.
inline constexpr double msPerDay = 86400000.0;
inline constexpr double msPerHour = 3600000.0;
inline constexpr double msPerMinute = 60000.0;
inline constexpr double msPerSecond = 1000.0;

double DayFromYear(double year);
bool InLeapYear(double year);
double YearFromTime(double t);
double MonthFromTime(double t);
double DateFromTime(double t);
double WeekDay(double t);
double HourFromTime(double t);
double MinFromTime(double t);
double SecFromTime(double t);
double msFromTime(double t);
double MakeTime(double hour, double min, double sec, double ms);
double MakeDay(double year, double month, double date);
double MakeDate(double day, double time);
double TimeClip(double t);
// t plus the zone's standard offset and daylight saving at t.
double LocalTime(double t);
// The UTC time value of a local reading; a reading inside the hour skipped when daylight saving
// starts maps one hour later.
double UTC(double t);
// Minutes west of Greenwich at t.
double timezoneOffsetMinutes(double t);

// The time value of a Date.
class DateTime {
public:
    // The current time in whole milliseconds (not clipped).
    DateTime();
    // A given time value, kept as it is.
    explicit DateTime(double time)
        : m_time(time)
    {
    }
    // A time value from calendar fields, local unless `utc`; a year below 100 gets 1900 added. Not
    // clipped.
    DateTime(double year, double month, double date, double hours, double minutes, double seconds, double ms, bool utc);

    double getTime() const { return m_time; }
    // Stores TimeClip(t).
    void setTime(double t) { m_time = TimeClip(t); }

    // Selectors 0-7: the UTC year, month, date, weekday, hours, minutes, seconds, milliseconds;
    // 8-15 the same in local time; 16 the zone offset in minutes; 17 the time value. NaN for an
    // invalid date, 0 for any other selector.
    double getDateProperty(int32_t selector) const;
    // Replace the fields that are not NaN; an invalid date stays invalid.
    void setTimeFields(double hours, double minutes, double seconds, double ms, bool utc);
    // Replace the fields that are not NaN; an invalid date becomes valid only with a year.
    void setDateFields(double year, double month, double date, bool utc);

    // The text of selector 0-6 (toString, toDateString, toTimeString, toLocaleString,
    // toLocaleDateString, toLocaleTimeString, toUTCString) into `buffer` (kTextCapacity units,
    // zero-terminated); false with length 0 for another selector.
    static constexpr int32_t kTextCapacity = 256;
    bool toString(char16_t* buffer, int32_t selector, int32_t& length) const;

private:
    double m_time;
};

// The time value written in `units` (not clipped), NaN when the text is not a date this system
// reads. Never reads outside the text and ends in time linear in its length.
double parseDateString(const char16_t* units, int32_t length);

} // namespace mvmplus
