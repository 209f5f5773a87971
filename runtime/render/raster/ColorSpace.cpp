/*
 * Converts colours between sRGB and linear light along two separate paths. Packed words and float
 * colours hold straight channels and go through the double curves; the 16-bit premultiplied
 * colours go through the float curves, divided by alpha before the curve and multiplied by it
 * afterwards. The two sets of curves differ slightly in knee and exponent, so they are not
 * interchangeable where exact results matter.
 */
#include "runtime/render/raster/ColorSpace.h"

#include "runtime/render/raster/FloatRounding.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

float srgbToLinear(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

float linearToSrgb(float x) { return x <= 0.003130805f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }

double srgbToLinearDouble(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linearToSrgbDouble(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// The curve is a template argument, so both directions share this loop. Alpha is copied first and
// the shifts 0, 8 and 16 never reach it.
template <double (*Convert)(double)> uint32_t convertColourBytes(uint32_t colour)
{
    uint32_t out = colour & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        // Truncated; the small bias keeps a result that should be whole (255 from white) from
        // dropping a unit through the rounding error of the power function.
        double v = Convert(static_cast<double>((colour >> shift) & 0xff) / 255.0) * 255.0 + 1e-7;
        out |= static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v), 0, 255)) << shift;
    }
    return out;
}

} // namespace

uint32_t srgbToLinearBytes(uint32_t colour) { return convertColourBytes<srgbToLinearDouble>(colour); }

uint32_t linearToSrgbBytes(uint32_t colour) { return convertColourBytes<linearToSrgbDouble>(colour); }

void linearToSrgbFloats(float colour[4])
{
    for (int i = 0; i < 3; ++i)
        colour[i] = static_cast<float>(linearToSrgbDouble(static_cast<double>(colour[i]) / 255.0) * 255.0);
}

uint32_t srgbToLinearPremultiplied(uint16_t colour[4])
{
    uint32_t alpha = colour[3];
    // The division by alpha below needs this exit.
    if (!alpha)
        return 0;
    float a = static_cast<float>(alpha);
    for (int i = 0; i < 3; ++i)
        colour[i] = static_cast<uint16_t>(roundToInt32(a * srgbToLinear(colour[i] / a)));
    return alpha;
}

uint32_t linearToSrgbPremultiplied(uint16_t colour[4], int shift)
{
    // An alpha below 2^shift becomes 0 here and is stored as such before the early return.
    uint32_t alpha = static_cast<uint32_t>(colour[3]) >> shift;
    colour[3] = static_cast<uint16_t>(alpha);
    if (!alpha)
        return 0;
    float a = static_cast<float>(alpha);
    // The colours still carry the extra shift bits that alpha has just lost, so they are divided
    // by the alpha scaled back up. With shift 8, alpha 0xff80 becomes 255 and a colour of 65280 is
    // the ratio 1.0.
    float scaled = a * static_cast<float>(1u << shift);
    for (int i = 0; i < 3; ++i)
        colour[i] = static_cast<uint16_t>(roundToInt32(a * linearToSrgb(colour[i] / scaled)) & 0xff);
    return alpha;
}

} // namespace tapestry
