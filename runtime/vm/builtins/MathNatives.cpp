/*
 * Computes absolute value, rounding, minimum and maximum for the natives of both Math and Number.
 * Minimum and maximum share their code, with a `lower` flag choosing the direction. The variadic
 * forms go through scan(), which converts atoms as it walks them and orders -0 below +0; the
 * two-argument forms go through pair(), which settles signed zeros by argument position instead.
 * No state is kept between calls.
 */
#include "runtime/vm/builtins/MathNatives.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/core/AtomConversions.h"

#include <bit>
#include <cmath>
#include <limits>

namespace mvmplus {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether `candidate` replaces `best` in a scan for the smallest (`lower`) or largest value, with
// -0 below +0.
bool replaces(double candidate, double best, bool lower)
{
    // Equal values differ only when they are zeros of opposite sign, which == cannot tell apart.
    // In a minimum scan a candidate -0 replaces a best of +0, but not the reverse; a maximum scan
    // mirrors this.
    if (candidate == best)
        return candidate == 0 && std::signbit(candidate) == lower && std::signbit(best) != lower;
    return lower ? candidate < best : candidate > best;
}

double scan(double x, double y, const Atom* rest, uint32_t restCount, bool lower)
{
    // Returning here means that a NaN in x or y leaves all rest arguments unconverted, so none of
    // their script code runs.
    if (std::isnan(x) || std::isnan(y))
        return kNaN;
    double best = replaces(y, x, lower) ? y : x;
    for (uint32_t i = 0; i < restCount; ++i) {
        double value = atomToNumber(rest[i]);
        if (std::isnan(value))
            return kNaN;
        if (replaces(value, best, lower))
            best = value;
    }
    return best;
}

double pair(double x, double y, bool firstOfSignedZeros, bool lower)
{
    // The NaN operand itself is returned, not kNaN, and x wins when both are NaN.
    if (std::isnan(x))
        return x;
    if (std::isnan(y))
        return y;
    if (x == 0 && y == 0 && std::signbit(x) != std::signbit(y))
        return firstOfSignedZeros ? x : y;
    // The strict comparison keeps x when the two are equal, which includes two zeros of the same
    // sign.
    return (lower ? y < x : y > x) ? y : x;
}

} // namespace

double mathAbs(double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t(1) << 63)); }

double mathRound(double x) { return tapestry::roundHalfUp(x); }

double mathMin(double x, double y, const Atom* rest, uint32_t restCount) { return scan(x, y, rest, restCount, true); }

double mathMax(double x, double y, const Atom* rest, uint32_t restCount) { return scan(x, y, rest, restCount, false); }

double mathMinPair(double x, double y, bool firstOfSignedZeros) { return pair(x, y, firstOfSignedZeros, true); }

double mathMaxPair(double x, double y, bool firstOfSignedZeros) { return pair(x, y, firstOfSignedZeros, false); }

double smallestPositiveNumber()
{
    // Read through a volatile so that the comparison happens on the running unit, not at compile time.
    volatile double subnormal = std::numeric_limits<double>::denorm_min();
    return subnormal == 0 ? std::numeric_limits<double>::min() : subnormal;
}

} // namespace mvmplus
