/*
 * Converts texture pixels between numbered formats and supplies the small pixel tools around that:
 * half floats, halving for mip levels, row copies, row flips and format checks. The converter
 * takes one of two routes: 16-bit sources are expanded to 4-byte bgra, and bgra sources are either
 * handed to the block compressor or rewritten pixel by pixel. It returns a new buffer owned by the
 * caller, with the row size in an output argument, or null when the pair of formats isn't
 * supported. The other functions work on the caller's memory or on plain numbers, and the
 * functions here keep no state.
 */
#include "runtime/gpu3d/TextureData.h"

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/gpu3d/TextureBlockCompressor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace tapestry::TextureData {

namespace {

// Returns null for a size of 0 or less, above 2 GiB, or when memory runs out, so callers test the
// pointer and need no exception handling. The trailing () zeroes the bytes.
std::unique_ptr<uint8_t[]> allocateBytes(int64_t size)
{
    if (size <= 0 || size > (int64_t { 1 } << 31))
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
}

// Drops the low bits without rounding: 255 gives 31 or 63, and 7 in red or blue gives 0.
uint16_t pack565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Writes byte by byte, so the low byte comes first on any host and out needs no alignment.
void put16(uint8_t* out, uint16_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Rounds to nearest, ties to even, and keeps the sign, including that of zero. The exponent is
// rebased from 127 to 15, so 1.0 gives exponent 15 and the result 0x3C00.
uint16_t halfOf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFF;
    // Tested on the raw exponent before the overflow case, which would otherwise turn a NaN into
    // infinity. A NaN's payload is reduced to one set bit.
    if (((bits >> 23) & 0xFF) == 0xFF)
        return static_cast<uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    // 65536 has rebased exponent 16 + 15 = 31 and becomes infinity.
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7C00);
    if (exponent <= 0) {
        // At -10 the value is at least 2^-25, half of the smallest subnormal, and may still round
        // up; anything below goes to signed zero.
        if (exponent < -10)
            return static_cast<uint16_t>(sign);
        // Subnormals have no implicit leading 1, so it is made explicit before shifting. For 2^-24
        // the exponent is -9 and the shift 23, which leaves half = 1.
        mantissa |= 0x800000;
        const int32_t shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFF;
    // A carry out of the mantissa runs into the exponent, which is the right next value: 65520 is
    // a tie above the odd 0x7BFF and becomes 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return static_cast<uint16_t>(sign | half);
}

std::unique_ptr<uint8_t[]> convert(const TextureResource* texture, const uint8_t* source, int32_t sourceFormat,
    int32_t sourceStride, int32_t width, int32_t height, int32_t targetFormat, int32_t& rowBytes)
{
    rowBytes = 0;
    // No texture edge comes near this; larger sizes would overflow the row sizes.
    constexpr int32_t kMaxEdge = 1 << 16;
    if (!source || width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge)
        return nullptr;
    // Both 16-bit sources convert to the 4-byte bgra format 1 and to no other target.
    if (sourceFormat == 9 || sourceFormat == 10) {
        if (targetFormat != 1)
            return nullptr;
        rowBytes = 4 * width;
        auto out = allocateBytes(static_cast<int64_t>(rowBytes) * height);
        if (!out)
            return nullptr;
        // An odd stride is rounded down to whole 16-bit units, so 7 steps by 6 bytes.
        const int32_t step = sourceStride & ~1;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = source + static_cast<int64_t>(y) * step;
            uint8_t* o = out.get() + static_cast<int64_t>(y) * rowBytes;
            for (int32_t x = 0; x < width; ++x) {
                uint16_t v;
                // memcpy because the row may start at an address not aligned for uint16_t.
                std::memcpy(&v, row + x * 2, 2);
                if (sourceFormat == 9) {
                    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                    o[x * 4 + 0] = static_cast<uint8_t>((b << 3) | (b >> 2));
                    o[x * 4 + 1] = static_cast<uint8_t>((g << 2) | (g >> 4));
                    o[x * 4 + 2] = static_cast<uint8_t>((r << 3) | (r >> 2));
                    o[x * 4 + 3] = 255;
                } else {
                    // The field goes into the byte's high nibble, blue from the lowest bits and
                    // alpha from the highest. Packing to format 10 below keeps the high nibbles,
                    // so a round trip restores the word.
                    o[x * 4 + 0] = static_cast<uint8_t>((v & 0xF) << 4);
                    o[x * 4 + 1] = static_cast<uint8_t>(((v >> 4) & 0xF) << 4);
                    o[x * 4 + 2] = static_cast<uint8_t>(((v >> 8) & 0xF) << 4);
                    o[x * 4 + 3] = static_cast<uint8_t>(((v >> 12) & 0xF) << 4);
                }
            }
        }
        return out;
    }
    if (sourceFormat != 1)
        return nullptr;
    // Without a texture the mode is 0, which matches neither block-compressed case below; those
    // targets therefore need a texture of the right mode.
    const int32_t mode = texture ? texture->mode() : 0;
    int64_t rows = height;
    switch (targetFormat) {
    case 2:
        rowBytes = 8 * width;
        break;
    case 3:
        rowBytes = 8 * width;
        break;
    case 4:
        rowBytes = 16 * width;
        break;
    case 5:
        rowBytes = 4 * width;
        break;
    case 7:
        rowBytes = 4 * width;
        break;
    case 9:
    case 10:
        rowBytes = 2 * width;
        break;
    case 6:
    case 12:
        if (mode != 1)
            return nullptr;
        // The size of a row of 8-byte blocks, one for every 4 pixels begun: width 5 gives 16, two
        // blocks.
        rowBytes = (2 * width + 6) & ~7;
        rows = (height + 3) / 4;
        break;
    case 8:
    case 13:
        if (mode != 16)
            return nullptr;
        // The same with 16-byte blocks: width 5 gives 32 & ~15 = 32.
        rowBytes = (4 * width + 12) & ~15;
        rows = (height + 3) / 4;
        break;
    default:
        return nullptr;
    }
    // Compressed targets leave here with the compressor's own buffer; rowBytes then counts a row
    // of blocks, not of pixels.
    if (targetFormat == 6 || targetFormat == 12 || targetFormat == 8 || targetFormat == 13) {
        std::unique_ptr<uint8_t[]> blocks;
        size_t length = 0;
        if (!compressTextureBlocks(source, width, height, sourceStride, targetFormat == 8 || targetFormat == 13 ? 5 : 1,
                &blocks, &length, nullptr)) {
            rowBytes = 0;
            return nullptr;
        }
        return blocks;
    }
    auto out = allocateBytes(static_cast<int64_t>(rowBytes) * rows);
    if (!out) {
        rowBytes = 0;
        return nullptr;
    }
    constexpr float kScale = 1.0f / 255.0f;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<int64_t>(y) * sourceStride;
        uint8_t* o = out.get() + static_cast<int64_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2], a = row[x * 4 + 3];
            // The source is in b, g, r, a order, the float targets in r, g, b, a. Targets with
            // fewer channels take the front of this array: format 3 copies red and green, format 5
            // red alone.
            const float rgba[4] = { r * kScale, g * kScale, b * kScale, a * kScale };
            switch (targetFormat) {
            case 2:
                for (int32_t c = 0; c < 4; ++c)
                    put16(o + x * 8 + c * 2, halfOf(rgba[c]));
                break;
            case 3:
                std::memcpy(o + x * 8, rgba, 8);
                break;
            case 4:
                std::memcpy(o + x * 16, rgba, 16);
                break;
            case 5:
                std::memcpy(o + x * 4, rgba, 4);
                break;
            case 7:
                put16(o + x * 4, halfOf(rgba[0]));
                put16(o + x * 4 + 2, halfOf(rgba[1]));
                break;
            case 9:
                put16(o + x * 2, pack565(r, g, b));
                break;
            case 10:
                put16(
                    o + x * 2, static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)));
                break;
            default:
                break;
            }
        }
    }
    return out;
}

// Averages 2 x 2 pixels of a square image, with + 2 to round to nearest. Size 1 stays 1: x1 and y1
// clamp to 0, and the pixel is averaged with itself. An odd size above 1 leaves its last row and
// column out, so 5 becomes 2 and reads rows 0 to 3.
void halvePixels(const uint8_t* source, int32_t size, uint8_t* out)
{
    const int32_t half = std::max(size / 2, 1);
    for (int32_t y = 0; y < half; ++y)
        for (int32_t x = 0; x < half; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t x1 = std::min(2 * x + 1, size - 1), y1 = std::min(2 * y + 1, size - 1);
                const int32_t sum = source[(2 * y * size + 2 * x) * 4 + c] + source[(2 * y * size + x1) * 4 + c]
                    + source[(y1 * size + 2 * x) * 4 + c] + source[(y1 * size + x1) * 4 + c];
                out[(y * half + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
}

// Strides are in bytes, and a destination row needs room for width + padPixels pixels. The red and
// blue swap applies to 4-byte pixels; with another size the flag has no effect.
void copyRows(const uint8_t* source, int32_t bytesPerPixel, int32_t sourceStride, int32_t destinationStride,
    int32_t width, int32_t height, int32_t padPixels, int32_t padRows, uint8_t* destination, bool swapRedBlue)
{
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    for (int32_t y = 0; y < height; ++y) {
        if (swapRedBlue && bytesPerPixel == 4) {
            for (int32_t x = 0; x < width; ++x) {
                destination[x * 4 + 0] = source[x * 4 + 2];
                destination[x * 4 + 1] = source[x * 4 + 1];
                destination[x * 4 + 2] = source[x * 4 + 0];
                destination[x * 4 + 3] = source[x * 4 + 3];
            }
        } else {
            std::memcpy(destination, source, rowBytes);
        }
        // Padding is zeroed rather than left as it was: width 3 with one pad pixel of 4 bytes
        // copies 12 bytes and clears 4.
        std::memset(destination + rowBytes, 0, static_cast<size_t>(padPixels) * bytesPerPixel);
        source += sourceStride;
        destination += destinationStride;
    }
    for (int32_t y = 0; y < padRows; ++y) {
        std::memset(destination, 0, static_cast<size_t>(width + padPixels) * bytesPerPixel);
        destination += destinationStride;
    }
}

// Swaps rows in place from the outside in; with 5 rows, 0 and 4 then 1 and 3, the middle one
// staying put. The stride counts 32-bit words, not bytes, and words past wordsPerRow aren't moved.
void flipRows(uint32_t* rows, int32_t wordsPerRow, int32_t rowCount, int32_t stride)
{
    for (int32_t i = 0; i < rowCount / 2; ++i) {
        uint32_t* a = rows + static_cast<int64_t>(i) * stride;
        uint32_t* b = rows + static_cast<int64_t>(rowCount - 1 - i) * stride;
        std::swap_ranges(a, a + wordsPerRow, b);
    }
}

// The highest set bit of the three sizes joined by OR is that of the largest one, so 256 x 64 x 1
// gives bit 8 and 9 levels, down to 1 x 1. Three zeros give 0.
int32_t levelCount(int32_t width, int32_t height, int32_t depth)
{
    const auto bits = static_cast<uint32_t>(width | height | depth);
    return 32 - std::countl_zero(bits);
}

// Clearing the lowest set bit leaves 0 for a power of two. 0 passes as well, so a caller that
// needs a non-zero size must test for that separately.
bool isPowerOfTwo(uint32_t n) { return (n & (n - 1)) == 0; }

// The two numberings are separate: texture format 6 accepts container formats 2, 3 and 12, but not
// 6. Texture formats outside the three groups accept nothing.
bool acceptsContainerFormat(int32_t textureFormat, int32_t containerFormat)
{
    switch (textureFormat) {
    case 1:
    case 11:
        return containerFormat == 0 || containerFormat == 1;
    case 6:
    case 12:
        return containerFormat == 2 || containerFormat == 3 || containerFormat == 12;
    case 8:
    case 13:
        return containerFormat == 4 || containerFormat == 5 || containerFormat == 13;
    default:
        return false;
    }
}

} // namespace tapestry::TextureData
