// A picture as the bytes of an image file for a media stream: PNG with an alpha channel, JPEG
// without; a media stream's loader releases them all.
#include "runtime/api/natives/MediaBuffer.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/support/QueuePlayer.h"

#include <gtest/gtest.h>

#include <memory>

namespace tapestry {
namespace {

// Both formats get the same bytes, alpha 255 included, so the kind of file that results depends on
// the format passed in and not on the pixels.
std::unique_ptr<PixelBuffer> colourPicture(uint32_t format)
{
    auto made = std::make_unique<PixelBuffer>(24, 16, format);
    EXPECT_TRUE(made->lockPixels(nullptr, 0));
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 24; ++x) {
            // Rows are stepped by rowBytes, since a row may be longer than its 24 * 4 bytes of
            // pixels: the pixel at x 3, y 2 starts at 2 * rowBytes + 12. The largest values, 230
            // and 150, still fit a byte.
            uint8_t* at = made->baseAddress() + y * made->rowBytes() + x * 4;
            at[0] = uint8_t(x * 10);
            at[1] = uint8_t(y * 10);
            at[2] = 128;
            at[3] = 255;
        }
    }
    made->unlockPixels(0);
    return made;
}

TEST(MediaBuffer, APictureWithAlphaIsAPngAndOneWithoutAJpeg)
{
    MediaBuffer png(colourPicture(PixelBuffer::kARGB32));
    EXPECT_FALSE(png.isBufferLoaded());
    ASSERT_TRUE(png.loadDataBuffer());
    // The size is asserted first because the comparison below reads eight bytes whatever the
    // buffer holds.
    ASSERT_GT(png.availableSize(), 8u);
    const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    EXPECT_TRUE(std::equal(signature, signature + 8, png.data().begin()));
    MediaBuffer jpeg(colourPicture(PixelBuffer::kXRGB32));
    ASSERT_TRUE(jpeg.loadDataBuffer());
    ASSERT_GT(jpeg.availableSize(), 2u);
    // A JPEG file starts with the marker FF D8.
    EXPECT_EQ(jpeg.data()[0], 0xFF);
    EXPECT_EQ(jpeg.data()[1], 0xD8);
    // Reads stay inside the bytes.
    uint8_t byte = 0;
    // With n bytes loaded, one byte at n - 1 ends exactly at the end and is read; one byte at n,
    // or two at n - 1, would end at n + 1 and are refused.
    EXPECT_TRUE(jpeg.readBufferTo(&byte, 1, jpeg.availableSize() - 1));
    EXPECT_FALSE(jpeg.readBufferTo(&byte, 1, jpeg.availableSize()));
    EXPECT_FALSE(jpeg.readBufferTo(&byte, 2, jpeg.availableSize() - 1));
    // Without a picture nothing loads.
    MediaBuffer none(nullptr);
    EXPECT_FALSE(none.loadDataBuffer());
    ImageMediaSource empty;
    EXPECT_FALSE(empty.load());
    EXPECT_EQ(empty.availableSize(), 0u);
}

TEST(MediaBuffer, ALoaderReleasesThePicturesBytesToTheReader)
{
    ASyncManager registry;
    QueuePlayer player(registry);
    auto source = std::make_unique<ImageMediaSource>();
    source->setImage(colourPicture(PixelBuffer::kARGB32));
    auto* loader = new InputMediaLoader(&player, &registry, std::move(source));
    struct Heard final : InputMediaEvents {
        void mediaIoError() override { }
        void mediaProgress(uint32_t, uint32_t) override { }
        void mediaComplete() override { complete = true; }
        void mediaClose() override { }
        bool complete = false;
    } heard;
    loader->setEvents(&heard);
    loader->open();
    // The wait drains the player's queue on each try, so that a queued completion gets its turn to
    // set the flag.
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return heard.complete;
    }));
    std::vector<uint8_t> bytes(loader->total());
    ASSERT_TRUE(loader->read(bytes.data(), loader->total()));
    // The order matters: the stream lets go, the loader finishes, and then the registry reaps it.
    // The loader is not touched after the reaping.
    loader->streamGone();
    EXPECT_TRUE(waitUntil([&] { return loader->isFinished(); }));
    registry.reapFinished(&player);
    // The header's size (IHDR: width, then height, big-endian).
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes[1], 'P');
    // Eight signature bytes, a four-byte length and the four letters IHDR put the width at bytes
    // 16 to 19 and the height at 20 to 23. Both sizes are below 256, so the last byte of each
    // holds the whole value.
    EXPECT_EQ(bytes[19], 24);
    EXPECT_EQ(bytes[23], 16);
}

} // namespace
} // namespace tapestry
