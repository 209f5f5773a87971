/*
 * Runs the signature checks and the header size reader over short byte strings built in the tests.
 * The first test gives each signature check a pointer and a length and looks only at the yes or
 * no. The second feeds a table of headers, complete, cut short or without a size, to
 * probeImageSize and compares the dimensions where a size is expected.
 */
#include "runtime/render/bitmaps/ImageFormatProbe.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Takes ints so that hex values and character literals can share one braced list; the cast keeps
// the low eight bits of each.
std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(ImageFormatProbe, SignaturesNeedTheirWholeLength)
{
    std::vector<uint8_t> png = bytes({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A });
    EXPECT_TRUE(hasPngSignature(png.data(), 8));
    // All eight bytes are in memory, so only the length of 7 can make this fail.
    EXPECT_FALSE(hasPngSignature(png.data(), 7));
    const uint8_t* gif = reinterpret_cast<const uint8_t*>("GIF89a");
    EXPECT_TRUE(hasGifSignature(gif, 6));
    EXPECT_FALSE(hasGifSignature(gif, 2));
    EXPECT_FALSE(hasGifSignature(reinterpret_cast<const uint8_t*>("GIF88a"), 6));
    EXPECT_TRUE(hasJpegSignature(bytes({ 0xFF, 0xD8 }).data(), 2));
    EXPECT_TRUE(hasJpegXrSignature(bytes({ 0x49, 0x49, 0xBC, 0x01 }).data(), 4));
    EXPECT_TRUE(hasVtfSignature(reinterpret_cast<const uint8_t*>("VTF"), 3));
    // With a length of 0 the null pointer must not be read.
    EXPECT_FALSE(hasVtfSignature(nullptr, 0));
}

TEST(ImageFormatProbe, ReadsTheSizeFromEachHeader)
{
    struct Case {
        ImageFormat format;
        std::vector<uint8_t> data;
        bool found;
        int32_t width, height;
    };
    // Byte order differs by format: the GIF bytes 0x40, 0x01 are low byte first, 0x0140 = 320,
    // while PNG and JPEG store the high byte first. A JPEG frame header also puts height before
    // width, so 0, 20, 0, 30 reads as 30 by 20.
    std::vector<Case> cases = {
        { ImageFormat::Png,
            bytes({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 100, 0, 0, 0,
                50 }),
            true, 100, 50 },
        { ImageFormat::Png,
            bytes({ 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0 }), false, 0,
            0 },
        { ImageFormat::Gif, bytes({ 'G', 'I', 'F', '8', '7', 'a', 0x40, 0x01, 0xF0, 0x00 }), true, 320, 240 },
        // A JPEG with an APP0 segment before its baseline frame header.
        { ImageFormat::Jpeg,
            bytes({ 0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 20, 0, 30, 1, 1, 0x11, 0 }), true, 30,
            20 },
        // A progressive frame header after fill bytes.
        { ImageFormat::Jpeg, bytes({ 0xFF, 0xD8, 0xFF, 0xFF, 0xC2, 0, 11, 8, 1, 0, 2, 0, 1, 1, 0x11, 0 }), true, 512,
            256 },
        // Scan data before any frame header, and a segment running past the data.
        { ImageFormat::Jpeg, bytes({ 0xFF, 0xD8, 0xFF, 0xDA, 0, 2 }), false, 0, 0 },
        { ImageFormat::Jpeg, bytes({ 0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0 }), false, 0, 0 },
        // A texture container's size is its preview's, which only a parse of the container gives.
        { ImageFormat::Vtf, bytes({ 'V', 'T', 'F', 0, 0, 4, 1, 8, 7, 1, 0, 0, 0, 0, 0, 0, 0, 1, 128, 0 }), false, 0,
            0 },
        // A JPEG XR signature without a readable container.
        { ImageFormat::JpegXr,
            bytes({ 0x49, 0x49, 0xBC, 0x01, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0 }),
            false, 0, 0 },
    };
    for (const Case& c : cases) {
        ImageSize size;
        EXPECT_EQ(probeImageSize(c.format, c.data.data(), static_cast<int64_t>(c.data.size()), size), c.found)
            << static_cast<int>(c.format);
        // The zeros in the rows without a size are placeholders and are not compared.
        if (c.found) {
            EXPECT_EQ(size.width, c.width);
            EXPECT_EQ(size.height, c.height);
        }
    }
}

} // namespace
} // namespace tapestry
