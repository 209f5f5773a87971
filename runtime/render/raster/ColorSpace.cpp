#include "runtime/render/raster/ColorSpace.h"

#include "runtime/render/raster/FloatRounding.h"

#include <cmath>

namespace tapestry {

namespace {

float srgbToLinear(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

float linearToSrgb(float x) { return x <= 0.003130805f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }

} // namespace

uint32_t srgbToLinearPremultiplied(uint16_t colour[4])
{
    uint32_t alpha = colour[3];
    if (!alpha)
        return 0;
    float a = static_cast<float>(alpha);
    for (int i = 0; i < 3; ++i)
        colour[i] = static_cast<uint16_t>(roundToInt32(a * srgbToLinear(colour[i] / a)));
    return alpha;
}

uint32_t linearToSrgbPremultiplied(uint16_t colour[4], int shift)
{
    uint32_t alpha = static_cast<uint32_t>(colour[3]) >> shift;
    colour[3] = static_cast<uint16_t>(alpha);
    if (!alpha)
        return 0;
    float a = static_cast<float>(alpha);
    float scaled = a * static_cast<float>(1u << shift);
    for (int i = 0; i < 3; ++i)
        colour[i] = static_cast<uint16_t>(roundToInt32(a * linearToSrgb(colour[i] / scaled)) & 0xff);
    return alpha;
}

} // namespace tapestry
