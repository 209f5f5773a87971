/*
 * Checks how a vector of 32-bit words moves between inline and separate storage as it is resized,
 * and that an oversized count stops the process.
 */
#include "runtime/foundation/containers/SmallIntVector.h"

#include <gtest/gtest.h>

namespace tapestry {

TEST(SmallIntVector, ResizingKeepsTheWordsThatFitAndZeroesTheRest)
{
    SmallIntVector words;
    words.resize(3);
    EXPECT_TRUE(words.isInline());
    for (int32_t i = 0; i < 3; ++i)
        words[i] = i + 10;
    words.resize(6);
    EXPECT_FALSE(words.isInline());
    EXPECT_EQ(words.capacity(), 6);
    EXPECT_EQ(words[2], 12);
    EXPECT_EQ(words[3], 0);
    EXPECT_EQ(words[5], 0);
    words[5] = 15;
    words.resize(2);
    EXPECT_TRUE(words.isInline()) << "four words or fewer live inline again";
    EXPECT_EQ(words[0], 10);
    EXPECT_EQ(words[1], 11);
    // Slot 2 held 12 before the shrink, so this growth must not bring that value back.
    words.resize(4);
    EXPECT_EQ(words[2], 0) << "words dropped by a shrink come back as zeros";
    EXPECT_EQ(words[3], 0);
}

TEST(SmallIntVectorDeathTest, CountsBeyondTheLimitStopTheProcess)
{
    SmallIntVector words;
    // The statement runs in a child process, so the test runner survives it.
    EXPECT_DEATH(words.resize(SmallIntVector::kMaxWords + 1), "");
}

} // namespace tapestry
