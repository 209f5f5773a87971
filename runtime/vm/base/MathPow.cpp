/*
 * Raises x to y by testing cases in a fixed order: NaN and zero exponents, 32-bit integer
 * exponents, infinite exponents, then infinite, negative and zero bases. Later branches rely on
 * the earlier ones having returned, and std::pow gets what remains.
 */
#include "runtime/vm/base/MathPow.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace mvmplus {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool isInt32(double value) { return value >= INT32_MIN && value <= INT32_MAX && value == std::trunc(value); }

// An odd integer (only below 2^53 can a double be one).
bool isOddInteger(double value)
{
    return std::fabs(value) < 9007199254740992.0 && value == std::trunc(value) && std::fmod(value, 2) != 0;
}

double powerBySquaring(double x, double y)
{
    auto exponent = static_cast<int32_t>(y);
    // Negated as unsigned, so that INT32_MIN becomes 2^31 without signed overflow.
    uint32_t bits = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    double result = 1;
    double square = x;
    for (;;) {
        if (bits & 1) {
            if (exponent > 0) {
                result *= square;
            } else {
                result /= square;
                // A square can overflow while the true power is still representable: for 2 to the
                // -1074 the square 2^1024 is infinite and the quotient 0, yet std::pow gives the
                // smallest subnormal.
                if (result == 0 && square != 0)
                    return std::pow(x, y);
            }
        }
        bits >>= 1;
        if (!bits)
            return result;
        square *= square;
    }
}

} // namespace

double mathPow(double x, double y)
{
    if (std::isnan(y))
        return std::numeric_limits<double>::quiet_NaN();
    // Comes before any look at x, so even a NaN base gives 1.
    if (y == 0)
        return 1;

    if (isInt32(y)) {
        if (std::isinf(x)) {
            bool odd = static_cast<int32_t>(y) & 1;
            if (y > 0)
                return x > 0 || !odd ? kInfinity : -kInfinity;
            return x < 0 && odd ? -0.0 : 0.0;
        }
        return powerBySquaring(x, y);
    }

    if (std::isinf(y)) {
        // A base of 1 or -1 gives NaN here, where std::pow would give 1.
        double magnitude = std::fabs(x);
        // A NaN base gives NaN, as ECMAScript has it.
        if (magnitude == 1 || std::isnan(x))
            return std::numeric_limits<double>::quiet_NaN();
        if (magnitude > 1)
            return y > 0 ? kInfinity : 0;
        return y > 0 ? 0 : kInfinity;
    }

    // y is finite and not a 32-bit integer.
    if (x == kInfinity)
        return y < 0 ? 0 : kInfinity;
    if (x == -kInfinity) {
        if (y < 0)
            return 0;
        // Above 1, the ECMAScript value: -Infinity for an odd integer, +Infinity otherwise.
        return isOddInteger(y) ? -kInfinity : kInfinity;
    }
    if (x < 0) {
        if (y != std::trunc(y))
            return std::numeric_limits<double>::quiet_NaN();
        if (isOddInteger(y))
            return -std::pow(-x, y);
        // The exponent is an even integer by now, so the sign of the base drops out.
        x = -x;
    }
    if (x == 0)
        return y < 0 ? kInfinity : 0;
    return std::pow(x, y);
}

} // namespace mvmplus
