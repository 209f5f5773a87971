#include "runtime/render/raster/GradRampHashTable.h"
#include "runtime/render/raster/GradientRamp.h"
#include "runtime/render/raster/RColor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace tapestry {
namespace {

GradientFill gradient(uint16_t flags, std::initializer_list<std::pair<uint8_t, uint32_t>> list)
{
    GradientFill fill {};
    fill.flags = flags;
    for (const auto& [ratio, colour] : list) {
        fill.gradient.ratios[fill.gradient.stopCount] = ratio;
        fill.gradient.colours[fill.gradient.stopCount] = colour;
        ++fill.gradient.stopCount;
    }
    return fill;
}

TEST(GradRampHashTable, EqualStopsShareOneCountedRamp)
{
    GradRampHashTable table;
    GradientFill pad = gradient(0, { { 0, 0xffff0000 }, { 255, 0x800000ff } });
    uint32_t* ramp = table.getRamp(pad);
    ASSERT_NE(ramp, nullptr);
    uint32_t expected[kGradientRampSize];
    buildGradientRamp(pad.gradient, expected, 0);
    EXPECT_TRUE(std::equal(expected, expected + kGradientRampSize, ramp));

    // Spread method, focal ratio and matrices take no part in the key.
    GradientFill reflected = pad;
    reflected.flags = 4;
    reflected.focal = 100;
    reflected.kind = GradientFill::kFocalRadial;
    reflected.deviceMatrix.tx = 12345;
    EXPECT_EQ(table.getRamp(reflected), ramp);
    EXPECT_EQ(GradRampHashTable::referenceCount(ramp), 2);
    EXPECT_EQ(table.entryCount(), 1);

    // Interpolation, a ratio, a colour or the stop count make another ramp.
    GradientFill linearLight = pad;
    linearLight.flags = 1;
    GradientFill moved = pad;
    moved.gradient.ratios[1] = 254;
    GradientFill recoloured = pad;
    recoloured.gradient.colours[1] = 0x810000ff;
    GradientFill more = pad;
    more.gradient.stopCount = 3;
    more.gradient.ratios[2] = 255;
    std::vector<uint32_t*> others;
    for (const GradientFill* other : { &linearLight, &moved, &recoloured, &more }) {
        uint32_t* got = table.getRamp(*other);
        ASSERT_NE(got, nullptr);
        EXPECT_NE(got, ramp);
        others.push_back(got);
    }
    EXPECT_EQ(table.entryCount(), 5);

    // The last release removes the entry; a later request builds it again.
    table.releaseRamp(ramp);
    EXPECT_EQ(table.entryCount(), 5);
    table.releaseRamp(ramp);
    EXPECT_EQ(table.entryCount(), 4);
    for (uint32_t* other : others)
        table.releaseRamp(other);
    EXPECT_EQ(table.entryCount(), 0);
    table.releaseRamp(nullptr);
    uint32_t* again = table.getRamp(pad);
    EXPECT_EQ(GradRampHashTable::referenceCount(again), 1);
    // The table frees what is still held when it goes.
}

} // namespace
} // namespace tapestry
