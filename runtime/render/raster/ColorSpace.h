#pragma once

#include <cstdint>

namespace tapestry {

// Conversions between sRGB and linear light for the colour blending of the rasterizer. A colour is
// four 16-bit values: three colour channels, then alpha, premultiplied. Both answer the colour's
// (new) alpha, 0 when it is 0, in which case the colour channels are left as they are.

// Each colour channel c becomes a * L(c / a) to the nearest integer, with L(x) = x / 12.92 up to
// 0.04045 and ((x + 0.055) / 1.055)^2.4 above, in float.
uint32_t srgbToLinearPremultiplied(uint16_t colour[4]);
// a = alpha >> shift is stored back as the alpha; each colour channel becomes
// (a * S(c / (a * 2^shift)) to the nearest integer) & 0xff, with S(x) = 12.92 x up to 0.003130805 and
// 1.055 x^0.41666666 - 0.055 above, in float.
uint32_t linearToSrgbPremultiplied(uint16_t colour[4], int shift);

// The same transfer functions on straight (not premultiplied) colours, in double: a colour word
// alpha << 24 | red << 16 | green << 8 | blue has red, green and blue converted in place, each
// truncated to a byte; alpha is untouched. To sRGB the knee is 0.0031308 and the exponent 1 / 2.4.
uint32_t srgbToLinearBytes(uint32_t colour);
uint32_t linearToSrgbBytes(uint32_t colour);
// Red, green and blue (0..255) of a float colour red, green, blue, alpha to sRGB, not truncated.
void linearToSrgbFloats(float colour[4]);

} // namespace tapestry
