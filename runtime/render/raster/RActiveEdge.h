#pragma once

#include "runtime/render/raster/FixedPoint.h"

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
struct REdge;

// The stepping state of a curve that the row pass does not read for lines: its y difference, its
// second differences and the steps left. The active edge list keeps these apart from the edge
// records (RActiveEdge::curve), so that the records its sort moves and its pass reads are smaller.
struct RActiveCurve {
    union Value {
        int32_t i;
        float f;
    };
    Value dy;
    Value ddx;
    Value ddy;
    int32_t steps;
};

// An edge crossing the current row, in the raster's x-sorted active list (ActiveEdgeList). The accumulators hold
// 16.16 fixed values (types 1-3) or floats (types 4-6); curve first differences are 8.24 in fixed
// form. The active edge list holds the records by value and copies them as it reorders them, so
// nothing keeps a pointer to a record from one row pass to the next. A curve's other state is the
// RActiveCurve at index curve of the array its caller passes.
struct RActiveEdge {
    enum Type : uint8_t {
        kVertical = 0,
        kFixedLine = 1,
        kFixedCurve = 2,
        kFixedCurveExact = 3,
        kFloatLine = 4,
        kFloatCurve = 5,
        kFloatCurveExact = 6,
    };
    using Value = RActiveCurve::Value;

    // The integer x on the current row (raster units).
    int32_t x;
    // The row at which the edge leaves the list.
    int32_t ymax;
    Value fx;
    Value fy;
    Value dx;
    // A curve's RActiveCurve (unused for lines).
    int32_t curve;
    RColor* fill1;
    RColor* fill2;
    int8_t dir;
    // Which class counter of the raster holds the edge (RRaster::classifyEdge).
    int8_t counter;
    uint8_t rule;
    uint8_t type;
    // The fills' numbers in a paint that numbers its fills (RRaster::FillSlots), else 0.
    uint16_t slot1;
    uint16_t slot2;

    bool isCurve() const { return type == kFixedCurve || type == kFixedCurveExact || type >= kFloatCurve; }

    // Initialises the record for `row`, the first row at which the edge is needed (its top, or a
    // band's first row below it); exact selects the exact row crossing of curves (factor 1). A
    // curve's state goes to curves[curve], curve set by the caller (curves may be null for lines).
    void setup(const RRaster& raster, const REdge& edge, int32_t row, bool exact, RActiveCurve* curves);
    // Steps the accumulators from `row` to row + 1; answers whether x may have changed order. Fixed
    // lines and curves, the edges of every supersampled paint, step here without a call. A fixed
    // line that is not vertical answers yes without comparing its x: most of its steps change x,
    // and the sort finds the rest in order.
    bool advance(int32_t row, RActiveCurve* curves)
    {
        if (type == kFixedLine) {
            fx.i = wrapAdd(fx.i, dx.i);
            x = wrapAdd(fx.i, 0x8000) >> 16;
            return true;
        }
        if (type == kFixedCurve) {
            stepFixedCurve(curves[curve], (row + 1) << 16);
            x = wrapAdd(fx.i, 0x8000) >> 16;
            return true;
        }
        return type != kVertical && advanceOther(row, curves);
    }

private:
    // Steps a fixed curve's differences until fy reaches target or the steps run out. They are
    // stepped in locals and stored once: stepping the fields would load and store them each step.
    void stepFixedCurve(RActiveCurve& c, int32_t target)
    {
        const int32_t ax = c.ddx.i;
        const int32_t ay = c.ddy.i;
        int32_t px = fx.i;
        int32_t py = fy.i;
        int32_t vx = dx.i;
        int32_t vy = c.dy.i;
        int32_t left = c.steps;
        while (left > 0 && py < target) {
            px = wrapAdd(px, vx >> 8);
            py = wrapAdd(py, vy >> 8);
            vx = wrapAdd(vx, ax);
            vy = wrapAdd(vy, ay);
            --left;
        }
        fx.i = px;
        fy.i = py;
        dx.i = vx;
        c.dy.i = vy;
        c.steps = left;
    }
    // The same for a float curve.
    void stepFloatCurve(RActiveCurve& c, float target);
    // advance for float edges and exact fixed curves.
    bool advanceOther(int32_t row, RActiveCurve* curves);
    // An exact curve set up at its top row, advanced row by row to row.
    void stepExactTo(int32_t top, int32_t row, RActiveCurve* curves);
};

} // namespace tapestry
