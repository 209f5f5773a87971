#pragma once

#include <cstdint>

namespace tapestry {

class RColor;
class RRaster;
struct REdge;

// An edge crossing the current row, in the raster's x-sorted active list (ActiveEdgeList). The accumulators hold
// 16.16 fixed values (types 1-3) or floats (types 4-6); curve first differences are 8.24 in fixed
// form. The active edge list holds the records by value and copies them as it reorders them, so
// nothing keeps a pointer to a record from one row pass to the next.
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
    union Value {
        int32_t i;
        float f;
    };

    // The integer x on the current row (raster units).
    int32_t x;
    // The row at which the edge leaves the list.
    int32_t ymax;
    Value fx;
    Value fy;
    Value dx;
    Value dy;
    Value ddx;
    Value ddy;
    int32_t steps;
    RColor* fill1;
    RColor* fill2;
    int8_t dir;
    // Which class counter of the raster holds the edge (RRaster::classifyEdge).
    int8_t counter;
    uint8_t rule;
    uint8_t type;

    // Initialises the record for `row`, the first row at which the edge is needed (its top, or a
    // band's first row below it); exact selects the exact row crossing of curves (factor 1).
    void setup(const RRaster& raster, const REdge& edge, int32_t row, bool exact);
    // Steps the accumulators from `row` to row + 1; answers whether x may have changed order.
    bool advance(int32_t row);

private:
    // An exact curve set up at its top row, advanced row by row to row.
    void stepExactTo(int32_t top, int32_t row);
};

} // namespace tapestry
