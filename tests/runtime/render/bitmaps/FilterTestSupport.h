#pragma once

// Pixel helpers the filter tests share: writing 32-bit pixels of a memory buffer, reading them back
// in row order, and comparing rectangles edge by edge.

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/SRECT.h"
#include "tests/support/BufferPixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace tapestry::filtertest {

inline void setPixel(PixelBuffer& buffer, int32_t x, int32_t y, uint32_t pixel)
{
    std::memcpy(buffer.row(y) + x * 4, &pixel, 4);
}

inline void fillWith(PixelBuffer& buffer, const std::function<uint32_t(int32_t, int32_t)>& pixel)
{
    for (int32_t y = 0; y < buffer.height(); ++y) {
        for (int32_t x = 0; x < buffer.width(); ++x)
            setPixel(buffer, x, y, pixel(x, y));
    }
}

using testing::pixelsOf;

inline void expectRect(const SRECT& actual, const SRECT& expected)
{
    EXPECT_EQ(actual.xmin, expected.xmin);
    EXPECT_EQ(actual.xmax, expected.xmax);
    EXPECT_EQ(actual.ymin, expected.ymin);
    EXPECT_EQ(actual.ymax, expected.ymax);
}

} // namespace tapestry::filtertest
