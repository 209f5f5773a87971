#pragma once

#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/SPOINT.h"

#include <cstdint>
#include <cstring>

namespace tapestry {

class FillBitmap;
class RColor;
class VideoFrameSource;

// What a bitmap sampler reads: the store with its steps through texture space, and (filled in by the
// painter for each call, so that band workers never share it) the locked pixels and the worker slot.
struct BitmapSampler {
    const RColor* fill = nullptr;
    FillBitmap* bits = nullptr;
    // Texture-space step per destination pixel along the row, 16.16 texels.
    int32_t dudx = 0;
    int32_t dvdx = 0;
    VideoFrameSource* frames = nullptr;
    // Step per destination row (only the minification tests read it).
    int32_t dudy = 0;
    int32_t dvdy = 0;
    // The fill is not opaque (its blend mode was not 0 when it was prepared).
    bool translucent = false;
    // Sampling mode bit 2: the best-quality minification of the fill.
    bool bestQuality = false;
    // The fill clamps at the bitmap's edges (else it repeats); the area sampler's footprints follow it.
    bool clipped = false;
    // Per call: the locked pixels, their row bytes and size, the palette, the alpha ORed into
    // 32-bit direct pixels, and the raster's worker slot (-1 for the painting thread).
    const uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* palette = nullptr;
    uint32_t alphaOr = 0;
    int32_t slot = -1;
    // Per call: nonzero while the texels cannot change between calls with the same key (the serial
    // of the paint, when nothing it writes lies in the bitmap), so that samplers may keep what they
    // made of them; 0 otherwise.
    uint64_t texelsKey = 0;
};

// A sampler reads n texels starting at position (16.16 texels; x is u, y is v), stepping by the
// sampler's (dudx, dvdx), and leaves the position after the last. Callers pass only runs whose
// texels lie inside the bitmap (the bilinear samplers wrap their right and bottom neighbours to
// column 0 and row 0). out is an RGBI span, or destination pixels (x555 or 32-bit) for the direct
// samplers.
using SampleSpanFn = void (*)(const BitmapSampler& sampler, SPOINT& position, int32_t n, void* out);

// Indexed by bitmap format 0-6; null where a format has no sampler of that kind.
extern const SampleSpanFn SampleSpanTable[7];
extern const SampleSpanFn SmoothSampleSpanTable[7];
extern const SampleSpanFn DirectSampleTable16[7];
extern const SampleSpanFn DirectSampleTable32[7];
extern const SampleSpanFn SmoothDirectSampleTable32[7];
// Indexed by destination format (0 x555, 1 and 2 32-bit).
extern const SampleSpanFn* const DirectSampleTables[3];

// A palette or 32-bit pixel 0xAARRGGBB as a span pixel.
inline RGBI rgbiFromWord(uint32_t word)
{
    return { (word & 0xff) | ((word >> 8) & 0xff) << 16, ((word >> 16) & 0xff) | (word >> 24) << 16 };
}
inline uint32_t wordFromRgbi(RGBI p) { return p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue(); }
// Unaligned texel reads.
inline uint16_t loadTexel16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
inline uint32_t loadTexel32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// An x555 pixel widened, alpha 255.
RGBI rgbiFrom555(uint16_t pixel);

void zeroSampleSpan(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleIndexed(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sample555(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sample32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleVideo(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleSmoothIndexed(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleSmooth555(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleSmooth32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleIndexedTo555(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sample555To555(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sample32To555(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleVideoTo555(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleIndexedTo32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sample555To32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sample32To32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleVideoTo32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);
void sampleSmooth32To32(const BitmapSampler&, SPOINT& position, int32_t n, void* out);

} // namespace tapestry
