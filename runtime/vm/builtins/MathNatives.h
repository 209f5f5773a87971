#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

// The arithmetic behind Math's functions and the Number statics that compute the same.

// |x|: the sign bit cleared (NaN keeps its payload, -0 becomes +0).
double mathAbs(double x);
// floor(x + 0.5): halves round up, so -2.5 gives -2 and -0.5 gives +0.
double mathRound(double x);
// min(x, y, rest...) and max(x, y, rest...): NaN as soon as one argument is NaN (later rest
// arguments are then not converted); -0 counts below +0. Rest arguments go through ToNumber in
// order, which may run script code.
double mathMin(double x, double y, const Atom* rest, uint32_t restCount);
double mathMax(double x, double y, const Atom* rest, uint32_t restCount);
// The two-argument forms of compiled code: NaN when either is; for a -0/+0 pair the first argument
// when `firstOfSignedZeros` (a compatibility flag of the running code), else the second.
double mathMinPair(double x, double y, bool firstOfSignedZeros);
double mathMaxPair(double x, double y, bool firstOfSignedZeros);
// The smallest positive double: the lowest subnormal, or the smallest normal double where the
// floating-point unit flushes subnormals to 0.
double smallestPositiveNumber();

} // namespace mvmplus
