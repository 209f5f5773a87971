/*
 * Formats numbers into stack storage with the NumberText.h routines, then has newStringLatin1
 * build the collector's string from that text; NaN and the infinities skip the formatter.
 */
#include "runtime/vm/base/NumberStrings.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"

#include <cmath>

namespace mvmplus {

namespace {

String* stringOf(tbgc::GC* gc, const NumberText& text) { return newStringLatin1(gc, text.data(), text.length()); }

String* integerText(tbgc::GC* gc, int32_t value, int32_t radix, bool isUnsigned, char* buffer, int32_t size)
{
    // Goes in as the buffer size and comes back as the text length. The text ends at the buffer's
    // end, so 255 in radix 16 gives a pointer to "ff" near the end and length 2, not the buffer's
    // start.
    int32_t length = size;
    const char* text = integerToText(value, buffer, length, radix, isUnsigned);
    return text ? newStringLatin1(gc, text, length) : nullptr;
}

} // namespace

String* integerToString(tbgc::GC* gc, int32_t value, int32_t radix, bool isUnsigned)
{
    char buffer[kIntegerTextBufferSize];
    return integerText(gc, value, radix, isUnsigned, buffer, kIntegerTextBufferSize);
}

String* integerToDecimalString(tbgc::GC* gc, int32_t value, bool isUnsigned)
{
    // The longest text, -2147483648, has 11 characters, which with the NUL fill the 12 bytes
    // exactly.
    char buffer[kDecimalIntegerTextBufferSize];
    return integerText(gc, value, 10, isUnsigned, buffer, kDecimalIntegerTextBufferSize);
}

String* doubleIntegerPartToString(tbgc::GC* gc, double value, int32_t radix)
{
    return stringOf(gc, mvmplus::doubleIntegerPartToString(value, radix));
}

String* doubleToString(tbgc::GC* gc, double value, NumberFormatMode mode, int32_t precision)
{
    if (std::isnan(value))
        return newStringLatin1(gc, "NaN", 3, 0, true);
    if (std::isinf(value))
        return value < 0 ? newStringLatin1(gc, "-Infinity", 9, 0, true) : newStringLatin1(gc, "Infinity", 8, 0, true);
    StringContext* context = StringContext::of(gc);
    // A collector without a context formats with flags 0, the formatter's own default.
    uint32_t flags = context ? context->currentCompatibilityFlags() : 0;
    return stringOf(gc, mvmplus::doubleToString(value, mode, precision, flags));
}

} // namespace mvmplus
