#pragma once

#include <cstdint>

namespace tapestry {

// The span of a smoothed fill of a 32-bit bitmap, filled in by the caller. The source position starts
// at (x, y) and steps by (dx, dy) per output pixel, all 16.16 texels. The texel (x >> 16, y >> 16) is
// blended with its right, lower and lower-right neighbours by the 8-bit fractions of the position.
// The right neighbour of lastColumn is columnWrap pixels away and the lower neighbour of lastRow is
// rowWrap bytes away: the rasterizer passes lastColumn = width - 1, columnWrap = 1 - width,
// lastRow = height - 1, rowWrap = -(rowBytes * (height - 1)), so both wrap to column 0 and row 0.
// The samplers check no ranges: the caller keeps every sampled texel inside the bitmap. Channels are
// interpolated as stored (premultiplied in, premultiplied out). endX and endY receive the position
// after count steps.
struct BilinearSpanRecord {
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t x = 0;
    int32_t y = 0;
    // 32-bit so that bitmaps wider or taller than 65,535 pixels keep their last column and row.
    int32_t lastColumn = 0;
    int32_t lastRow = 0;
    int32_t columnWrap = 0;
    int32_t rowWrap = 0;
    const uint8_t* base = nullptr;
    int32_t rowBytes = 0;
    int32_t count = 0;
    void* destination = nullptr;
    // Bits set in every pixel the packed sampler writes (the alpha of an opaque bitmap).
    uint32_t orMask = 0;
    int32_t endX = 0;
    int32_t endY = 0;
    // Spans with the same nonzero key read texels that do not change between them: the texel pairs
    // the packed sampler made for one may serve a later one on the same rows. 0 shares nothing.
    uint64_t texelsKey = 0;
};

// count wide pixels of two words each: c0 | c1 << 16, then c2 | c3 << 16 (c0 the lowest byte of a
// texel), the span format the blend painters read.
void BilinearSpanSampler(BilinearSpanRecord& record);
// count packed pixels (c0 | c1 << 8 | c2 << 16 | c3 << 24) | orMask.
void BilinearSpanSamplerPacked(BilinearSpanRecord& record);

} // namespace tapestry
