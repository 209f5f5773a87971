#pragma once

#include "runtime/render/raster/FixedPoint.h"

#include <cstddef>
#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
struct REdge;

// The stepping state of a curve: its accumulators, first and second differences (16.16 and 8.24
// fixed, or floats) and the steps left.
struct RActiveCurve {
    union Value {
        int32_t i;
        float f;
    };
    Value fx;
    Value fy;
    Value dx;
    Value dy;
    Value ddx;
    Value ddy;
    int32_t steps;

    // Steps a fixed curve's differences until fy reaches target or the steps run out. They are
    // stepped in locals and stored once: stepping the fields would load and store them each step.
    void stepFixed(int32_t target)
    {
        const int32_t ax = ddx.i;
        const int32_t ay = ddy.i;
        int32_t px = fx.i;
        int32_t py = fy.i;
        int32_t vx = dx.i;
        int32_t vy = dy.i;
        int32_t left = steps;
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
        dy.i = vy;
        steps = left;
    }
    // The same for a float curve.
    void stepFloat(float target);
};

// The active curves' stepping states, eight to a block and each field of a block's curves side by
// side, so that the fixed curves of a supersampled paint step together in the lanes of vector
// registers (stepFixedCurves: a block in one 256-bit register or two 128-bit ones) instead of each
// behind a branch on its edge's type and a loop whose exit, a step count that varies from curve to
// curve, is mispredicted. The curve at index i is lane i % 8 of block i / 8.
struct alignas(32) RCurveBlock {
    static constexpr int32_t kLanes = 8;
    int32_t fx[kLanes];
    int32_t fy[kLanes];
    int32_t dx[kLanes];
    int32_t dy[kLanes];
    int32_t ddx[kLanes];
    int32_t ddy[kLanes];
    int32_t steps[kLanes];

    RActiveCurve get(int32_t lane) const
    {
        RActiveCurve c;
        c.fx.i = fx[lane];
        c.fy.i = fy[lane];
        c.dx.i = dx[lane];
        c.dy.i = dy[lane];
        c.ddx.i = ddx[lane];
        c.ddy.i = ddy[lane];
        c.steps = steps[lane];
        return c;
    }
    void set(int32_t lane, const RActiveCurve& c)
    {
        fx[lane] = c.fx.i;
        fy[lane] = c.fy.i;
        dx[lane] = c.dx.i;
        dy[lane] = c.dy.i;
        ddx[lane] = c.ddx.i;
        ddy[lane] = c.ddy.i;
        steps[lane] = c.steps;
    }
};

// Steps the fixed curves of blocks [0, count) as RActiveCurve::stepFixed steps each to target, and
// sets xs[i] to curve i's rounded fx. A lane with no steps left (a free one among them) keeps its
// state. With wide, a block steps in one 256-bit register where the processor has them.
void stepFixedCurves(RCurveBlock* blocks, int32_t* xs, size_t count, int32_t target, bool wide = true);

// An edge crossing the current row, in the raster's x-sorted active list (ActiveEdgeList). A line's
// accumulators hold 16.16 fixed values (types 0-1) or floats (types 0 and 4); a curve's state is the
// lane of the RCurveBlock array its caller passes at index curve. The active edge list holds the
// records by value and copies them as it reorders them, so nothing keeps a pointer to a record from
// one row pass to the next.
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
    // A line's accumulators (0 for curves).
    Value fx;
    Value fy;
    Value dx;
    // A curve's index in the RCurveBlock array, from 1 (0 for lines).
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
    // curve's state goes to its lane of curves, curve set by the caller (curves[0] must exist).
    void setup(const RRaster& raster, const REdge& edge, int32_t row, bool exact, RCurveBlock* curves);
    // Steps the accumulators from `row` to row + 1; answers whether x may have changed order. With
    // curveX, in a supersampled paint without float edges (whose edges are fixed lines, verticals
    // among them, and fixed curves), the curves have been stepped together to row + 1 by
    // stepFixedCurves and curveX holds their x: an edge then takes the sum of its line's x and its
    // curve's, without a branch on which it is, which a row of both would mispredict (a vertical's
    // sum is its x; a curve's sums are 0, and lines read curveX[0], a lane no curve takes, whose x
    // is 0). A line not vertical answers yes without comparing its x: most of its steps change x,
    // and the sort finds the rest in order.
    bool advance(int32_t row, RCurveBlock* curves, const int32_t* curveX)
    {
        if (curveX) {
            fx.i = wrapAdd(fx.i, dx.i);
            x = wrapAdd(wrapAdd(fx.i, 0x8000) >> 16, curveX[curve]);
            return type != kVertical;
        }
        if (type == kFixedLine) {
            fx.i = wrapAdd(fx.i, dx.i);
            x = wrapAdd(fx.i, 0x8000) >> 16;
            return true;
        }
        return type != kVertical && advanceOther(row, curves);
    }

private:
    // advance for float edges and exact fixed curves.
    bool advanceOther(int32_t row, RCurveBlock* curves);
    // An exact curve set up at its top row, advanced row by row to row.
    void stepExactTo(int32_t top, int32_t row, RCurveBlock* curves);
};

} // namespace tapestry
