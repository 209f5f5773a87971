/*
 * Turns script arguments and plain numbers into the bounded values and packed ARGB words that the
 * filters store.
 */
#include "runtime/render/bitmaps/FilterArguments.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

double clampedNumber(const ScriptValue& value, double lo, double hi)
{
    double number = scriptValueToNumber(value);
    // std::clamp would hand NaN back, since both of its comparisons are false.
    if (std::isnan(number))
        return lo;
    return std::clamp(number, lo, hi);
}

int32_t clampedInt(const ScriptValue& value, int32_t lo, int32_t hi)
{
    return std::clamp(scriptValueToInt(value), lo, hi);
}

uint32_t withAlphaArgument(uint32_t colour, const ScriptValue& alpha)
{
    return withAlphaFraction(colour, scriptValueToNumber(alpha));
}

uint32_t withAlphaFraction(uint32_t colour, double a)
{
    // NaN fails both tests below and keeps this 0; 0.5 gives 127, as the cast truncates 127.5.
    uint32_t byte = 0;
    if (a > 1)
        byte = 255;
    else if (a > 0)
        byte = static_cast<uint32_t>(a * 255);
    return (colour & 0x00ffffff) | byte << 24;
}

double blurFromNumber(double value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

int32_t strengthFromNumber(double value)
{
    double scaled = std::trunc(value * 256);
    // The negated test also catches NaN, which must not reach the cast; 1.5 gives 384.
    if (!(scaled > 0))
        return 0;
    return scaled > 65280 ? 65280 : static_cast<int32_t>(scaled);
}

uint32_t gradientAlphaByte(double alpha)
{
    // 0.5 gives 128 here, against 127 in withAlphaFraction.
    double scaled = alpha * 255 + 0.5;
    return std::isnan(scaled) ? 0 : static_cast<uint32_t>(std::clamp(scaled, 0.0, 255.0));
}

uint32_t withColourArgument(uint32_t colour, const ScriptValue& rgb)
{
    return (colour & 0xff000000) | (static_cast<uint32_t>(scriptValueToInt(rgb)) & 0x00ffffff);
}

} // namespace tapestry
