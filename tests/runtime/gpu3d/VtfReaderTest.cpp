// The VTF container: headers, formats, grids and raw chunk sizes, faces and levels, empty levels and
// the caller's bounds, over containers written by the test kit.

#include "runtime/gpu3d/VtfReader.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tapestry {
namespace {

using testing::VtfContainerWriter;

std::vector<uint8_t> counting(size_t length, uint8_t start = 1)
{
    std::vector<uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

bool parses(const std::vector<uint8_t>& bytes, VtfVariant variant, int32_t versionLevel = 58, bool allowAlpha = true,
    uint8_t versionHint = 0)
{
    VtfReaderHost host;
    host.versionLevel = versionLevel;
    VtfReader reader(host, bytes.data(), bytes.size(), allowAlpha, versionHint);
    return reader.parseHeader(variant);
}

TEST(VtfContainer, ShortInputsAndTheMagic)
{
    // "VTF" and four bytes: the level count lies past the end.
    EXPECT_FALSE(parses({ 'V', 'T', 'F', 0, 0, 0, 3 }, VtfVariant::DXT));
    EXPECT_FALSE(parses({ 'V', 'T', 'F', 0, 0, 0 }, VtfVariant::DXT));
    EXPECT_FALSE(parses({ 'V', 'T', 'G', 0, 0, 0, 9, 2, 2, 1 }, VtfVariant::DXT));
    // The same with the level count present is a container whose one level is empty.
    std::vector<uint8_t> level = { 'V', 'T', 'F', 0, 0, 4, 9, 2, 2, 1 };
    VtfReader reader({}, level.data(), level.size(), true, 0);
    ASSERT_TRUE(reader.parseHeader(VtfVariant::DXT));
    EXPECT_TRUE(reader.levelEmpty(0));
    EXPECT_EQ(reader.texture().size(), 52u + 32);
}

struct HeaderCase {
    const char* name;
    int version; // -1: short header
    uint8_t format;
    uint8_t log2Width;
    uint8_t log2Height;
    uint8_t levels;
    VtfVariant variant;
    int32_t versionLevel;
    bool allowAlpha;
    bool accepted;
};

TEST(VtfContainer, HeaderChecks)
{
    const HeaderCase cases[] = {
        { "2048 square, one block level", -1, 3, 11, 11, 1, VtfVariant::DXT, 58, true, false },
        { "2048 square, two block levels", -1, 3, 11, 11, 2, VtfVariant::DXT, 58, true, true },
        { "2048 wide pixels, one level", -1, 7, 11, 3, 1, VtfVariant::DXT, 58, true, true },
        { "10 levels for 256 x 512", -1, 3, 8, 9, 10, VtfVariant::DXT, 58, true, true },
        { "11 levels for 256 x 512", -1, 3, 8, 9, 11, VtfVariant::DXT, 58, true, false },
        { "no levels", -1, 3, 2, 2, 0, VtfVariant::DXT, 58, true, false },
        { "14 levels", -1, 3, 12, 12, 14, VtfVariant::DXT, 58, true, false },
        { "log2 width 13", -1, 7, 13, 0, 1, VtfVariant::DXT, 58, true, false },
        { "format 12, version 2", 2, 12, 2, 2, 1, VtfVariant::DXT, 58, true, false },
        { "format 12, version 3", 3, 12, 2, 2, 1, VtfVariant::DXT, 58, true, true },
        { "format 12, version 3, player level 45", 3, 12, 2, 2, 1, VtfVariant::DXT, 45, true, false },
        { "format 11, version 2", 2, 11, 2, 2, 1, VtfVariant::DXT, 58, true, true },
        { "format 14, version 3", 3, 14, 2, 2, 1, VtfVariant::DXT, 58, true, false },
        { "long header, player level 29", 1, 3, 2, 2, 1, VtfVariant::DXT, 29, true, false },
        { "long header, player level 30", 1, 3, 2, 2, 1, VtfVariant::DXT, 30, true, true },
        { "ETC2 in version 2, format 0", 2, 0, 2, 2, 1, VtfVariant::ETC2, 58, true, false },
        { "ETC2 in version 3", 3, 3, 2, 2, 1, VtfVariant::ETC2, 58, true, true },
        { "format 4 without permission", -1, 4, 2, 2, 1, VtfVariant::DXT, 58, false, false },
        { "format 5 without permission", -1, 5, 2, 2, 1, VtfVariant::DXT, 58, false, false },
        { "format 10 without permission", -1, 10, 2, 2, 1, VtfVariant::DXT, 58, false, true },
    };
    for (const HeaderCase& test : cases) {
        const std::vector<uint8_t> bytes
            = VtfContainerWriter(test.version, test.format, test.log2Width, test.log2Height, test.levels).bytes();
        EXPECT_EQ(parses(bytes, test.variant, test.versionLevel, test.allowAlpha), test.accepted) << test.name;
    }
}

TEST(VtfContainer, UnpackedHeaderDescribesTheResult)
{
    // A 16 x 8 cube of format 11 (raw YCoCg blocks) with four levels, PVRTC kept.
    const std::vector<uint8_t> bytes = VtfContainerWriter(-1, 0x80 | 11, 4, 3, 4).bytes();
    VtfReader reader({}, bytes.data(), bytes.size(), true, 0);
    ASSERT_TRUE(reader.parseHeader(VtfVariant::PVRTC));
    const UnpackedTexture& texture = reader.texture();
    EXPECT_EQ(texture.field(0), 52u);
    EXPECT_EQ(texture.height(), 8u);
    EXPECT_EQ(texture.width(), 16u);
    EXPECT_EQ(texture.mipCount(), 3u);
    EXPECT_EQ(texture.flags(), 0x19u | 0x200 | 0x10000 | 0x100 | 0x1000 | 0x20000);
    EXPECT_EQ(texture.bitsPerPixel(), 4u);
    EXPECT_EQ(texture.alphaMask(), 0xffffffffu);
    EXPECT_EQ(std::memcmp(texture.data() + 44, "PVR!", 4), 0);
    EXPECT_EQ(texture.surfaceCount(), 1u);
    // PVRTC grids: 4 x 2, then 2 x 2 three times, 8 bytes a block, six faces.
    EXPECT_EQ(texture.dataSize(), 6u * (64 + 32 + 32 + 32));
    EXPECT_EQ(texture.size(), 52u + texture.dataSize());

    struct Kind {
        uint8_t format;
        VtfVariant variant;
        uint32_t flags;
        uint32_t bits;
        uint32_t masks[4];
    };
    const Kind kinds[] = {
        { 1, VtfVariant::DXT, 0x12, 32, { 255, 255, 255, 255 } },
        { 7, VtfVariant::DXT, 0x10 | 0x10000, 16, { 15, 15, 15, 15 } },
        { 9, VtfVariant::PVRTC, 0x13 | 0x10000, 16, { 31, 63, 31, 0 } },
        { 3, VtfVariant::DXT, 0x20, 4, { ~0u, ~0u, ~0u, 0 } },
        { 5, VtfVariant::DXT, 0x24, 8, { ~0u, ~0u, ~0u, ~0u } },
        { 5, VtfVariant::ETC1, 0x36 | 0x10000, 8, { ~0u, ~0u, ~0u, ~0u } },
        { 3, VtfVariant::ETC1, 0x36 | 0x10000, 4, { ~0u, ~0u, ~0u, 0 } },
    };
    for (const Kind& kind : kinds) {
        const std::vector<uint8_t> one = VtfContainerWriter(-1, kind.format, 2, 2, 1).bytes();
        VtfReader single({}, one.data(), one.size(), true, 0);
        ASSERT_TRUE(single.parseHeader(kind.variant)) << int(kind.format);
        EXPECT_EQ(single.texture().flags(), kind.flags) << int(kind.format);
        EXPECT_EQ(single.texture().bitsPerPixel(), kind.bits) << int(kind.format);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(single.texture().field(28 + 4 * i), kind.masks[i]) << int(kind.format) << " mask " << i;
    }
}

TEST(VtfContainer, RawChunksMustFillTheirGrid)
{
    // 4 x 4, format 3, PVRTC kept: the PVRTC grid is 2 x 2 blocks even for one 4 x 4 block of pixels.
    const std::vector<uint8_t> pvrtc = counting(32);
    const std::vector<uint8_t> good = VtfContainerWriter(-1, 3, 2, 2, 1).empty().chunk(pvrtc).empty().bytes();
    VtfReader reader({}, good.data(), good.size(), true, 0);
    ASSERT_TRUE(reader.parseHeader(VtfVariant::PVRTC));
    EXPECT_FALSE(reader.levelEmpty(0));
    EXPECT_EQ(std::vector<uint8_t>(reader.levelData(0, 0), reader.levelData(0, 0) + 32), pvrtc);
    EXPECT_FALSE(
        parses(VtfContainerWriter(-1, 3, 2, 2, 1).empty().chunk(counting(8)).empty().bytes(), VtfVariant::PVRTC));

    // Format 5, ETC1 kept, 16 x 16: 4 x 8 blocks (colour image, then alpha image), 256 bytes.
    const std::vector<uint8_t> etc = counting(256);
    const std::vector<uint8_t> alpha = VtfContainerWriter(-1, 5, 4, 4, 1).empty(2).chunk(etc).bytes();
    VtfReader etcReader({}, alpha.data(), alpha.size(), true, 0);
    ASSERT_TRUE(etcReader.parseHeader(VtfVariant::ETC1));
    EXPECT_EQ(etcReader.levelSize(0), 256u);
    EXPECT_EQ(std::memcmp(etcReader.levelData(0, 0), etc.data(), 256), 0);
    EXPECT_FALSE(parses(VtfContainerWriter(-1, 5, 4, 4, 1).empty(2).chunk(counting(128)).bytes(), VtfVariant::ETC1));

    // Formats 7 and 9: exactly 2 x w x h bytes, copied unchanged.
    const std::vector<uint8_t> pixels = counting(2 * 8 * 4);
    for (uint8_t format : { 7, 9 }) {
        const std::vector<uint8_t> bytes = VtfContainerWriter(-1, format, 3, 2, 1).chunk(pixels).bytes();
        VtfReader pixelReader({}, bytes.data(), bytes.size(), true, 0);
        ASSERT_TRUE(pixelReader.parseHeader(VtfVariant::DXT));
        EXPECT_EQ(std::memcmp(pixelReader.levelData(0, 0), pixels.data(), pixels.size()), 0);
        std::vector<uint8_t> shortChunk(pixels.begin(), pixels.end() - 1);
        EXPECT_FALSE(parses(VtfContainerWriter(-1, format, 3, 2, 1).chunk(shortChunk).bytes(), VtfVariant::DXT));
    }
}

TEST(VtfContainer, CubeFacesCarryWholeChains)
{
    // Format 0x83: a raw cube of 8 x 8 with two levels; each face's DXT blocks say its number.
    VtfContainerWriter writer(-1, 0x83, 3, 3, 2);
    for (uint8_t face = 0; face < 6; ++face) {
        writer.chunk(std::vector<uint8_t>(32, static_cast<uint8_t>(face + 1))).empty(2);
        writer.chunk(std::vector<uint8_t>(8, static_cast<uint8_t>(face + 101))).empty(2);
    }
    const std::vector<uint8_t> bytes = writer.bytes();
    VtfReader reader({}, bytes.data(), bytes.size(), true, 0);
    ASSERT_TRUE(reader.parseHeader(VtfVariant::DXT));
    EXPECT_EQ(reader.faceCount(), 6);
    EXPECT_EQ(reader.texture().dataSize(), 6u * (32 + 8));
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(reader.levelData(0, face), reader.texture().data() + 52 + face * 40);
        EXPECT_EQ(reader.levelData(0, face)[31], face + 1);
        EXPECT_EQ(reader.levelData(1, face)[0], face + 101);
    }
    // Face 3 starts past three complete chains.
    EXPECT_EQ(reader.levelData(0, 3) - reader.texture().data(), 52 + 3 * 40);
    EXPECT_EQ(reader.levelData(2, 0), nullptr);
    EXPECT_EQ(reader.levelData(0, 6), nullptr);
}

TEST(VtfContainer, CodedCubeFaces)
{
    // Format 0x82: six coded faces of 8 x 8, each with its own DXT1 index plane and no endpoints.
    VtfContainerWriter writer(-1, 0x82, 3, 3, 1);
    for (uint8_t face = 0; face < 6; ++face)
        writer.chunk(testing::vtfLzmaPlane(std::vector<uint8_t>(16, static_cast<uint8_t>(face + 1)))).empty(7);
    const std::vector<uint8_t> bytes = writer.bytes();
    VtfReader reader({}, bytes.data(), bytes.size(), true, 0);
    ASSERT_TRUE(reader.parseHeader(VtfVariant::DXT));
    EXPECT_EQ(reader.levelData(0, 3) - reader.texture().data(), 52 + 3 * 32);
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(reader.levelData(0, face)[0], 0);
        EXPECT_EQ(reader.levelData(0, face)[4], face + 1);
        EXPECT_EQ(reader.levelData(0, face)[31], face + 1);
    }
    EXPECT_FALSE(reader.levelEmpty(0));
}

TEST(VtfContainer, EmptyAndTruncatedLevels)
{
    // Three levels of 8 x 8 format 3, DXT kept: level 1's DXT chunk is empty, the others not.
    VtfContainerWriter writer(-1, 3, 3, 3, 3);
    writer.chunk(counting(32)).empty(2).empty().chunk(counting(64)).empty().chunk(counting(8)).empty(2);
    const std::vector<uint8_t> bytes = writer.bytes();
    VtfReader reader({}, bytes.data(), bytes.size(), true, 0);
    ASSERT_TRUE(reader.parseHeader(VtfVariant::DXT));
    EXPECT_FALSE(reader.levelEmpty(0));
    EXPECT_TRUE(reader.levelEmpty(1));
    EXPECT_FALSE(reader.levelEmpty(2));
    EXPECT_EQ(reader.levelData(1, 0)[0], 0);
    EXPECT_EQ(reader.levelData(1, 0)[7], 0);
    EXPECT_EQ(reader.levelData(2, 0)[0], 1);

    // Cut inside level 1: the rest reads as empty and the parse succeeds.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + 7 + 3 + 32 + 6 + 2);
    VtfReader cut({}, truncated.data(), truncated.size(), true, 0);
    ASSERT_TRUE(cut.parseHeader(VtfVariant::DXT));
    EXPECT_FALSE(cut.levelEmpty(0));
    EXPECT_TRUE(cut.levelEmpty(1));
    EXPECT_TRUE(cut.levelEmpty(2));

    // A kept chunk longer than what is left fails; a skipped one is jumped over unchecked.
    std::vector<uint8_t> overrun = VtfContainerWriter(-1, 3, 2, 2, 1).chunk(counting(8)).bytes();
    overrun.resize(overrun.size() - 1);
    EXPECT_FALSE(parses(overrun, VtfVariant::DXT));
    EXPECT_TRUE(parses(overrun, VtfVariant::ETC1));
}

TEST(VtfContainer, ChunkLengthsFollowTheVersion)
{
    // A short header read with version hint 1: its payload length and chunk lengths are 32-bit.
    VtfContainerWriter wide(1, 3, 2, 2, 1);
    wide.chunk(counting(8)).empty(2);
    std::vector<uint8_t> bytes = wide.bytes();
    std::vector<uint8_t> shortHeader = { 'V', 'T', 'F', 0, 0, 0, 0 };
    shortHeader.insert(shortHeader.end(), bytes.begin() + 12, bytes.end());
    VtfReader hinted({}, shortHeader.data(), shortHeader.size(), true, 1);
    ASSERT_TRUE(hinted.parseHeader(VtfVariant::DXT));
    EXPECT_EQ(hinted.version(), 1);
    EXPECT_EQ(hinted.levelData(0, 0)[7], 8);
    // A long header's version and payload length.
    VtfReader longReader({}, bytes.data(), bytes.size(), true, 0);
    ASSERT_TRUE(longReader.parseHeader(VtfVariant::DXT));
    EXPECT_EQ(longReader.version(), 1);
    EXPECT_EQ(longReader.declaredLength(), bytes.size() - 12);
}

TEST(VtfContainer, BoundsAreCheckedBeforeAllocating)
{
    // A 4096 x 4096 cube of thirteen levels decoded would take over 500 MB from a few bytes.
    const std::vector<uint8_t> bytes = VtfContainerWriter(-1, 0x80 | 1, 12, 12, 13).bytes();
    VtfReaderHost host;
    host.maxUnpackedBytes = 64u << 20;
    VtfReader bounded(host, bytes.data(), bytes.size(), true, 0);
    EXPECT_FALSE(bounded.parseHeader(VtfVariant::DXT));
    EXPECT_TRUE(bounded.texture().empty());
    host = {};
    host.maxSide = 2048;
    VtfReader profile(host, bytes.data(), bytes.size(), true, 0);
    EXPECT_FALSE(profile.parseHeader(VtfVariant::DXT));
    const std::vector<uint8_t> small = VtfContainerWriter(-1, 1, 11, 11, 1).bytes();
    VtfReader fits(host, small.data(), small.size(), true, 0);
    EXPECT_TRUE(fits.parseHeader(VtfVariant::DXT));
}

} // namespace
} // namespace tapestry
