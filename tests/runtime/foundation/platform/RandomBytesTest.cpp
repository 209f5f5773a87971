/*
 * Checks the two random sources, a plain function and an obtained SecureRandomSource, by filling
 * two buffers and comparing them, and then tries their edge cases.
 */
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
    // Two equal fills of 64 random bytes are practically impossible, so equality would mean a
    // repeated or untouched buffer.
    EXPECT_NE(std::memcmp(first, second, sizeof(first)), 0);
    // A count of 0 succeeds with a real buffer; a null buffer with bytes to fill does not.
    EXPECT_TRUE(fillPseudoRandomBytes(first, 0));
    EXPECT_FALSE(fillPseudoRandomBytes(nullptr, 4));
}

TEST(SecureRandomSource, FillAnswersWithItsResultCodes)
{
    std::unique_ptr<SecureRandomSource> source = SecureRandomSource::obtain();
    ASSERT_NE(source, nullptr);
    unsigned char first[32] = {};
    unsigned char second[32] = {};
    EXPECT_EQ(source->fill(first, sizeof(first)), SecureRandomSource::kFilled);
    EXPECT_EQ(source->fill(second, sizeof(second)), SecureRandomSource::kFilled);
    EXPECT_NE(std::memcmp(first, second, sizeof(first)), 0);
    // This source reports a result code and not a bool, so compare it with the constants.
    EXPECT_EQ(source->fill(nullptr, 4), SecureRandomSource::kNoBuffer);
    EXPECT_EQ(source->fill(nullptr, 0), SecureRandomSource::kNoBuffer) << "no buffer, whatever the count";
}

} // namespace
} // namespace tapestry
