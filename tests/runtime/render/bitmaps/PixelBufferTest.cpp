#include "runtime/render/bitmaps/PixelBuffer.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(PixelBuffer, SizesFormatsAndRowOrder)
{
    PixelBuffer wide(3, 2, PixelBuffer::k555);
    EXPECT_EQ(wide.rowBytes(), 8); // 6 bytes padded to 4
    EXPECT_EQ(wide.bytesPerPixel(), 2);
    PixelBuffer argb(3, 2, PixelBuffer::kARGB32, true);
    EXPECT_EQ(argb.rowBytes(), 12);
    // Bottom-up rows: row 0 is stored last.
    EXPECT_EQ(argb.row(0), argb.baseAddress() + 12);
    EXPECT_EQ(argb.row(1), argb.baseAddress());

    for (auto [w, h, format] : { std::tuple { 0, 5, 1u }, { 5, -1, 1u }, { 0x8000, 1, 1u }, { 4, 4, 3u } }) {
        PixelBuffer bad(w, h, format);
        EXPECT_EQ(bad.baseAddress(), nullptr);
        EXPECT_EQ(bad.width(), 0);
        EXPECT_EQ(bad.height(), 0);
        EXPECT_LE(bad.pixelFormat(), 2u);
    }
}

TEST(PixelBuffer, FillRectIsClippedAndPacksFormat0)
{
    PixelBuffer buffer(4, 3, PixelBuffer::kXRGB32);
    buffer.fillRect({ -5, 2, 1, 10 }, 0xff102030);
    EXPECT_EQ(buffer.pixelAt(0, 0), 0u);
    EXPECT_EQ(buffer.pixelAt(1, 1), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(1, 2), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(2, 2), 0u);
    buffer.clearRect({ 0, 4, 0, 3 });
    EXPECT_EQ(buffer.pixelAt(1, 1), 0u);

    PixelBuffer packed(2, 1, PixelBuffer::k555);
    packed.fillRect({ 0, 2, 0, 1 }, 0xffffffff);
    EXPECT_EQ(packed.pixelAt(1, 0), 0x7fffu);
    packed.fillRect({ 0, 1, 0, 1 }, 0xff0000ff);
    EXPECT_EQ(packed.pixelAt(0, 0), 0x001fu);
}

} // namespace
} // namespace tapestry
