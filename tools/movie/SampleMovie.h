#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::moviefile {

// The sample movie: the root movie of the sample bundle and the input of the end-to-end test. A
// 320 x 240 pixel stage at 12 frames a second and four frames: a red circle (a solid fill over
// curved edges), a rectangle of a linear gradient, a 16 x 16 bitmap (DefineBitsLossless2) shown four
// times its size, and the static text "TAPESTRY" in an embedded font; every frame moves all four.
namespace sample {
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFrames = 4;
constexpr uint8_t kVersion = 10;
// The stage colour (SetBackgroundColor).
constexpr uint32_t kBackground = 0xF4F0E6;
} // namespace sample

std::vector<uint8_t> sampleMovie();

} // namespace tapestry::moviefile
