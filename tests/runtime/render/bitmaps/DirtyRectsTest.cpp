#include "runtime/render/bitmaps/DirtyRects.h"

#include <gtest/gtest.h>
#include <vector>

namespace tapestry {
namespace {

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

struct RectList {
    explicit RectList(std::vector<SRECT> list)
    {
        count = static_cast<int32_t>(list.size());
        for (int32_t i = 0; i < count; ++i) {
            rects[i] = list[i];
            areas[i] = DirtyRectArea(list[i]);
        }
    }
    int32_t count;
    SRECT rects[4];
    int32_t areas[4];
};

::testing::AssertionResult listIs(const RectList& list, std::vector<SRECT> expected)
{
    if (list.count != static_cast<int32_t>(expected.size()))
        return ::testing::AssertionFailure() << "count " << list.count;
    for (int32_t i = 0; i < list.count; ++i) {
        const SRECT& r = list.rects[i];
        if (!sameRect(r, expected[i]))
            return ::testing::AssertionFailure()
                << "rect " << i << " is {" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "}";
    }
    return ::testing::AssertionSuccess();
}

TEST(DirtyRects, AreaIsWidthTimesHeightAndZeroForTheEmptyRect)
{
    EXPECT_EQ(DirtyRectArea({ 2, 28, 2, 28 }), 676);
    EXPECT_EQ(DirtyRectArea({ 5, 5, 0, 100 }), 0);
    EXPECT_EQ(DirtyRectArea(SRECT::empty()), 0);
    // Signed 32-bit products wrap rather than trap.
    EXPECT_EQ(DirtyRectArea({ 0, 65536, 0, 65536 }), 0);
}

TEST(DirtyRects, UnforcedMergeTakesOnlyAPairThatSavesArea)
{
    // Far apart: merging would add area, so nothing happens.
    RectList apart({ { 0, 10, 0, 10 }, { 100, 110, 0, 10 } });
    EXPECT_FALSE(MergeDirtyRects(false, apart.count, apart.rects, apart.areas));
    EXPECT_TRUE(listIs(apart, { { 0, 10, 0, 10 }, { 100, 110, 0, 10 } }));

    // A third rectangle overlapping both saves 50 with either; the earlier pair (0, 2) wins the tie,
    // and the rectangles after the removed one keep their order.
    RectList bridged({ { 0, 10, 0, 10 }, { 100, 110, 0, 10 }, { 5, 105, 0, 10 } });
    EXPECT_TRUE(MergeDirtyRects(false, bridged.count, bridged.rects, bridged.areas));
    EXPECT_TRUE(listIs(bridged, { { 0, 105, 0, 10 }, { 100, 110, 0, 10 } }));
    EXPECT_EQ(bridged.areas[0], 1050);
    EXPECT_TRUE(MergeDirtyRects(false, bridged.count, bridged.rects, bridged.areas));
    EXPECT_TRUE(listIs(bridged, { { 0, 110, 0, 10 } }));
    EXPECT_FALSE(MergeDirtyRects(true, bridged.count, bridged.rects, bridged.areas));
}

TEST(DirtyRects, ForcedMergeTakesTheCheapestPair)
{
    // Added areas: (0,1) 900, (0,2) 900, (0,3) 100, (1,2) 11900, (1,3) 700, (2,3) 3100.
    RectList list({ { 0, 10, 0, 10 }, { 100, 110, 0, 10 }, { 0, 10, 100, 110 }, { 20, 30, 0, 10 } });
    EXPECT_FALSE(MergeDirtyRects(false, list.count, list.rects, list.areas));
    EXPECT_TRUE(MergeDirtyRects(true, list.count, list.rects, list.areas));
    EXPECT_TRUE(listIs(list, { { 0, 30, 0, 10 }, { 100, 110, 0, 10 }, { 0, 10, 100, 110 } }));
    EXPECT_EQ(list.areas[0], 300);
    EXPECT_EQ(list.areas[2], 100);
}

TEST(DirtyRects, OptimizeSplitsOverlapsIntoDisjointBands)
{
    struct Case {
        const char* name;
        std::vector<SRECT> input;
        std::vector<SRECT> expected;
    };
    const Case cases[] = {
        // A cross: the middle band joined to the bottom wastes less (3600 against 4500).
        { "cross", { { 0, 100, 0, 10 }, { 40, 50, -50, 50 } }, { { 40, 50, -50, 0 }, { 0, 100, 0, 50 } } },
        // Equal ymin: a zero-height top band, joined to the middle since that wastes nothing.
        { "equal tops", { { 0, 100, 0, 10 }, { 0, 10, 0, 100 } }, { { 0, 100, 0, 10 }, { 0, 10, 10, 100 } } },
        // Overlaps that save area merge before any split.
        { "merge first", { { 0, 100, 0, 100 }, { 10, 110, 0, 100 } }, { { 0, 110, 0, 100 } } },
        // Rectangles that only share an edge are left alone.
        { "edge", { { 0, 10, 0, 10 }, { 10, 20, 0, 50 } }, { { 0, 10, 0, 10 }, { 10, 20, 0, 50 } } },
    };
    for (const Case& c : cases) {
        RectList list(c.input);
        OptimizeDirtyRects(list.count, list.rects, list.areas);
        EXPECT_TRUE(listIs(list, c.expected)) << c.name;
    }
}

TEST(DirtyRects, TouchesCountsSharedEdgesButNotAnEmptyFirstRect)
{
    SRECT a { 0, 10, 0, 10 };
    EXPECT_TRUE(SRECT::touches(a, { 10, 20, 0, 10 }));
    EXPECT_TRUE(SRECT::touches(a, { 5, 6, 10, 12 }));
    EXPECT_FALSE(SRECT::touches(a, { 11, 20, 0, 10 }));
    EXPECT_FALSE(SRECT::touches(SRECT::empty(), a));
}

} // namespace
} // namespace tapestry
