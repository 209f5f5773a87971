#pragma once

#include <array>
#include <cstdint>

namespace tapestry {

// Small pixel and angle utilities shared by the renderers, the filters and the bitmap kernels.
// Pixels are 32-bit ARGB (alpha in bits 24-31).

// 65280 / i for i = 1..255 and 0 for 0: channel * entry >> 8 undoes premultiplication by alpha i.
extern const std::array<uint32_t, 256> UnpremultiplyTable;

// Each channel times alpha / 255, correctly rounded; alpha 0 gives 0 and alpha 255 the pixel itself.
uint32_t multiplyPixelByAlpha(uint32_t pixel, uint32_t alpha);
// Each colour channel c becomes (c * UnpremultiplyTable[alpha] + 127) >> 8, kept to 8 bits; alpha
// unchanged. Pixel 0 and opaque pixels come back unchanged.
uint32_t unpremultiplyPixel(uint32_t pixel);
// The angle reduced modulo 360 (NaN for infinities), times 3.141592653589793 / 180.
double degreesToRadians(double angle);

} // namespace tapestry
