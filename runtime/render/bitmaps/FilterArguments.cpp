#include "runtime/render/bitmaps/FilterArguments.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

double clampedNumber(const ScriptValue& value, double lo, double hi)
{
    double number = scriptValueToNumber(value);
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
    uint32_t byte = 0;
    if (a > 1)
        byte = 255;
    else if (a > 0)
        byte = static_cast<uint32_t>(a * 255);
    return (colour & 0x00ffffff) | byte << 24;
}

uint32_t withColourArgument(uint32_t colour, const ScriptValue& rgb)
{
    return (colour & 0xff000000) | (static_cast<uint32_t>(scriptValueToInt(rgb)) & 0x00ffffff);
}

} // namespace tapestry
