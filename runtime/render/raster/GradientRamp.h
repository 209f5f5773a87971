#pragma once

#include "runtime/render/raster/RColor.h"

#include <cstdint>

namespace tapestry {

// Gradient ramps: the colour stops of a gradient turned into 257 colours indexed by ratio, and the
// spread methods that map any ratio onto the ramp.

constexpr int32_t kGradientRampSize = 257;

enum GradientSpread : uint32_t {
    kSpreadPad = 0,
    kSpreadReflect = 1,
    kSpreadRepeat = 2,
};

// 257 premultiplied colours (alpha << 24 | red << 16 | green << 8 | blue). The stops are walked in
// segments [r0, r1]: entry i interpolates the segment's two colours (integer division, channels
// kept to 0..255), and the walk enters at most one new stop per entry, so that two stops at the same
// ratio r switch colour at r + 2. Interpolation 1 mixes in linear light (the stops enter converted,
// each entry's colour channels go back to sRGB; alpha stays linear). Premultiplying: alpha 255 keeps
// the entry, alpha 0 clears the colour, else each channel becomes channel * (alpha + 1) >> 8.
void buildGradientRamp(const GradientStops& stops, uint32_t* ramp, uint32_t interpolation);
// The same walk in floats without truncation: 257 x red, green, blue, alpha (0..255); below alpha
// 255 each colour channel becomes (alpha + 1) * channel / 255 (alpha 0 clears it).
void buildFloatGradientRamp(const GradientStops& stops, float* ramp, uint32_t interpolation);

// The stops of a list of ratios, colours (0xRRGGBB) and alpha percentages.
void makeGradientStops(GradientStops& stops, int32_t count, const int32_t* ratios, const uint32_t* colours,
    const double* alphaPercentages);

// The ramp index of an integer ratio: pad clamps to 0..256, reflect mirrors every other period of
// 256 (bit 8 set: 255 - (ratio mod 256)), repeat takes ratio mod 256. Other methods pad.
inline int32_t spreadIndex(uint32_t method, int32_t ratio)
{
    if (method == kSpreadReflect)
        return ratio & 0x100 ? 255 - (ratio & 0xff) : ratio & 0xff;
    if (method == kSpreadRepeat)
        return ratio & 0xff;
    return ratio < 0 ? 0 : ratio > 256 ? 256 : ratio;
}

// A float ratio (1.0 is the gradient's end) mapped by a spread method into [0, 1].
double spreadRatio(uint32_t method, double t);

} // namespace tapestry
