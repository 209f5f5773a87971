#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

// The stage's display scale, kept by the display list: the scale between logical stage pixels and
// device pixels (contentsScaleFactor and browserZoomFactor of the script Stage) and their product.
struct DisplayScale {
    float contentsScaleFactor = 1.0f;
    float browserZoomFactor = 1.0f;
    float pixelScale = 1.0f;

    // All three 1.0.
    void reset();
    // Index 0 the contents scale, 1 the zoom. False for another index, a value of 0 or less, or an
    // unchanged value; otherwise stores it, recomputes the pixel scale and answers true.
    bool setFactor(int index, float value);
    // Component 0-2; 0 for larger indexes.
    float component(int index) const;
    // The length times the pixel scale, to the nearest integer.
    int32_t toDevice(int32_t length) const;
    // The length divided by the pixel scale, to the nearest integer.
    int32_t fromDevice(int32_t length) const;
    // Each of the four values divided by the pixel scale, to the nearest integer.
    SRECT rectFromDevice(const SRECT& rect) const;
    void copy(const DisplayScale& source) { *this = source; }
    // Whether a factor differs.
    bool differs(const DisplayScale& other) const;
};

} // namespace tapestry
