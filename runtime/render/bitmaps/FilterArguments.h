#pragma once

#include "runtime/classic/ScriptArgs.h"

#include <cstdint>

namespace tapestry {

// The conversions the filters' script constructors share. NaN arguments give the low end of a range.

// A number clamped to lo..hi.
double clampedNumber(const ScriptValue& value, double lo, double hi);
// An int clamped to lo..hi.
int32_t clampedInt(const ScriptValue& value, int32_t lo, int32_t hi);
// The colour with its alpha byte replaced from an alpha argument: 0 below 0, 255 above 1, else
// (int)(a * 255).
uint32_t withAlphaArgument(uint32_t colour, const ScriptValue& alpha);
// The same from a number (the filters' alpha properties).
uint32_t withAlphaFraction(uint32_t colour, double alpha);
// A blur written by a script: held to 0..255 (NaN kept).
double blurFromNumber(double value);
// A strength written by a script, in 8.8 fixed point: truncated value x 256 held to 0..65280 (NaN 0).
int32_t strengthFromNumber(double value);
// The alpha byte of a gradient entry: truncated alpha x 255 + 0.5 held to 0..255 (NaN 0).
uint32_t gradientAlphaByte(double alpha);
// The colour with its red, green and blue replaced by the low 24 bits of an int argument.
uint32_t withColourArgument(uint32_t colour, const ScriptValue& rgb);

} // namespace tapestry
