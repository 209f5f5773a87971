#include "runtime/gpu3d/TextureBlockDecoders.h"
#include "tests/runtime/gpu3d/RandomBlockBytes.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

// The bgra pixel (x, y) of a decoded level as {blue, green, red, alpha}.
std::vector<int> pixelAt(const Bytes& out, int32_t width, int32_t x, int32_t y)
{
    const uint8_t* p = out.data() + (static_cast<size_t>(y) * width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(TextureBlockDecoders, S3tcPalettesFollowTheColourOrderAndAlphaCodes)
{
    // c0 = c1: three-colour mode, index 3 opaque black, index 2 the mean.
    uint8_t dxt1[8];
    put16(dxt1, 0xF800);
    put16(dxt1 + 2, 0xF800);
    put32(dxt1 + 4, 0xE4); // pixels 0..3 take indices 0, 1, 2, 3
    Bytes out(16 * 4);
    ASSERT_TRUE(decodeDxt1Blocks(dxt1, sizeof dxt1, out.data(), 4, 4));
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (std::vector<int> { 0, 0, 255, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (std::vector<int> { 0, 0, 255, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (std::vector<int> { 0, 0, 0, 255 }));
    // c0 > c1: four colours, thirds rounded to nearest.
    put16(dxt1, 0xFFFF);
    put16(dxt1 + 2, 0x0000);
    ASSERT_TRUE(decodeDxt1Blocks(dxt1, sizeof dxt1, out.data(), 4, 4));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (std::vector<int> { 170, 170, 170, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (std::vector<int> { 85, 85, 85, 255 }));

    // a0 = a1 = 200: the five-alpha codes, indices 6 and 7 are 0 and 255; a0 > a1: sevenths.
    struct AlphaCase {
        uint8_t a0, a1;
        int index, alpha;
    } cases[] = { { 200, 200, 6, 0 }, { 200, 200, 7, 255 }, { 200, 200, 2, 200 }, { 100, 50, 2, 93 },
        { 100, 50, 7, 57 }, { 50, 100, 5, 90 } };
    for (const AlphaCase& c : cases) {
        uint8_t dxt5[16] = { c.a0, c.a1 };
        uint64_t bits = static_cast<uint64_t>(c.index) * 0x249249249249ull; // every pixel the same index
        for (int32_t i = 0; i < 6; ++i)
            dxt5[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
        put16(dxt5 + 8, 0xFFFF);
        ASSERT_TRUE(decodeDxt5Blocks(dxt5, sizeof dxt5, out.data(), 4, 4));
        EXPECT_EQ(pixelAt(out, 4, 1, 3)[3], c.alpha) << int(c.a0) << " " << int(c.a1) << " index " << c.index;
    }
    // A DXT5 colour block with c0 = c1 reads in three-colour mode too: index 3 black, alpha its own.
    uint8_t dxt5[16] = { 90, 90 };
    put16(dxt5 + 8, 0x001F);
    put16(dxt5 + 10, 0x001F);
    put32(dxt5 + 12, 0xFFFFFFFFu);
    ASSERT_TRUE(decodeDxt5Blocks(dxt5, sizeof dxt5, out.data(), 4, 4));
    EXPECT_EQ(pixelAt(out, 4, 2, 2), (std::vector<int> { 0, 0, 0, 90 }));
}

TEST(TextureBlockDecoders, SmallLevelsWriteOnlyTheirPixelsAndShortInputIsRefused)
{
    // 1 x 1 DXT1 reads one block and writes one pixel.
    uint8_t dxt1[8] = {};
    put16(dxt1, 0x07E0);
    Bytes out(8, 0xAA);
    ASSERT_TRUE(decodeDxt1Blocks(dxt1, 8, out.data(), 1, 1));
    EXPECT_EQ(pixelAt(out, 1, 0, 0), (std::vector<int> { 0, 255, 0, 255 }));
    EXPECT_EQ(out[4], 0xAA);

    // 2 x 2 PVRTC reads 2 x 2 blocks (32 bytes) and writes 4 pixels.
    EXPECT_EQ(blockLevelBytes(BlockEncoding::Pvrtc4, 2, 2), 32u);
    Bytes pvrtc(32, 0);
    for (int32_t b = 0; b < 4; ++b)
        put32(pvrtc.data() + b * 8 + 4, 0xFFFFFFFEu); // opaque white A and B
    Bytes small(5 * 4, 0xAA);
    EXPECT_FALSE(decodePvrtc4Blocks(pvrtc.data(), 31, small.data(), 2, 2));
    EXPECT_EQ(small[0], 0xAA);
    ASSERT_TRUE(decodePvrtc4Blocks(pvrtc.data(), 32, small.data(), 2, 2));
    EXPECT_EQ(pixelAt(small, 2, 1, 1), (std::vector<int> { 255, 255, 255, 255 }));
    EXPECT_EQ(small[16], 0xAA);
    // A 3 x 3 grid (12 x 12) reads its 9 blocks; twiddled indices past them read as zero blocks.
    Bytes grid(9 * 8, 0xFF), twelve(12 * 12 * 4, 0xAA);
    ASSERT_TRUE(decodePvrtc4Blocks(grid.data(), grid.size(), twelve.data(), 12, 12));
    EXPECT_EQ(pixelAt(twelve, 12, 0, 0), (std::vector<int> { 255, 255, 255, 255 }));
    EXPECT_EQ(pixelAt(twelve, 12, 11, 11), (std::vector<int> { 0, 0, 0, 0 })); // block (2, 2) is index 12

    struct SizeCase {
        BlockEncoding encoding;
        int32_t width, height;
        size_t bytes;
    } sizes[] = { { BlockEncoding::Dxt1, 5, 3, 16 }, { BlockEncoding::Dxt5, 5, 3, 32 },
        { BlockEncoding::Etc1, 8, 8, 32 }, { BlockEncoding::Etc2Eac, 4, 9, 48 }, { BlockEncoding::Pvrtc4, 16, 8, 64 },
        { BlockEncoding::Pvrtc4, 12, 12, 8 * 9 }, { BlockEncoding::Dxt1, 0, 4, 0 },
        { BlockEncoding::Dxt1, 65537, 4, 0 } };
    for (const SizeCase& s : sizes)
        EXPECT_EQ(blockLevelBytes(s.encoding, s.width, s.height), s.bytes) << s.width << " x " << s.height;

    // Every decoder refuses a short input and a size of 0 without writing.
    const Bytes blocks = testing::randomBlockBytes(64, 3);
    Bytes level(16 * 4, 0xAA);
    EXPECT_FALSE(decodeDxt1Blocks(blocks.data(), 7, level.data(), 4, 4));
    EXPECT_FALSE(decodeDxt5Blocks(blocks.data(), 15, level.data(), 4, 4));
    EXPECT_FALSE(decodeEtc1Blocks(blocks.data(), 7, level.data(), 4, 4));
    EXPECT_FALSE(decodeEtc2Blocks(blocks.data(), 15, level.data(), 4, 4, true));
    EXPECT_FALSE(decodeEtc2Blocks(blocks.data(), 64, level.data(), 0, 4, false));
    EXPECT_FALSE(decodeDxt1Blocks(nullptr, 64, level.data(), 4, 4));
    EXPECT_EQ(level, Bytes(16 * 4, 0xAA));
}

TEST(TextureBlockDecoders, DxtLevelsMatchTheReferenceDecoder)
{
    // The reference decoder rounds thirds and sevenths down where this one rounds to nearest, and
    // reads a DXT5 colour block always in four-colour mode: endpoints match exactly, interpolated
    // entries within 1, and DXT5 colour blocks are drawn with colour0 above colour1.
    const int32_t width = 20, height = 12;
    for (int32_t format : { squish::kDxt1, squish::kDxt5 }) {
        const bool dxt5 = format == squish::kDxt5;
        const size_t blockBytes = dxt5 ? 16 : 8;
        Bytes blocks = testing::randomBlockBytes(5 * 3 * blockBytes, dxt5 ? 11 : 12);
        for (size_t b = 0; dxt5 && b < blocks.size(); b += 16) {
            uint8_t* colour = blocks.data() + b + 8;
            const uint32_t c0 = colour[0] | (colour[1] << 8), c1 = colour[2] | (colour[3] << 8);
            if (c0 <= c1) {
                put16(colour, c1 == c0 ? (c0 | 1) : c1);
                put16(colour + 2, c1 == c0 ? (c0 & ~1u) : c0);
            }
        }
        Bytes ours(width * height * 4), reference(width * height * 4);
        ASSERT_TRUE(dxt5 ? decodeDxt5Blocks(blocks.data(), blocks.size(), ours.data(), width, height)
                         : decodeDxt1Blocks(blocks.data(), blocks.size(), ours.data(), width, height));
        squish::DecompressImage(reference.data(), width, height, blocks.data(), format);
        int32_t differing = 0;
        for (int32_t i = 0; i < width * height; ++i) {
            const uint8_t* o = &ours[i * 4];
            const uint8_t* r = &reference[i * 4];
            for (int32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(o[2 - c], r[c], 1) << "pixel " << i << " channel " << c;
                differing += o[2 - c] != r[c];
            }
            // DXT1's black is transparent for the reference, opaque here.
            if (dxt5)
                EXPECT_NEAR(o[3], r[3], 1) << "pixel " << i;
            else
                EXPECT_EQ(o[3], 255) << "pixel " << i;
        }
        EXPECT_GT(differing, 0); // the rounding difference shows, so the comparison is not vacuous
    }
}

TEST(TextureBlockDecoders, Etc1ModesWrapDifferentialColoursAndFlipHalves)
{
    // Differential red 31 + 3 wraps to 2 (widened to 16); green 10 - 4 = 6; the left half keeps base 1.
    uint8_t block[8] = { (31 << 3) | 3, (10 << 3) | 4, 0, 0x02, 0, 0, 0, 0 };
    Bytes out(16 * 4);
    ASSERT_TRUE(decodeEtc1Blocks(block, 8, out.data(), 4, 4));
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (std::vector<int> { 2, 84, 255, 255 })); // base 1 + 2
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (std::vector<int> { 2, 51, 18, 255 })); // base 2 + 2

    // Individual mode with flip: top half base 1 (0xF), bottom half base 2 (0x0); codeword 7 on the
    // bottom, pixel (0, 3) index 1 (+183) via its lsb at bit 3 and pixel (1, 3) index 3 (-183).
    uint8_t flipped[8] = { 0xF0, 0xF0, 0xF0, (0 << 5) | (7 << 2) | 1, 0x00, 0x80, 0x00, 0x88 };
    ASSERT_TRUE(decodeEtc1Blocks(flipped, 8, out.data(), 4, 4));
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (std::vector<int> { 255, 255, 255, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 0, 3), (std::vector<int> { 183, 183, 183, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 1, 3), (std::vector<int> { 0, 0, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 0, 2), (std::vector<int> { 47, 47, 47, 255 }));

    // The alpha-only pass writes the green value into alpha and leaves colour alone.
    Bytes colour(16 * 4, 7);
    ASSERT_TRUE(decodeEtc1Blocks(block, 8, colour.data(), 4, 4, true));
    EXPECT_EQ(pixelAt(colour, 4, 3, 0), (std::vector<int> { 7, 7, 7, 51 }));
}

TEST(TextureBlockDecoders, Etc2AndEacDecodeModesAndAlphaTables)
{
    // Without EAC every pixel is opaque, whatever the modes of the blocks.
    const Bytes blocks = testing::randomBlockBytes(4 * 4 * 8, 5);
    Bytes out(16 * 16 * 4);
    ASSERT_TRUE(decodeEtc2Blocks(blocks.data(), blocks.size(), out.data(), 16, 16, false));
    for (size_t i = 3; i < out.size(); i += 4)
        ASSERT_EQ(out[i], 255) << i / 4;

    // Planar with the same colour at O, H and V is that colour everywhere. The free bits (63, 55,
    // 47-45 and 42) are chosen so that red and green do not overflow and blue does.
    const uint32_t ro = 32, go = 64, bo = 16;
    uint8_t planar[8] = {};
    planar[0] = static_cast<uint8_t>((ro << 1) | (go >> 6));
    planar[1] = static_cast<uint8_t>(((go & 0x3F) << 1) | (bo >> 5));
    planar[2] = static_cast<uint8_t>((bo & 0x18) | ((bo >> 1) & 3));
    planar[3] = static_cast<uint8_t>(((bo & 1) << 7) | ((ro >> 1) << 2) | 0x02 | (ro & 1));
    planar[4] = static_cast<uint8_t>((go << 1) | (bo >> 5));
    planar[5] = static_cast<uint8_t>(((bo & 0x1F) << 3) | (ro >> 3));
    planar[6] = static_cast<uint8_t>(((ro & 7) << 5) | (go >> 2));
    planar[7] = static_cast<uint8_t>(((go & 3) << 6) | bo);
    auto overflows = [](uint8_t byte) {
        const int32_t base = byte >> 3, delta = (byte & 7) < 4 ? (byte & 7) : (byte & 7) - 8;
        return base + delta < 0 || base + delta > 31;
    };
    bool chosen = false;
    for (uint32_t free = 0; free < 64 && !chosen; ++free) {
        uint8_t bytes[3] = { static_cast<uint8_t>((planar[0] & 0x7F) | ((free & 1) << 7)),
            static_cast<uint8_t>((planar[1] & 0x7F) | ((free & 2) << 6)),
            static_cast<uint8_t>((planar[2] & 0x1B) | (((free >> 2) & 7) << 5) | ((free & 32) >> 3)) };
        if (!overflows(bytes[0]) && !overflows(bytes[1]) && overflows(bytes[2])) {
            std::memcpy(planar, bytes, 3);
            chosen = true;
        }
    }
    ASSERT_TRUE(chosen);
    Bytes plane(16 * 4);
    ASSERT_TRUE(decodeEtc2Blocks(planar, 8, plane.data(), 4, 4, false));
    const int expected[4] = { static_cast<int>((bo << 2) | (bo >> 4)), static_cast<int>((go << 1) | (go >> 6)),
        static_cast<int>((ro << 2) | (ro >> 4)), 255 };
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixelAt(plane, 4, x, y), std::vector<int>(expected, expected + 4)) << x << "," << y;

    // EAC: base + modifier x multiplier, clamped; pixel (x, y) at index position 4x + y.
    struct EacCase {
        uint8_t base, multiplierTable;
        int x, y, index, alpha;
    } cases[] = { { 100, 0x2D, 0, 0, 7, 118 }, { 100, 0x2D, 0, 1, 3, 80 }, { 100, 0x2D, 1, 0, 4, 100 },
        { 250, 0xF0, 3, 3, 7, 255 }, { 5, 0xF0, 2, 1, 3, 0 }, { 77, 0x00, 1, 2, 3, 77 } };
    for (const EacCase& c : cases) {
        uint8_t eac[16] = { c.base, c.multiplierTable };
        const uint64_t bits = static_cast<uint64_t>(c.index) << (45 - 3 * (4 * c.x + c.y));
        for (int32_t i = 0; i < 6; ++i)
            eac[2 + i] = static_cast<uint8_t>(bits >> (40 - 8 * i));
        Bytes level(16 * 4);
        ASSERT_TRUE(decodeEtc2Blocks(eac, 16, level.data(), 4, 4, true));
        EXPECT_EQ(pixelAt(level, 4, c.x, c.y)[3], c.alpha) << int(c.base) << " at " << c.x << "," << c.y;
    }
}

// A PVRTC block word of colours A and B (both opaque 5-5-5 with A's blue 4 bits, or as given).
uint32_t opaqueColours(uint32_t r, uint32_t g, uint32_t b, uint32_t rB, uint32_t gB, uint32_t bB)
{
    return 0x80000000u | (rB << 26) | (gB << 21) | (bB << 16) | 0x8000u | (r << 10) | (g << 5) | ((b >> 1) << 1);
}

TEST(TextureBlockDecoders, PvrtcModulatesUpscaledColoursWithClampedEdges)
{
    EXPECT_EQ(pvrtcTwiddledIndex(1, 0, 4, 4), 2u);
    EXPECT_EQ(pvrtcTwiddledIndex(0, 1, 4, 4), 1u);
    EXPECT_EQ(pvrtcTwiddledIndex(2, 1, 4, 4), 9u);
    EXPECT_EQ(pvrtcTwiddledIndex(3, 3, 4, 4), 15u);
    EXPECT_EQ(pvrtcTwiddledIndex(5, 1, 8, 2), 11u);
    EXPECT_EQ(pvrtcTwiddledIndex(1, 6, 2, 8), 14u);

    // Every block: A red, B blue; modulation index i at pixel column i of each row.
    Bytes blocks(4 * 8, 0);
    for (int32_t b = 0; b < 4; ++b) {
        put32(blocks.data() + b * 8, 0xE4E4E4E4u);
        put32(blocks.data() + b * 8 + 4, opaqueColours(31, 0, 0, 0, 0, 31));
    }
    Bytes out(8 * 8 * 4);
    ASSERT_TRUE(decodePvrtc4Blocks(blocks.data(), blocks.size(), out.data(), 8, 8));
    EXPECT_EQ(pixelAt(out, 8, 0, 0), (std::vector<int> { 0, 0, 255, 255 }));
    EXPECT_EQ(pixelAt(out, 8, 1, 5), (std::vector<int> { 95, 0, 159, 255 })); // weight 3
    EXPECT_EQ(pixelAt(out, 8, 2, 2), (std::vector<int> { 159, 0, 95, 255 })); // weight 5
    EXPECT_EQ(pixelAt(out, 8, 7, 7), (std::vector<int> { 255, 0, 0, 255 }));

    // Punch-through: weights 0, 4, 4, 8 and index 2 transparent.
    for (int32_t b = 0; b < 4; ++b)
        blocks[b * 8 + 4] |= 1;
    ASSERT_TRUE(decodePvrtc4Blocks(blocks.data(), blocks.size(), out.data(), 8, 8));
    EXPECT_EQ(pixelAt(out, 8, 1, 0), (std::vector<int> { 127, 0, 127, 255 }));
    EXPECT_EQ(pixelAt(out, 8, 2, 0), (std::vector<int> { 127, 0, 127, 0 }));

    // Translucent colours: alpha 3 bits doubled, 4-bit channels; A's blue 3 bits.
    for (int32_t b = 0; b < 4; ++b) {
        put32(blocks.data() + b * 8, 0);
        put32(blocks.data() + b * 8 + 4, (7u << 12) | (15u << 8) | (0u << 4) | (7u << 1));
    }
    ASSERT_TRUE(decodePvrtc4Blocks(blocks.data(), blocks.size(), out.data(), 8, 8));
    EXPECT_EQ(pixelAt(out, 8, 3, 3), (std::vector<int> { 255, 0, 255, 238 }));

    // Block (0, 0) green, the others black: the first columns and rows take block 0 alone (the
    // edge is clamped), its centre too, and the colour fades towards the next block's centre.
    for (int32_t b = 0; b < 4; ++b) {
        put32(blocks.data() + b * 8, 0);
        put32(blocks.data() + b * 8 + 4, b == 0 ? opaqueColours(0, 31, 0, 0, 31, 0) : opaqueColours(0, 0, 0, 0, 0, 0));
    }
    ASSERT_TRUE(decodePvrtc4Blocks(blocks.data(), blocks.size(), out.data(), 8, 8));
    EXPECT_EQ(pixelAt(out, 8, 0, 0)[1], 255);
    EXPECT_EQ(pixelAt(out, 8, 1, 1)[1], 255);
    EXPECT_EQ(pixelAt(out, 8, 2, 0)[1], 255);
    EXPECT_EQ(pixelAt(out, 8, 4, 2)[1], 127);
    EXPECT_EQ(pixelAt(out, 8, 6, 2)[1], 0);

    // The alpha-only pass of a second image writes its green into alpha.
    Bytes colour(8 * 8 * 4, 9);
    ASSERT_TRUE(decodePvrtc4Blocks(blocks.data(), blocks.size(), colour.data(), 8, 8, true));
    EXPECT_EQ(pixelAt(colour, 8, 0, 0), (std::vector<int> { 9, 9, 9, 255 }));
    EXPECT_EQ(pixelAt(colour, 8, 7, 7), (std::vector<int> { 9, 9, 9, 0 }));
}

TEST(TextureBlockDecoders, YCoCgBecomesRgbInPlace)
{
    struct Case {
        uint8_t in[4];
        uint8_t out[4];
    } cases[] = {
        { { 77, 128, 128, 200 }, { 200, 200, 200, 77 } },
        { { 255, 128, 255, 128 }, { 1, 128, 255, 255 } }, // red clamps at 255
        { { 0, 0, 0, 10 }, { 255, 0, 10, 0 } }, // green clamps at 0, blue at 255
    };
    for (const Case& c : cases) {
        uint8_t pixel[4];
        std::memcpy(pixel, c.in, 4);
        convertYCoCgToRgb(pixel, 1, 1, 4, 4);
        EXPECT_EQ(std::vector<int>(pixel, pixel + 4), std::vector<int>(c.out, c.out + 4));
    }
    // Rows packed from a wider source stride into a narrower one, and spread back out.
    uint8_t rows[2 * 8] = { 77, 128, 128, 200, 1, 1, 1, 1, 77, 128, 128, 100, 2, 2, 2, 2 };
    convertYCoCgToRgb(rows, 1, 2, 8, 4);
    EXPECT_EQ(std::vector<int>(rows, rows + 8), (std::vector<int> { 200, 200, 200, 77, 100, 100, 100, 77 }));
    uint8_t spread[2 * 8] = { 77, 128, 128, 200, 77, 128, 128, 100 };
    convertYCoCgToRgb(spread, 1, 2, 4, 8);
    EXPECT_EQ(std::vector<int>(spread + 8, spread + 12), (std::vector<int> { 100, 100, 100, 77 }));
    EXPECT_EQ(std::vector<int>(spread, spread + 4), (std::vector<int> { 200, 200, 200, 77 }));
}

} // namespace
} // namespace tapestry
