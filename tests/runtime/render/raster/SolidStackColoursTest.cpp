#include "runtime/render/raster/SolidStackColours.h"

#include <gtest/gtest.h>
#include <memory>

namespace tapestry {
namespace {

// Distinct fake fill pointers: the table and the compare only look at the addresses.
RColor* fakeFill(uintptr_t i) { return reinterpret_cast<RColor*>((i + 1) * 64); }

TEST(SolidStackColours, SameFillsTellsEveryCountAndEveryPlace)
{
    // Full stacks (23 fills above the last) take a path of their own: every count up to the deepest
    // is told equal, and unequal at each place, the odd last one included.
    constexpr int32_t kAbove = SolidStackColours::kMaxDepth - 1;
    RColor* a[kAbove];
    RColor* b[kAbove];
    for (int32_t i = 0; i < kAbove; ++i)
        a[i] = b[i] = fakeFill(static_cast<uintptr_t>(i));
    for (int32_t count = 1; count <= kAbove; ++count) {
        EXPECT_TRUE(sameFills(a, b, count)) << count;
        for (int32_t at = 0; at < count; ++at) {
            b[at] = fakeFill(100);
            EXPECT_FALSE(sameFills(a, b, count)) << count << " at " << at;
            b[at] = a[at];
        }
    }
}

TEST(SolidStackColours, FindsKeptStacksOnlyWithTheSameFillsAndPaint)
{
    auto colours = std::make_unique<SolidStackColours>();
    for (int32_t depth : { SolidStackColours::kMinDepth, 11, SolidStackColours::kMaxDepth }) {
        RColor* fills[SolidStackColours::kMaxDepth];
        for (int32_t i = 0; i < depth; ++i)
            fills[i] = fakeFill(static_cast<uintptr_t>(depth * 32 + i));
        RColor* last = fills[depth - 1];
        uint32_t slot = 0;
        ASSERT_EQ(colours->find(fills, depth, last, slot), nullptr) << depth;
        colours->keep(slot, fills, depth, last, RGBI { 0x00100020u, 0x00800030u });
        const RGBI* found = colours->find(fills, depth, last, slot);
        ASSERT_NE(found, nullptr) << depth;
        EXPECT_EQ(found->blueGreen, 0x00100020u);
        EXPECT_EQ(found->redAlpha, 0x00800030u);
        // The same sum of pointers in other places (two fills swapped) is another stack.
        std::swap(fills[0], fills[depth - 2]);
        EXPECT_EQ(colours->find(fills, depth, last, slot), nullptr) << depth;
        std::swap(fills[0], fills[depth - 2]);
        // Nor is a stack one fill shallower with the same last fill.
        EXPECT_EQ(colours->find(fills, depth - 1, last, slot), nullptr) << depth;
        EXPECT_NE(colours->find(fills, depth, last, slot), nullptr) << depth;
    }
    colours->newPaint();
    RColor* fills[SolidStackColours::kMaxDepth];
    for (int32_t i = 0; i < SolidStackColours::kMaxDepth; ++i)
        fills[i] = fakeFill(static_cast<uintptr_t>(SolidStackColours::kMaxDepth * 32 + i));
    uint32_t slot = 0;
    EXPECT_EQ(
        colours->find(fills, SolidStackColours::kMaxDepth, fills[SolidStackColours::kMaxDepth - 1], slot), nullptr);
}

} // namespace
} // namespace tapestry
