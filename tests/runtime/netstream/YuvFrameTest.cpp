#include "runtime/netstream/YuvFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tapestry {
namespace {

// A 5 x 3 picture with padded rows (luma 8, chroma 4, alpha 6 bytes a row) whose bytes count up.
struct PaddedPicture {
    std::vector<uint8_t> luma = counting(8 * 3, 0);
    std::vector<uint8_t> cb = counting(4 * 2, 100);
    std::vector<uint8_t> cr = counting(4 * 2, 150);
    std::vector<uint8_t> alpha = counting(6 * 3, 200);

    static std::vector<uint8_t> counting(size_t n, uint8_t from)
    {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(from + i);
        return bytes;
    }
    YuvPlanes planes(bool withAlpha) const
    {
        YuvPlanes p;
        p.y = luma.data();
        p.u = cb.data();
        p.v = cr.data();
        p.a = withAlpha ? alpha.data() : nullptr;
        p.lumaStride = 8;
        p.chromaStride = 4;
        p.alphaStride = withAlpha ? 6 : 0;
        p.width = 5;
        p.height = 3;
        return p;
    }
};

// One aligned block holds the planes in the order Y, U, V, A, each after the one before.
TEST(YuvFrameTest, AllocatedPlanesFollowEachOtherFromAnAlignedStart)
{
    struct Case {
        int32_t alignment;
        int32_t alphaStride;
        int32_t planeCount;
    };
    for (const Case& c : { Case { 16, 0, 1 }, Case { 4, 6, 2 }, Case { 64, 8, 2 } }) {
        YuvFrame frame;
        frame.height = 3;
        ASSERT_TRUE(frame.allocatePlanes(8, 4, c.alphaStride, c.alignment));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.planes[0]) % uintptr_t(c.alignment), 0u);
        EXPECT_EQ(frame.planes[1], frame.planes[0] + 8 * 3);
        EXPECT_EQ(frame.planes[2], frame.planes[1] + 4 * 2);
        if (c.alphaStride)
            EXPECT_EQ(frame.planes[3], frame.planes[2] + 4 * 2);
        else
            EXPECT_EQ(frame.planes[3], nullptr);
        EXPECT_EQ(frame.planeCount, c.planeCount);
        EXPECT_TRUE(frame.ownsStorage);
        EXPECT_NE(frame.writablePlane(2), nullptr);
    }
    // A block that cannot be made leaves no storage and zero counts.
    YuvFrame failed;
    failed.height = 3;
    failed.useCount = 2;
    EXPECT_FALSE(failed.allocatePlanes(0, 0, 0, 0));
    EXPECT_EQ(failed.useCount, 0);
    EXPECT_EQ(failed.planeCount, 0);
    EXPECT_FALSE(failed.ownsStorage);
}

// Referenced planes are the picture's own; copied ones equal them byte for byte, with the block
// kept while strides and height stay and made again when they change.
TEST(YuvFrameTest, ReferencedAndCopiedPlanes)
{
    PaddedPicture picture;
    YuvFrame frame;
    frame.referencePlanes(picture.planes(true), 0, 0);
    EXPECT_EQ(frame.planes[0], picture.luma.data());
    EXPECT_EQ(frame.planes[3], picture.alpha.data());
    EXPECT_EQ(frame.stride[1], 4);
    EXPECT_EQ(frame.stride[2], 4);
    EXPECT_EQ(frame.width, 5);
    EXPECT_EQ(frame.planeCount, 2);
    EXPECT_EQ(frame.writablePlane(0), nullptr);
    frame.referencePlanes(picture.planes(false), 4, 2);
    EXPECT_EQ(frame.width, 4);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.planeCount, 1);

    ASSERT_TRUE(frame.copyPlanes(picture.planes(true), 0, 0));
    EXPECT_TRUE(frame.copied);
    EXPECT_NE(frame.planes[0], picture.luma.data());
    EXPECT_EQ(std::vector<uint8_t>(frame.planes[0], frame.planes[0] + 24), picture.luma);
    EXPECT_EQ(std::vector<uint8_t>(frame.planes[1], frame.planes[1] + 8), picture.cb);
    EXPECT_EQ(std::vector<uint8_t>(frame.planes[2], frame.planes[2] + 8), picture.cr);
    EXPECT_EQ(std::vector<uint8_t>(frame.planes[3], frame.planes[3] + 18), picture.alpha);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.planes[0]) % 4u, 0u);
    const uint8_t* block = frame.planes[0];
    picture.luma[0] = 77;
    ASSERT_TRUE(frame.copyPlanes(picture.planes(true), 0, 0));
    EXPECT_EQ(frame.planes[0], block);
    EXPECT_EQ(frame.planes[0][0], 77);
    // No alpha any more: another alpha stride, a new block without an alpha plane.
    ASSERT_TRUE(frame.copyPlanes(picture.planes(false), 0, 0));
    EXPECT_EQ(frame.planes[3], nullptr);
    EXPECT_EQ(frame.planeCount, 1);
    // A picture of no size copies nothing.
    YuvPlanes empty = picture.planes(false);
    empty.width = 0;
    YuvFrame other;
    EXPECT_FALSE(other.copyPlanes(empty, 0, 0));
    EXPECT_FALSE(other.copied);

    const YuvPlanes record = frame.acquire();
    EXPECT_EQ(frame.useCount, 1);
    EXPECT_EQ(record.y, frame.planes[0]);
    EXPECT_EQ(record.chromaStride, 4);
    EXPECT_EQ(record.width, 5);
    frame.releaseStorage();
    EXPECT_EQ(frame.planes[0], nullptr);
    EXPECT_FALSE(frame.ownsStorage);
}

// The converter follows the colour settings: made on first use, made again after a change, kept
// when a setting is given again (matrix -1 counts as 0).
TEST(YuvFrameTest, ConverterFollowsTheColourSettings)
{
    YuvFrame frame;
    ColorConverter* first = frame.converter();
    ASSERT_NE(first, nullptr);
    frame.setColour(-1, false);
    EXPECT_EQ(frame.colourMatrix, 0);
    EXPECT_EQ(frame.converter(), first);
    // Full-range black converts to black, video-range black (16) too; full range makes 16 grey.
    PaddedPicture picture;
    std::vector<uint8_t> grey(24, 16);
    std::vector<uint8_t> neutral(8, 128);
    YuvPlanes planes = picture.planes(false);
    planes.y = grey.data();
    planes.u = planes.v = neutral.data();
    uint32_t video = 0;
    frame.converter()->convertSpan420(planes, &video, 1, 0, 0);
    frame.setColour(1, true);
    EXPECT_EQ(frame.colourMatrix, 1);
    EXPECT_TRUE(frame.fullRange);
    ColorConverter* second = frame.converter();
    ASSERT_NE(second, nullptr);
    uint32_t full = 0;
    second->convertSpan420(planes, &full, 1, 0, 0);
    EXPECT_EQ(video & 0xFFFFFFu, 0u);
    EXPECT_EQ(full & 0xFFu, 16u);
}

} // namespace
} // namespace tapestry
