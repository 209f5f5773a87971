#include "runtime/render/raster/SolidStackColours.h"

#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace tapestry {
namespace {

// Distinct fake fill pointers: the table and the compare only look at the addresses.
RColor* fakeFill(uintptr_t i) { return reinterpret_cast<RColor*>((i + 1) * 64); }

TEST(SolidStackColours, SameFillsTellsEveryCountAndEveryPlace)
{
    // Full stacks (23 fills above the last) take a path of their own: every count up to the deepest
    // is told equal, and unequal at each place, the odd last one included, by the compares of the
    // processor's widest registers and by the 128-bit ones.
    constexpr int32_t kAbove = SolidStackColours::kMaxDepth - 1;
    RColor* a[kAbove];
    RColor* b[kAbove];
    for (int32_t i = 0; i < kAbove; ++i)
        a[i] = b[i] = fakeFill(static_cast<uintptr_t>(i));
    for (int32_t count = 1; count <= kAbove; ++count) {
        EXPECT_TRUE(sameFills(a, b, count)) << count;
        if (count >= 4) {
            EXPECT_TRUE(sameManyFillsNarrow(a, b, count)) << count;
        }
        for (int32_t at = 0; at < count; ++at) {
            b[at] = fakeFill(100);
            EXPECT_FALSE(sameFills(a, b, count)) << count << " at " << at;
            if (count >= 4) {
                EXPECT_FALSE(sameManyFillsNarrow(a, b, count)) << count << " at " << at;
            }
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

// A stack's colour as it has always been composed: bottom up, each fill over the ones below it.
RGBI composedBottomUp(RColor* const* fills, int32_t depth)
{
    RGBI colour = fills[depth - 1]->current;
    for (int32_t i = depth - 2; i >= 0; --i)
        colour = composeOver(fills[i]->current, colour);
    return colour;
}

TEST(SolidStackColours, ComposedColourIsComposeOverBottomUp)
{
    // Random stacks of every depth of solid fills, of alphas from clear through opaque (fills set as
    // the painters set them, premultiplied), the last given apart from the fills above it.
    std::mt19937 random(23);
    std::vector<std::unique_ptr<RColor>> pool;
    for (int32_t i = 0; i < 64; ++i) {
        auto fill = std::make_unique<RColor>();
        const uint32_t alphas[] = { 0, 1, 255, 254, 128 };
        const uint32_t alpha = i < 5 ? alphas[i] : random() % 256;
        fill->setSolid(nullptr, random() % 256, random() % 256, random() % 256, alpha);
        pool.push_back(std::move(fill));
    }
    for (int32_t depth = 1; depth <= SolidStackColours::kMaxDepth; ++depth) {
        for (int32_t stackIndex = 0; stackIndex < 300; ++stackIndex) {
            RColor* fills[SolidStackColours::kMaxDepth];
            for (int32_t i = 0; i < depth; ++i)
                fills[i] = pool[random() % pool.size()].get();
            RColor* last = fills[depth - 1];
            fills[depth - 1] = nullptr;
            RColor* whole[SolidStackColours::kMaxDepth];
            std::copy(fills, fills + depth, whole);
            whole[depth - 1] = last;
            const RGBI expected = composedBottomUp(whole, depth);
            const RGBI colour = composedColour(fills, depth, last);
            ASSERT_EQ(colour.blueGreen, expected.blueGreen) << depth << " " << stackIndex;
            ASSERT_EQ(colour.redAlpha, expected.redAlpha) << depth << " " << stackIndex;
        }
    }
}

// Random deep stacks of solid fills with alphas of a range each (the faint ones rarely settle, an
// alpha of 0 keeps all below it, 255 is opaque): when the top Fills fills settle, every choice of the
// fills below them gives the stack the settled colour, bit for bit. Returns how many of 400 settled.
template <int32_t Fills> int32_t checkSettledStacks(uint32_t lowAlpha, uint32_t highAlpha)
{
    constexpr int32_t kDepth = SolidStackColours::kMaxDepth;
    std::mt19937 random(7);
    std::vector<std::unique_ptr<RColor>> pool;
    auto solid = [&](uint32_t low, uint32_t high) {
        auto fill = std::make_unique<RColor>();
        const uint32_t alpha = low + random() % (high - low + 1);
        fill->setSolid(nullptr, random() % 256, random() % 256, random() % 256, alpha);
        pool.push_back(std::move(fill));
        return pool.back().get();
    };
    int32_t settled = 0;
    for (int32_t stackIndex = 0; stackIndex < 400; ++stackIndex) {
        RColor* fills[kDepth];
        for (RColor*& fill : fills)
            fill = solid(lowAlpha, highAlpha);
        RGBI colour {};
        if (!settledColour<Fills>(fills, colour))
            continue;
        ++settled;
        for (int32_t below = 0; below < 8; ++below) {
            // Bottoms from clear to opaque white, and fills of any alpha between.
            for (int32_t i = Fills; i < kDepth; ++i)
                fills[i] = solid(0, 255);
            if (below == 0)
                fills[kDepth - 1] = solid(0, 0);
            if (below == 1) {
                fills[kDepth - 1] = solid(255, 255);
                fills[kDepth - 1]->current = RGBI::fromLanes(255, 255, 255, 255);
            }
            for (int32_t depth : { Fills + 1, kDepth }) {
                const RGBI whole = composedBottomUp(fills, depth);
                EXPECT_EQ(whole.blueGreen, colour.blueGreen) << Fills << " " << lowAlpha << " " << stackIndex;
                EXPECT_EQ(whole.redAlpha, colour.redAlpha) << Fills << " " << lowAlpha << " " << stackIndex;
                if (whole.blueGreen != colour.blueGreen || whole.redAlpha != colour.redAlpha)
                    return settled;
            }
        }
    }
    return settled;
}

TEST(SolidStackColours, SettledColourIsTheWholeStacksWhateverLiesBelow)
{
    struct Range {
        uint32_t lowAlpha, highAlpha;
    };
    const Range ranges[] = { { 128, 255 }, { 64, 223 }, { 0, 255 }, { 1, 40 }, { 250, 255 } };
    for (const Range& range : ranges) {
        const int32_t settled = checkSettledStacks<kSettledFills>(range.lowAlpha, range.highAlpha);
        const int32_t moreSettled = checkSettledStacks<kMoreSettledFills>(range.lowAlpha, range.highAlpha);
        const int32_t deepSettled = checkSettledStacks<kDeepSettledFills>(range.lowAlpha, range.highAlpha);
        // Strong fills settle, faint ones keep what lies below showing; more fills settle at least
        // the same stacks, and most of the middling ones the first count leaves open.
        if (range.lowAlpha >= 128) {
            EXPECT_GT(settled, 300) << range.lowAlpha;
        }
        if (range.highAlpha <= 40) {
            EXPECT_EQ(settled, 0) << range.lowAlpha;
            EXPECT_EQ(deepSettled, 0) << range.lowAlpha;
        }
        if (range.lowAlpha == 0) {
            EXPECT_LT(settled, 400);
        }
        if (range.lowAlpha == 64) {
            EXPECT_LT(settled, 390);
            EXPECT_GT(moreSettled, settled);
            EXPECT_GT(deepSettled, 390);
        }
        EXPECT_GE(moreSettled, settled) << range.lowAlpha;
        EXPECT_GE(deepSettled, moreSettled) << range.lowAlpha;
    }
}

// The settle as composing fill by fill gives it: the top Fills fills over transparent black and over
// opaque white, settled when both give the same colour.
template <int32_t Fills> bool settledByComposeOver(RColor* const* fills, RGBI& colour)
{
    RGBI overBlack { 0, 0 };
    RGBI overWhite = RGBI::fromLanes(255, 255, 255, 255);
    for (int32_t i = Fills - 1; i >= 0; --i) {
        overBlack = composeOver(fills[i]->current, overBlack);
        overWhite = composeOver(fills[i]->current, overWhite);
    }
    colour = overBlack;
    return overBlack.blueGreen == overWhite.blueGreen && overBlack.redAlpha == overWhite.redAlpha;
}

// Counts of the stacks a settle was checked on: settled, and settled with a fill of alpha 0 among
// the top ones.
struct SettleCounts {
    int32_t settled = 0;
    int32_t settledOverClear = 0;
};

template <int32_t Fills> void expectSettlesAsComposeOver(RColor* const* fills, SettleCounts& counts)
{
    RGBI expected {};
    const bool settles = settledByComposeOver<Fills>(fills, expected);
    // The bottom fill's step is exact at any alpha.
    const bool holdsClear
        = std::any_of(fills, fills + Fills - 1, [](const RColor* fill) { return !fill->current.alpha(); });
    RGBI colour {};
    ASSERT_EQ(settledColour<Fills>(fills, colour), settles) << Fills;
    if (settles) {
        EXPECT_EQ(colour.blueGreen, expected.blueGreen) << Fills;
        EXPECT_EQ(colour.redAlpha, expected.redAlpha) << Fills;
        ++counts.settled;
        counts.settledOverClear += holdsClear;
    }
    // Without the pass over fills of alpha 0, a stack holding one is not settled; the rest are as above.
    RGBI direct {};
    ASSERT_EQ((settledColour<Fills, false>(fills, direct)), settles && !holdsClear) << Fills;
    if (settles && !holdsClear) {
        EXPECT_EQ(direct.blueGreen, expected.blueGreen) << Fills;
        EXPECT_EQ(direct.redAlpha, expected.redAlpha) << Fills;
    }
}

TEST(SolidStackColours, SettledColourMeetsWhereComposingBothEndsMeets)
{
    // Random stacks of alphas of a range each, with the edge alphas (0, 1, 254, 255) put in at random
    // places in most of them: the settle in lanes gives the same answer and colour as composing over
    // black and over white fill by fill, at every count of top fills, fills of alpha 0 included.
    struct Range {
        uint32_t lowAlpha, highAlpha;
    };
    const Range ranges[] = { { 0, 255 }, { 64, 223 }, { 128, 255 }, { 200, 255 }, { 1, 40 } };
    const uint32_t edges[] = { 0, 1, 254, 255 };
    std::mt19937 random(11);
    std::vector<std::unique_ptr<RColor>> pool;
    auto solid = [&](uint32_t alpha) {
        pool.push_back(std::make_unique<RColor>());
        pool.back()->setSolid(nullptr, random() % 256, random() % 256, random() % 256, alpha);
        return pool.back().get();
    };
    SettleCounts counts[3];
    int32_t stacks = 0;
    for (const Range& range : ranges) {
        for (int32_t stackIndex = 0; stackIndex < 400; ++stackIndex, ++stacks) {
            RColor* fills[kDeepSettledFills];
            for (RColor*& fill : fills)
                fill = solid(range.lowAlpha + random() % (range.highAlpha - range.lowAlpha + 1));
            for (uint32_t edge = random() % 4; edge > 0; --edge)
                fills[random() % kDeepSettledFills] = solid(edges[random() % 4]);
            expectSettlesAsComposeOver<kSettledFills>(fills, counts[0]);
            expectSettlesAsComposeOver<kMoreSettledFills>(fills, counts[1]);
            expectSettlesAsComposeOver<kDeepSettledFills>(fills, counts[2]);
        }
    }
    // Every count met stacks that settle, stacks that do not, and settled stacks holding alpha 0.
    for (const SettleCounts& count : counts) {
        EXPECT_GT(count.settled, 0);
        EXPECT_LT(count.settled, stacks);
        EXPECT_GT(count.settledOverClear, 0);
    }
}

TEST(SolidStackColours, AnOpaqueFillAmongTheTopSettlesTheStack)
{
    std::vector<std::unique_ptr<RColor>> pool;
    RColor* fills[kSettledFills];
    for (int32_t opaqueAt = 0; opaqueAt < kSettledFills; ++opaqueAt) {
        for (int32_t i = 0; i < kSettledFills; ++i) {
            pool.push_back(std::make_unique<RColor>());
            pool.back()->setSolid(nullptr, 200, 100, 50, i == opaqueAt ? 255 : 0);
            fills[i] = pool.back().get();
        }
        RGBI colour {};
        ASSERT_TRUE(settledColour(fills, colour)) << opaqueAt;
        const RGBI whole = composedBottomUp(fills, opaqueAt + 1);
        EXPECT_EQ(colour.blueGreen, whole.blueGreen) << opaqueAt;
        EXPECT_EQ(colour.redAlpha, whole.redAlpha) << opaqueAt;
    }
}

} // namespace
} // namespace tapestry
