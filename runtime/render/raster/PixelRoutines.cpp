#include "runtime/render/raster/PixelRoutines.h"

#include "runtime/foundation/containers/NumericRoutines.h"

namespace tapestry {

namespace {

constexpr std::array<uint32_t, 256> makeUnpremultiplyTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 1; i < 256; ++i)
        table[i] = 65280 / i;
    return table;
}

} // namespace

constinit const std::array<uint32_t, 256> UnpremultiplyTable = makeUnpremultiplyTable();

uint32_t multiplyPixelByAlpha(uint32_t pixel, uint32_t alpha)
{
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return pixel;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t t = ((pixel >> shift) & 0xff) * alpha;
        result |= ((t + ((t + 127) >> 8) + 128) >> 8) << shift;
    }
    return result;
}

uint32_t unpremultiplyPixel(uint32_t pixel)
{
    uint32_t alpha = pixel >> 24;
    if (pixel == 0 || alpha == 255)
        return pixel;
    uint32_t r = UnpremultiplyTable[alpha];
    uint32_t result = pixel & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = (pixel >> shift) & 0xff;
        result |= (((channel * r + 127) >> 8) & 0xff) << shift;
    }
    return result;
}

double degreesToRadians(double angle) { return fmodOrNaN(angle, 360.0) * 3.141592653589793 / 180.0; }

} // namespace tapestry
