#include "runtime/render/raster/BilinearSpanSampler.h"

#include "runtime/render/raster/BitmapSampler.h"

namespace tapestry {

namespace {

inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The blend of the four texels around (u, v), as 0xAARRGGBB. Two lanes share each 32-bit sum (a lane
// sum stays below 65536).
inline uint32_t blendAt(const BilinearSpanBlock& b, int32_t u, int32_t v)
{
    int32_t col = u >> 16;
    int32_t row = v >> 16;
    uint32_t fx = (static_cast<uint32_t>(u) >> 8) & 0xff;
    uint32_t fy = (static_cast<uint32_t>(v) >> 8) & 0xff;
    const uint8_t* p00 = b.pixels + static_cast<int64_t>(row) * b.rowBytes + int64_t { col } * 4;
    int64_t right = col == b.lastColumn ? int64_t { b.wrapColumn } * 4 : 4;
    int64_t down = row == b.lastRow ? int64_t { b.wrapRow } : b.rowBytes;
    uint32_t t00 = loadTexel32(p00);
    uint32_t t10 = loadTexel32(p00 + right);
    uint32_t t01 = loadTexel32(p00 + down);
    uint32_t t11 = loadTexel32(p00 + down + right);
    uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
    uint32_t w10 = (fx * (256 - fy)) >> 8;
    uint32_t w01 = ((256 - fx) * fy) >> 8;
    uint32_t w11 = 256 - w00 - w10 - w01;
    constexpr uint32_t kEven = 0x00ff00ff;
    uint32_t evens = (w00 * (t00 & kEven) + w10 * (t10 & kEven) + w01 * (t01 & kEven) + w11 * (t11 & kEven)) >> 8;
    uint32_t odds = (w00 * ((t00 >> 8) & kEven) + w10 * ((t10 >> 8) & kEven) + w01 * ((t01 >> 8) & kEven)
                        + w11 * ((t11 >> 8) & kEven))
        >> 8;
    return (evens & kEven) | (odds & kEven) << 8;
}

} // namespace

void bilinearSpanToRgbi(BilinearSpanBlock& block)
{
    auto* out = static_cast<RGBI*>(block.output);
    for (int32_t i = 0; i < block.count; ++i) {
        uint32_t word = blendAt(block, block.u, block.v);
        out[i] = { (word & 0xff) | ((word >> 8) & 0xff) << 16, ((word >> 16) & 0xff) | (word >> 24) << 16 };
        block.u = wrapAdd(block.u, block.dudx);
        block.v = wrapAdd(block.v, block.dvdx);
    }
}

void bilinearSpanTo32(BilinearSpanBlock& block, uint32_t alphaOr)
{
    auto* out = static_cast<uint32_t*>(block.output);
    for (int32_t i = 0; i < block.count; ++i) {
        out[i] = blendAt(block, block.u, block.v) | alphaOr;
        block.u = wrapAdd(block.u, block.dudx);
        block.v = wrapAdd(block.v, block.dvdx);
    }
}

} // namespace tapestry
