/*
 * Prepares bitmap fills for painting and paints their pixels. prepareBitmapFill picks a store
 * level, locks it, chooses the samplers and installs the painters in the fill; the resulting state
 * stays in the fill's record until releaseBitmapFill gives back the lock and the hold. Each
 * painter makes its own sampler record from that state, finds the texel position of its first
 * pixel and hands runs of pixels to a sampler, directly or through walkPixels. Without a prepared
 * state or readable pixels the painters leave their output untouched, so callers that compose a
 * built span clear it first.
 */
#include "runtime/render/raster/BitmapFillPainters.h"

#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// Size in pixels of the stack buffers below; longer spans are taken in pieces of this size.
constexpr int32_t kBitmapChunk = 256;

// Null before preparation has stored a finished state and again after release, so each painter
// tests the result before using it.
BitmapPaintState* stateOf(RColor* fill)
{
    BitmapFillData* data = fill->bitmapData();
    return data ? static_cast<BitmapPaintState*>(data->sampler) : nullptr;
}

// Halves round away from zero, as lround does: 16384.5 becomes 16385.
int32_t roundToInt(double value) { return static_cast<int32_t>(std::lround(value)); }

// The 16.16 texel position of device pixel x of the current row.
SPOINT positionOf(const BitmapPaintState& st, const RRaster* raster, int32_t x)
{
    // The shift is done unsigned so that a negative x, or one too large for 16.16, wraps instead
    // of overflowing a signed integer.
    SPOINT in { static_cast<int32_t>(static_cast<uint32_t>(x) << 16),
        static_cast<int32_t>(static_cast<uint32_t>(raster->rowIndex) << 16) };
    SPOINT out {};
    transformPointHook(st.matrix, in, out);
    // The offsets are in texel space, so they go on after the transform. An unsmoothed version 8
    // fill at one texel per pixel has an offset of 32768, which moves the sample from the pixel's
    // corner to its centre.
    if (st.samplingMode & 2) {
        out.x = static_cast<int32_t>(static_cast<uint32_t>(out.x) + static_cast<uint32_t>(st.offsetX));
        out.y = static_cast<int32_t>(static_cast<uint32_t>(out.y) + static_cast<uint32_t>(st.offsetY));
    }
    return out;
}

// The sampler record for one call: the state's, with the store's locked pixels and this thread's
// fill and slot. False when a store other than a video has no pixels.
bool samplerFor(RColor* fill, const BitmapPaintState& st, int flag, BitmapSampler& s)
{
    // Work on a copy: the fields set below belong to this call and its thread, while the state
    // stays as preparation left it.
    s = st.bitmapSampler;
    s.fill = fill;
    s.width = st.store->width();
    s.height = st.store->height();
    if (s.width < 1 || s.height < 1)
        return false;
    s.slot = fill->raster ? fill->raster->workerIndex : -1;
    // The condition reads as (not translucent, or flag set): in either case the 32-bit samplers
    // that apply this mask force alpha to 255.
    s.alphaOr = !s.translucent || flag ? 0xff000000u : 0;
    // Video texels are read through frames, so the store's pixels, row length and palette are not
    // fetched for format 6.
    if (st.store->format() == 6)
        return s.frames != nullptr;
    s.pixels = st.store->getPixels();
    s.rowBytes = st.store->rowBytes();
    s.palette = st.store->paletteEntries();
    if (!s.pixels)
        return false;
    // Within one paint only the paint writes, and only to its target: texels outside the target
    // stay as they were from one call to the next.
    const RRaster* painting = fill->raster;
    // The key is given only under a nonzero paint serial and a known target, because it vouches
    // that the texels stay unchanged for as long as the serial does. A bitmap that shares memory
    // with the target gets no key, since painting may change its texels between calls.
    if (st.raster && st.raster->paintSerial && painting && painting->pixels) {
        auto overlaps = [](const uint8_t* a, int64_t aRowBytes, int64_t aRows, const uint8_t* b, int64_t bRowBytes,
                            int64_t bRows) {
            // The bytes of rows 0 to rows - 1, whichever way the rows step.
            auto extent = [](const uint8_t* at, int64_t rowBytes, int64_t rows, uintptr_t& low, uintptr_t& high) {
                // A negative row length puts the last row lowest. With -16 bytes and 3 rows, last
                // is -32, so the extent runs from at - 32 up to at + 16.
                const int64_t last = rowBytes * (rows - 1);
                low = reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(std::min<int64_t>(last, 0));
                high = reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(std::max<int64_t>(last, 0))
                    + static_cast<uintptr_t>(std::abs(rowBytes));
            };
            uintptr_t aLow, aHigh, bLow, bHigh;
            extent(a, aRowBytes, aRows, aLow, aHigh);
            extent(b, bRowBytes, bRows, bLow, bHigh);
            // The upper ends are exclusive, so blocks that merely touch do not count as
            // overlapping.
            return aLow < bHigh && bLow < aHigh;
        };
        if (!overlaps(painting->pixels, painting->rowBytes, static_cast<int32_t>(painting->targetHeight.get()),
                s.pixels, s.rowBytes, s.height))
            s.texelsKey = st.raster->paintSerial;
    }
    return true;
}

// value mod range in [0, range); positions within one range of it need no division.
int64_t floorMod(int64_t value, int64_t range)
{
    if (value >= 0 && value < range)
        return value;
    if (value < 0 && value >= -range)
        return value + range;
    if (value >= range && value - range < range)
        return value - range;
    // The C++ remainder takes the sign of the dividend, so a negative one is lifted by one range:
    // -25 over 10 gives -5, then 5.
    int64_t r = value % range;
    return r < 0 ? r + range : r;
}

// A size of 32768 shifted by 16 would no longer fit a signed 32-bit value, so sizes from 32767 up
// share a cap of 32766 texels. A width of 100 gives 0x640000.
int32_t rangeOf(int32_t size) { return size >= 32767 ? 0x7ffe0000 : size << 16; }

// The pixels of a clipped fill outside the bitmap (or, smoothed, outside the texels whose four
// neighbours are inside): the nearest edge texel, or the clamped smoothed sample.
RGBI edgePixel(const BitmapPaintState& st, BitmapSampler& s, SPOINT p)
{
    // The smooth sample needs the full 16.16 position for its fractions; the plain fetch takes
    // whole texel numbers, with the shift rounding negative positions down.
    return (st.samplingMode & 1) ? st.store->sampleSmooth(p.x, p.y, s) : st.store->fetchTexel(p.x >> 16, p.y >> 16);
}

// Walks the pixels [x0, x1): for a clipped fill, the pixels outside at both ends one by one (edge)
// and the inside middle in runs of at most maxRun; for a repeating fill, runs that stay inside one
// repetition of the bitmap, each started inside it.
template <typename Edge, typename Run>
void walkPixels(const BitmapPaintState& st, const RRaster* raster, const BitmapSampler& s, int32_t x0, int32_t x1,
    int32_t maxRun, Edge edge, Run run)
{
    const int32_t n = x1 - x0;
    SPOINT start = positionOf(st, raster, x0);
    const int32_t du = s.dudx;
    const int32_t dv = s.dvdx;
    // Each position is computed from the start rather than stepped, because the walk below asks
    // for them from both ends. Unsigned arithmetic lets large products wrap.
    auto at = [&](int32_t k) {
        return SPOINT { static_cast<int32_t>(static_cast<uint32_t>(start.x) + static_cast<uint32_t>(du) * k),
            static_cast<int32_t>(static_cast<uint32_t>(start.y) + static_cast<uint32_t>(dv) * k) };
    };
    if (st.clipped) {
        const bool smoothed = st.samplingMode & 1;
        auto inside = [&](SPOINT p) {
            // Smoothed sampling also reads the right and lower neighbours, so the last column and
            // row are left to edge, as are column and row 0. In a bitmap 10 texels wide, columns 1
            // to 8 count as inside.
            if (smoothed)
                return p.x > 0xffff && p.y > 0xffff && (p.x >> 16) < s.width - 1 && (p.y >> 16) < s.height - 1;
            return p.x >= 0 && p.y >= 0 && (p.x >> 16) < s.width && (p.y >> 16) < s.height;
        };
        int32_t i = 0;
        for (; i < n && !inside(at(i)); ++i)
            edge(i, at(i));
        // Positions advance in a straight line, so unless they wrap the inside pixels form one
        // block, and trimming both ends finds it. Stopping at i keeps a span that is wholly
        // outside from being painted twice.
        int32_t j = n;
        for (; j > i && !inside(at(j - 1)); --j)
            edge(j - 1, at(j - 1));
        while (i < j) {
            int32_t count = std::min(j - i, maxRun);
            // The position is taken afresh for each run, so nothing here depends on where the
            // sampler left the previous p.
            SPOINT p = at(i);
            run(i, count, p);
            i += count;
        }
        return;
    }
    // 64-bit positions leave room for count steps past the range before floorMod brings them back.
    const int64_t uRange = rangeOf(s.width);
    const int64_t vRange = rangeOf(s.height);
    int64_t u = floorMod(start.x, uRange);
    int64_t v = floorMod(start.y, vRange);
    // Each run stays in [0, range) on both axes: a positive step stops before the range, a negative
    // one before going below 0; the next run starts from the position brought back into the range.
    // wanted pixels that stay need no division.
    auto limit = [](int64_t position, int64_t step, int64_t range, int64_t wanted) -> int64_t {
        // With position 0x30000, step 0x18000 and range 0x60000, ten wanted pixels would end at
        // 0x108000, so the run is cut to 0x2ffff / 0x18000 + 1 = 2 pixels, at 0x30000 and 0x48000.
        // Backwards from 0x10000 by 0x8000, three pixels fit, the last at 0. As position starts in
        // the range, the answer is at least 1 and the loop below moves on.
        const int64_t last = position + (wanted - 1) * step;
        if (last >= 0 && last < range)
            return wanted;
        if (step > 0)
            return (range - 1 - position) / step + 1;
        if (step < 0)
            return position / -step + 1;
        return wanted;
    };
    for (int32_t i = 0; i < n;) {
        int64_t count = std::min<int64_t>(n - i, maxRun);
        // Each axis can only shorten the run, so after both calls it fits the bitmap across and
        // down.
        count = limit(u, du, uRange, count);
        count = limit(v, dv, vRange, count);
        SPOINT p { static_cast<int32_t>(u), static_cast<int32_t>(v) };
        run(i, static_cast<int32_t>(count), p);
        i += static_cast<int32_t>(count);
        u = floorMod(u + count * du, uRange);
        v = floorMod(v + count * dv, vRange);
    }
}

// Runs through a direct sampler need no call to this: preparation installs one only when there is
// no colour table.
void applyLookup(const BitmapPaintState& st, RGBI* span, int32_t n)
{
    if (st.hasLookup && n > 0)
        applyColorLookup(st.lookup, span, n);
}

void fallBackToTransparent(RColor* fill)
{
    fill->setType(RColor::kSolid);
    fill->setCurrent({ 0, 0 });
    // Mode 0 marks a fill as opaque, which would let the zero colour replace what lies beneath it.
    fill->blendMode = 1;
}

} // namespace

bool isPlainBitmapPlacement(const MATRIX& m, bool version8)
{
    // Only a, b and c are tested, so a mirrored fill with a = -0x10000 passes as well.
    const int32_t a = m._fixed.a;
    const int32_t absA = a < 0 ? -a : a;
    bool plain = absA >= 0xfff1 && absA <= 0x10010 && m._fixed.b == 0 && m._fixed.c == 0;
    // By version 8 rules the translation must have no fraction: a tx of 0x28000, two and a half
    // texels, makes the placement not plain and so open to smoothing.
    if (plain && version8)
        plain = (m.tx & 0xffff) == 0 && (m.ty & 0xffff) == 0;
    return plain;
}

bool prepareBitmapFill(RColor* fill, RRaster* raster)
{
    BitmapFillData* data = fill->bitmapData();
    FillBitmap* bits = data ? data->bits : nullptr;
    int32_t format = bits ? bits->format() : -1;
    // Three cases have nothing to paint: no store, a store that neither has nor can make pixels,
    // and a video without a frame source.
    if (!bits || (format != 6 && !bits->hasBits() && !bits->canMakeBits()) || (format == 6 && !bits->frameSource())) {
        fallBackToTransparent(fill);
        return false;
    }
    // Letting go of an earlier state first keeps a repeated preparation from leaking its lock and
    // its hold.
    releaseBitmapFill(*data);
    auto* st = new (std::nothrow) BitmapPaintState;
    if (!st) {
        fallBackToTransparent(fill);
        return false;
    }
    fill->drawRun = bitmapDrawRun;
    // An opaque fill needs no composing, so its pixels are built straight into the span.
    fill->compositeSpan = fill->blendMode ? bitmapCompositeSpan : bitmapBuildSpan;
    fill->buildPixel = bitmapBuildPixel;

    // The level: while one device pixel covers two texels or more on the shorter axis, the half-size
    // level (with the matrix halved) is painted instead.
    MATRIX m = data->textureMatrix;
    FillBitmap* store = bits;
    if (format >= 3 && format <= 5) {
        auto sq = [](int32_t p, int32_t q) { return double(p) * p + double(q) * q; };
        int32_t a = m._fixed.a, b = m._fixed.b, c = m._fixed.c, d = m._fixed.d;
        // The shortest row or column of the matrix, in 16.16 texels per pixel, taken in doubles
        // because the squares exceed 32 bits. With a = d = 0x50000 and no skew, s goes from 5
        // texels to 2.5 and then 1.25, so the second reduced level is painted, if there are that
        // many.
        double s = std::sqrt(std::min({ sq(a, c), sq(b, d), sq(c, d), sq(a, b) }));
        while (s >= 0x20000) {
            // When no smaller level is to be had, the current one is kept with the matrix that
            // matches it.
            FillBitmap* level = store->reducedLevel();
            if (!level)
                break;
            store = level;
            // A level of half the size has half the texel coordinates, so the translation is
            // halved along with the scale.
            m._fixed.a /= 2;
            m._fixed.b /= 2;
            m._fixed.c /= 2;
            m._fixed.d /= 2;
            m.tx /= 2;
            m.ty /= 2;
            ++st->mipLevels;
            s /= 2;
        }
    }
    store->touchCache();
    // From this lock until the state is stored in the record, a failure has to unlock and delete
    // by hand, because releaseBitmapFill would find no state.
    store->lockBits(0);
    if (store->format() != 6 && !store->getPixels()) {
        store->unlockBits();
        delete st;
        fallBackToTransparent(fill);
        return false;
    }
    VideoFrameSource* frames = store->frameSource();
    if (store->format() == 6 && (!frames || !frames->softwareReadable())) {
        store->unlockBits();
        delete st;
        fallBackToTransparent(fill);
        return false;
    }
    st->store = store;
    st->clipped = data->style & 1;
    st->matrix = m;
    st->raster = raster;
    const int32_t a = m._fixed.a, b = m._fixed.b, c = m._fixed.c, d = m._fixed.d;
    BitmapSampler& sampler = st->bitmapSampler;
    sampler.fill = fill;
    sampler.bits = store;
    sampler.dudx = a;
    sampler.dvdx = b;
    sampler.dudy = c;
    sampler.dvdy = d;
    sampler.frames = frames;
    sampler.translucent = fill->blendMode != 0;
    // The hold is taken after the last failing return, so the error paths above have only the lock
    // to undo. releaseBitmapFill gives it back.
    store->addFillUser();
    st->hasLookup = makeColorLookupTable(
        *raster, data->hasColorTransform ? &data->colorTransform : nullptr, st->lookup, fill->blendMode != 0);

    const bool version8 = raster->contentVersion >= 8;
    if (version8) {
        st->samplingMode = static_cast<uint8_t>(2 | (raster->qualityFlags & 4));
        // When an axis runs backwards, its sample starts one step lower. With a = -0x10000 and c =
        // 0 the offset is -65536; the half step of 32768 added for an unsmoothed fill then gives
        // -32768, the middle of the pixel's footprint. Before version 8 the offsets stay unused
        // and bit 2 stays clear, so averaging by area is off.
        st->offsetX = std::min({ a, c, 0 });
        st->offsetY = std::min({ b, d, 0 });
    }
    sampler.bestQuality = st->samplingMode & 4;
    sampler.clipped = st->clipped;
    // The matrix tested is that of the chosen level, so a fill at exactly half size becomes plain
    // once its half-size level is in use.
    const bool plain = isPlainBitmapPlacement(m, version8);
    const int32_t storeFormat = store->format();
    const bool smoothed = storeFormat != 6 && (raster->qualityFlags & 1) && !(data->style & 2) && !plain;
    // Pixel formats above 2 share the last of the three direct tables; format 0 is the 16-bit one.
    const uint32_t destination = std::min<uint32_t>(raster->pixelFormat.get(), 2);
    const double lengthX = std::sqrt(double(a) * a + double(c) * c);
    const double lengthY = std::sqrt(double(b) * b + double(d) * d);
    const int32_t formatIndex = storeFormat >= 0 && storeFormat <= 6 ? storeFormat : 0;
    if (smoothed) {
        st->samplingMode |= 1;
        st->sampler = SmoothSampleSpanTable[formatIndex];
        if (version8) {
            // Moves the sample to the pixel's centre less half a texel, since interpolation weighs
            // texels from their centres. At half a texel per pixel, lengthX is 32768 and the shift
            // is -16384: a quarter texel in, half a texel back.
            st->offsetX -= roundToInt((65536 - lengthX) * 0.5);
            st->offsetY -= roundToInt((65536 - lengthY) * 0.5);
        }
        // The direct smooth writer only interpolates and knows no colour table, so best quality
        // and fills with a table go through the buffered sampler.
        if (destination >= 1 && SmoothDirectSampleTable32[formatIndex] && !(raster->qualityFlags & 4) && !st->hasLookup)
            st->direct = SmoothDirectSampleTable32[formatIndex];
    } else {
        st->sampler = SampleSpanTable[formatIndex];
        if (!st->hasLookup)
            st->direct = DirectSampleTables[destination][formatIndex];
        if (version8) {
            st->offsetX += roundToInt(0.5 * lengthX);
            st->offsetY += roundToInt(0.5 * lengthY);
        }
    }
    // One texel per pixel along a row of 32-bit texels, with no table, can be composed from the
    // store without an intermediate buffer. An opaque fill keeps bitmapBuildSpan.
    if (fill->compositeSpan == bitmapCompositeSpan && a == 0x10000 && b == 0 && !smoothed && !st->hasLookup
        && storeFormat == 5)
        fill->compositeSpan = bitmapCompositeSpanUnscaled;
    // Stored last, so that the painters see a state only once it is complete.
    data->sampler = st;
    return true;
}

void releaseBitmapFill(BitmapFillData& data)
{
    auto* st = static_cast<BitmapPaintState*>(data.sampler);
    if (!st)
        return;
    // Cleared before anything is let go, so a second release finds nothing to do.
    data.sampler = nullptr;
    if (st->store) {
        // The fill's hold goes last: it may be what keeps a discarded store.
        st->store->unlockBits();
        st->store->releaseFillUser();
    }
    delete st;
}

void bitmapBuildSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    // When sampling is impossible the span keeps its contents, which is why compositeBuiltSpan
    // zeroes its buffer beforehand.
    BitmapPaintState* st = stateOf(fill);
    BitmapSampler s;
    if (x1 <= x0 || !st || !samplerFor(fill, *st, 0, s))
        return;
    walkPixels(
        *st, fill->raster, s, x0, x1, x1 - x0, [&](int32_t i, SPOINT p) { span[i] = edgePixel(*st, s, p); },
        [&](int32_t i, int32_t count, SPOINT& p) { st->sampler(s, p, count, span + i); });
    applyLookup(*st, span, x1 - x0);
}

void bitmapDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag)
{
    RRaster* raster = fill->raster;
    BitmapPaintState* st = stateOf(fill);
    BitmapSampler s;
    if (x1 <= x0 || !raster || !raster->rowPtr || !st || !samplerFor(fill, *st, flag, s))
        return;
    const int32_t bytesPerPixel = raster->pixelFormat.get() == 0 ? 2 : 4;
    // A direct sampler writes straight into the row, so its runs need no chunks (fewer calls, each
    // with its own start and end pixels); the others are sampled a chunk at a time into a buffer.
    const int32_t maxRun = st->direct ? x1 - x0 : kBitmapChunk;
    walkPixels(
        *st, raster, s, x0, x1, maxRun,
        [&](int32_t i, SPOINT p) {
            // End pixels go through writeSpan even when a direct sampler is set, so the direct one
            // sees only positions inside the bitmap.
            RGBI pixel = edgePixel(*st, s, p);
            applyLookup(*st, &pixel, 1);
            raster->writeSpan(raster, x0 + i, x0 + i + 1, &pixel, flag);
        },
        [&](int32_t i, int32_t count, SPOINT& p) {
            if (st->direct) {
                // rowOffset counts pixels, hence the scaling by pixel size after the addition.
                int64_t offset = int64_t { x0 + i + raster->rowOffset } * bytesPerPixel;
                st->direct(s, p, count, raster->rowPtr + offset);
                return;
            }
            RGBI buffer[kBitmapChunk];
            for (int32_t done = 0; done < count;) {
                int32_t chunk = std::min(count - done, kBitmapChunk);
                // The sampler moves p past the chunk, so a following chunk would carry on from
                // there.
                st->sampler(s, p, chunk, buffer);
                applyLookup(*st, buffer, chunk);
                raster->writeSpan(raster, x0 + i + done, x0 + i + done + chunk, buffer, flag);
                done += chunk;
            }
        });
}

void compositeBuiltSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span, CompositeSpanFn build)
{
    RGBI built[kBitmapChunk];
    for (int32_t x = x0; x < x1; x += kBitmapChunk) {
        int32_t end = std::min(x1, x + kBitmapChunk);
        int32_t n = end - x;
        // Pixels that build does not write stay transparent and leave the target as it is when
        // composed over it.
        std::fill_n(built, n, RGBI { 0, 0 });
        build(fill, x, end, built);
        RGBI* target = span + (x - x0);
        if (fill->blendMode < 2) {
            composeOverSpan(built, target, n);
            continue;
        }
        // A layer's fill: through the tables of its layers, then blended with the layer's mode.
        int32_t iterator = 0;
        // transformTable moves the iterator on at each call and ends the loop with null, so the
        // tables apply one after another in its order.
        while (ColorLookupTable* table = LayerRecord::transformTable(fill->layers, fill->raster, &iterator))
            applyColorLookup(*table, built, n);
        blendSpan(built, target, n, fill->blendMode, false, static_cast<ShaderInstance*>(fill->shader));
    }
}

void bitmapCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    compositeBuiltSpan(fill, x0, x1, span, bitmapBuildSpan);
}

void bitmapCompositeSpanUnscaled(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    BitmapPaintState* st = stateOf(fill);
    BitmapSampler s;
    // Only mode 1 is composed here; other modes, and fills that cannot be sampled, take the
    // general path.
    if (x1 <= x0 || !st || fill->blendMode != 1 || !samplerFor(fill, *st, 0, s)) {
        bitmapCompositeSpan(fill, x0, x1, span);
        return;
    }
    SPOINT p = positionOf(*st, fill->raster, x0);
    int32_t first = p.x >> 16;
    // The last pixel's column, worked out in 64 bits so that a long span cannot wrap. From
    // 0x28000, five pixels cover columns 2 to 6, so the width must be at least 7.
    int64_t last = (int64_t { p.x } + int64_t { x1 - x0 - 1 } * 0x10000) >> 16;
    int32_t row = p.y >> 16;
    // The loop below neither repeats nor clamps, so a span that leaves the bitmap anywhere goes to
    // the general path as a whole. The row is fixed because preparation requires b to be 0.
    if (p.x < 0 || first < 0 || last >= s.width || row < 0 || row >= s.height) {
        bitmapCompositeSpan(fill, x0, x1, span);
        return;
    }
    const uint8_t* texels = s.pixels + static_cast<int64_t>(row) * s.rowBytes + int64_t { first } * 4;
    for (int32_t i = 0; i < x1 - x0; ++i) {
        uint32_t t;
        std::memcpy(&t, texels + int64_t { i } * 4, 4);
        uint32_t alpha = t >> 24;
        // Transparent texels leave the span as it is and full ones replace it; only those in
        // between need the blend.
        if (alpha == 0)
            continue;
        if (alpha == 255) {
            span[i] = rgbiFromWord(t);
            continue;
        }
        span[i] = composeOver(rgbiFromWord(t), span[i]);
    }
}

bool bitmapCompositeOverRow32(RRaster* raster, RColor* fill, int32_t x0, int32_t x1)
{
    BitmapPaintState* st = stateOf(fill);
    BitmapSampler s;
    // All refusals come before the first write, so after false the caller can still paint the row
    // another way.
    if (x1 <= x0 || !st || fill->blendMode >= 2 || fill->layers || !raster->rowPtr || raster->pixelFormat.get() == 0
        || !samplerFor(fill, *st, 0, s))
        return false;
    // Under pixel format 1 with a target that is read, the words written back carry full alpha.
    const uint32_t alphaOr = raster->readsTarget && raster->pixelFormat.get() == 1 ? 0xff000000u : 0;
    uint32_t* row = reinterpret_cast<uint32_t*>(raster->rowPtr) + x0 + raster->rowOffset;
    // The nearest 32-bit texels as words: sample32To32 reads the texels sample32 reads, and with no
    // alpha forced gives each as the word whose bytes are its lanes.
    const bool words = st->sampler == sample32 && st->direct == sample32To32 && !st->hasLookup && !s.alphaOr;
    // Each chunk finds its start from the matrix again, so no stepping error carries over from one
    // chunk to the next.
    for (int32_t x = x0; x < x1; x += kBitmapChunk) {
        const int32_t end = std::min(x1, x + kBitmapChunk);
        const int32_t n = end - x;
        uint32_t* target = row + (x - x0);
        if (!words) {
            RGBI built[kBitmapChunk];
            std::fill_n(built, n, RGBI { 0, 0 });
            bitmapBuildSpan(fill, x, end, built);
            composeSpanOverRow32(built, target, n, alphaOr);
            continue;
        }
        uint32_t texels[kBitmapChunk];
        // A repeating fill may split the chunk into several runs; i counts from the chunk's start,
        // so texels and target share it.
        walkPixels(
            *st, fill->raster, s, x, end, n,
            [&](int32_t i, SPOINT p) {
                const RGBI pixel = edgePixel(*st, s, p);
                composeSpanOverRow32(&pixel, target + i, 1, alphaOr);
            },
            [&](int32_t i, int32_t count, SPOINT& p) {
                st->direct(s, p, count, texels + i);
                composeWordsOverRow32(texels + i, target + i, count, alphaOr);
            });
    }
    return true;
}

void bitmapBuildPixel(RColor* fill, int32_t x)
{
    BitmapPaintState* st = stateOf(fill);
    BitmapSampler s;
    if (!st || !samplerFor(fill, *st, 0, s))
        return;
    SPOINT p = positionOf(*st, fill->raster, x);
    RGBI pixel { 0, 0 };
    // edgePixel copes with positions inside and outside the bitmap, so a clipped fill needs no
    // range test here. A repeating one has to be wrapped first, because the samplers expect a
    // start inside the bitmap.
    if (st->clipped) {
        pixel = edgePixel(*st, s, p);
    } else {
        p = { static_cast<int32_t>(floorMod(p.x, rangeOf(s.width))),
            static_cast<int32_t>(floorMod(p.y, rangeOf(s.height))) };
        st->sampler(s, p, 1, &pixel);
    }
    applyLookup(*st, &pixel, 1);
    fill->current = pixel;
}

} // namespace tapestry
