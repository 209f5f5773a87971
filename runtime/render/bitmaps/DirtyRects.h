#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

// The short lists of changed rectangles that surfaces and the stage keep: at most four rectangles
// with their areas kept beside them. Areas and merge costs are signed 32-bit values that wrap, as the
// lists have always computed them.

// (xmax - xmin) * (ymax - ymin); the empty rectangle has area 0.
int32_t DirtyRectArea(const SRECT& rect);

// One merge step over count rectangles. Every pair j < k is costed as the area of its bounding box
// minus the two areas; without force only a pair whose cost is negative (the box is smaller than the
// two together) may merge, with force the cheapest pair always does. The first cheapest pair wins a
// tie. The merged box replaces rects[j], the entries after k move down one place and count drops by
// one. False when nothing merged (fewer than two rectangles, or no pair qualified).
bool MergeDirtyRects(bool force, int32_t& count, SRECT* rects, int32_t* areas);

// Makes the list disjoint before it is painted: merges while merging saves area, then splits every
// pair whose interiors still overlap into a band pair (the top band joined to the middle one, or the
// middle joined to the bottom, whichever wastes less; the second on a tie). The areas are not brought
// up to date by the split: the list is painted and emptied right after.
void OptimizeDirtyRects(int32_t& count, SRECT* rects, int32_t* areas);

} // namespace tapestry
