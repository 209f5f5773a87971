#include "runtime/foundation/platform/RandomBytes.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(RandomBytes, FillsTheWholeBufferWithFreshBytes)
{
    unsigned char first[64] = {};
    unsigned char second[64] = {};
    ASSERT_TRUE(fillPseudoRandomBytes(first, sizeof(first)));
    ASSERT_TRUE(fillPseudoRandomBytes(second, sizeof(second)));
    EXPECT_NE(std::memcmp(first, second, sizeof(first)), 0);
    EXPECT_TRUE(fillPseudoRandomBytes(first, 0));
    EXPECT_FALSE(fillPseudoRandomBytes(nullptr, 4));
}

} // namespace
} // namespace tapestry
