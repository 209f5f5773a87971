#pragma once

#include <cstdint>

namespace tapestry {

// A colour table of up to 256 entries 0xAARRGGBB (a GIF's table has alpha 0xff; entries beyond count
// are 0). Also the palette form a bitmap store is allocated with.
struct GifColourTable {
    uint32_t count = 0;
    uint32_t entries[256] = {};
};

} // namespace tapestry
