/*
 * Sets up the records of edges crossing the current raster row and steps them down, giving each
 * edge's integer x for the row. Lines keep their accumulators in the record itself, while a
 * curve's forward differences live in a lane of the RCurveBlock array, found through the curve
 * index. setup comes first, with that index already set, and brings the edge to its starting row.
 * After that, float edges and exact curves move one at a time through advanceOther. Fixed curves
 * of the plain kind move only through stepFixedCurves, whose results advance then picks up, so
 * that call must come before advance on every row.
 */
#include "runtime/render/raster/RActiveEdge.h"

#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

namespace {

// The x on the chord from (x0, y0) to (fx, fy), extended to row, in 16.16; the plain rounding of fx
// when the stepping did not move in y.
int32_t fixedChordX(int32_t fx, int32_t fy, int32_t x0, int32_t y0, int32_t row)
{
    if (fy == y0)
        return wrapAdd(fx, 0x8000) >> 16;
    // For a chord from (10, 4) to (12, 6) and row 5 the product is -1 * 2 = -2; divided by the
    // height 2 it corrects x by -1, from 12 to 11.
    int32_t product = FixMul(wrapSub(row << 16, fy), wrapSub(fx, x0));
    int32_t correction = product ? FixDiv(product, wrapSub(fy, y0)) : 0;
    return wrapAdd(wrapAdd(fx, correction), 0x8000) >> 16;
}

int32_t floatChordX(float fx, float fy, float x0, float y0, int32_t row)
{
    if (fy == y0)
        return roundToInt32(fx);
    // The row offset is negative when the last step went past the row and positive when the steps
    // ran out above it, so the same formula interpolates or extends the chord.
    return roundToInt32(fx + (static_cast<float>(row) - fy) * (fx - x0) / (fy - y0));
}

} // namespace

void RActiveEdge::setup(const RRaster& raster, const REdge& edge, int32_t row, bool exact, RCurveBlock* curves)
{
    ymax = edge.anchor2y;
    dir = edge.dir;
    rule = edge.rule;
    fill1 = edge.fill1;
    fill2 = edge.fill2;
    int32_t x1 = edge.anchor1x;
    int32_t y1 = edge.anchor1y;
    int32_t x2 = edge.anchor2x;
    int32_t y2 = edge.anchor2y;
    bool useFloat = raster.useFloatEdges;

    if (edge.isLine) {
        if (useFloat) {
            type = kFloatLine;
            float s = static_cast<float>(x2 - x1);
            // A horizontal edge has no height to divide by and keeps its whole width in s.
            if (y2 != y1)
                s /= static_cast<float>(y2 - y1);
            // fx and fy stay at the top anchor for the edge's whole life: advanceOther works out
            // each row's x from them, so rounding errors do not add up from row to row.
            fx.f = static_cast<float>(x1);
            fy.f = static_cast<float>(y1);
            dx.f = s;
            x = roundToInt32(static_cast<float>(x1) + s * static_cast<float>(row - y1));
            if (s == 0)
                type = kVertical;
            return;
        }
        type = kFixedLine;
        int32_t s = wrapSub(x2, x1) << 16;
        // A width of -32768 shifts to INT32_MIN, whose quotient by -1 does not fit in 32 bits;
        // that case is left undivided, which equals the wrapped quotient.
        if (y2 != y1 && !(s == INT32_MIN && y2 - y1 == -1))
            s /= (y2 - y1);
        dx.i = s;
        // The product is taken unsigned so that overflow wraps. An edge from (3, 10) to (8, 12)
        // has slope 2.5; at row 11 fx is 5.5, and adding a half before the shift gives x = 6.
        fx.i = wrapAdd(x1 << 16, static_cast<int32_t>(static_cast<uint32_t>(row - y1) * static_cast<uint32_t>(s)));
        x = wrapAdd(fx.i, 0x8000) >> 16;
        if (s == 0)
            type = kVertical;
        return;
    }

    // advance adds the line part to a curve's x when the curves are stepped together, so these
    // must be zero for a curve.
    fx.i = 0;
    fy.i = 0;
    dx.i = 0;
    int32_t cx = edge.controlx;
    int32_t cy = edge.controly;
    int32_t n = 2 * (y2 - y1);
    // Two steps per row, held to 0..512 because n indexes the reciprocal tables. An edge 300 rows
    // tall takes 512 steps rather than 600, and one without height takes none and stays at its
    // first anchor.
    if (n < 0 || n > 512)
        n = n < 0 ? 0 : 512;
    RCurveBlock& block = curves[curve / RCurveBlock::kLanes];
    const int32_t lane = curve % RCurveBlock::kLanes;
    RActiveCurve c;
    c.steps = n;

    if (useFloat) {
        type = exact ? kFloatCurveExact : kFloatCurve;
        float h = FloatReciprocalTable[n];
        // With h as the parameter step, dx starts as h times the derivative at the first anchor,
        // and ddx is h squared times the constant second derivative; y is treated alike.
        c.dx.f = h * 2.0f * static_cast<float>(cx - x1);
        c.ddx.f = h * h * 2.0f * static_cast<float>(x1 - 2 * cx + x2);
        c.dy.f = h * 2.0f * static_cast<float>(cy - y1);
        c.ddy.f = h * h * 2.0f * static_cast<float>(y1 - 2 * cy + y2);
        c.fx.f = static_cast<float>(x1);
        c.fy.f = static_cast<float>(y1);
        x = x1;
        if (y1 < row && !exact) {
            c.stepFloat(static_cast<float>(row));
            x = roundToInt32(c.fx.f);
        }
        // The lane must be stored before stepExactTo runs, since that reads and writes the state
        // through the block and not through c.
        block.set(lane, c);
        if (y1 < row && exact)
            stepExactTo(y1, row, curves);
        return;
    }

    type = exact ? kFixedCurveExact : kFixedCurve;
    int32_t h = static_cast<int32_t>(EdgeReciprocalTable[n]);
    // h squared is rounded to 8.24 and then doubled, which is why the low bit is cleared. An h of
    // 2^22 (a quarter) gives 2^44 >> 23 = 2^21, an eighth, or twice 1/16.
    int32_t h2 = static_cast<int32_t>(((static_cast<int64_t>(h) * h + (int64_t { 1 } << 23)) >> 23) & ~int64_t { 1 });
    c.dx.i = static_cast<int32_t>(static_cast<uint32_t>(2 * h) * static_cast<uint32_t>(cx - x1));
    c.ddx.i = static_cast<int32_t>(static_cast<uint32_t>(h2) * static_cast<uint32_t>(x1 - 2 * cx + x2));
    c.dy.i = static_cast<int32_t>(static_cast<uint32_t>(2 * h) * static_cast<uint32_t>(cy - y1));
    c.ddy.i = static_cast<int32_t>(static_cast<uint32_t>(h2) * static_cast<uint32_t>(y1 - 2 * cy + y2));
    c.fx.i = x1 << 16;
    c.fy.i = y1 << 16;
    // The narrowing gives the same x as rounding the 16.16 fx, which has room for only 16 integer
    // bits: 40000 becomes -25536 either way.
    x = static_cast<int16_t>(x1);
    if (y1 < row && !exact) {
        c.stepFixed(row << 16);
        x = wrapAdd(c.fx.i, 0x8000) >> 16;
    }
    block.set(lane, c);
    if (y1 < row && exact)
        stepExactTo(y1, row, curves);
}

// Needs the type, x and the lane set already. The null curveX sends advance to advanceOther, which
// steps this edge alone.
void RActiveEdge::stepExactTo(int32_t top, int32_t row, RCurveBlock* curves)
{
    // The rows between are stepped one by one, so that a band starting below the edge's top sees
    // the same x, each interpolated from the row before, as a pass that began at the top.
    for (int32_t r = top; r < row; ++r)
        advance(r, curves, nullptr);
}

void RActiveCurve::stepFloat(float target)
{
    const float ax = ddx.f;
    const float ay = ddy.f;
    float px = fx.f;
    float py = fy.f;
    float vx = dx.f;
    float vy = dy.f;
    int32_t left = steps;
    // A step may carry py past the target; the excess is kept, so the next call may take no step
    // at all. Once the steps run out the curve stays where it is.
    while (left > 0 && py < target) {
        px += vx;
        py += vy;
        vx += ax;
        vy += ay;
        --left;
    }
    fx.f = px;
    fy.f = py;
    dx.f = vx;
    dy.f = vy;
    steps = left;
}

bool RActiveEdge::advanceOther(int32_t row, RCurveBlock* curves)
{
    int32_t nextRow = row + 1;
    switch (type) {
    case kVertical:
    case kFixedLine:
    case kFixedCurve:
        // Stepped by advance (a fixed curve by stepFixedCurves first).
        return false;
    case kFloatLine: {
        int32_t nx = roundToInt32(fx.f + dx.f * (static_cast<float>(nextRow) - fy.f));
        bool changed = nx != x;
        x = nx;
        return changed;
    }
    case kFixedCurveExact: {
        RCurveBlock& block = curves[curve / RCurveBlock::kLanes];
        const int32_t lane = curve % RCurveBlock::kLanes;
        RActiveCurve c = block.get(lane);
        // Taken before stepping, so the chord spans all the steps made for this row and not just
        // the last one.
        const int32_t fx0 = c.fx.i;
        const int32_t fy0 = c.fy.i;
        c.stepFixed(nextRow << 16);
        x = fixedChordX(c.fx.i, c.fy.i, fx0, fy0, nextRow);
        block.set(lane, c);
        // Answers yes without comparing x, leaving it to the caller's sort to find whether the
        // order changed.
        return true;
    }
    case kFloatCurve:
    case kFloatCurveExact: {
        RCurveBlock& block = curves[curve / RCurveBlock::kLanes];
        const int32_t lane = curve % RCurveBlock::kLanes;
        RActiveCurve c = block.get(lane);
        const float fx0 = c.fx.f;
        const float fy0 = c.fy.f;
        c.stepFloat(static_cast<float>(nextRow));
        x = type == kFloatCurve ? roundToInt32(c.fx.f) : floatChordX(c.fx.f, c.fy.f, fx0, fy0, nextRow);
        block.set(lane, c);
        return true;
    }
    }
    return false;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// One step of the lanes that are on (-1), the others left as they are; on is worked out again.
__attribute__((target("avx2"), always_inline)) inline void stepOnLanes(__m256i& px, __m256i& py, __m256i& vx,
    __m256i& vy, __m256i& left, __m256i& on, __m256i ax, __m256i ay, __m256i goal)
{
    // Each position moves by the difference from before this step, as in stepFixed, so px and py
    // are updated ahead of vx and vy. The mask turns the addend to 0 in lanes that are off, and it
    // is renewed last because every addition needs the old one.
    px = _mm256_add_epi32(px, _mm256_and_si256(_mm256_srai_epi32(vx, 8), on));
    py = _mm256_add_epi32(py, _mm256_and_si256(_mm256_srai_epi32(vy, 8), on));
    vx = _mm256_add_epi32(vx, _mm256_and_si256(ax, on));
    vy = _mm256_add_epi32(vy, _mm256_and_si256(ay, on));
    left = _mm256_add_epi32(left, on);
    on = _mm256_and_si256(_mm256_cmpgt_epi32(left, _mm256_setzero_si256()), _mm256_cmpgt_epi32(goal, py));
}

// stepFixedCurves with a block's eight lanes in one register.
__attribute__((target("avx2"))) void stepFixedCurvesWide(RCurveBlock* blocks, int32_t* xs, size_t count, int32_t target)
{
    const __m256i goal = _mm256_set1_epi32(target);
    const __m256i half = _mm256_set1_epi32(0x8000);
    for (size_t b = 0; b < count; ++b) {
        RCurveBlock& k = blocks[b];
        auto* fx = reinterpret_cast<__m256i*>(k.fx);
        auto* fy = reinterpret_cast<__m256i*>(k.fy);
        auto* dx = reinterpret_cast<__m256i*>(k.dx);
        auto* dy = reinterpret_cast<__m256i*>(k.dy);
        auto* steps = reinterpret_cast<__m256i*>(k.steps);
        __m256i px = _mm256_load_si256(fx);
        __m256i py = _mm256_load_si256(fy);
        __m256i vx = _mm256_load_si256(dx);
        __m256i vy = _mm256_load_si256(dy);
        const __m256i ax = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.ddx));
        const __m256i ay = _mm256_load_si256(reinterpret_cast<const __m256i*>(k.ddy));
        __m256i left = _mm256_load_si256(steps);
        __m256i on = _mm256_and_si256(_mm256_cmpgt_epi32(left, _mm256_setzero_si256()), _mm256_cmpgt_epi32(goal, py));
        // Stepping before testing is harmless even when no lane is on, since a zero mask leaves
        // every value unchanged.
        do {
            stepOnLanes(px, py, vx, vy, left, on, ax, ay, goal);
            stepOnLanes(px, py, vx, vy, left, on, ax, ay, goal);
        } while (!_mm256_testz_si256(on, on));
        _mm256_store_si256(fx, px);
        _mm256_store_si256(fy, py);
        _mm256_store_si256(dx, vx);
        _mm256_store_si256(dy, vy);
        _mm256_store_si256(steps, left);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + b * RCurveBlock::kLanes),
            _mm256_srai_epi32(_mm256_add_epi32(px, half), 16));
    }
}

} // namespace
#endif

// target is a 16.16 y, and xs needs room for count * 8 values, because unused lanes are written
// too. All the paths give the same results.
void stepFixedCurves(RCurveBlock* blocks, int32_t* xs, size_t count, int32_t target, bool wide)
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide && rasterHasAvx2()) {
        stepFixedCurvesWide(blocks, xs, count, target);
        return;
    }
#else
    (void)wide;
#endif
#if defined(__SSE2__)
    // Each block's lanes step, four at a time, while any has steps left and fy below the target,
    // the others masked out, so that every lane takes exactly its own steps. The steps go two at a
    // time: most lanes need one or two, and a loop that tested after each step would leave on a
    // branch that goes either way from block to block.
    const __m128i goal = _mm_set1_epi32(target);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(0x8000);
    auto load = [](const int32_t* lanes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)); };
    auto store = [](int32_t* lanes, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v); };
    for (size_t b = 0; b < count; ++b) {
        RCurveBlock& k = blocks[b];
        // The registers hold four lanes, so a block is done in two halves, each looping only as
        // long as its own lanes need.
        for (int32_t h = 0; h < RCurveBlock::kLanes; h += 4) {
            __m128i px = load(k.fx + h);
            __m128i py = load(k.fy + h);
            __m128i vx = load(k.dx + h);
            __m128i vy = load(k.dy + h);
            const __m128i ax = load(k.ddx + h);
            const __m128i ay = load(k.ddy + h);
            __m128i left = load(k.steps + h);
            __m128i on = _mm_and_si128(_mm_cmpgt_epi32(left, zero), _mm_cmplt_epi32(py, goal));
            auto step = [&]() __attribute__((always_inline))
            {
                px = _mm_add_epi32(px, _mm_and_si128(_mm_srai_epi32(vx, 8), on));
                py = _mm_add_epi32(py, _mm_and_si128(_mm_srai_epi32(vy, 8), on));
                vx = _mm_add_epi32(vx, _mm_and_si128(ax, on));
                vy = _mm_add_epi32(vy, _mm_and_si128(ay, on));
                // on is -1 in the lanes that step.
                left = _mm_add_epi32(left, on);
                on = _mm_and_si128(_mm_cmpgt_epi32(left, zero), _mm_cmplt_epi32(py, goal));
            };
            do {
                step();
                step();
            } while (_mm_movemask_epi8(on));
            store(k.fx + h, px);
            store(k.fy + h, py);
            store(k.dx + h, vx);
            store(k.dy + h, vy);
            store(k.steps + h, left);
            // This aligned store requires xs to be 16-byte aligned, unlike the wide path.
            store(xs + b * RCurveBlock::kLanes + h, _mm_srai_epi32(_mm_add_epi32(px, half), 16));
        }
    }
#else
    for (size_t b = 0; b < count; ++b) {
        for (int32_t lane = 0; lane < RCurveBlock::kLanes; ++lane) {
            RActiveCurve c = blocks[b].get(lane);
            c.stepFixed(target);
            blocks[b].set(lane, c);
            // Block 2, lane 3 writes xs[19], matching the curve index kept in the edge record.
            xs[b * RCurveBlock::kLanes + static_cast<size_t>(lane)] = wrapAdd(c.fx.i, 0x8000) >> 16;
        }
    }
#endif
}

} // namespace tapestry
