/*
 * Computes trigonometry in degrees with integers, next to small number helpers that stand on their
 * own. fixedSin and fixedCos bring the angle into one turn, fold it into the first quadrant, pass
 * it to firstQuadrantSine and restore the sign. fixedAtan2 divides through halveRounded, gives
 * unitArcTangent a ratio of at most 1 and then corrects for the quadrant. The sine table is the
 * one shared state, built on first use and constant afterwards.
 */
#include "runtime/foundation/containers/NumericRoutines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tapestry {

namespace {

// T[i] = floor(sin(i x 0.25 degrees) x 2^31), i = 0 to 511. Computed in extended precision; the
// three angles whose sine is exactly representable (0, 30 and 90 degrees) are taken exactly.
struct SineTable {
    uint32_t entries[512];
    SineTable()
    {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int i = 0; i < 512; ++i) {
            long double value = std::sin(static_cast<long double>(i) * pi / 720.0L) * 2147483648.0L;
            long double nearest = std::nearbyint(value);
            // A product that should be whole may land just below it, where floor would lose 1;
            // values within a millionth of an integer therefore take that integer.
            long double chosen = std::fabs(value - nearest) < 1e-6L ? nearest : std::floor(value);
            entries[i] = static_cast<uint32_t>(static_cast<int64_t>(chosen));
        }
    }
};

const SineTable& sineTable()
{
    static const SineTable table;
    return table;
}

// Arc-tangent nodes and coefficients, 25 fraction bits.
constexpr int32_t kAtanNodes[10] = { 0, 3355, 16777, 33554, 335544, 3355443, 10066329, 16777216, 23488102, 30198988 };
constexpr int32_t kAtanCoefficients[10]
    = { 0, 1922527331, -384492, -640841711, 4459892, 381432251, -104783335, -174281885, 172290461, -51671014 };
constexpr int32_t kAtanLeading = -30088283;

int32_t degrees(int32_t count, int32_t bits) { return static_cast<int32_t>(static_cast<int64_t>(count) << bits); }

// Sine of a first-quadrant angle (0 to 90 degrees with b fraction bits), c fraction bits out.
int32_t firstQuadrantSine(int64_t angle, int32_t b, int32_t c)
{
    const uint32_t* table = sineTable().entries;
    // The index counts quarter degrees: with 16 fraction bits, 30 degrees is 1966080, and shifted
    // right by 14 gives 120. 90 degrees gives 360, so reading the entry after it stays inside the
    // table.
    int64_t index = b >= 2 ? angle >> (b - 2) : angle << (2 - b);
    index &= 0x1FF;
    int64_t base = b >= 2 ? index << (b - 2) : index >> (2 - b);
    int64_t fraction = angle - base;
    int64_t difference = static_cast<int64_t>(table[index + 1]) - static_cast<int64_t>(table[index]);
    int64_t value = table[index] + ((difference * fraction + (int64_t(1) << (31 - b))) >> (32 - b));
    // Table values have 31 fraction bits. For 16 bits out, half a unit (1 << 14) is added before
    // the shift by 15, so 2^31 becomes 65536.
    int64_t rounding = c <= 30 ? int64_t(1) << (30 - c) : 0;
    return static_cast<int32_t>(static_cast<uint64_t>(value + rounding) >> (31 - c));
}

// Reduces an angle into [0, 360 degrees].
int64_t reduceAngle(int32_t angle, int32_t b)
{
    int64_t full = int64_t(360) << b;
    int64_t a = angle;
    if (a >= full)
        a %= full;
    else if (a < 0)
        a += full * ((-a) / full + 1);
    return a;
}

// Arc tangent of u in [0, 1] (b fraction bits) in degrees with c fraction bits.
int32_t unitArcTangent(int64_t u, int32_t b, int32_t c)
{
    // Needs b of at most 25, as a larger one would make the shift count negative.
    int32_t x25 = static_cast<int32_t>(u << (25 - b));
    int32_t d = kAtanLeading;
    // Evaluates a polynomial in nested form, from the highest node down. Node 0 and coefficient 0
    // are both 0, so an input of 0 gives exactly 0 degrees.
    for (int i = 9; i >= 0; --i) {
        int64_t product = static_cast<int64_t>(x25 - kAtanNodes[i]) * d + (int64_t(1) << 24);
        d = static_cast<int32_t>(static_cast<uint32_t>(product >> 25) + static_cast<uint32_t>(kAtanCoefficients[i]));
    }
    if (c >= 25)
        return static_cast<int32_t>(static_cast<uint32_t>(d) << (c - 25));
    return static_cast<int32_t>((static_cast<int64_t>(d) + (int64_t(1) << (24 - c))) >> (25 - c));
}

// Halves a quotient that was computed at twice the wanted scale: truncated, saturated to 32 bits, and
// the dropped bit added away from zero (rounding half away from zero).
int64_t halveRounded(int64_t doubled)
{
    // For 5 the half is 2 and the dropped bit 1, giving 3; -5 gives -3. The second clamp is needed
    // because adding the bit can pass the limit again.
    int64_t half = doubled / 2;
    int64_t dropped = doubled - half * 2;
    half = std::clamp<int64_t>(half, INT32_MIN, INT32_MAX);
    return std::clamp<int64_t>(half + dropped, INT32_MIN, INT32_MAX);
}

} // namespace

int32_t fixedSin(int32_t angle, int32_t inBits, int32_t outBits)
{
    int64_t a = reduceAngle(angle, inBits);
    int64_t half = int64_t(180) << inBits;
    int64_t quarter = int64_t(90) << inBits;
    // Uses sin(a) = -sin(a - 180) and sin(f) = sin(180 - f): 210 degrees becomes 30 with the sign
    // turned.
    int64_t f = a < half ? a : a - half;
    int64_t argument = f > quarter ? half - f : f;
    int32_t s = firstQuadrantSine(argument, inBits, outBits);
    return a < half ? s : -s;
}

int32_t fixedCos(int32_t angle, int32_t inBits, int32_t outBits)
{
    int64_t a = reduceAngle(angle, inBits);
    int64_t d90 = int64_t(90) << inBits;
    int64_t d180 = int64_t(180) << inBits;
    int64_t d270 = int64_t(270) << inBits;
    // Each branch turns the cosine into a first-quadrant sine: 120 degrees gives argument 30, and
    // the sign test at the end makes it negative.
    int64_t argument;
    if (a >= d270)
        argument = a - d270;
    else if (a < d90)
        argument = d90 - a;
    else if (a > d180)
        argument = d270 - a;
    else
        argument = a - d90;
    int32_t s = firstQuadrantSine(argument, inBits, outBits);
    return a >= d90 && a < d270 ? -s : s;
}

int32_t fixedAtan2(int32_t y, int32_t x, int32_t inBits, int32_t outBits)
{
    // Must come before the division by x.
    if (x == 0)
        return y >= 0 ? degrees(90, outBits) : -degrees(90, outBits);
    int64_t r = halveRounded((static_cast<int64_t>(y) << (inBits + 1)) / x);
    bool negative = r < 0;
    int64_t m = negative ? std::min<int64_t>(-r, INT32_MAX) : r;
    int32_t t;
    if (m <= (int64_t(1) << inBits))
        t = unitArcTangent(m, inBits, outBits);
    else
        t = degrees(90, outBits) - unitArcTangent(halveRounded((int64_t(1) << (2 * inBits + 1)) / m), inBits, outBits);
    int32_t result = negative ? -t : t;
    // The quotient cannot tell opposite quadrants apart. For y = 1 and x = -1 it gives -45, and
    // adding 180 makes 135.
    if (x < 0)
        result += y >= 0 ? degrees(180, outBits) : -degrees(180, outBits);
    return result;
}

double makeNaN() { return std::bit_cast<double>(uint64_t(0x7fffffffffffffff)); }

double makePositiveInfinity() { return std::bit_cast<double>(uint64_t(0x7ff0000000000000)); }

int32_t infinitySign(uint32_t lowWord, uint32_t highWord)
{
    if (lowWord)
        return 0;
    if (highWord == 0x7ff00000)
        return 1;
    if (highWord == 0xfff00000)
        return -1;
    return 0;
}

bool isNaNBits(uint32_t lowWord, uint32_t highWord)
{
    return (highWord & 0x7ff00000) == 0x7ff00000 && ((highWord & 0x000fffff) || lowWord);
}

bool doublesEqual(double a, double b)
{
    if (std::isinf(a) != std::isinf(b))
        return false;
    if (std::isnan(a) || std::isnan(b))
        return false;
    return a == b;
}

double fmodOrNaN(double a, double b) { return b == 0 ? makeNaN() : std::fmod(a, b); }

double truncateTowardZero(double x) { return x < 0 ? -std::floor(-x) : std::floor(x); }

int32_t truncateToInt32Saturating(double x)
{
    // NaN fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

int32_t integerNoise(int32_t x)
{
    auto scramble = [](int32_t v) {
        // The mixing runs in unsigned arithmetic, where overflow wraps by definition.
        uint32_t mixed = static_cast<uint32_t>(v) ^ (static_cast<uint32_t>(v) << 13);
        return static_cast<int32_t>(mixed - static_cast<uint32_t>(v >> 21));
    };
    x = scramble(x);
    uint32_t u = static_cast<uint32_t>(x);
    uint32_t polynomial = (u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    x = static_cast<int32_t>(u + polynomial);
    return scramble(x);
}

uint32_t nextPowerOfTwo(uint32_t n) { return n <= 2 ? 2 : std::bit_ceil(n); }

float blurSpreadForQuality(int32_t quality)
{
    static constexpr float kSpread[11] = { 0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f };
    // The cast makes negative values large, so they take the division: -3 gives -1 and 11 gives 5.
    if (static_cast<uint32_t>(quality) <= 10u)
        return kSpread[quality];
    return static_cast<float>(quality / 2);
}

} // namespace tapestry
