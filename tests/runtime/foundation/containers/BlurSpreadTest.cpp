/*
 * Checks blurSpreadForQuality against fixed pairs: listed values from zero to ten, whole-number
 * halves above ten and below zero.
 */
#include "runtime/foundation/containers/NumericRoutines.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(BlurSpread, TheTableUpToTenThenHalvedQualities)
{
    // Halving rounds toward zero: 13 / 2 gives 6, and -3 / 2 gives -1, not -2.
    const struct {
        int32_t quality;
        float spread;
    } cases[] = {
        { 0, 0.0f },
        { 1, 1.0f },
        { 2, 2.1f },
        { 9, 4.4f },
        { 10, 4.6f },
        { 11, 5.0f },
        { 12, 6.0f },
        { 13, 6.0f },
        { 14, 7.0f },
        { 15, 7.0f },
        { -3, -1.0f },
        { -1, 0.0f },
        { 0x7fffffff, 1073741823.0f },
        { int32_t(0x80000000u), -1073741824.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ(blurSpreadForQuality(c.quality), c.spread) << c.quality;
}

} // namespace
} // namespace tapestry
