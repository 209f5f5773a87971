#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::moviefile {

// A movie of one frame that shows strokes: on a 160 x 120 pixel white stage, a rectangle outlined 4
// pixels wide with mitered corners, a filled circle outlined 6 pixels wide with round joins, and an
// open path of a curve and a line 8 pixels wide with square caps (DefineShape4 line styles).
namespace stroked {
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBackground = 0xFFFFFF;
} // namespace stroked

std::vector<uint8_t> strokedMovie();

} // namespace tapestry::moviefile
