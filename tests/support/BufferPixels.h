#pragma once

// The pixels of a memory buffer in row order, as the tests and benchmarks that compare whole paints
// read them back.

#include "runtime/render/bitmaps/PixelBuffer.h"

#include <cstdint>
#include <vector>

namespace tapestry::testing {

inline std::vector<uint32_t> pixelsOf(const PixelBuffer& buffer)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(buffer.width()) * static_cast<size_t>(buffer.height()));
    for (int32_t y = 0; y < buffer.height(); ++y) {
        for (int32_t x = 0; x < buffer.width(); ++x)
            pixels.push_back(buffer.pixelAt(x, y));
    }
    return pixels;
}

} // namespace tapestry::testing
