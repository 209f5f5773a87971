#pragma once

#include "courseplayer/vector/ArtShapes.h"

#include <cstdint>
#include <vector>

// The art library's broken lines as plain steps: the dashes of a straight line and the dots of a
// horizontal or vertical one. `qxArt` walks them into a script Graphics.
namespace tapestry::vector::art {

// More dashes or dots than this cannot be told apart on any stage; a line that would need more is
// drawn solid (dashes) or stops there (dots), so that no call runs without end.
inline constexpr int64_t kMostDashes = 65536;

// Move and Line steps: a whole number of equal dashes, the first starting at (x1, y1) and the last
// ending at (x2, y2), each dash followed by a move to the next one's start. A dash length of 0 or
// less, or a line whose dash count is not a finite number, gives no steps.
Path dashedLine(double x1, double y1, double x2, double y2, double dashLength);

struct Dot {
    int32_t x;
    int32_t y;
};
// A dot every two pixels from (x1, y1), rightwards when x2 differs from x1, else downwards to y2;
// none when the length is 0 or less.
std::vector<Dot> dottedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

} // namespace tapestry::vector::art
