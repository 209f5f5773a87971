#include "runtime/render/gpu/OverlayTextureSet.h"
#include "runtime/render/gpu/GLBlitProgram.h"
#include "tests/runtime/render/gpu/RecordingGL.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// The producer fills the back slot at the wanted size and swaps it in; the display specifies the
// slot's texture once per change and draws a blended quad a pair. A swap of no pairs draws nothing.
TEST(OverlayTextureSet, TheBackSlotIsFilledSwappedInAndDrawnOncePerChange)
{
    testing::RecordingGL recording;
    OverlayTextureSet set;
    GLBlitProgram programs;
    const float projection[4] = { 1, 1, 0, 0 };
    set.setWantedSize(64, 32);
    uint8_t* data = nullptr;
    int32_t rowBytes = 0;
    ASSERT_TRUE(set.lockBackSlot({ 4, 10, 2, 6 }, data, rowBytes));
    EXPECT_EQ(rowBytes, 256);
    uint8_t* origin = nullptr;
    ASSERT_TRUE(set.lockBackSlot({ 0, 10, 0, 6 }, origin, rowBytes));
    EXPECT_EQ(data - origin, 2 * 256 + 4 * 4);

    set.swap(0, nullptr, nullptr);
    recording.clear();
    set.draw(0, 0, programs, projection);
    EXPECT_TRUE(recording.calls.empty()) << "no pairs: nothing drawn";

    const SRECT sources[2] = { { 0, 32, 0, 16 }, { 32, 64, 16, 32 } };
    const SRECT destinations[2] = { { 100, 132, 50, 66 }, { 0, 32, 0, 16 } };
    ASSERT_TRUE(set.lockBackSlot({ 0, 64, 0, 32 }, data, rowBytes));
    set.swap(2, sources, destinations);
    recording.clear();
    set.draw(10, 20, programs, projection);
    EXPECT_EQ(recording.count("TexImage2D"), 1u);
    const size_t draws = recording.count("DrawArrays") + recording.count("DrawElements");
    EXPECT_EQ(draws, 2u);
    recording.clear();
    set.draw(10, 20, programs, projection);
    EXPECT_EQ(recording.count("TexImage2D"), 0u) << "unchanged: drawn from the texture";

    set.clear();
    EXPECT_EQ(set.pairCount(), 0);
    recording.clear();
    set.draw(0, 0, programs, projection);
    EXPECT_TRUE(recording.calls.empty());
}

} // namespace
} // namespace tapestry
