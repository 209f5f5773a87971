// The natives of String that work on the VM string itself: searching, cutting, case mapping,
// comparison and building a string from code units.

#include "generated/builtin/BuiltinLibrary/String.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/StringClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mvmplus::builtin::native {

namespace {

constexpr int32_t kToEnd = std::numeric_limits<int32_t>::max();

// ToInteger of a position (NaN 0, truncated), kept in the 32-bit range.
int32_t toPosition(double value)
{
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

String* substringBetween(String* self, int32_t start, int32_t end)
{
    int32_t length = self->length();
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    return self->substring(std::min(start, end), std::max(start, end));
}

// Start counted from the end when negative; the end is start + length, counted from the end when
// negative and up to the end for the largest length. Computed in doubles so that no sum overflows.
String* substrOf(String* self, double start, double length)
{
    double total = self->length();
    if (start < 0)
        start = std::max(start + total, 0.0);
    start = std::min(start, total);
    double end = length == kToEnd ? total : start + length;
    if (end < 0)
        end = std::max(end + total, 0.0);
    end = std::min(end, total);
    return self->substr(static_cast<int32_t>(start), static_cast<int32_t>(std::max(end, start) - start));
}

} // namespace

int32_t String_length_get(String* self) { return self->length(); }

int32_t String__indexOf(String* self, String* s, int32_t i) { return self->indexOf(s, i); }

int32_t String_indexOf(String* self, String* s, double i)
{
    int32_t start;
    if (std::isnan(i) || i <= -1)
        start = 0;
    else if (i >= self->length())
        start = self->length();
    else
        start = static_cast<int32_t>(i);
    return self->indexOf(s, start);
}

int32_t String__lastIndexOf(String* self, String* s, int32_t i) { return self->lastIndexOf(s, i); }

int32_t String_lastIndexOf(String* self, String* s, double i)
{
    if (i <= -1)
        return -1;
    int32_t start = std::isnan(i) || i >= self->length() ? self->length() : static_cast<int32_t>(i);
    return self->lastIndexOf(s, start);
}

String* String_charAt(String* self, double i)
{
    double position = std::isnan(i) ? 0 : std::trunc(i);
    if (position <= -1 || position >= self->length())
        return MvmCore::of(self)->emptyString();
    char16_t unit = self->charCodeAtUnchecked(static_cast<int32_t>(position));
    if (unit < 128)
        return MvmCore::of(self)->charString(unit);
    return stringFromUtf16(tbgc::GCObject::gcOf(self), &unit, 1, 1);
}

double String_charCodeAt(String* self, double i)
{
    double position = std::isnan(i) ? 0 : std::trunc(i);
    if (position <= -1 || position >= self->length())
        return std::numeric_limits<double>::quiet_NaN();
    return self->charCodeAtUnchecked(static_cast<int32_t>(position));
}

// Code-unit order of this string against the other. Content older than the converting behaviour
// compares null and undefined as "nothing": 1 for an empty receiver, 0 otherwise.
int32_t String_localeCompare(String* self, Atom other)
{
    MvmCore* core = MvmCore::of(self);
    String* text;
    if (atomIsString(other)) {
        text = atomString(other);
    } else if (atomIsNullOrUndefined(other)
        && !(core->currentCompatibilityFlags() & kCompatibilityLocaleCompareConverts)) {
        return self->isEmpty() ? 1 : 0;
    } else {
        text = atomToString(core, other);
    }
    return text->compareWithSubstring(self, 0, 0);
}

String* String__slice(String* self, int32_t start, int32_t end) { return self->slice(start, end); }

String* String_slice(String* self, double start, double end) { return self->slice(toPosition(start), toPosition(end)); }

String* String__substring(String* self, int32_t start, int32_t end) { return substringBetween(self, start, end); }

String* String_substring(String* self, double start, double end)
{
    return substringBetween(self, toPosition(start), toPosition(end));
}

String* String__substr(String* self, int32_t start, int32_t length) { return substrOf(self, start, length); }

String* String_substr(String* self, double start, double length)
{
    return substrOf(self, toPosition(start), length == kToEnd ? kToEnd : toPosition(length));
}

String* String_toLowerCase(String* self) { return self->toLowerCase(); }

String* String_toUpperCase(String* self) { return self->toUpperCase(); }

// The low 16 bits of ToInt32 of each argument, as one code unit each.
String* String_static_fromCharCode(StringClass* self, Atom* rest, uint32_t restCount)
{
    std::vector<char16_t> units;
    units.reserve(restCount);
    for (uint32_t index = 0; index < restCount; ++index)
        units.push_back(static_cast<char16_t>(atomToInt32(rest[index])));
    if (units.empty())
        return self->toplevel()->core()->emptyString();
    return stringFromUtf16(self->toplevel()->core()->gc(), units.data(), static_cast<int32_t>(units.size()));
}

} // namespace mvmplus::builtin::native
