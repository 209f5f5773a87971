#pragma once

#include <cstdint>

namespace tapestry {

class RasterHost;
struct MATRIX;
struct SRECT;

// The ratio interpolation of morph shapes. A ratio is 16.16 fixed point: 0 gives from, 65536 gives
// to. A pair interpolates as from + ((ratio * (to - from)) >> 16) + bit 15 of the product (half
// rounds up), the product taken in 64 bits.

// Four unsigned 16-bit channels.
struct Color16 {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t alpha;
};

int32_t interpolateValue(int32_t from, int32_t to, int32_t ratio);
// Each of the four fields.
void interpolateRect(const SRECT& from, const SRECT& to, int32_t ratio, SRECT& out);
// Under version-8 rules (host given and answering so) float entries in single precision, the inputs
// converted to float in place; otherwise 16.16 entries with the rounding above, the inputs converted
// to fixed in place. Translations always as integers.
void interpolateMatrix(MATRIX& from, MATRIX& to, int32_t ratio, MATRIX& out, const RasterHost* host);
void interpolateColor16(const Color16& from, const Color16& to, int32_t ratio, Color16& out);
// ratio <= 0 gives from and ratio >= 65536 gives to; otherwise each byte interpolated.
uint32_t interpolateRGBA(uint32_t from, uint32_t to, int32_t ratio);

} // namespace tapestry
