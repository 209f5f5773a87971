/*
 * Turns the numeric arguments of string methods into positions within the receiver and leaves the
 * searching and cutting to String. The forms taking doubles deal with NaN, infinite and
 * out-of-range values before narrowing, because casting such a double to int32_t is undefined.
 * Most int forms pass their values straight on, but substringInt clamps them first and substrInt
 * goes through the double form.
 */
#include "runtime/vm/natives/StringNatives.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/NumberText.h"
#include "runtime/vm/core/String.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvmplus::stringnatives {

namespace {

// ToInteger, then clamped into the int32 range (every position of a string fits in it).
int32_t toPosition(double value)
{
    double integer = doubleToInteger(value);
    return static_cast<int32_t>(std::clamp(integer, -2147483648.0, 2147483647.0));
}

String* emptyOf(String* self) { return self->substring(0, 0); }

} // namespace

int32_t indexOfInt(String* self, const String* other, int32_t start) { return self->indexOf(other, start); }

int32_t indexOf(String* self, const String* other, double start)
{
    // NaN is tested first: comparisons with it are false, so it would otherwise reach the cast. A
    // start between -1 and 0 truncates to 0; on a string of length 5, 2.9 gives 2 and 9 gives 5.
    int32_t position;
    if (std::isnan(start))
        position = 0;
    else if (start <= -1)
        position = -1;
    else if (start >= self->length())
        position = self->length();
    else
        position = static_cast<int32_t>(start);
    return self->indexOf(other, position);
}

int32_t lastIndexOfInt(String* self, const String* other, int32_t start) { return self->lastIndexOf(other, start); }

int32_t lastIndexOf(String* self, const String* other, double start)
{
    if (start <= -1)
        return -1;
    // Here NaN means the end of the string, not its start as in indexOf.
    int32_t position = std::isnan(start) || start >= self->length() ? self->length() : static_cast<int32_t>(start);
    return self->lastIndexOf(other, position);
}

String* charAt(String* self, double position)
{
    double index = doubleToInteger(position);
    if (index <= -1 || index >= self->length())
        return emptyOf(self);
    char16_t unit = self->charCodeAtUnchecked(static_cast<int32_t>(index));
    tbgc::GC* gc = tbgc::GCObject::gcOf(self);
    // Either the context or its string for this unit may be null; both cases fall through to a new
    // string.
    if (StringContext* context = StringContext::of(gc); context && context->charString(unit))
        return context->charString(unit);
    return String::createDynamic(gc, &unit, 1, String::k16Bit, false, 0);
}

double charCodeAt(String* self, double position)
{
    double index = doubleToInteger(position);
    if (index <= -1 || index >= self->length())
        return std::numeric_limits<double>::quiet_NaN();
    return self->charCodeAtUnchecked(static_cast<int32_t>(index));
}

int32_t localeCompare(String* self, String* other)
{
    if (!other) {
        StringContext* context = StringContext::of(tbgc::GCObject::gcOf(self));
        // Without a context the flags count as 0, so a null other takes the short answer.
        uint32_t flags = context ? context->currentCompatibilityFlags() : 0;
        if (!(flags & kCompatibilityLegacyLocaleCompare))
            return self->isEmpty() ? 1 : 0;
        other = newStringLatin1(tbgc::GCObject::gcOf(self), "null", 4, 0, true);
    }
    return other->compareWithSubstring(self, 0, self->length());
}

String* sliceInt(String* self, int32_t start, int32_t end) { return self->slice(start, end); }

String* slice(String* self, double start, double end) { return self->slice(toPosition(start), toPosition(end)); }

String* substringInt(String* self, int32_t start, int32_t end)
{
    // Both ends are clamped before they are ordered: on length 5, (9, 2) becomes (5, 2) and then
    // the range 2 to 5.
    start = std::clamp(start, 0, self->length());
    end = std::clamp(end, 0, self->length());
    return self->substring(std::min(start, end), std::max(start, end));
}

String* substring(String* self, double start, double end)
{
    return substringInt(self, toPosition(start), toPosition(end));
}

String* substr(String* self, double start, double length)
{
    // The sums are done in doubles, so start plus length cannot overflow an int32_t.
    double size = self->length();
    double first = doubleToInteger(start);
    if (first < 0)
        first = std::max(first + size, 0.0);
    first = std::min(first, size);
    double count = doubleToInteger(length);
    double end = count == 2147483647.0 ? size : first + count;
    // A negative end counts from the end of the string: with size 5, start 1 and length -3, end is
    // -2, then 3, giving two units from 1.
    if (end < 0)
        end = std::max(end + size, 0.0);
    end = std::min(end, size);
    auto from = static_cast<int32_t>(first);
    // An end before the start yields a count of 0, never a negative one: start 3 with length -1
    // gives end 2, raised to 3.
    return self->substr(from, static_cast<int32_t>(std::max(end, first)) - from);
}

String* substrInt(String* self, int32_t start, int32_t length) { return substr(self, start, length); }

} // namespace mvmplus::stringnatives
