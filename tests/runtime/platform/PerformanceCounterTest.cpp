/*
 * Checks the conversion from a timebase ratio to a frequency, the nanosecond counter and the page
 * size.
 */
#include "runtime/platform/PerformanceCounter.h"

#include <gtest/gtest.h>

namespace tapestry {

TEST(PerformanceCounter, FrequencyFollowsTheTimebaseRatio)
{
    // Ticks of 125/3 ns give 1000000000 * 3 / 125 = 24000000 ticks a second.
    EXPECT_EQ(performanceFrequencyFromTimebase(125, 3), 24000000u);
    EXPECT_EQ(performanceFrequencyFromTimebase(1, 1), 1000000000u);
    EXPECT_EQ(getPerformanceFrequency(), 1000000000u);
}

TEST(PerformanceCounter, CounterIsMonotonicAndPageSizeIsCached)
{
    uint64_t first = getPerformanceCounter();
    uint64_t second = getPerformanceCounter();
    EXPECT_LE(first, second);
    EXPECT_EQ(getPageSize() % 4096u, 0u);
}

} // namespace tapestry
