#include "runtime/render/raster/RActiveEdge.h"

#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"

#include <cmath>

namespace tapestry {

namespace {

// The x on the chord from (x0, y0) to (fx, fy), extended to row, in 16.16; the plain rounding of fx
// when the stepping did not move in y.
int32_t fixedChordX(int32_t fx, int32_t fy, int32_t x0, int32_t y0, int32_t row)
{
    if (fy == y0)
        return wrapAdd(fx, 0x8000) >> 16;
    int32_t product = FixMul(wrapSub(row << 16, fy), wrapSub(fx, x0));
    int32_t correction = product ? FixDiv(product, wrapSub(fy, y0)) : 0;
    return wrapAdd(wrapAdd(fx, correction), 0x8000) >> 16;
}

int32_t floatChordX(float fx, float fy, float x0, float y0, int32_t row)
{
    if (fy == y0)
        return roundToInt32(fx);
    return roundToInt32(fx + (static_cast<float>(row) - fy) * (fx - x0) / (fy - y0));
}

} // namespace

void RActiveEdge::setup(const RRaster& raster, const REdge& edge, int32_t row, bool exact, RActiveCurve* curves)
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
            if (y2 != y1)
                s /= static_cast<float>(y2 - y1);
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
        if (y2 != y1 && !(s == INT32_MIN && y2 - y1 == -1))
            s /= (y2 - y1);
        dx.i = s;
        fx.i = wrapAdd(x1 << 16, static_cast<int32_t>(static_cast<uint32_t>(row - y1) * static_cast<uint32_t>(s)));
        x = wrapAdd(fx.i, 0x8000) >> 16;
        if (s == 0)
            type = kVertical;
        return;
    }

    int32_t cx = edge.controlx;
    int32_t cy = edge.controly;
    int32_t n = 2 * (y2 - y1);
    if (n < 0 || n > 512)
        n = n < 0 ? 0 : 512;
    RActiveCurve& c = curves[curve];
    c.steps = n;

    if (useFloat) {
        type = exact ? kFloatCurveExact : kFloatCurve;
        float h = FloatReciprocalTable[n];
        dx.f = h * 2.0f * static_cast<float>(cx - x1);
        c.ddx.f = h * h * 2.0f * static_cast<float>(x1 - 2 * cx + x2);
        c.dy.f = h * 2.0f * static_cast<float>(cy - y1);
        c.ddy.f = h * h * 2.0f * static_cast<float>(y1 - 2 * cy + y2);
        fx.f = static_cast<float>(x1);
        fy.f = static_cast<float>(y1);
        x = x1;
        if (y1 >= row)
            return;
        if (!exact) {
            stepFloatCurve(c, static_cast<float>(row));
            x = roundToInt32(fx.f);
            return;
        }
        stepExactTo(y1, row, curves);
        return;
    }

    type = exact ? kFixedCurveExact : kFixedCurve;
    int32_t h = static_cast<int32_t>(EdgeReciprocalTable[n]);
    int32_t h2 = static_cast<int32_t>(((static_cast<int64_t>(h) * h + (int64_t { 1 } << 23)) >> 23) & ~int64_t { 1 });
    dx.i = static_cast<int32_t>(static_cast<uint32_t>(2 * h) * static_cast<uint32_t>(cx - x1));
    c.ddx.i = static_cast<int32_t>(static_cast<uint32_t>(h2) * static_cast<uint32_t>(x1 - 2 * cx + x2));
    c.dy.i = static_cast<int32_t>(static_cast<uint32_t>(2 * h) * static_cast<uint32_t>(cy - y1));
    c.ddy.i = static_cast<int32_t>(static_cast<uint32_t>(h2) * static_cast<uint32_t>(y1 - 2 * cy + y2));
    fx.i = x1 << 16;
    fy.i = y1 << 16;
    x = static_cast<int16_t>(x1);
    if (y1 >= row)
        return;
    if (!exact) {
        stepFixedCurve(c, row << 16);
        x = wrapAdd(fx.i, 0x8000) >> 16;
        return;
    }
    stepExactTo(y1, row, curves);
}

void RActiveEdge::stepExactTo(int32_t top, int32_t row, RActiveCurve* curves)
{
    // The rows between are stepped one by one, so that a band starting below the edge's top sees
    // the same x, each interpolated from the row before, as a pass that began at the top.
    for (int32_t r = top; r < row; ++r)
        advance(r, curves);
}

void RActiveEdge::stepFloatCurve(RActiveCurve& c, float target)
{
    const float ax = c.ddx.f;
    const float ay = c.ddy.f;
    float px = fx.f;
    float py = fy.f;
    float vx = dx.f;
    float vy = c.dy.f;
    int32_t left = c.steps;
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
    c.dy.f = vy;
    c.steps = left;
}

bool RActiveEdge::advanceOther(int32_t row, RActiveCurve* curves)
{
    int32_t nextRow = row + 1;
    switch (type) {
    case kVertical:
    case kFixedLine:
        // Stepped by advance.
        return false;
    case kFloatLine: {
        int32_t nx = roundToInt32(fx.f + dx.f * (static_cast<float>(nextRow) - fy.f));
        bool changed = nx != x;
        x = nx;
        return changed;
    }
    case kFixedCurve:
    case kFixedCurveExact: {
        const int32_t fx0 = fx.i;
        const int32_t fy0 = fy.i;
        stepFixedCurve(curves[curve], nextRow << 16);
        x = type == kFixedCurve ? wrapAdd(fx.i, 0x8000) >> 16 : fixedChordX(fx.i, fy.i, fx0, fy0, nextRow);
        return true;
    }
    case kFloatCurve:
    case kFloatCurveExact: {
        const float fx0 = fx.f;
        const float fy0 = fy.f;
        stepFloatCurve(curves[curve], static_cast<float>(nextRow));
        x = type == kFloatCurve ? roundToInt32(fx.f) : floatChordX(fx.f, fy.f, fx0, fy0, nextRow);
        return true;
    }
    }
    return false;
}

} // namespace tapestry
