#pragma once

#include <cstdint>

namespace tapestry {

// The factor the GPU filters multiply into their blur radius for a filter quality: a table for 0 to
// 10 (0.0, 1.0, 2.1, ... 4.6), and quality / 2 (truncated) for every other value, negative ones
// included.
float blurSpreadForQuality(int32_t quality);

} // namespace tapestry
