#pragma once

#include <cstdint>
#include <limits>

namespace tapestry {

// What a decode may produce, given by the caller (the movie layer fills it from its player's bitmap
// size limits and content version): an image whose size it does not allow is refused before
// anything is allocated. The default allows every size and keeps the rules of content before
// version 13.
struct DecodeLimits {
    // Each side at most this many pixels.
    int32_t maxDimension = std::numeric_limits<int32_t>::max();
    // Width times height at most this many pixels.
    int64_t maxPixels = std::numeric_limits<int64_t>::max();
    // The version of the content the image belongs to (PNG gamma follows a newer rule from 13).
    int32_t contentVersion = 0;

    bool allows(int32_t width, int32_t height) const
    {
        return width >= 0 && height >= 0 && width <= maxDimension && height <= maxDimension
            && int64_t { width } * height <= maxPixels;
    }
};

} // namespace tapestry
