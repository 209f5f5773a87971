#pragma once

#include "runtime/vm/base/NumberText.h"

#include <cstdint>

namespace tbgc {
class GC;
}

namespace mvmplus {

class String;

// Number formatting into new 8-bit strings of a collector (the one-digit results are the shared
// one-unit strings once they exist).

// A 32-bit integer (unsigned when asked) in a radix from 2 to 36; null for another radix.
String* integerToString(tbgc::GC* gc, int32_t value, int32_t radix, bool isUnsigned);
// The decimal text of a 32-bit integer.
String* integerToDecimalString(tbgc::GC* gc, int32_t value, bool isUnsigned);
// The integer part of a number in a radix from 2 to 36 (Number toString with a radix other than 10).
String* doubleIntegerPartToString(tbgc::GC* gc, double value, int32_t radix);
// ToString, toFixed, toPrecision or toExponential of a number. NaN and the infinities are constant
// strings. Fixed mode follows the running code's compatibility flags
// (kCompatibilityFixedNoRoundingPastPrecision).
String* doubleToString(tbgc::GC* gc, double value, NumberFormatMode mode, int32_t precision);

} // namespace mvmplus
