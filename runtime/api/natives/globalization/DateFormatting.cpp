/*
 * Formats dates, reports patterns and looks up month and weekday names through ICU, from a core
 * that holds a bound locale and either two styles or a custom pattern. The setters check their
 * input and change only the core; the reading functions then open a formatter from it, use it once
 * and close it on return, so no ICU state outlives a call. One of them, the pattern getter, skips
 * ICU when a custom pattern is in force. Each public operation that takes a status first passes it
 * through beginStatus and gives up if that returns false.
 */
#include "runtime/api/natives/globalization/DateFormatting.h"

#include "runtime/api/natives/globalization/PlatformLocale.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <cstring>

namespace tapestry::globalization {

namespace {

struct StyleName {
    const char* name;
    int32_t code;
};

// Searched in both directions, by name and by code. "custom" is listed so that its code can be
// named, although isStyle refuses it as an input style.
constexpr StyleName kStyleNames[] = {
    { "long", kDateStyleLong },
    { "short", kDateStyleShort },
    { "none", kDateStyleNone },
    { "medium", kDateStyleMedium },
    { "custom", kDateStyleCustom },
};

// Relies on the codes from long (1) to medium (4) being contiguous. Custom (0) falls outside, so
// callers cannot select it as a style; only setDateTimePattern puts it in force.
bool isStyle(int32_t code) { return code >= kDateStyleLong && code <= kDateStyleMedium; }

// Custom and none both come out as UDAT_NONE; openDateFormat looks at the stored code again to
// tell them apart.
UDateFormatStyle icuStyle(int32_t code)
{
    switch (code) {
    case kDateStyleLong:
        return UDAT_LONG;
    case kDateStyleShort:
        return UDAT_SHORT;
    case kDateStyleMedium:
        return UDAT_MEDIUM;
    default:
        return UDAT_NONE;
    }
}

// A pattern letter: the longest run accepted and the length a longer run is cut to.
struct PatternLetter {
    char16_t letter;
    int32_t longest;
    int32_t cutTo;
};

// Only E and M have a cut length below their longest run: "MMMMM" stays as it is, but "MMMMMM"
// becomes "MMMM". The other letters are cut to the longest run itself.
constexpr PatternLetter kPatternLetters[] = {
    { u'E', 5, 4 },
    { u'y', 5, 5 },
    { u'M', 5, 4 },
    { u'd', 2, 2 },
    { u'G', 1, 1 },
    { u'H', 2, 2 },
    { u'h', 2, 2 },
    { u'K', 2, 2 },
    { u'k', 2, 2 },
    { u'm', 2, 2 },
    { u's', 2, 2 },
    { u'a', 1, 1 },
    { u'z', 4, 4 },
    { u'Z', 4, 4 },
    { u'v', 4, 4 },
    { u'Q', 4, 4 },
    { u'D', 3, 3 },
    { u'F', 1, 1 },
    { u'w', 2, 2 },
    { u'W', 1, 1 },
    { u'S', 5, 5 },
};

// Null means the letter is not supported, which the pattern check relies on, so removing a table
// row makes patterns using that letter fail.
const PatternLetter* patternLetter(char16_t c)
{
    for (const PatternLetter& letter : kPatternLetters) {
        if (letter.letter == c)
            return &letter;
    }
    return nullptr;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using CalendarPtr = std::unique_ptr<UCalendar, CalendarCloser>;

// Null-terminated, which is why it can be passed to ICU with a length of -1.
constexpr UChar kUtcZone[] = u"GMT";

// The returned name belongs to the locale in the binding or to ICU; use it while the core is alive
// and do not free it.
const char* dateLocaleName(const DateTimeFormatterCore& core)
{
    const LocaleIdRecord* actual = core.binding.actual.get();
    if (actual && actual->platformLocale)
        return actual->platformLocale->locale.getName();
    return uloc_getDefault();
}

// A fresh formatter of the core's styles, or of its pattern when the pattern is in force, in the
// zone (null: the default zone). 6 for a stored code above 4, 11 when ICU makes none.
DateFormatPtr openDateFormat(
    const DateTimeFormatterCore& core, const UChar* zone, int32_t zoneLength, GlobalizationStatus* status)
{
    // Guards the stored codes, where 0 is legal because it stands for the custom pattern, unlike
    // in isStyle.
    if (core.dateStyle < 0 || core.dateStyle > 4 || core.timeStyle < 0 || core.timeStyle > 4) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    UErrorCode error = U_ZERO_ERROR;
    UDateFormat* format = nullptr;
    UDateFormatStyle dateStyle = icuStyle(core.dateStyle);
    UDateFormatStyle timeStyle = icuStyle(core.timeStyle);
    // Reached for custom/custom and for none/none. If just one style is none, the other branch
    // runs and ICU formats only the remaining part.
    if (dateStyle == UDAT_NONE && timeStyle == UDAT_NONE) {
        // The custom pattern; with both styles "none" an empty one, which formats nothing.
        const std::u16string empty;
        const std::u16string& pattern = core.dateStyle == kDateStyleCustom ? core.pattern : empty;
        format = udat_open(UDAT_PATTERN, UDAT_PATTERN, dateLocaleName(core), zone, zoneLength, pattern.data(),
            static_cast<int32_t>(pattern.size()), &error);
    } else {
        // ICU takes the time style before the date style, the reverse of the order used elsewhere
        // here.
        format = udat_open(timeStyle, dateStyle, dateLocaleName(core), zone, zoneLength, nullptr, 0, &error);
    }
    // No smart pointer owns the formatter yet, so one returned along with an error has to be
    // closed by hand.
    if (U_FAILURE(error) || !format) {
        if (format)
            udat_close(format);
        *status = kPlatformAPIFailed;
        return nullptr;
    }
    return DateFormatPtr(format);
}

// Text from an ICU call that fills a buffer: tried with `capacity` units first, then once more with
// the exact length.
template <typename Fill> std::u16string dateText(int32_t capacity, Fill fill, GlobalizationStatus* status)
{
    std::u16string text(static_cast<size_t>(capacity), u'\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = fill(text.data(), capacity, &error);
    // On overflow ICU returns the full length needed. With 128 units and a text of 200, the second
    // call gets a 200-unit buffer; the missing room for a terminator is only a warning in ICU,
    // which U_FAILURE does not count.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        text.assign(static_cast<size_t>(length), u'\0');
        error = U_ZERO_ERROR;
        length = fill(text.data(), length, &error);
    }
    if (U_FAILURE(error) || length < 0) {
        *status = kPlatformAPIFailed;
        return {};
    }
    // Drops the unused tail: a 10-unit result in the 128-unit buffer would otherwise carry 118
    // trailing NULs.
    text.resize(static_cast<size_t>(length));
    return text;
}

UDateFormatSymbolType icuSymbols(DateSymbolList list)
{
    switch (list) {
    case kMonthSymbols:
        return UDAT_MONTHS;
    case kStandaloneMonthSymbols:
        return UDAT_STANDALONE_MONTHS;
    case kShortMonthSymbols:
        return UDAT_SHORT_MONTHS;
    case kWeekdaySymbols:
        return UDAT_WEEKDAYS;
    case kShortWeekdaySymbols:
        return UDAT_SHORT_WEEKDAYS;
    case kVeryShortStandaloneWeekdaySymbols:
        return UDAT_STANDALONE_NARROW_WEEKDAYS;
    }
    // Catches a value outside the enum, which the switch leaves unhandled.
    return UDAT_MONTHS;
}

bool isWeekdayList(DateSymbolList list)
{
    return list == kWeekdaySymbols || list == kShortWeekdaySymbols || list == kVeryShortStandaloneWeekdaySymbols;
}

// ICU's weekday lists start with an empty entry before Sunday.
int32_t symbolCountOf(UDateFormat* format, DateSymbolList list)
{
    int32_t count = udat_countSymbols(format, icuSymbols(list));
    // Leaves out ICU's empty first entry, so its 8 weekday entries count as 7; dateSymbol adds the
    // offset back when it reads one. The test keeps an empty list at 0 instead of -1.
    if (isWeekdayList(list))
        count = count > 0 ? count - 1 : 0;
    return count;
}

// The list used for a request: a stand-alone list the locale lacks gives way to its format list.
DateSymbolList symbolListFor(UDateFormat* format, DateSymbolList list, GlobalizationStatus* status)
{
    // Callers must use the returned list for both counting and reading, or the indexes would refer
    // to a list the locale does not have.
    if (list == kStandaloneMonthSymbols && symbolCountOf(format, list) == 0) {
        mergeStatus(status, kUsingFallbackWarning);
        return kMonthSymbols;
    }
    if (list == kVeryShortStandaloneWeekdaySymbols && symbolCountOf(format, list) == 0) {
        mergeStatus(status, kUsingFallbackWarning);
        return kShortWeekdaySymbols;
    }
    return list;
}

} // namespace

// Names match exactly, including case, so "Long" gives -1.
int32_t dateTimeStyleCode(std::string_view name)
{
    for (const StyleName& style : kStyleNames) {
        if (name == style.name)
            return style.code;
    }
    return -1;
}

const char* dateTimeStyleName(int32_t code)
{
    for (const StyleName& style : kStyleNames) {
        if (code == style.code)
            return style.name;
    }
    return "";
}

std::unique_ptr<DateTimeFormatterCore> createDateTimeFormatter(
    const LocaleIdRecord* requested, int32_t dateStyle, int32_t timeStyle, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return nullptr;
    if (!isStyle(dateStyle) || !isStyle(timeStyle)) {
        *status = kIllegalArgumentError;
        return nullptr;
    }
    auto core = std::make_unique<DateTimeFormatterCore>();
    core->dateStyle = dateStyle;
    core->timeStyle = timeStyle;
    // When binding fails, the half-built core is destroyed here and the caller sees only null and
    // the status.
    if (!bindLocale(core->binding, requested, kServiceCalendar, status))
        return nullptr;
    return core;
}

void setDateTimeStyles(DateTimeFormatterCore* core, int32_t dateStyle, int32_t timeStyle, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    // Both codes are checked before either is stored, so one bad style cannot leave the core half
    // changed.
    if (!core || !isStyle(dateStyle) || !isStyle(timeStyle)) {
        *status = kIllegalArgumentError;
        return;
    }
    core->dateStyle = dateStyle;
    core->timeStyle = timeStyle;
    // The styles are now in force, so the old custom pattern must not linger in the core.
    core->pattern.clear();
}

// Works in two passes: the first only checks, so a rejected pattern leaves the core untouched; the
// second shortens runs in a copy, which replaces the stored pattern at the end.
void setDateTimePattern(DateTimeFormatterCore* core, std::u16string_view pattern, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return;
    if (!core) {
        *status = kIllegalArgumentError;
        return;
    }
    if (pattern.size() > DateTimeFormatterCore::kPatternCapacity - 1) {
        *status = kPatternSyntaxError;
        return;
    }
    bool quoted = false;
    for (char16_t c : pattern) {
        // A doubled quote toggles twice and leaves the state unchanged, so the ICU escape for a
        // literal quote needs no special case. Outside quotes only unknown ASCII letters are
        // refused; digits, spaces and other characters pass.
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && isAsciiLetter(c) && !patternLetter(c)) {
            *status = kPatternSyntaxError;
            return;
        }
    }
    std::u16string stored(pattern);
    quoted = false;
    for (size_t at = 0; at < stored.size();) {
        char16_t c = stored[at];
        if (c == u'\'') {
            quoted = !quoted;
            ++at;
            continue;
        }
        // Quoted text is literal, so its repeated letters must not be shortened.
        const PatternLetter* letter = quoted ? nullptr : patternLetter(c);
        if (!letter) {
            ++at;
            continue;
        }
        size_t run = 1;
        while (at + run < stored.size() && stored[at + run] == c)
            ++run;
        // For "MMMMMM" the run is 6, above the limit of 5, so two units are erased from at + 4 and
        // run becomes 4. It has to be reset because at advances by it, and the old value would
        // skip the characters after the cut.
        if (static_cast<int32_t>(run) > letter->longest) {
            stored.erase(at + static_cast<size_t>(letter->cutTo), run - static_cast<size_t>(letter->cutTo));
            run = static_cast<size_t>(letter->cutTo);
            *status = kUsingFallbackWarning;
        }
        at += run;
    }
    if (quoted) {
        // The length is tested after the cuts. At 254 units the closing quote brings it to the
        // limit of 255; at 255 there is no room, and the emptied pattern is still put in force
        // below.
        if (stored.size() > DateTimeFormatterCore::kPatternCapacity - 2) {
            stored.clear();
            *status = kBufferOverflowError;
        } else {
            stored.push_back(u'\'');
            *status = kUsingFallbackWarning;
        }
    }
    core->pattern = std::move(stored);
    // Both styles switch together, because dateTimePattern returns the stored text only when both
    // are custom.
    core->dateStyle = kDateStyleCustom;
    core->timeStyle = kDateStyleCustom;
}

std::u16string dateTimePattern(const DateTimeFormatterCore* core, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return {};
    if (!core) {
        *status = kIllegalArgumentError;
        return {};
    }
    if (core->dateStyle == kDateStyleCustom && core->timeStyle == kDateStyleCustom)
        return core->pattern;
    DateFormatPtr format = openDateFormat(*core, nullptr, -1, status);
    if (!format)
        return {};
    return dateText(
        128,
        [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
            return udat_toPattern(format.get(), false, buffer, capacity, error);
        },
        status);
}

std::u16string formatDateTime(
    const DateTimeFormatterCore* core, const CalendarFields& fields, bool utc, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return {};
    if (!core || fields.year < 1601 || fields.year > 30827) {
        *status = kIllegalArgumentError;
        return {};
    }
    // The same zone serves both the calendar that reads the fields and the formatter that prints
    // them. If they differed, the printed hours would shift by the offset between the two.
    const UChar* zone = utc ? kUtcZone : nullptr;
    int32_t zoneLength = utc ? -1 : 0;
    UErrorCode error = U_ZERO_ERROR;
    // The fields are Gregorian whatever the bound locale uses, so this calendar is fixed. It only
    // turns them into a moment, which the formatter then renders by its own locale's rules.
    CalendarPtr calendar(ucal_open(zone, zoneLength, "en_US@calendar=gregorian", UCAL_GREGORIAN, &error));
    if (U_FAILURE(error) || !calendar) {
        *status = kPlatformAPIFailed;
        return {};
    }
    // A new ICU calendar holds the current time, and ucal_setDateTime does not set milliseconds;
    // clearing first keeps the current ones out of the moment.
    ucal_clear(calendar.get());
    // ICU months start at 0, so March arrives as 3 and is passed as 2.
    ucal_setDateTime(calendar.get(), fields.year, fields.month - 1, fields.day, fields.hours, fields.minutes,
        fields.seconds, &error);
    UDate moment = ucal_getMillis(calendar.get(), &error);
    if (U_FAILURE(error)) {
        *status = kPlatformAPIFailed;
        return {};
    }
    DateFormatPtr format = openDateFormat(*core, zone, zoneLength, status);
    if (!format)
        return {};
    return dateText(
        128,
        [&](UChar* buffer, int32_t capacity, UErrorCode* failure) {
            return udat_format(format.get(), moment, buffer, capacity, nullptr, failure);
        },
        status);
}

int32_t dateSymbolCount(const DateTimeFormatterCore* core, DateSymbolList list, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return 0;
    if (!core) {
        *status = kIllegalArgumentError;
        return 0;
    }
    DateFormatPtr format = openDateFormat(*core, nullptr, -1, status);
    if (!format)
        return 0;
    list = symbolListFor(format.get(), list, status);
    int32_t count = symbolCountOf(format.get(), list);
    // Having no symbols even after the fallback is a failure, and it replaces a fallback warning
    // set just above.
    if (count <= 0)
        *status = kPlatformAPIFailed;
    return count;
}

std::u16string dateSymbol(
    const DateTimeFormatterCore* core, DateSymbolList list, int32_t index, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return {};
    if (!core) {
        *status = kIllegalArgumentError;
        return {};
    }
    DateFormatPtr format = openDateFormat(*core, nullptr, -1, status);
    if (!format)
        return {};
    list = symbolListFor(format.get(), list, status);
    // Checked against the list after fallback and without the empty weekday entry, so a seven-day
    // list accepts 0 to 6.
    if (index < 0 || index >= symbolCountOf(format.get(), list)) {
        *status = kIndexOutOfBoundsError;
        return {};
    }
    // Index 0 reads ICU entry 1, Sunday; month lists have no empty entry and need no shift.
    int32_t at = isWeekdayList(list) ? index + 1 : index;
    // The copy reports into its own status, which is merged afterwards with any fallback warning
    // symbolListFor left.
    GlobalizationStatus copied = 0;
    std::u16string symbol = dateText(
        64,
        [&](UChar* buffer, int32_t capacity, UErrorCode* error) {
            return udat_getSymbols(format.get(), icuSymbols(list), at, buffer, capacity, error);
        },
        &copied);
    mergeStatus(status, copied);
    return symbol;
}

int32_t firstWeekday(const DateTimeFormatterCore* core, GlobalizationStatus* status)
{
    if (!beginStatus(status))
        return -1;
    if (!core) {
        *status = kIllegalArgumentError;
        return -1;
    }
    DateFormatPtr format = openDateFormat(*core, nullptr, -1, status);
    if (!format)
        return -1;
    // The formatter owns this calendar, so it must not be closed here or used after format goes
    // away.
    const UCalendar* calendar = udat_getCalendar(format.get());
    if (!calendar) {
        *status = kPlatformAPIFailed;
        return -1;
    }
    // ICU numbers the days from 1 for Sunday, so a week starting on Monday gives 2 - 1 = 1.
    return ucal_getAttribute(calendar, UCAL_FIRST_DAY_OF_WEEK) - 1;
}

} // namespace tapestry::globalization
