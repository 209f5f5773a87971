/*
 * Reads runs of texels from indexed, 5-5-5, 32-bit and video stores and writes them as RGBI
 * pixels, 5-5-5 words or 32-bit words. The samplers share one signature and are picked by store
 * format from the tables at the end. A sampler starts at the 16.16 position p, steps by dudx and
 * dvdx per pixel and, once it has produced its run, leaves p just after it. The nearest samplers
 * for stored pixels do no bounds checks, so the caller has to keep the whole run inside the
 * bitmap. Smoothed runs are interpolated or, at best quality when shrinking, averaged by area.
 */
#include "runtime/render/raster/BitmapSampler.h"

#include "runtime/render/raster/BilinearSpanSampler.h"
#include "runtime/render/raster/BitmapAreaSampler.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

inline const uint8_t* texelRow(const BitmapSampler& s, int32_t row)
{
    // The product is taken in 64 bits, and a negative row length steps towards lower addresses.
    return s.pixels + static_cast<int64_t>(row) * s.rowBytes;
}

// Without a palette each index reads as 0, transparent black.
inline uint32_t paletteWord(const BitmapSampler& s, uint8_t index) { return s.palette ? s.palette[index] : 0; }

// The top five bits of red, green and blue of 0xAARRGGBB as x555.
inline uint16_t word555(uint32_t w)
{
    // Alpha is dropped and the low three bits of each colour are cut, not rounded: 0xffff8040
    // gives 0x1f, 0x10 and 0x08, packed as 0x7e08.
    return static_cast<uint16_t>(((w >> 19) & 0x1f) << 10 | ((w >> 11) & 0x1f) << 5 | ((w >> 3) & 0x1f));
}

inline uint32_t expand555(uint16_t p)
{
    return Expand5To8RedTable[(p >> 10) & 0x1f] | Expand5To8GreenTable[(p >> 5) & 0x1f] | Expand5To8Table[p & 0x1f];
}

// The texel fetches of the formats, as RGBI.
struct IndexedTexel {
    static RGBI at(const BitmapSampler& s, int32_t col, int32_t row)
    {
        return rgbiFromWord(paletteWord(s, texelRow(s, row)[col]));
    }
};
struct Texel555 {
    static RGBI at(const BitmapSampler& s, int32_t col, int32_t row)
    {
        return rgbiFrom555(loadTexel16(texelRow(s, row) + int64_t { col } * 2));
    }
};
struct Texel32 {
    static RGBI at(const BitmapSampler& s, int32_t col, int32_t row)
    {
        return rgbiFromWord(loadTexel32(texelRow(s, row) + int64_t { col } * 4));
    }
};

// Nearest texels: each output pixel takes the texel under its position.
template <typename Emit> inline void walkNearest(const BitmapSampler& s, SPOINT& p, int32_t n, Emit emit)
{
    int32_t u = p.x;
    int32_t v = p.y;
    // The steps held apart from the record, which the emitted writes could otherwise alias.
    const int32_t du = s.dudx;
    const int32_t dv = s.dvdx;
    for (int32_t i = 0; i < n; ++i) {
        // The shift drops the fraction, so position 0x2c000 reads texel 2.
        emit(i, u >> 16, v >> 16);
        u = wrapAdd(u, du);
        v = wrapAdd(v, dv);
    }
    p = { u, v };
}

template <typename Texel> void sampleNearest(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* span = static_cast<RGBI*>(out);
    walkNearest(s, p, n, [&](int32_t i, int32_t col, int32_t row) { span[i] = Texel::at(s, col, row); });
}

// Bilinear over any format: the texel and its right, lower and lower-right neighbours, wrapping to
// column 0 and row 0 at the last column and row; two lanes share each 32-bit sum.
template <typename Texel> void sampleBilinear(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* span = static_cast<RGBI*>(out);
    int32_t u = p.x;
    int32_t v = p.y;
    for (int32_t i = 0; i < n; ++i) {
        int32_t col = u >> 16;
        int32_t row = v >> 16;
        // Wrapping to the first column and row suits a repeating fill. Clipped fills do not reach
        // this case, because their last column and row are painted as edge pixels.
        int32_t col1 = col >= s.width - 1 ? 0 : col + 1;
        int32_t row1 = row >= s.height - 1 ? 0 : row + 1;
        // Only the top eight bits of the fraction count, giving weights in steps of 1/256.
        uint32_t fx = (static_cast<uint32_t>(u) >> 8) & 0xff;
        uint32_t fy = (static_cast<uint32_t>(v) >> 8) & 0xff;
        RGBI t00 = Texel::at(s, col, row);
        RGBI t10 = Texel::at(s, col1, row);
        RGBI t01 = Texel::at(s, col, row1);
        RGBI t11 = Texel::at(s, col1, row1);
        uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
        uint32_t w10 = (fx * (256 - fy)) >> 8;
        uint32_t w01 = ((256 - fx) * fy) >> 8;
        // The last weight takes what the other three lost to rounding, so the sum is exactly 256
        // and a flat colour comes out unchanged. With fx = 128 and fy = 64 the weights are 96, 96,
        // 32 and 32.
        uint32_t w11 = 256 - w00 - w10 - w01;
        constexpr uint32_t kLanes = 0x00ff00ff;
        // With weights adding up to 256, a lane reaches at most 255 * 256 = 65280 and cannot carry
        // into the lane above. The mask clears the bits that the shift brings down from there.
        span[i].blueGreen
            = ((w00 * t00.blueGreen + w10 * t10.blueGreen + w01 * t01.blueGreen + w11 * t11.blueGreen) >> 8) & kLanes;
        span[i].redAlpha
            = ((w00 * t00.redAlpha + w10 * t10.redAlpha + w01 * t01.redAlpha + w11 * t11.redAlpha) >> 8) & kLanes;
        u = wrapAdd(u, s.dudx);
        v = wrapAdd(v, s.dvdx);
    }
    p = { u, v };
}

BilinearSpanRecord recordFor(const BitmapSampler& s, const SPOINT& p, int32_t n, void* out)
{
    BilinearSpanRecord record;
    record.dx = s.dudx;
    record.dy = s.dvdx;
    record.x = p.x;
    record.y = p.y;
    record.lastColumn = s.width - 1;
    record.lastRow = s.height - 1;
    // The wraps are distances back to the start: for 10 columns -9 texels, and for 5 rows of 40
    // bytes -160 bytes.
    record.columnWrap = 1 - s.width;
    record.rowWrap = -s.rowBytes * (s.height - 1);
    record.base = s.pixels;
    record.rowBytes = s.rowBytes;
    record.count = n;
    record.destination = out;
    record.texelsKey = s.texelsKey;
    return record;
}

// Reads the frame's texels of row v >> 16 from column u >> 16 covering the run into buffer (at most
// width - first column texels); answers the count read, 0 without a frame.
int32_t readVideoSegment(const BitmapSampler& s, const SPOINT& p, int32_t n, bool roundUp, std::vector<uint32_t>& own,
    uint32_t*& buffer, bool useScratch)
{
    int32_t first = p.x >> 16;
    // This is the position after the last pixel, so the segment may hold texels beyond the last
    // one picked. Four pixels from 0 at 0x18000 end at 0x60000, which asks for columns 0 to 6.
    // Rounding up adds the right neighbour that filtering needs when the end has a fraction.
    int64_t end = (int64_t { p.x } + int64_t { n } * s.dudx + (roundUp ? 0xffff : 0)) >> 16;
    int32_t count = static_cast<int32_t>(std::min<int64_t>(end, s.width - 1) - first + 1);
    // A run that starts right of the last column has nothing to read.
    if (count < 1)
        return 0;
    if (useScratch) {
        buffer = static_cast<uint32_t*>(s.frames->scratchRow(count * 4, s.slot));
        if (!buffer)
            return 0;
        // The key joins the row, in the high half, with the first column. When needsRow declines,
        // the slot's buffer is used as it stands and the frame is not read again.
        int64_t key = static_cast<int64_t>(p.y >> 16) << 32 | static_cast<uint32_t>(first);
        if (!s.frames->needsRow(key, count, s.slot))
            return count;
    } else {
        own.resize(static_cast<size_t>(count));
        // The buffer points into the caller's vector, which must therefore live until the texels
        // have been used.
        buffer = own.data();
    }
    return s.frames->readRow32(first, p.y >> 16, count, buffer) ? count : 0;
}

uint32_t videoTexel(const BitmapSampler& s, int32_t col, int32_t row)
{
    // Starts at 0, so a read that writes nothing gives transparent black.
    uint32_t texel = 0;
    s.frames->readRow32(col, row, 1, &texel);
    return texel;
}

// Nearest video texels: fetched one by one across rows or backwards, else picked from the row
// segment the run covers (read into the slot's scratch buffer when scratch is set).
template <typename Out, typename Convert>
void pickVideo(const BitmapSampler& s, SPOINT& p, int32_t n, Out* dst, bool scratch, Convert convert)
{
    if (!s.frames || n < 1)
        return;
    // A segment covers one row from left to right, so runs that change row or go backwards cannot
    // use it.
    if (s.dvdx != 0 || s.dudx < 0) {
        walkNearest(s, p, n, [&](int32_t i, int32_t col, int32_t row) { dst[i] = convert(videoTexel(s, col, row)); });
        return;
    }
    std::vector<uint32_t> own;
    uint32_t* buffer = nullptr;
    // Taken before the walk, which moves p; the columns below are counted from here.
    int32_t first = p.x >> 16;
    int32_t count = readVideoSegment(s, p, n, false, own, buffer, scratch);
    walkNearest(s, p, n, [&](int32_t i, int32_t col, int32_t) {
        int32_t at = col - first;
        // Columns outside the segment, or all of them when the read failed, are converted from 0.
        dst[i] = convert(at >= 0 && at < count ? buffer[at] : 0);
    });
}

} // namespace

RGBI rgbiFrom555(uint16_t pixel)
{
    // The lanes are given as blue, green, red and alpha; the format's top bit is ignored and alpha
    // is 255.
    return RGBI::fromLanes(Expand5To8Table[pixel & 0x1f], Expand5To8Table[(pixel >> 5) & 0x1f],
        Expand5To8Table[(pixel >> 10) & 0x1f], 255);
}

void zeroSampleSpan(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    std::fill_n(static_cast<RGBI*>(out), std::max(n, 0), RGBI { 0, 0 });
    // The position moves on as if texels had been read, keeping the contract of the other
    // samplers. The unsigned product wraps just as n single steps would.
    p = { wrapAdd(p.x, static_cast<int32_t>(static_cast<uint32_t>(s.dudx) * static_cast<uint32_t>(n))),
        wrapAdd(p.y, static_cast<int32_t>(static_cast<uint32_t>(s.dvdx) * static_cast<uint32_t>(n))) };
}

void sampleIndexed(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    sampleNearest<IndexedTexel>(s, p, n, out);
}
void sample555(const BitmapSampler& s, SPOINT& p, int32_t n, void* out) { sampleNearest<Texel555>(s, p, n, out); }
void sample32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out) { sampleNearest<Texel32>(s, p, n, out); }

// A smoothed best-quality fill drawn smaller than its bitmap (more than one texel per pixel on an
// axis) averages the texels under each pixel's footprint instead of interpolating neighbours.
int32_t absStep(int32_t step) { return step < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(step)) : step; }

bool sampledByArea(const BitmapSampler& s, SPOINT& p, int32_t n, void* out, int32_t format)
{
    // A false answer leaves both p and the output alone, so the caller can interpolate from the
    // same position.
    if (!s.bestQuality)
        return false;
    // The larger of the column and row steps decides on each axis. A step of exactly 0x10000 still
    // interpolates; with dudx 0 and dudy 0x18000, as in a turned fill, the texels are averaged.
    if (std::max(absStep(s.dudx), absStep(s.dudy)) <= 0x10000 && std::max(absStep(s.dvdx), absStep(s.dvdy)) <= 0x10000)
        return false;
    BitmapAreaSampler area { s.fill,
        { s.pixels, s.rowBytes, s.width, s.height, format, s.palette, s.palette ? 256 : 0 }, s.clipped, s.dudx, s.dvdx,
        s.dudy, s.dvdy };
    area.sampleArea(p, n, static_cast<RGBI*>(out));
    return true;
}

void sampleSmoothIndexed(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    if (!sampledByArea(s, p, n, out, 3))
        sampleBilinear<IndexedTexel>(s, p, n, out);
}
void sampleSmooth555(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    if (!sampledByArea(s, p, n, out, 4))
        sampleBilinear<Texel555>(s, p, n, out);
}

void sampleSmooth32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    if (sampledByArea(s, p, n, out, 5))
        return;
    BilinearSpanRecord record = recordFor(s, p, n, out);
    BilinearSpanSampler(record);
    // The span sampler reports where it stopped in the record, and that becomes the caller's
    // position.
    p = { record.endX, record.endY };
}

void sampleSmooth32To32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    // There is no averaging by area here, so preparation does not choose this writer under the
    // best-quality flag.
    BilinearSpanRecord record = recordFor(s, p, n, out);
    record.orMask = s.alphaOr;
    BilinearSpanSamplerPacked(record);
    p = { record.endX, record.endY };
}

void sampleIndexedTo555(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint16_t*>(out);
    walkNearest(
        s, p, n, [&](int32_t i, int32_t col, int32_t row) { dst[i] = word555(paletteWord(s, texelRow(s, row)[col])); });
}

void sample555To555(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint16_t*>(out);
    // The copy needs whole texel positions and a single row. It moves the words unchanged, and
    // only the column advances afterwards.
    if (s.dudx == 0x10000 && s.dvdx == 0 && (p.x & 0xffff) == 0 && n > 0) {
        // One texel per pixel along a row: a block copy.
        std::memcpy(dst, texelRow(s, p.y >> 16) + int64_t { p.x >> 16 } * 2, static_cast<size_t>(n) * 2);
        p.x = wrapAdd(p.x, static_cast<int32_t>(static_cast<uint32_t>(n) << 16));
        return;
    }
    walkNearest(s, p, n,
        [&](int32_t i, int32_t col, int32_t row) { dst[i] = loadTexel16(texelRow(s, row) + int64_t { col } * 2); });
}

void sample32To555(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint16_t*>(out);
    walkNearest(s, p, n, [&](int32_t i, int32_t col, int32_t row) {
        dst[i] = word555(loadTexel32(texelRow(s, row) + int64_t { col } * 4));
    });
}

void sampleIndexedTo32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint32_t*>(out);
    walkNearest(s, p, n,
        [&](int32_t i, int32_t col, int32_t row) { dst[i] = paletteWord(s, texelRow(s, row)[col]) | s.alphaOr; });
}

void sample555To32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint32_t*>(out);
    walkNearest(s, p, n, [&](int32_t i, int32_t col, int32_t row) {
        dst[i] = expand555(loadTexel16(texelRow(s, row) + int64_t { col } * 2));
    });
}

void sample32To32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint32_t*>(out);
    // A fraction does no harm at this step, since it stays the same for each pixel: 0x28000 and
    // 0x38000 read texels 2 and 3.
    if (s.dudx == 0x10000 && s.dvdx == 0 && n > 0) {
        // One texel per pixel along a row.
        const uint8_t* src = texelRow(s, p.y >> 16) + int64_t { p.x >> 16 } * 4;
        for (int32_t i = 0; i < n; ++i)
            dst[i] = loadTexel32(src + int64_t { i } * 4) | s.alphaOr;
        p.x = wrapAdd(p.x, static_cast<int32_t>(static_cast<uint32_t>(n) << 16));
        return;
    }
    // Local copies, because the 32-bit writes through dst could alias the record and force it to
    // be read again for each pixel.
    const uint8_t* pixels = s.pixels;
    const int64_t rowBytes = s.rowBytes;
    const uint32_t alphaOr = s.alphaOr;
    // With no vertical step the row address is worked out once. An empty run goes on to the
    // general path, whose loops do nothing and leave p unchanged.
    if (s.dvdx == 0 && n > 0) {
        // Along one row of texels.
        const uint8_t* src = pixels + int64_t { p.y >> 16 } * rowBytes;
        const int32_t du = s.dudx;
        // Steps are added unsigned so that wrapping is defined; the position turns signed again
        // only to find the texel.
        const uint32_t step = static_cast<uint32_t>(du);
        auto u = static_cast<uint32_t>(p.x);
        auto texel
            = [&](uint32_t at) { return loadTexel32(src + int64_t { static_cast<int32_t>(at) >> 16 } * 4) | alphaOr; };
        int32_t i = 0;
        for (; i + 4 <= n; i += 4, u += 4 * step) {
            dst[i] = texel(u);
            dst[i + 1] = texel(u + step);
            dst[i + 2] = texel(u + 2 * step);
            dst[i + 3] = texel(u + 3 * step);
        }
        // The last one to three pixels, or the whole of a shorter run.
        for (; i < n; ++i, u += step)
            dst[i] = texel(u);
        p.x = static_cast<int32_t>(u);
        return;
    }
    // Four pixels at a time from their own positions, which do not wait on one another.
    const auto du = static_cast<uint32_t>(s.dudx);
    const auto dv = static_cast<uint32_t>(s.dvdx);
    auto u = static_cast<uint32_t>(p.x);
    auto v = static_cast<uint32_t>(p.y);
    auto texel = [&](uint32_t atU, uint32_t atV) {
        return loadTexel32(pixels + int64_t { static_cast<int32_t>(atV) >> 16 } * rowBytes
                   + int64_t { static_cast<int32_t>(atU) >> 16 } * 4)
            | alphaOr;
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, u += 4 * du, v += 4 * dv) {
        dst[i] = texel(u, v);
        dst[i + 1] = texel(u + du, v + dv);
        dst[i + 2] = texel(u + 2 * du, v + 2 * dv);
        dst[i + 3] = texel(u + 3 * du, v + 3 * dv);
    }
    for (; i < n; ++i, u += du, v += dv)
        dst[i] = texel(u, v);
    p = { static_cast<int32_t>(u), static_cast<int32_t>(v) };
}

void sampleVideo(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    // Reads into a buffer of its own rather than the slot's scratch row, so nothing is kept for
    // the next call.
    pickVideo(s, p, n, static_cast<RGBI*>(out), false, rgbiFromWord);
}

void sampleVideoTo555(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    // Uses the slot's scratch row, so repeated runs over the same row segment can skip the read.
    pickVideo(s, p, n, static_cast<uint16_t*>(out), true, word555);
}

void sampleVideoTo32(const BitmapSampler& s, SPOINT& p, int32_t n, void* out)
{
    auto* dst = static_cast<uint32_t*>(out);
    if (!s.frames || n < 1)
        return;
    if (s.dvdx != 0 || s.dudx < 0) {
        walkNearest(s, p, n, [&](int32_t i, int32_t col, int32_t row) { dst[i] = videoTexel(s, col, row); });
        return;
    }
    std::vector<uint32_t> own;
    uint32_t* buffer = nullptr;
    // A private buffer is needed because the halving below overwrites it in place; in the scratch
    // row, a later call that skips its read would find the averaged texels.
    int32_t count = readVideoSegment(s, p, n, true, own, buffer, false);
    if (count < 1)
        return;
    // Filtered: while the segment holds at least twice as many texels as pixels it is halved (each
    // pair averaged byte by byte) and the step with it; then neighbouring texels are interpolated by
    // the 16-bit fraction of the position.
    int64_t position = p.x & 0xffff;
    // The position is relative to the segment's first texel, so only its fraction is kept.
    int64_t step = s.dudx;
    // Four pixels from 0 at four texels each read 17 texels. Two halvings leave 8 and then 4, with
    // the step going from 4 to 2 to 1. An odd texel at the end is dropped.
    while (count >= 2 * n && count >= 2) {
        for (int32_t i = 0; i < count / 2; ++i) {
            uint32_t a = buffer[2 * i];
            uint32_t b = buffer[2 * i + 1];
            // Shared bits plus half of the differing ones gives the rounded-down mean without
            // overflow: 5 and 8 give 0 + 6. The mask removes the bit that each byte would pass to
            // the one below it.
            buffer[i] = (a & b) + (((a ^ b) >> 1) & 0x7f7f7f7f);
        }
        count /= 2;
        step /= 2;
        position /= 2;
    }
    for (int32_t i = 0; i < n; ++i) {
        // Positions past the segment stay on its last texel, which then also serves as its own
        // right neighbour.
        int64_t at = std::min<int64_t>(position >> 16, count - 1);
        uint32_t f = static_cast<uint32_t>(position & 0xffff);
        uint32_t t0 = buffer[at];
        uint32_t t1 = buffer[std::min<int64_t>(at + 1, count - 1)];
        uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint64_t c0 = (t0 >> shift) & 0xff;
            uint64_t c1 = (t1 >> shift) & 0xff;
            // Each byte is mixed by the fraction: 100 and 200 with f = 0x4000 give 125.
            pixel |= static_cast<uint32_t>((c0 * (65536 - f) + c1 * f) >> 16) << shift;
        }
        dst[i] = pixel;
        position += step;
    }
    // Advances by the original step, not the halved one; p.y stays because dvdx is 0 on this path.
    p.x = wrapAdd(p.x, static_cast<int32_t>(static_cast<uint32_t>(s.dudx) * static_cast<uint32_t>(n)));
}

// Indexed by store format, 0 to 6. Formats 0 to 2 give transparent pixels.
const SampleSpanFn SampleSpanTable[7]
    = { zeroSampleSpan, zeroSampleSpan, zeroSampleSpan, sampleIndexed, sample555, sample32, sampleVideo };
// Video has no smooth sampler, and preparation does not smooth format 6.
const SampleSpanFn SmoothSampleSpanTable[7] = { zeroSampleSpan, zeroSampleSpan, zeroSampleSpan, sampleSmoothIndexed,
    sampleSmooth555, sampleSmooth32, zeroSampleSpan };
// A null entry means there is no direct writer, and bitmapDrawRun then samples into a buffer and
// uses writeSpan.
const SampleSpanFn DirectSampleTable16[7]
    = { nullptr, nullptr, nullptr, sampleIndexedTo555, sample555To555, sample32To555, sampleVideoTo555 };
const SampleSpanFn DirectSampleTable32[7]
    = { nullptr, nullptr, nullptr, sampleIndexedTo32, sample555To32, sample32To32, sampleVideoTo32 };
// Only 32-bit texels can be interpolated straight into a 32-bit row.
const SampleSpanFn SmoothDirectSampleTable32[7]
    = { nullptr, nullptr, nullptr, nullptr, nullptr, sampleSmooth32To32, nullptr };
// Indexed by the destination pixel format capped at 2: 0 takes the 16-bit writers, while 1 and 2
// share the 32-bit ones.
const SampleSpanFn* const DirectSampleTables[3] = { DirectSampleTable16, DirectSampleTable32, DirectSampleTable32 };

} // namespace tapestry
