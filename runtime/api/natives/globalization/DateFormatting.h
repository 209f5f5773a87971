#pragma once

#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The date and time formatter of DateTimeFormatter: a locale bound for the service "calendar",
// either two styles or a custom pattern, and ICU's date formatter made afresh for every operation.
namespace tapestry::globalization {

enum DateTimeStyleCode : int32_t {
    kDateStyleCustom = 0,
    kDateStyleLong = 1,
    kDateStyleShort = 2,
    kDateStyleNone = 3,
    kDateStyleMedium = 4,
};

// The code of a style name ("long", "short", "none", "medium", "custom"); -1 for any other name.
int32_t dateTimeStyleCode(std::string_view name);
// The name of a code ("" for a code outside the table).
const char* dateTimeStyleName(int32_t code);

struct DateTimeFormatterCore {
    static constexpr size_t kPatternCapacity = 256;

    LocaleBinding binding;
    // Both 0 (the custom pattern is in force) or both 1..4 (the styles are).
    int32_t dateStyle = kDateStyleLong;
    int32_t timeStyle = kDateStyleLong;
    // At most 255 code units.
    std::u16string pattern;
};

// A core for the requested locale with both styles in 1..4 (6 otherwise, or when binding fails:
// null).
std::unique_ptr<DateTimeFormatterCore> createDateTimeFormatter(
    const LocaleIdRecord* requested, int32_t dateStyle, int32_t timeStyle, GlobalizationStatus* status);

// Both codes in 1..4: stored, the pattern emptied; otherwise 6 and nothing changes.
void setDateTimeStyles(DateTimeFormatterCore* core, int32_t dateStyle, int32_t timeStyle, GlobalizationStatus* status);
// Validates the pattern (3 for a pattern over 255 units or an unsupported letter outside quotes,
// nothing changed), stores it with over-long letter runs cut (-127) and an open quote closed (-127;
// 13 and an empty pattern when there is no room for the quote), and puts it in force.
void setDateTimePattern(DateTimeFormatterCore* core, std::u16string_view pattern, GlobalizationStatus* status);
// The stored pattern, or with the styles in force the pattern ICU makes from them.
std::u16string dateTimePattern(const DateTimeFormatterCore* core, GlobalizationStatus* status);

// Calendar fields of a moment: month 1..12.
struct CalendarFields {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
};

// The fields read in UTC (utc) or in the default time zone, formatted; empty with 6 for a year
// outside 1601..30827.
std::u16string formatDateTime(
    const DateTimeFormatterCore* core, const CalendarFields& fields, bool utc, GlobalizationStatus* status);

enum DateSymbolList : int32_t {
    kMonthSymbols,
    kStandaloneMonthSymbols,
    kShortMonthSymbols,
    kWeekdaySymbols,
    kShortWeekdaySymbols,
    kVeryShortStandaloneWeekdaySymbols,
};

// The number of symbols in the list (11 when the formatter cannot be made); a stand-alone list the
// locale lacks is replaced by its format list with -127.
int32_t dateSymbolCount(const DateTimeFormatterCore* core, DateSymbolList list, GlobalizationStatus* status);
// One symbol (10 past the end).
std::u16string dateSymbol(
    const DateTimeFormatterCore* core, DateSymbolList list, int32_t index, GlobalizationStatus* status);

// The first day of the locale's week, 0 for Sunday; -1 when there is no formatter or calendar.
int32_t firstWeekday(const DateTimeFormatterCore* core, GlobalizationStatus* status);

} // namespace tapestry::globalization
