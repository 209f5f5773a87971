/*
 * Paints bitmap fills under a projective mapping: u, v and w change linearly along a row, and a
 * pixel's texel is found at u / w, v / w. Preparation installs the drawing functions on the fill
 * and attaches a paint state that holds the bitmap locked until it is released. Runs, composited
 * spans and single pixels all go through one span builder, which sets up the walk at its first
 * pixel and hands it to a sampler. Preparation must come first, since the builder writes nothing
 * for a fill without a paint state.
 */
#include "runtime/render/raster/PerspectiveFill.h"

#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// Pixels built per step of a run. Each step sets up its walk afresh, so rounding errors of the
// float increments add up over at most 256 pixels.
constexpr int32_t kPerspectiveChunk = 256;

PerspectiveFillData* recordOf(RColor* fill) { return static_cast<PerspectiveFillData*>(fill->typeData); }

PerspectivePaintState* perspectiveStateOf(RColor* fill)
{
    PerspectiveFillData* data = recordOf(fill);
    return data ? static_cast<PerspectivePaintState*>(data->paint) : nullptr;
}

// A float texture coordinate as an integer, rounded to nearest and saturated (NaN gives 0).
int32_t toCoordinate(float value)
{
    // Only NaN is unequal to itself. It arises when w and u (or v) are both 0, as 0 times
    // infinity.
    if (!(value == value))
        return 0;
    // This is the largest float below 2^31, so whatever passes both tests fits an int32 after
    // lrintf.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(std::lrintf(value));
}

// A 16-bit texel widened by repeating its high bits, alpha 255.
RGBI widen555(uint16_t p)
{
    // 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132, so the full 8-bit range is reached.
    auto widen = [](uint32_t c5) { return c5 << 3 | c5 >> 2; };
    return RGBI::fromLanes(widen(p & 0x1f), widen((p >> 5) & 0x1f), widen((p >> 10) & 0x1f), 255);
}

// The texel column (or row) and 8-bit fraction of coordinate s along a side given by its word.
struct Axis {
    int32_t index;
    uint32_t fraction;
};

// When repeating, 65536 in s is one whole side and word counts texels: s = 0x18000 with word 100
// keeps 0x8000 and gives 0x8000 * 100 >> 16 = 50. Otherwise s and word are both 16.16 texel
// positions. Without smoothing, the added 0x7fff rounds to nearest, an exact half going down.
Axis axisOf(int32_t s, int32_t word, bool repeating, bool bilinear)
{
    if (repeating) {
        // The mask also wraps negative coordinates: -1 becomes 65535, the far end of the side.
        int64_t scaled = int64_t { s & 0xffff } * word;
        if (!bilinear)
            return { static_cast<int32_t>((scaled + 0x7fff) >> 16), 0 };
        return { static_cast<int32_t>(scaled >> 16), static_cast<uint32_t>((scaled >> 8) & 0xff) };
    }
    s = std::max(std::min(s, word), 0);
    if (!bilinear)
        return { static_cast<int32_t>((int64_t { s } + 0x7fff) >> 16), 0 };
    return { s >> 16, static_cast<uint32_t>((s >> 8) & 0xff) };
}

// Walks n pixels, handing each texel position to fetch until it answers false.
template <typename Fetch>
void walkPerspective(PerspectiveSpan& st, int32_t n, bool repeating, bool bilinear, Fetch fetch)
{
    for (int32_t i = 0; i < n; ++i) {
        // One reciprocal serves both axes. A w of 0 gives infinity, which toCoordinate turns into
        // a saturated coordinate or 0.
        float q = 1.0f / st.w;
        Axis col = axisOf(toCoordinate(st.u * q), st.width, repeating, bilinear);
        Axis row = axisOf(toCoordinate(st.v * q), st.height, repeating, bilinear);
        if (!fetch(i, col, row))
            return;
        st.u += st.du;
        st.v += st.dv;
        st.w += st.dw;
    }
}

// Blends one 8-bit channel across and then down, with fractions in 256ths. Values 100 and 200 with
// fx 128 give a = 38400, and with fy 0 the result is 38400 * 256 >> 16 = 150. The largest result
// before the shift, 255 * 65536, fits in 32 bits.
int32_t laneBlend(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int shift, int32_t fx, int32_t fy)
{
    int32_t c00 = (t00 >> shift) & 0xff, c10 = (t10 >> shift) & 0xff;
    int32_t c01 = (t01 >> shift) & 0xff, c11 = (t11 >> shift) & 0xff;
    int32_t a = c00 * 256 + (c10 - c00) * fx;
    int32_t b = c01 * 256 + (c11 - c01) * fx;
    return (a * 256 + (b - a) * fy) >> 16;
}

void fallBackToSolid(RColor* fill)
{
    // The fill's current pixel painted as a solid colour.
    RGBI colour = fill->current;
    fill->setType(RColor::kSolid);
    fill->setCurrent(colour);
}

} // namespace

// Only the x coefficients become steps, because y is constant along a row. With w coefficients 0,
// 0, 1 the divisor stays 1 and the mapping is affine.
void setupPerspectiveSpan(const PerspectiveFillData& r, int32_t y, int32_t x, PerspectiveSpan& state)
{
    float X = static_cast<float>(x) + r.offsets[0];
    float Y = static_cast<float>(y) + r.offsets[1];
    state.u = r.u[0] * X + r.u[1] * Y + r.u[2];
    state.v = r.v[0] * X + r.v[1] * Y + r.v[2];
    state.w = r.w[0] * X + r.w[1] * Y + r.w[2];
    state.du = r.u[0];
    state.dv = r.v[0];
    state.dw = r.w[0];
    state.width = r.width;
    state.height = r.height;
}

void samplePerspective32(PerspectiveSpan& state, const uint8_t* pixels, int32_t rowBytes, int32_t n, RGBI* out,
    bool smoothed, bool repeating, const uint8_t* pixelsEnd)
{
    const int64_t size = pixelsEnd - pixels;
    walkPerspective(state, n, repeating, smoothed, [&](int32_t i, Axis col, Axis row) {
        // Computed in 64 bits so that a saturated coordinate yields an out-of-range address to
        // reject, not a wrapped one.
        int64_t at = int64_t { row.index } * rowBytes + int64_t { col.index } * 4;
        if (!smoothed) {
            if (at < 0 || at + 4 > size)
                return false;
            out[i] = rgbiFromWord(loadTexel32(pixels + at));
            return true;
        }
        // The texel below and its right neighbour must lie inside the pixels too.
        if (at < 0 || at + rowBytes + 8 > size)
            return false;
        const uint8_t* p = pixels + at;
        uint32_t t00 = loadTexel32(p), t10 = loadTexel32(p + 4), t01 = loadTexel32(p + rowBytes),
                 t11 = loadTexel32(p + rowBytes + 4);
        int32_t fx = static_cast<int32_t>(col.fraction), fy = static_cast<int32_t>(row.fraction);
        out[i] = RGBI::fromLanes(laneBlend(t00, t10, t01, t11, 0, fx, fy), laneBlend(t00, t10, t01, t11, 8, fx, fy),
            laneBlend(t00, t10, t01, t11, 16, fx, fy), laneBlend(t00, t10, t01, t11, 24, fx, fy));
        return true;
    });
}

void samplePerspective555(PerspectiveSpan& state, const uint8_t* pixels, int32_t rowBytes, int32_t n, RGBI* out,
    bool repeating, const uint8_t* pixelsEnd)
{
    const int64_t size = pixelsEnd - pixels;
    walkPerspective(state, n, repeating, false, [&](int32_t i, Axis col, Axis row) {
        int64_t at = int64_t { row.index } * rowBytes + int64_t { col.index } * 2;
        if (at < 0 || at + 2 > size)
            return false;
        out[i] = widen555(loadTexel16(pixels + at));
        return true;
    });
}

bool preparePerspectiveFill(RColor* fill, RRaster* raster)
{
    PerspectiveFillData* data = recordOf(fill);
    FillBitmap* bits = data ? data->bits : nullptr;
    int32_t format = bits ? bits->format() : -1;
    if (!bits || (format != 6 && !bits->hasBits() && !bits->canMakeBits()) || (format == 6 && !bits->frameSource())) {
        fallBackToSolid(fill);
        return false;
    }
    // Undoes an earlier preparation, which keeps the lock and user counts balanced when a fill is
    // prepared again.
    releasePerspectiveFill(*data);
    auto* st = new (std::nothrow) PerspectivePaintState;
    if (!st) {
        fallBackToSolid(fill);
        return false;
    }
    fill->drawRun = perspectiveDrawRun;
    fill->compositeSpan = fill->blendMode ? perspectiveCompositeSpan : perspectiveBuildSpan;
    fill->buildPixel = perspectiveBuildPixel;
    // The lock and the fill use taken here are given back one for one by releasePerspectiveFill.
    bits->lockBits(0);
    bits->addFillUser();
    st->store = bits;
    st->bitmapSampler.fill = fill;
    st->bitmapSampler.bits = bits;
    st->bitmapSampler.frames = bits->frameSource();
    st->bitmapSampler.translucent = fill->blendMode != 0;
    st->raster = raster;
    const ColorTransform* cxform = data->hasColorTransform ? &data->colorTransform : nullptr;
    st->hasLookup = makeColorLookupTable(*raster, cxform, st->lookup, fill->blendMode != 0);
    // This assigns the mode, so it has to precede the smoothing bit that is or-ed in below.
    if (raster->contentVersion >= 8)
        st->samplingMode = static_cast<uint8_t>(2 | (raster->qualityFlags & 4));
    const int32_t formatIndex = format >= 0 && format <= 6 ? format : 0;
    if (format != 6 && (raster->qualityFlags & 1) && !(data->style & 2)) {
        st->samplingMode |= 1;
        st->sampler = SmoothSampleSpanTable[formatIndex];
    } else {
        st->sampler = SampleSpanTable[formatIndex];
        if (!st->hasLookup)
            st->direct = DirectSampleTables[std::min<uint32_t>(raster->pixelFormat.get(), 2)][formatIndex];
    }
    data->paint = st;
    return true;
}

void releasePerspectiveFill(PerspectiveFillData& data)
{
    auto* st = static_cast<PerspectivePaintState*>(data.paint);
    if (!st)
        return;
    // Cleared before the teardown, so a second release finds nothing to do.
    data.paint = nullptr;
    if (st->store) {
        // The fill's hold goes last: it may be what keeps a discarded store.
        st->store->unlockBits();
        st->store->releaseFillUser();
    }
    delete st;
}

// An early return leaves the span as the caller filled it, so callers that need defined pixels
// clear it first.
void perspectiveBuildSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    PerspectiveFillData* record = recordOf(fill);
    PerspectivePaintState* st = perspectiveStateOf(fill);
    if (x1 <= x0 || !st || !fill->raster)
        return;
    PerspectiveSpan walk {};
    setupPerspectiveSpan(*record, fill->raster->rowIndex, x0, walk);
    FillBitmap* store = st->store;
    const int32_t height = store->height();
    const int32_t format = store->format();
    const uint8_t* pixels = format == 6 ? nullptr : store->getPixels();
    const int32_t rowBytes = store->rowBytes();
    if (height < 1 || (format != 6 && !pixels))
        return;
    const int32_t n = x1 - x0;
    if (height == 1) {
        // Every pixel takes the same texel: the sampler with zero steps.
        BitmapSampler s = st->bitmapSampler;
        // A local copy is completed for each span, because the slot depends on the raster's
        // worker; the shared paint state is not written.
        s.fill = fill;
        s.pixels = pixels;
        s.rowBytes = rowBytes;
        s.width = store->width();
        s.height = height;
        s.palette = store->paletteEntries();
        s.slot = fill->raster->workerIndex;
        SPOINT position { 0, 0 };
        st->sampler(s, position, n, span);
    } else {
        // Small words are texel counts and repeat; larger ones are 16.16 limits to clamp to, for
        // example 100 against 99 << 16 = 6488064.
        const bool repeating = walk.width <= 32766 && walk.height < 32767;
        const uint8_t* end = pixels + int64_t { height } * rowBytes;
        if (format == 4)
            samplePerspective555(walk, pixels, rowBytes, n, span, repeating, end);
        else if (format == 5)
            samplePerspective32(walk, pixels, rowBytes, n, span, st->samplingMode & 1, repeating, end);
    }
    if (st->hasLookup)
        applyColorLookup(st->lookup, span, n);
}

void perspectiveDrawRun(RColor* fill, int32_t x0, int32_t x1, int flag)
{
    RRaster* raster = fill->raster;
    if (x1 <= x0 || !raster || !raster->rowPtr)
        return;
    RGBI buffer[kPerspectiveChunk];
    for (int32_t x = x0; x < x1; x += kPerspectiveChunk) {
        int32_t end = std::min(x1, x + kPerspectiveChunk);
        // Cleared for each chunk because a stopped walk leaves pixels unwritten, and they would
        // otherwise show the previous chunk's.
        std::fill_n(buffer, end - x, RGBI { 0, 0 });
        perspectiveBuildSpan(fill, x, end, buffer);
        raster->writeSpan(raster, x, end, buffer, flag);
    }
}

void perspectiveCompositeSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    compositeBuiltSpan(fill, x0, x1, span, perspectiveBuildSpan);
}

void perspectiveBuildPixel(RColor* fill, int32_t x)
{
    RGBI pixel { 0, 0 };
    perspectiveBuildSpan(fill, x, x + 1, &pixel);
    fill->current = pixel;
}

} // namespace tapestry
