// The natives of DateTimeFormatter: styles and patterns checked and mapped, a Date read as calendar
// fields in local time or UTC, and the month and weekday names.

#include "generated/api/ApiLibrary/DateTimeFormatter.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/globalization/GlobalizationNatives.h"
#include "runtime/api/natives/globalization/GlobalizationObjects.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <string>
#include <vector>

namespace tapestry::globalization {

namespace {

// The style's code; ArgumentError 2008 for a name outside the style constants.
int32_t styleCodeOrThrow(mvmplus::Toplevel* toplevel, mvmplus::String* name)
{
    // "custom" is a known name with code 0, so it passes here and is refused later by the core
    // functions, which accept only 1 to 4.
    int32_t code = dateTimeStyleCode(mvmplus::utf8Text(name));
    if (code < 0)
        toplevel->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "DateTimeFormatterStyle");
    return code;
}

// A Date field as an integer (NaN reads as 0).
int32_t dateField(const mvmplus::DateObject* date, int32_t selector)
{
    double value = date->m_date.getDateProperty(selector);
    // Converting NaN or an infinity to int32_t is undefined behaviour in C++, so both are caught
    // before the cast.
    if (std::isnan(value) || std::isinf(value))
        return 0;
    return static_cast<int32_t>(std::trunc(value));
}

// A code outside the table, such as the -1 the style getters pass when there is no core, gives an
// empty string.
mvmplus::String* styleName(mvmplus::MvmCore* core, int32_t code)
{
    return core->internConstantString(dateTimeStyleName(code));
}

// One accepted combination of unit, name style and context, with the symbol list that answers it.
struct NameRequest {
    bool months;
    const char* nameStyle;
    const char* context; // null: either context
    DateSymbolList list;
};

// Context matters only for full month names; the other rows match either one. Both month
// abbreviations share a list, while the short weekday abbreviation uses the narrow names.
constexpr NameRequest kNameRequests[] = {
    { true, "full", "format", kMonthSymbols },
    { true, "full", "standalone", kStandaloneMonthSymbols },
    { true, "longAbbreviation", nullptr, kShortMonthSymbols },
    { true, "shortAbbreviation", nullptr, kShortMonthSymbols },
    { false, "full", nullptr, kWeekdaySymbols },
    { false, "longAbbreviation", nullptr, kShortWeekdaySymbols },
    { false, "shortAbbreviation", nullptr, kVeryShortStandaloneWeekdaySymbols },
};

// Serves both month and weekday names: finds the symbol list in kNameRequests, asks for its size,
// then fetches the names one by one.
mvmplus::BaseObject* dateNames(
    DateTimeFormatterObject* self, mvmplus::String* nameStyle, mvmplus::String* context, bool months)
{
    mvmplus::Toplevel* toplevel = self->toplevel();
    if (!nameStyle)
        toplevel->throwNullArgument("nameStyle");
    if (!context)
        toplevel->throwNullArgument("context");
    std::string style = mvmplus::utf8Text(nameStyle);
    std::string where = mvmplus::utf8Text(context);
    const NameRequest* found = nullptr;
    // The context is checked up front because rows with a null context would otherwise accept any
    // text, such as "full" weekdays with the context "other".
    if (where == "format" || where == "standalone") {
        for (const NameRequest& request : kNameRequests) {
            if (request.months == months && style == request.nameStyle
                && (!request.context || where == request.context)) {
                found = &request;
                break;
            }
        }
    }
    if (!found)
        toplevel->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "invalid style or context");
    std::vector<std::u16string> names;
    // Gives the size after any fallback. dateSymbol resolves the same fallback again on each call,
    // so the loop passes the requested list and the indexes still fit.
    int32_t count = dateSymbolCount(self->formatter.get(), found->list, &self->status);
    GlobalizationStatus status = self->status;
    // Warnings are negative and errors positive, so a fallback warning lets the loop run, while an
    // error from the count gives an empty vector.
    for (int32_t i = 0; status <= 0 && i < count; ++i) {
        GlobalizationStatus one = 0;
        std::u16string name = dateSymbol(self->formatter.get(), found->list, i, &one);
        // An error ends the loop, leaving the names gathered so far in the result and the error in
        // the status; a warning is merged and the name kept.
        if (one > 0) {
            status = one;
            break;
        }
        mergeStatus(&status, one);
        names.push_back(std::move(name));
    }
    // Stored only after the loop, so it covers the count and each name read, not just the last
    // call.
    self->status = status;
    return newStringVector(toplevel, names);
}

} // namespace

} // namespace tapestry::globalization

namespace mvmplus::api::native {

using tapestry::globalization::DateTimeFormatterClass;
using tapestry::globalization::DateTimeFormatterObject;
namespace g = tapestry::globalization;

BaseObject* DateTimeFormatter_static_getAvailableLocaleIDNames(DateTimeFormatterClass* self)
{
    return g::listAvailableLocaleIdNames(
        self->toplevel(), g::kServiceCalendar, "DateTimeFormatter.getAvailableLocaleIDNames");
}

void DateTimeFormatter_ctor(
    DateTimeFormatterObject* self, String* requestedLocaleIDName, String* dateStyle, String* timeStyle)
{
    Toplevel* toplevel = self->toplevel();
    if (!requestedLocaleIDName)
        toplevel->throwNullArgument("requestedLocaleIDName");
    if (!dateStyle)
        toplevel->throwNullArgument("dateStyle");
    if (!timeStyle)
        toplevel->throwNullArgument("timeStyle");
    // Both names are resolved before the locale is parsed, so an unknown style throws without a
    // core being made.
    int32_t dateCode = g::styleCodeOrThrow(toplevel, dateStyle);
    int32_t timeCode = g::styleCodeOrThrow(toplevel, timeStyle);
    g::GlobalizationStatus parsed = 0;
    g::LocaleIdRecordPtr requested = g::localeIdFromString(requestedLocaleIDName, &parsed);
    self->formatter = g::createDateTimeFormatter(requested.get(), dateCode, timeCode, &self->status);
    // Also the way out for the "custom" style: createDateTimeFormatter returns null for code 0,
    // and the constructor throws.
    if (!requested || !self->formatter)
        toplevel->throwNullArgument("Constructor Failed");
}

void DateTimeFormatter_setDateTimeStyles(DateTimeFormatterObject* self, String* dateStyle, String* timeStyle)
{
    Toplevel* toplevel = self->toplevel();
    if (!dateStyle)
        toplevel->throwNullArgument("dateStyle");
    if (!timeStyle)
        toplevel->throwNullArgument("timeStyle");
    int32_t dateCode = g::styleCodeOrThrow(toplevel, dateStyle);
    int32_t timeCode = g::styleCodeOrThrow(toplevel, timeStyle);
    // Here "custom" does not throw: the core refuses code 0, keeps its old styles and reports
    // through the status.
    g::setDateTimeStyles(self->formatter.get(), dateCode, timeCode, &self->status);
}

String* DateTimeFormatter_getTimeStyle(DateTimeFormatterObject* self)
{
    // Reading a style counts as an operation and resets the status, unlike the locale name getters
    // below, which leave it alone.
    self->status = 0;
    return g::styleName(self->core(), self->formatter ? self->formatter->timeStyle : -1);
}

String* DateTimeFormatter_getDateStyle(DateTimeFormatterObject* self)
{
    self->status = 0;
    return g::styleName(self->core(), self->formatter ? self->formatter->dateStyle : -1);
}

String* DateTimeFormatter_lastOperationStatus_get(DateTimeFormatterObject* self)
{
    return g::statusString(self->core(), self->status);
}

String* DateTimeFormatter_requestedLocaleIDName_get(DateTimeFormatterObject* self)
{
    return g::localeIdName(self->core(), self->formatter ? self->formatter->binding.requested.get() : nullptr);
}

String* DateTimeFormatter_actualLocaleIDName_get(DateTimeFormatterObject* self)
{
    return g::localeIdName(self->core(), self->formatter ? self->formatter->binding.actual.get() : nullptr);
}

// Splits the Date into calendar fields for formatDateTime, which rebuilds the moment in the
// matching zone. An invalid Date whose fields are NaN gives year 0, which is out of range there,
// so the result is empty with an illegal argument status instead of an exception.
String* DateTimeFormatter_formatImplementation(DateTimeFormatterObject* self, DateObject* dateTime, bool utc)
{
    if (!dateTime)
        self->toplevel()->throwNullArgument("dateTime");
    // Selectors 0-6 read UTC fields, 8-14 local ones; milliseconds are dropped.
    int32_t base = utc ? 0 : 8;
    g::CalendarFields fields;
    fields.year = g::dateField(dateTime, base + 0);
    // Date counts months from 0 and CalendarFields from 1, so March is read as 2 and stored as 3.
    fields.month = g::dateField(dateTime, base + 1) + 1;
    fields.day = g::dateField(dateTime, base + 2);
    // Offset 3 is skipped because CalendarFields has no member for it; the time fields start at
    // offset 4.
    fields.hours = g::dateField(dateTime, base + 4);
    fields.minutes = g::dateField(dateTime, base + 5);
    fields.seconds = g::dateField(dateTime, base + 6);
    return g::newString16(self->core(), g::formatDateTime(self->formatter.get(), fields, utc, &self->status));
}

BaseObject* DateTimeFormatter_getMonthNames(DateTimeFormatterObject* self, String* nameStyle, String* context)
{
    return g::dateNames(self, nameStyle, context, true);
}

BaseObject* DateTimeFormatter_getWeekdayNames(DateTimeFormatterObject* self, String* nameStyle, String* context)
{
    return g::dateNames(self, nameStyle, context, false);
}

int32_t DateTimeFormatter_getFirstWeekday(DateTimeFormatterObject* self)
{
    return g::firstWeekday(self->formatter.get(), &self->status);
}

String* DateTimeFormatter_getDateTimePattern(DateTimeFormatterObject* self)
{
    return g::newString16(self->core(), g::dateTimePattern(self->formatter.get(), &self->status));
}

void DateTimeFormatter_setDateTimePattern(DateTimeFormatterObject* self, String* pattern)
{
    if (!pattern)
        self->toplevel()->throwNullArgument("pattern");
    // Only null throws here. A malformed pattern is reported through lastOperationStatus, and the
    // previous pattern or styles stay in force.
    g::setDateTimePattern(self->formatter.get(), g::stringUnits(pattern), &self->status);
}

} // namespace mvmplus::api::native
