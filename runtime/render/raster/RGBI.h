#pragma once

#include <cstdint>

namespace tapestry {

// A span pixel: four 16-bit lanes blue, green, red, alpha (premultiplied, 0..255), held as two
// words (blue | green << 16, red | alpha << 16) so that both lanes of a word are worked on at once.
struct RGBI {
    uint32_t blueGreen;
    uint32_t redAlpha;

    static RGBI fromLanes(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha)
    {
        return { blue | green << 16, red | alpha << 16 };
    }
    uint32_t blue() const { return blueGreen & 0xffff; }
    uint32_t green() const { return blueGreen >> 16; }
    uint32_t red() const { return redAlpha & 0xffff; }
    uint32_t alpha() const { return redAlpha >> 16; }
};

} // namespace tapestry
