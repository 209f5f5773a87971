#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::moviefile {

// A movie of one frame that stacks many translucent objects: a 400 x 300 pixel white stage, one
// square shape (24 pixels a side, a blue fill of alpha 0x30) and `count` PlaceObject2 tags of it at
// positions spread over the stage. A version-5 movie: the timeline's depths (1 to 0x3fff) are used in
// turn, and an object placed at an occupied depth goes in front of the one there, so every placement
// adds an object (up to 65,535 in one frame).
namespace stacked {
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 300;
constexpr int32_t kSide = 24;
constexpr uint32_t kBackground = 0xFFFFFF;
// 0xAARRGGBB.
constexpr uint32_t kFill = 0x302060C0;
constexpr int32_t kMaxCount = 65535;
// Where object i stands (its top left corner, stage pixels).
struct Position {
    int32_t x;
    int32_t y;
};
Position positionOf(int32_t index);
} // namespace stacked

// The movie of `count` objects (1 to stacked::kMaxCount).
std::vector<uint8_t> stackedMovie(int32_t count);

} // namespace tapestry::moviefile
