#include "runtime/render/codecs/DecodeLimits.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

// The limits the movie layer gives the decoders allow exactly the sizes the player allows, at each
// content version's edges, and carry the content version.
TEST(DecodeLimits, AllowWhatThePlayerAllowsAtEveryVersion)
{
    struct Case {
        int32_t width;
        int32_t height;
    };
    const Case sizes[] = { { 0, 0 }, { 1, 1 }, { 2880, 2880 }, { 2881, 1 }, { 1, 2881 }, { 8191, 2048 }, { 8192, 1 },
        { 4096, 4096 }, { 4095, 4096 }, { 23170, 23170 }, { 23171, 23171 }, { 107374182, 1 }, { 107374183, 1 },
        { 1, 107374183 }, { -1, 1 }, { 1, -1 }, { INT32_MAX, INT32_MAX } };
    for (int32_t version : { 6, 9, 10, 12, 13, 30 }) {
        VersionedPlayer host(version);
        DecodeLimits limits = host.limits();
        EXPECT_EQ(limits.contentVersion, version);
        for (const Case& c : sizes)
            EXPECT_EQ(limits.allows(c.width, c.height), host.player.isBitmapSizeAllowed(c.width, c.height))
                << c.width << "x" << c.height << " at " << version;
    }
}

TEST(DecodeLimits, WithoutAPlayerEverySizeIsAllowed)
{
    DecodeLimits none = ImageDecodeContext::decodeLimits(nullptr);
    EXPECT_TRUE(none.allows(INT32_MAX, INT32_MAX));
    EXPECT_FALSE(none.allows(-1, 1));
    EXPECT_EQ(none.contentVersion, 0);
}

} // namespace
} // namespace tapestry
