#pragma once

namespace tapestry {

// The older scripting model's text of a number: "NaN", "Infinity", "-Infinity"; an integral value
// that fits in 32 bits as a decimal integer; any other value with at most 15 significant digits (in
// exponent form for very large and very small magnitudes). A new C string from sysAlloc, freed by
// the caller with sysFree.
char* numberToString(double value);

} // namespace tapestry
