#pragma once

#include <cstdint>

namespace tapestry::fonts {

// A zone of points: the twilight zone, or a glyph's points followed by its eight phantom points.
// Coordinates are 26.6: current (hinted), unhinted (scaled), and font units (unscaled).
struct TTZone {
    int32_t* x = nullptr;
    int32_t* y = nullptr;
    int32_t* ux = nullptr;
    int32_t* uy = nullptr;
    int32_t* fx = nullptr;
    int32_t* fy = nullptr;
    uint8_t* onCurve = nullptr; // bit 0 on-curve
    uint16_t* starts = nullptr;
    uint16_t* ends = nullptr;
    uint8_t* touch = nullptr; // bit 0 touched in x, bit 1 in y
    int32_t contourCount = 0;
    int32_t pointCount = 0; // the points the programs may address (phantom points included)

    // The view of the zone that starts after the given points and contours.
    TTZone after(int32_t points, int32_t contours) const
    {
        TTZone view = *this;
        view.x += points;
        view.y += points;
        view.ux += points;
        view.uy += points;
        view.fx += points;
        view.fy += points;
        view.onCurve += points;
        view.touch += points;
        view.starts += contours;
        view.ends += contours;
        view.contourCount = 0;
        view.pointCount = 0;
        return view;
    }
};

} // namespace tapestry::fonts
