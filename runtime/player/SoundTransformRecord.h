#pragma once

#include <cstdint>

namespace tapestry {

// A sound transform as the player keeps it: five percentages in this order (volume, then the share
// of each input channel in each output channel). The identity is 100, 100, 0, 0, 100.
struct SoundTransformRecord {
    int32_t volume = 100;
    int32_t leftToLeft = 100;
    int32_t rightToLeft = 0;
    int32_t leftToRight = 0;
    int32_t rightToRight = 100;
};

} // namespace tapestry
