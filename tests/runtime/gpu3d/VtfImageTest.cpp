// The VTF preview bitmap: its size and transparency, the layout of levels, faces and columns, and
// levels left as background.

#include "runtime/gpu3d/VtfImage.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using testing::VtfContainerWriter;
using testing::vtfJpegXr;
using testing::VtfSamples;

// A store that allocates what it is asked for (rows of 4 x width bytes).
class PreviewStore final : public PixelStore {
public:
    bool allocate(int32_t format, int32_t width, int32_t height, const GifColourTable*, bool, bool) override
    {
        m_format = format;
        m_width = width;
        m_height = height;
        pixels.assign(size_t(width) * height * 4, 0x5A);
        return true;
    }
    bool hasBits() const override { return !pixels.empty(); }
    void lockBits(int32_t) override { ++locks; }
    void unlockBits() override { --locks; }
    uint8_t* getPixels() override { return pixels.data(); }
    void freeBits(int32_t) override { pixels.clear(); }
    int32_t format() const override { return m_format; }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t rowBytes() const override { return m_width * 4; }
    bool hasAlpha() const override { return m_alpha; }
    void setHasAlpha(bool value) override { m_alpha = value; }
    void setFormat(int32_t format) override { m_format = format; }
    void setSize(int32_t width, int32_t height, int32_t) override
    {
        m_width = width;
        m_height = height;
    }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }

    const uint8_t* at(int x, int y) const { return pixels.data() + (size_t(y) * m_width + x) * 4; }

    std::vector<uint8_t> pixels;
    int locks = 0;

private:
    int32_t m_format = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_alpha = false;
};

// A w x h image of one colour with its level number in red.
std::vector<uint8_t> levelImage(uint32_t format, int w, int h, int level, int face = 0)
{
    return vtfJpegXr(
        format, w, h, std::vector<VtfSamples>(size_t(w) * h, VtfSamples { 10 + level, 20 + face, 30, 200 }));
}

TEST(VtfImage, LevelsRunAlongBelowLevelZero)
{
    // Format 1, 32 x 16, four levels: 32 x 24, transparent; levels 1-3 at (0, 16), (16, 16), (24, 16).
    VtfContainerWriter writer(-1, 1, 5, 4, 4);
    for (int level = 0; level < 4; ++level)
        writer.chunk(levelImage(0x0F, 32 >> level, 16 >> level, level));
    const std::vector<uint8_t> bytes = writer.bytes();
    PreviewStore store;
    VtfImage image(bytes.data(), static_cast<uint32_t>(bytes.size()), &store, {}, {});
    bool deferrable = false;
    ASSERT_TRUE(image.readSize(deferrable));
    EXPECT_TRUE(deferrable);
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(image.height(), 24);
    EXPECT_TRUE(image.transparent());
    ASSERT_TRUE(image.decode());
    EXPECT_EQ(store.locks, 0);
    EXPECT_EQ(store.format(), 5);
    EXPECT_EQ(store.at(31, 15)[2], 10);
    EXPECT_EQ(store.at(31, 15)[3], 200);
    EXPECT_EQ(store.at(0, 16)[2], 11);
    EXPECT_EQ(store.at(15, 23)[2], 11);
    EXPECT_EQ(store.at(16, 16)[2], 12);
    EXPECT_EQ(store.at(23, 19)[2], 12);
    EXPECT_EQ(store.at(24, 16)[2], 13);
    EXPECT_EQ(store.at(27, 17)[2], 13);
    // Background: transparent zeros beside the small levels.
    EXPECT_EQ(store.at(28, 16)[3], 0);
    EXPECT_EQ(store.at(16, 20)[3], 0);
}

TEST(VtfImage, CubeFacesInACross)
{
    // Format 0, face size 16, two levels: 64 x 72, opaque.
    VtfContainerWriter writer(-1, 0x80, 4, 4, 2);
    for (int face = 0; face < 6; ++face) {
        writer.chunk(levelImage(0x0C, 16, 16, 0, face));
        if (face == 2)
            writer.empty();
        else
            writer.chunk(levelImage(0x0C, 8, 8, 1, face));
    }
    const std::vector<uint8_t> bytes = writer.bytes();
    PreviewStore store;
    VtfImage image(bytes.data(), static_cast<uint32_t>(bytes.size()), &store, {}, {});
    bool deferrable = false;
    ASSERT_TRUE(image.readSize(deferrable));
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(image.height(), 72);
    EXPECT_FALSE(image.transparent());
    ASSERT_TRUE(image.decode());
    const struct {
        int x, y, level, face;
    } places[] = { { 16, 0, 0, 3 }, { 48, 16, 0, 4 }, { 0, 16, 0, 0 }, { 32, 16, 0, 1 }, { 16, 32, 0, 2 },
        { 16, 16, 0, 5 }, { 16, 56, 1, 1 }, { 0, 56, 1, 0 }, { 8, 48, 1, 3 } };
    for (const auto& place : places) {
        EXPECT_EQ(store.at(place.x, place.y)[2], 10 + place.level) << place.x << "," << place.y;
        EXPECT_EQ(store.at(place.x, place.y)[1], 20 + place.face) << place.x << "," << place.y;
        EXPECT_EQ(store.at(place.x, place.y)[3], 255);
    }
    // Level 1 was absent in the last face read (the flags of a cube follow its last face), so the
    // level is left as the white background.
    VtfContainerWriter lastEmpty(-1, 0x80, 4, 4, 2);
    for (int face = 0; face < 6; ++face) {
        lastEmpty.chunk(levelImage(0x0C, 16, 16, 0, face));
        if (face == 5)
            lastEmpty.empty();
        else
            lastEmpty.chunk(levelImage(0x0C, 8, 8, 1, face));
    }
    const std::vector<uint8_t> second = lastEmpty.bytes();
    PreviewStore blank;
    VtfImage partial(second.data(), static_cast<uint32_t>(second.size()), &blank, {}, {});
    ASSERT_TRUE(partial.decode());
    EXPECT_EQ(blank.at(16, 56)[2], 0xFF);
    EXPECT_EQ(blank.at(16, 56)[3], 0xFF);
    EXPECT_EQ(blank.at(16, 0)[2], 10);
}

TEST(VtfImage, SizesAndRefusals)
{
    // Block sets have three columns; 16-bit formats get their size and are not drawn into.
    struct Case {
        uint8_t format;
        uint8_t log2;
        int width;
        int height;
        bool transparent;
    };
    for (const Case& test : { Case { 7, 4, 16, 24, false }, Case { 0x89, 3, 32, 36, false } }) {
        const std::vector<uint8_t> bytes = VtfContainerWriter(-1, test.format, test.log2, test.log2, 1).bytes();
        PreviewStore store;
        VtfImage image(bytes.data(), static_cast<uint32_t>(bytes.size()), &store, {}, {});
        bool deferrable = false;
        ASSERT_TRUE(image.readSize(deferrable)) << int(test.format);
        EXPECT_EQ(image.width(), test.width);
        EXPECT_EQ(image.height(), test.height);
        EXPECT_EQ(image.transparent(), test.transparent);
        ASSERT_TRUE(image.decode());
        EXPECT_EQ(store.at(test.width - 1, test.height - 1)[0], 0xFF);
    }
    // A container that does not parse, and a bitmap beyond the limits.
    const std::vector<uint8_t> broken = { 'V', 'T', 'F', 0, 0, 0, 1 };
    VtfImage bad(broken.data(), static_cast<uint32_t>(broken.size()), nullptr, {}, {});
    bool deferrable = false;
    EXPECT_FALSE(bad.readSize(deferrable));
    const std::vector<uint8_t> large = VtfContainerWriter(-1, 7, 12, 12, 1).bytes();
    DecodeLimits limits;
    limits.maxDimension = 4095;
    VtfImage tooLarge(large.data(), static_cast<uint32_t>(large.size()), nullptr, {}, limits);
    EXPECT_FALSE(tooLarge.readSize(deferrable));
    // The reader is held to what the limits let a bitmap show.
    limits = {};
    limits.maxPixels = 1 << 20;
    const std::vector<uint8_t> cube = VtfContainerWriter(-1, 0x81, 10, 10, 1).bytes();
    VtfImage bounded(cube.data(), static_cast<uint32_t>(cube.size()), nullptr, {}, limits);
    EXPECT_FALSE(bounded.readSize(deferrable));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(VtfImage, BlockSetsShowTheirThreeEncodings)
{
    // One 64 x 64 level of format 3: 192 x 96 on white, DXT at x 0, PVRTC at 64, ETC1 at 128; the
    // ETC1 group is absent and stays background.
    std::vector<uint8_t> dxt(16 * 16 * 8, 0);
    for (size_t block = 0; block < dxt.size() / 8; ++block) {
        dxt[block * 8] = 0x1F; // colour 0 blue, indices 0
    }
    std::vector<uint8_t> pvrtc(16 * 16 * 8, 0);
    for (size_t block = 0; block < pvrtc.size() / 8; ++block) {
        // Colours A and B opaque red: 5-bit red in bits 10-14 of each colour.
        pvrtc[block * 8 + 5] = 0x80 | 0x7C;
        pvrtc[block * 8 + 7] = 0x80 | 0x7C;
    }
    const std::vector<uint8_t> bytes = VtfContainerWriter(-1, 3, 6, 6, 1).chunk(dxt).chunk(pvrtc).empty().bytes();
    PreviewStore store;
    VtfImage image(bytes.data(), static_cast<uint32_t>(bytes.size()), &store, {}, {});
    bool deferrable = false;
    ASSERT_TRUE(image.readSize(deferrable));
    EXPECT_EQ(image.width(), 192);
    EXPECT_EQ(image.height(), 96);
    EXPECT_FALSE(image.transparent());
    ASSERT_TRUE(image.decode());
    const uint8_t* blue = store.at(10, 10);
    EXPECT_EQ(blue[0], 255);
    EXPECT_EQ(blue[2], 0);
    const uint8_t* red = store.at(64 + 10, 10);
    EXPECT_GT(red[2], 200);
    EXPECT_LT(red[0], 50);
    const uint8_t* background = store.at(128 + 10, 10);
    EXPECT_EQ(background[0], 255);
    EXPECT_EQ(background[1], 255);
    EXPECT_EQ(background[2], 255);
    EXPECT_EQ(store.at(100, 80)[1], 255);
}

} // namespace
} // namespace tapestry
