#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::moviefile {

// A movie whose objects are drawn through cached surfaces: on a 160 x 120 pixel white stage, a red
// square placed with cache as bitmap, a translucent blue square cached over an opaque yellow
// background, a green square with a drop shadow and an orange square blurred. Each frame moves
// them one step: the cached red square by two whole pixels, the blurred square by five pixels, the
// shadowed one down by one pixel. The movie starts at step firstStep and shows the steps up to 3,
// so a movie started at a later step shows in its first frame (painted whole) what the one
// started at 0 shows after its moves.
namespace surfaces {
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kLastStep = 3;
} // namespace surfaces

std::vector<uint8_t> surfacesMovie(int32_t firstStep);

} // namespace tapestry::moviefile
