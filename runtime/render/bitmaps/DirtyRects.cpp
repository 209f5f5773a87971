/*
 * Keeps a short list of changed rectangles cheap to paint by joining pairs and cutting overlaps
 * into bands. The caller owns the two parallel arrays and the count; MergeDirtyRects costs pairs
 * from the stored areas, so these must match the rectangles when it is called. OptimizeDirtyRects
 * repeats that merge until it saves nothing and then rewrites overlapping pairs in place.
 */
#include "runtime/render/bitmaps/DirtyRects.h"

#include "runtime/render/raster/FixedPoint.h"

#include <algorithm>

namespace tapestry {

int32_t DirtyRectArea(const SRECT& rect)
{
    // Unsigned factors make the wrap well defined: 65536 x 65536 gives 0.
    uint32_t width = static_cast<uint32_t>(wrapSub(rect.xmax, rect.xmin));
    uint32_t height = static_cast<uint32_t>(wrapSub(rect.ymax, rect.ymin));
    return static_cast<int32_t>(width * height);
}

bool MergeDirtyRects(bool force, int32_t& count, SRECT* rects, int32_t* areas)
{
    if (count < 2)
        return false;
    // The comparison below is strict, so a start of 0 admits just merges that save area. Two 10 x
    // 10 squares shifted by 5 sideways have a 15 x 10 box: 150 - 100 - 100 = -50, and they merge.
    int32_t best = force ? 0x7fffffff : 0;
    int32_t bestJ = -1;
    int32_t bestK = -1;
    SRECT bestUnion = SRECT::empty();
    for (int32_t j = 0; j < count - 1; ++j) {
        for (int32_t k = j + 1; k < count; ++k) {
            SRECT merged;
            SRECT::unionOf(merged, rects[j], rects[k]);
            int32_t cost = wrapSub(wrapSub(DirtyRectArea(merged), areas[j]), areas[k]);
            if (cost < best) {
                best = cost;
                bestJ = j;
                bestK = k;
                bestUnion = merged;
            }
        }
    }
    if (bestJ < 0)
        return false;
    rects[bestJ] = bestUnion;
    areas[bestJ] = DirtyRectArea(bestUnion);
    // Closes the gap at bestK in both arrays so that areas stay beside their rectangles. bestK is
    // above bestJ, so the merged entry does not move.
    for (int32_t i = bestK; i < count - 1; ++i) {
        rects[i] = rects[i + 1];
        areas[i] = areas[i + 1];
    }
    --count;
    return true;
}

namespace {

// The bounding box of two bands; a band of zero height still counts.
SRECT boundingBox(const SRECT& a, const SRECT& b)
{
    return { std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin), std::max(a.ymax, b.ymax) };
}

bool interiorsOverlap(const SRECT& a, const SRECT& b)
{
    return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

} // namespace

void OptimizeDirtyRects(int32_t& count, SRECT* rects, int32_t* areas)
{
    // Ends because each successful merge lowers count by one.
    while (MergeDirtyRects(false, count, rects, areas)) { }

    for (int32_t i = 0; i < count - 1; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            // Copies, because upper and lower refer to them while the list entries are being
            // replaced.
            const SRECT a = rects[i];
            const SRECT b = rects[j];
            if (!interiorsOverlap(a, b))
                continue;
            const SRECT& upper = a.ymin < b.ymin ? a : b;
            const SRECT& lower = b.ymax > a.ymax ? b : a;
            int32_t minYmin = std::min(a.ymin, b.ymin);
            int32_t maxYmin = std::max(a.ymin, b.ymin);
            int32_t minYmax = std::min(a.ymax, b.ymax);
            int32_t maxYmax = std::max(a.ymax, b.ymax);
            SRECT top { upper.xmin, upper.xmax, minYmin, maxYmin };
            SRECT middle { std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), maxYmin, minYmax };
            SRECT bottom { lower.xmin, lower.xmax, minYmax, maxYmax };
            SRECT topMiddle = boundingBox(top, middle);
            SRECT middleBottom = boundingBox(middle, bottom);
            // Squares 0..10 and 8..18 on both axes cost 324 - 200 = 124 and stay apart. Their
            // bands have areas 80, 36 and 80, and either joined box has 180, so both wastes are
            // 64; the tie keeps the top as 0..10 x 0..8 and makes the rest 0..18 x 8..18.
            int32_t waste1 = wrapSub(wrapSub(DirtyRectArea(topMiddle), DirtyRectArea(top)), DirtyRectArea(middle));
            int32_t waste2
                = wrapSub(wrapSub(DirtyRectArea(middleBottom), DirtyRectArea(middle)), DirtyRectArea(bottom));
            if (waste1 < waste2) {
                rects[i] = topMiddle;
                rects[j] = bottom;
            } else {
                rects[i] = top;
                rects[j] = middleBottom;
            }
        }
    }
}

} // namespace tapestry
