#pragma once

#include <cstdint>

namespace tapestry {

// An integer point, in twips in the movie and display list and in raster units in the rasterizer.
struct SPOINT {
    int32_t x;
    int32_t y;
};

} // namespace tapestry
