// Coded VTF groups: blocks rebuilt from LZMA planes and JPEG XR image planes (through the JPEG XR
// helper), the ETC2 colour packing, the pixel formats' images, and tile rows on background workers.

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/gpu3d/TextureBlockDecoders.h"
#include "runtime/gpu3d/VtfReader.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/ReadyPool.h"
#include "tests/support/VtfWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace tapestry {
namespace {

using testing::VtfContainerWriter;
using testing::vtfJpegXr;
using testing::vtfLzmaPlane;
using testing::VtfSamples;

std::vector<uint8_t> randomBytes(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Bytes [offset, offset + unit) of every block, block after block.
std::vector<uint8_t> units(const std::vector<uint8_t>& blocks, uint32_t blockBytes, uint32_t offset, uint32_t unit)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at < blocks.size(); at += blockBytes)
        out.insert(out.end(), blocks.begin() + at + offset, blocks.begin() + at + offset + unit);
    return out;
}

uint32_t word16(const uint8_t* at) { return at[0] | uint32_t { at[1] } << 8; }

VtfSamples samples565(uint32_t word) { return { int(word & 31), int((word >> 5) & 63), int(word >> 11), 0 }; }
VtfSamples samples555(uint32_t word) { return { int(word & 31), int((word >> 5) & 31), int((word >> 10) & 31), 0 }; }

// Sixteen workers, started; they run inside the runtime, which needs a heap.
struct Workers {
    tbgc::test::ScopedHeap heap;
    std::unique_ptr<BackgroundThreadManager> pool = readyPool(16);
};

struct Parsed {
    bool ok = false;
    std::vector<uint8_t> level;
    bool empty = false;
    uint32_t parallelImages = 0;
};

Parsed parse(const std::vector<uint8_t>& bytes, VtfVariant variant, BackgroundThreadManager* workers = nullptr,
    int32_t level = 0)
{
    VtfReaderHost host;
    host.workers = workers;
    VtfReader reader(host, bytes.data(), bytes.size(), true, 0);
    Parsed parsed;
    parsed.ok = reader.parseHeader(variant);
    if (parsed.ok) {
        parsed.level.assign(reader.levelData(level, 0), reader.levelData(level, 0) + reader.levelSize(level));
        parsed.empty = reader.levelEmpty(level);
    }
    parsed.parallelImages = reader.parallelImages();
    return parsed;
}

// DXT1 blocks of a 16 x 16 level (4 x 4 blocks) as a format-2 container: the index plane, the
// endpoint image of nx x 2ny, then empty PVRTC and ETC1 groups.
std::vector<uint8_t> codedDxt1(const std::vector<uint8_t>& blocks, uint32_t imageFormat, int imageWidth)
{
    std::vector<VtfSamples> endpoints;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < imageWidth; ++x) {
            const uint8_t* block = blocks.data() + ((y % 4) * 4 + x) * 8 + (y < 4 ? 0 : 2);
            endpoints.push_back(imageFormat == 0x0A ? samples565(word16(block)) : samples555(word16(block) & 0x7fff));
        }
    }
    return VtfContainerWriter(-1, 2, 4, 4, 1)
        .chunk(vtfLzmaPlane(units(blocks, 8, 4, 4)))
        .chunk(vtfJpegXr(imageFormat, imageWidth, 8, endpoints))
        .empty(6)
        .bytes();
}

TEST(VtfPlaneWorkers, Dxt1BlocksRebuiltWithAndWithoutWorkers)
{
    const std::vector<uint8_t> blocks = randomBytes(16 * 8, 7);
    const std::vector<uint8_t> bytes = codedDxt1(blocks, 0x0A, 4);
    const Parsed alone = parse(bytes, VtfVariant::DXT);
    ASSERT_TRUE(alone.ok);
    EXPECT_FALSE(alone.empty);
    EXPECT_EQ(alone.level, blocks);
    Workers workers;
    const Parsed shared = parse(bytes, VtfVariant::DXT, workers.pool.get());
    ASSERT_TRUE(shared.ok);
    EXPECT_EQ(shared.level, blocks);
    // The other groups are only skipped; keeping the empty PVRTC group leaves an empty level.
    const Parsed pvrtc = parse(bytes, VtfVariant::PVRTC);
    ASSERT_TRUE(pvrtc.ok);
    EXPECT_TRUE(pvrtc.empty);
}

TEST(VtfCodedPlanes, EndpointImagesOfTheWrongFormatOrSize)
{
    const std::vector<uint8_t> blocks = randomBytes(16 * 8, 11);
    // 555 instead of 565 fails the parse.
    EXPECT_FALSE(parse(codedDxt1(blocks, 0x09, 4), VtfVariant::DXT).ok);
    // A narrower image is accepted: the blocks right of it keep only their indices.
    const Parsed narrow = parse(codedDxt1(blocks, 0x0A, 2), VtfVariant::DXT);
    ASSERT_TRUE(narrow.ok);
    for (int block = 0; block < 16; ++block) {
        const bool inside = block % 4 < 2;
        for (int i = 0; i < 8; ++i) {
            const uint8_t expected = i >= 4 || inside ? blocks[block * 8 + i] : 0;
            EXPECT_EQ(narrow.level[block * 8 + i], expected) << block << " " << i;
        }
    }
    // A wider one than the grid (5 x 8) is refused.
    std::vector<VtfSamples> wide(5 * 8, samples565(0x1234));
    const std::vector<uint8_t> tooWide = VtfContainerWriter(-1, 2, 4, 4, 1)
                                             .chunk(vtfLzmaPlane(units(blocks, 8, 4, 4)))
                                             .chunk(vtfJpegXr(0x0A, 5, 8, wide))
                                             .empty(6)
                                             .bytes();
    EXPECT_FALSE(parse(tooWide, VtfVariant::DXT).ok);
}

TEST(VtfCodedPlanes, LzmaPlanesMustFillThePlane)
{
    const std::vector<uint8_t> indices = randomBytes(64, 3);
    // Four bytes cannot even hold the properties.
    EXPECT_FALSE(
        parse(VtfContainerWriter(-1, 2, 4, 4, 1).chunk({ 0x5d, 0, 0, 1 }).empty(7).bytes(), VtfVariant::DXT).ok);
    // A stream of 60 bytes for a plane of 64.
    const std::vector<uint8_t> shortPlane(indices.begin(), indices.end() - 4);
    EXPECT_FALSE(
        parse(VtfContainerWriter(-1, 2, 4, 4, 1).chunk(vtfLzmaPlane(shortPlane)).empty(7).bytes(), VtfVariant::DXT).ok);
    // A longer stream stops once the plane is full.
    std::vector<uint8_t> longPlane = indices;
    longPlane.insert(longPlane.end(), 32, 0xAB);
    const Parsed full
        = parse(VtfContainerWriter(-1, 2, 4, 4, 1).chunk(vtfLzmaPlane(longPlane)).empty(7).bytes(), VtfVariant::DXT);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(units(full.level, 8, 4, 4), indices);
    // Damaged properties.
    std::vector<uint8_t> damaged = vtfLzmaPlane(indices);
    damaged[0] = 0xff;
    EXPECT_FALSE(parse(VtfContainerWriter(-1, 2, 4, 4, 1).chunk(damaged).empty(7).bytes(), VtfVariant::DXT).ok);
}

TEST(VtfCodedPlanes, Dxt5BlocksRebuilt)
{
    // Format 4, 8 x 8: 2 x 2 blocks of 16 bytes.
    const std::vector<uint8_t> blocks = randomBytes(4 * 16, 21);
    std::vector<VtfSamples> alpha;
    std::vector<VtfSamples> colours;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 2; ++x) {
            const uint8_t* block = blocks.data() + ((y % 2) * 2 + x) * 16;
            alpha.push_back({ block[y < 2 ? 0 : 1], 0, 0, 0 });
            colours.push_back(samples565(word16(block + (y < 2 ? 8 : 10))));
        }
    }
    const std::vector<uint8_t> bytes = VtfContainerWriter(-1, 4, 3, 3, 1)
                                           .chunk(vtfLzmaPlane(units(blocks, 16, 2, 6)))
                                           .chunk(vtfJpegXr(0x08, 2, 4, alpha))
                                           .chunk(vtfLzmaPlane(units(blocks, 16, 12, 4)))
                                           .chunk(vtfJpegXr(0x0A, 2, 4, colours))
                                           .empty(6)
                                           .bytes();
    const Parsed parsed = parse(bytes, VtfVariant::DXT);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.level, blocks);
}

// PVRTC blocks of a 16 x 8 level (a 4 x 2 grid, twiddled) of a format; with opaque set the colour
// words' bits 15 and 31 are expected whatever the flag plane says.
void checkPvrtc(uint8_t format, bool opaque)
{
    std::vector<uint8_t> blocks = randomBytes(8 * 8, 31 + format);
    std::vector<uint8_t> flags;
    std::vector<VtfSamples> colours(4 * 4);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t index = pvrtcTwiddledIndex(x, y, 4, 2);
            uint8_t* block = blocks.data() + index * 8;
            const uint32_t word
                = block[4] | uint32_t { block[5] } << 8 | uint32_t { block[6] } << 16 | uint32_t { block[7] } << 24;
            colours[y * 4 + x] = samples555(word & 0x7ffe);
            colours[(y + 2) * 4 + x] = samples555((word >> 16) & 0x7fff);
        }
    }
    for (size_t index = 0; index < 8; ++index) {
        uint8_t* block = blocks.data() + index * 8;
        flags.push_back(
            static_cast<uint8_t>((block[4] & 1) | (opaque ? 0 : ((block[5] >> 7) << 1 | (block[7] >> 7) << 2))));
        if (opaque) {
            block[5] |= 0x80;
            block[7] |= 0x80;
        }
    }
    VtfContainerWriter writer(-1, format, 4, 3, 1);
    writer.empty(format == 2 ? 2 : 4);
    writer.chunk(vtfLzmaPlane(flags)).chunk(vtfLzmaPlane(units(blocks, 8, 0, 4))).chunk(vtfJpegXr(0x09, 4, 4, colours));
    writer.empty(3);
    const Parsed parsed = parse(writer.bytes(), VtfVariant::PVRTC);
    ASSERT_TRUE(parsed.ok) << int(format);
    EXPECT_EQ(parsed.level, blocks) << int(format);
}

TEST(VtfCodedPlanes, PvrtcBlocksRebuiltInTwiddledOrder)
{
    checkPvrtc(2, true);
    checkPvrtc(4, false);
}

// An ETC1 block: differential (5-bit bases and 3-bit deltas) or individual (4-bit colours), with
// its flag byte and indices; the two image pixels it is coded as.
struct Etc1Block {
    uint8_t bytes[8];
    VtfSamples first;
    VtfSamples second;
};

Etc1Block etc1Block(std::mt19937& random, bool differential)
{
    Etc1Block block {};
    for (int i = 0; i < 3; ++i) {
        // Channels are listed blue first: byte 0 (red) is channel 2.
        const int channel = 2 - i;
        if (differential) {
            const int delta = int(random() % 8) - 4;
            const int base = 4 + int(random() % 24);
            block.bytes[i] = static_cast<uint8_t>(base << 3 | (delta & 7));
            block.first[channel] = base;
            block.second[channel] = base + delta;
        } else {
            const int high = int(random() % 16);
            const int low = int(random() % 16);
            block.bytes[i] = static_cast<uint8_t>(high << 4 | low);
            block.first[channel] = high << 1 | 1;
            block.second[channel] = low << 1;
        }
    }
    block.bytes[3] = static_cast<uint8_t>((random() & 0xfd) | (differential ? 2 : 0));
    for (int i = 4; i < 8; ++i)
        block.bytes[i] = static_cast<uint8_t>(random());
    return block;
}

TEST(VtfCodedPlanes, Etc1BlocksRebuilt)
{
    // Format 2, 8 x 8 (2 x 2 blocks), and format 4, whose grid has the alpha image's rows too (2 x 4).
    for (uint8_t format : { 2, 4 }) {
        std::mt19937 random(41 + format);
        const uint32_t ny = format == 2 ? 2 : 4;
        std::vector<uint8_t> blocks;
        std::vector<VtfSamples> colours(2 * 2 * ny);
        for (uint32_t y = 0; y < ny; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                const Etc1Block block = etc1Block(random, (x + y) % 2 == 0);
                blocks.insert(blocks.end(), block.bytes, block.bytes + 8);
                colours[y * 2 + x] = block.first;
                colours[(y + ny) * 2 + x] = block.second;
            }
        }
        VtfContainerWriter writer(-1, format, 3, 3, 1);
        writer.empty(format == 2 ? 2 : 4).empty(3);
        writer.chunk(vtfLzmaPlane(units(blocks, 8, 3, 1)))
            .chunk(vtfLzmaPlane(units(blocks, 8, 4, 4)))
            .chunk(vtfJpegXr(0x09, 2, int(2 * ny), colours));
        const Parsed parsed = parse(writer.bytes(), VtfVariant::ETC1);
        ASSERT_TRUE(parsed.ok) << int(format);
        EXPECT_EQ(parsed.level, blocks) << int(format);
    }
}

// A version-3 container of one 4 x 4 level whose only data is its ETC2 group: the flag plane, the
// mode plane (format 12), the index plane and a 1 x 2 colour image.
Parsed etc2Block(uint8_t format, uint8_t flags, int mode, const VtfSamples& first, const VtfSamples& second)
{
    VtfContainerWriter writer(3, format, 2, 2, 1);
    writer.empty(2 + 3 + 3);
    writer.chunk(vtfLzmaPlane({ flags }));
    const std::vector<uint8_t> indices = { 0x11, 0x22, 0x33, 0x44 };
    if (format == 12) {
        writer.chunk(vtfLzmaPlane({ static_cast<uint8_t>(mode) }));
        writer.chunk(vtfLzmaPlane(indices));
    } else {
        writer.chunk(vtfLzmaPlane(indices));
    }
    writer.chunk(vtfJpegXr(0x0C, 1, 2, { first, second }));
    return parse(writer.bytes(), VtfVariant::ETC2);
}

TEST(VtfCodedPlanes, Etc2ColourPacking)
{
    // T mode (channel 2 a multiple of 4): R1a 2, R1b 1 gives the filler 0x04; R1a 2, R1b 2 gives 0xE0.
    Parsed t = etc2Block(2, 0x02, 0, { 0x30, 0x50, 0x90, 0 }, { 0x60, 0x70, 0x80, 0 });
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.level[0], 0x10 | 0x01 | 0x04);
    EXPECT_EQ(t.level[1], 0x53);
    EXPECT_EQ(t.level[2], 0x87);
    EXPECT_EQ(t.level[3], 0x02 | 0x60);
    EXPECT_EQ(t.level[4], 0x11);
    EXPECT_EQ(t.level[7], 0x44);
    t = etc2Block(2, 0x02, 0, { 0x30, 0x50, 0xA0, 0 }, { 0, 0, 0, 0 });
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.level[0], 0x10 | 0x02 | 0xE0);

    // Channel 2 of 2 modulo 4 is differential in format 2: the second pixel's top bits are the deltas.
    Parsed differential = etc2Block(2, 0x02, 0, { 0x48, 0x28, 0x92, 0 }, { 0x20, 0x40, 0x62, 0 });
    ASSERT_TRUE(differential.ok);
    EXPECT_EQ(differential.level[0], 0x90 | 0x03);
    EXPECT_EQ(differential.level[1], 0x28 | 0x02);
    EXPECT_EQ(differential.level[2], 0x48 | 0x01);
    // Format 12 takes the mode from its one-byte mode plane: T here, and the index plane comes last.
    Parsed modes = etc2Block(12, 0x02, 0, { 0x48, 0x28, 0x92, 0 }, { 0x20, 0x40, 0x60, 0 });
    ASSERT_TRUE(modes.ok);
    EXPECT_EQ(modes.level[0], 0x10 | 0x01 | 0x04);
    EXPECT_EQ(modes.level[7], 0x44);
    // Differential from the mode plane: the second colour is a clamped delta of the 5-bit bases.
    modes = etc2Block(12, 0x02, 2, { 0x48, 0x28, 0x92, 0 }, { 0x20, 0x40, 0xFF, 0 });
    ASSERT_TRUE(modes.ok);
    EXPECT_EQ(modes.level[0], 0x90 | 0x03); // 31 - 18 clamps to 3
    EXPECT_EQ(modes.level[1], 0x28 | 0x03); // 8 - 5
    EXPECT_EQ(modes.level[2], 0x48 | 0x04); // 4 - 9 clamps to -4
    // H mode (channel 2 odd, channel 0 not 3 modulo 4): the filler of byte 1 from its pair (3, 1).
    Parsed h = etc2Block(2, 0x02, 0, { 0xB4, 0xD6, 0x91, 0 }, { 0x40, 0xB0, 0x71, 0 });
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.level[0], 0xCE);
    EXPECT_EQ(h.level[1], 0xF9);
    EXPECT_EQ(h.level[2], 0xBD);
    EXPECT_EQ(h.level[3], 0xA2);
    // Planar (channel 2 odd, channel 0 3 modulo 4): RO 49, GO 79, BO 22, byte 2's pair (2, 3).
    Parsed planar = etc2Block(2, 0x02, 0, { 0x5B, 0x9E, 0xC5, 0 }, { 0, 0, 0, 0 });
    ASSERT_TRUE(planar.ok);
    EXPECT_EQ(planar.level[0], 0x63);
    EXPECT_EQ(planar.level[1], 0x9E);
    EXPECT_EQ(planar.level[2], 0xF3);
    EXPECT_EQ(planar.level[3], 0x02);
    // Individual mode (diff bit clear): nibbles from both pixels.
    Parsed individual = etc2Block(2, 0x00, 0, { 0x1F, 0x2F, 0x3F, 0 }, { 0x40, 0x50, 0x60, 0 });
    ASSERT_TRUE(individual.ok);
    EXPECT_EQ(individual.level[0], 0x36);
    EXPECT_EQ(individual.level[1], 0x25);
    EXPECT_EQ(individual.level[2], 0x14);
    EXPECT_EQ(individual.level[3], 0x00);
}

TEST(VtfCodedPlanes, Etc2AlphaGroupRebuilt)
{
    // Format 4, version 3, 4 x 4: the EAC table, EAC indices, base image, colour flags, colour indices
    // and an individual-mode colour image land in one 16-byte block.
    VtfContainerWriter writer(3, 4, 2, 2, 1);
    writer.empty(4 + 3 + 3);
    writer.chunk(vtfLzmaPlane({ 0x5A }))
        .chunk(vtfLzmaPlane({ 1, 2, 3, 4, 5, 6 }))
        .chunk(vtfJpegXr(0x08, 1, 1, { { 0xC3, 0, 0, 0 } }))
        .chunk(vtfLzmaPlane({ 0x0C }))
        .chunk(vtfLzmaPlane({ 7, 8, 9, 10 }))
        .chunk(vtfJpegXr(0x0C, 1, 2, { { 0x10, 0x20, 0x30, 0 }, { 0x40, 0x50, 0x60, 0 } }));
    const Parsed parsed = parse(writer.bytes(), VtfVariant::ETC2);
    ASSERT_TRUE(parsed.ok);
    const std::vector<uint8_t> expected = { 0xC3, 0x5A, 1, 2, 3, 4, 5, 6, 0x36, 0x25, 0x14, 0x0C, 7, 8, 9, 10 };
    EXPECT_EQ(parsed.level, expected);
}

TEST(VtfCodedPlanes, PixelFormatImages)
{
    // 8 x 4 images: format 0 gets alpha 255, format 1 keeps it, formats 6 and 8 are 16-bit words
    // written bottom row first.
    std::vector<VtfSamples> rgba;
    std::vector<VtfSamples> rgb565;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            rgba.push_back({ 10 * x, 40 * y, 200 - x, 17 * (x + y) });
            rgb565.push_back({ x, 8 * y, 31 - x, 0 });
        }
    }
    std::vector<VtfSamples> rgb = rgba;
    for (VtfSamples& s : rgb)
        s[3] = 0;
    struct Case {
        uint8_t format;
        uint32_t imageFormat;
        const std::vector<VtfSamples>* pixels;
    };
    for (const Case& test :
        { Case { 0, 0x0C, &rgb }, Case { 1, 0x0F, &rgba }, Case { 6, 0x0F, &rgba }, Case { 8, 0x0A, &rgb565 } }) {
        const std::vector<uint8_t> bytes = VtfContainerWriter(-1, test.format, 3, 2, 1)
                                               .chunk(vtfJpegXr(test.imageFormat, 8, 4, *test.pixels))
                                               .bytes();
        const Parsed parsed = parse(bytes, VtfVariant::DXT);
        ASSERT_TRUE(parsed.ok) << int(test.format);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const VtfSamples& s = (*test.pixels)[y * 8 + x];
                if (test.format <= 1) {
                    const uint8_t* at = parsed.level.data() + (y * 8 + x) * 4;
                    EXPECT_EQ(at[0], s[2]);
                    EXPECT_EQ(at[1], s[1]);
                    EXPECT_EQ(at[2], s[0]);
                    EXPECT_EQ(at[3], test.format == 0 ? 255 : s[3]);
                    continue;
                }
                const uint32_t word = word16(parsed.level.data() + ((3 - y) * 8 + x) * 2);
                const uint32_t expected = test.format == 6
                    ? uint32_t((s[2] >> 4) << 12 | (s[1] >> 4) << 8 | (s[0] >> 4) << 4 | s[3] >> 4)
                    : uint32_t(s[2] << 11 | s[1] << 5 | s[0]);
                EXPECT_EQ(word, expected) << int(test.format) << " at " << x << "," << y;
            }
        }
    }
    // An image larger than its level is refused; an empty chunk leaves the level empty.
    EXPECT_FALSE(
        parse(VtfContainerWriter(-1, 0, 2, 2, 1).chunk(vtfJpegXr(0x0C, 8, 4, rgb)).bytes(), VtfVariant::DXT).ok);
    const Parsed empty = parse(VtfContainerWriter(-1, 0, 2, 2, 1).empty().bytes(), VtfVariant::DXT);
    ASSERT_TRUE(empty.ok);
    EXPECT_TRUE(empty.empty);
    // A chunk that is no JPEG XR file.
    EXPECT_FALSE(parse(VtfContainerWriter(-1, 0, 2, 2, 1).chunk(randomBytes(64, 5)).bytes(), VtfVariant::DXT).ok);
}

TEST(VtfPlaneWorkers, TileRowsOnWorkersEqualOneDecode)
{
    // A 64 x 128 image in four tile rows of two macroblock rows each.
    std::vector<VtfSamples> pixels;
    std::mt19937 random(77);
    for (int i = 0; i < 64 * 128; ++i)
        pixels.push_back({ int(random() & 255), int(random() & 255), int(random() & 255), 0 });
    testing::VtfImageOptions tiled;
    tiled.tileRows = { 2, 2, 2, 2 };
    const std::vector<uint8_t> file = vtfJpegXr(0x0C, 64, 128, pixels, tiled);
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> bytes = VtfContainerWriter(-1, 0, 6, 7, 1).chunk(file).bytes();
    const Parsed alone = parse(bytes, VtfVariant::DXT);
    ASSERT_TRUE(alone.ok);
    EXPECT_EQ(alone.parallelImages, 0u);
    Workers workers;
    const Parsed shared = parse(bytes, VtfVariant::DXT, workers.pool.get());
    ASSERT_TRUE(shared.ok);
    EXPECT_EQ(shared.parallelImages, 1u);
    EXPECT_EQ(shared.level, alone.level);
    EXPECT_EQ(alone.level[(5 * 64 + 9) * 4 + 2], pixels[5 * 64 + 9][0]);
    // Untiled, the same image decodes on the calling thread.
    const std::vector<uint8_t> untiled
        = VtfContainerWriter(-1, 0, 6, 7, 1).chunk(vtfJpegXr(0x0C, 64, 128, pixels)).bytes();
    const Parsed single = parse(untiled, VtfVariant::DXT, workers.pool.get());
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.parallelImages, 0u);
    EXPECT_EQ(single.level, alone.level);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(VtfCodedPlanes, HostileChunks)
{
    std::vector<VtfSamples> pixels;
    for (int i = 0; i < 32 * 32; ++i)
        pixels.push_back({ i & 255, (i * 7) & 255, (i * 13) & 255, 0 });
    const std::vector<uint8_t> file = vtfJpegXr(0x0C, 32, 32, pixels);
    ASSERT_FALSE(file.empty());
    // A codestream cut short, and one whose second half is noise: failures, never a crash.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
    EXPECT_FALSE(parse(VtfContainerWriter(-1, 0, 5, 5, 1).chunk(cut).bytes(), VtfVariant::DXT).ok);
    std::vector<uint8_t> noisy = file;
    const std::vector<uint8_t> noise = randomBytes(file.size() / 2, 99);
    std::copy(noise.begin(), noise.end(), noisy.begin() + static_cast<std::ptrdiff_t>(file.size() - noise.size()));
    const Parsed damaged = parse(VtfContainerWriter(-1, 0, 5, 5, 1).chunk(noisy).bytes(), VtfVariant::DXT);
    if (damaged.ok) {
        EXPECT_EQ(damaged.level.size(), 32u * 32 * 4);
    }
    // A chunk length of 2^32 - 1 in a long header: refused where it is read, jumped over where skipped.
    std::vector<uint8_t> huge = VtfContainerWriter(1, 3, 2, 2, 1).bytes();
    huge.insert(huge.end(), { 0xff, 0xff, 0xff, 0xff, 1, 2, 3 });
    EXPECT_FALSE(parse(huge, VtfVariant::DXT).ok);
    const Parsed skipped = parse(huge, VtfVariant::ETC1);
    ASSERT_TRUE(skipped.ok);
    EXPECT_TRUE(skipped.empty);
    // The same for a coded group's image plane.
    std::vector<uint8_t> codedHuge = VtfContainerWriter(1, 2, 2, 2, 1).empty().bytes();
    codedHuge.insert(codedHuge.end(), { 0xff, 0xff, 0xff, 0xff, 0x49, 0x49, 0xbc, 0x01 });
    EXPECT_FALSE(parse(codedHuge, VtfVariant::DXT).ok);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// What a block decoder makes of blocks, as the reader's decode variants must.
std::vector<uint8_t> decoded(bool (*decoder)(const uint8_t*, size_t, uint8_t*, int32_t, int32_t),
    const std::vector<uint8_t>& blocks, int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    EXPECT_TRUE(decoder(blocks.data(), blocks.size(), pixels.data(), w, h));
    return pixels;
}

TEST(VtfDecodeVariants, FirstGroupWithDataOrTheNamedOne)
{
    // Format 3, 8 x 8: no DXT blocks, PVRTC and ETC1 blocks.
    const std::vector<uint8_t> pvrtc = randomBytes(4 * 8, 61);
    const std::vector<uint8_t> etc1 = randomBytes(4 * 8, 62);
    const std::vector<uint8_t> bytes = VtfContainerWriter(-1, 3, 3, 3, 1).empty().chunk(pvrtc).chunk(etc1).bytes();
    const Parsed any = parse(bytes, VtfVariant::DECODE_ANY);
    ASSERT_TRUE(any.ok);
    EXPECT_FALSE(any.empty);
    EXPECT_EQ(any.level,
        decoded([](const uint8_t* b, size_t s, uint8_t* o, int32_t w,
                    int32_t h) { return decodePvrtc4Blocks(b, s, o, w, h); },
            pvrtc, 8, 8));
    const Parsed etc = parse(bytes, VtfVariant::DECODE_ETC1);
    ASSERT_TRUE(etc.ok);
    EXPECT_EQ(etc.level,
        decoded([](const uint8_t* b, size_t s, uint8_t* o, int32_t w,
                    int32_t h) { return decodeEtc1Blocks(b, s, o, w, h); },
            etc1, 8, 8));
    // The named group absent: the zero blocks decoded, and the level marked empty.
    const Parsed dxt = parse(bytes, VtfVariant::DECODE_DXT);
    ASSERT_TRUE(dxt.ok);
    EXPECT_TRUE(dxt.empty);
    EXPECT_EQ(dxt.level, decoded(decodeDxt1Blocks, std::vector<uint8_t>(32, 0), 8, 8));
    // No group with data: nothing decoded, the level empty.
    const Parsed none = parse(VtfContainerWriter(-1, 3, 3, 3, 1).empty(3).bytes(), VtfVariant::DECODE_ANY);
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(none.empty);
    EXPECT_EQ(none.level, std::vector<uint8_t>(8 * 8 * 4, 0));
}

TEST(VtfDecodeVariants, AlphaImagesAndYCoCg)
{
    // Format 5, ETC1: the colour image, then the alpha image's green as alpha.
    const std::vector<uint8_t> colour = randomBytes(4 * 8, 71);
    const std::vector<uint8_t> alpha = randomBytes(4 * 8, 72);
    std::vector<uint8_t> both = colour;
    both.insert(both.end(), alpha.begin(), alpha.end());
    const Parsed etc = parse(VtfContainerWriter(-1, 5, 3, 3, 1).empty(2).chunk(both).bytes(), VtfVariant::DECODE_ANY);
    ASSERT_TRUE(etc.ok);
    std::vector<uint8_t> expected(8 * 8 * 4);
    ASSERT_TRUE(decodeEtc1Blocks(colour.data(), colour.size(), expected.data(), 8, 8));
    ASSERT_TRUE(decodeEtc1Blocks(alpha.data(), alpha.size(), expected.data(), 8, 8, true));
    EXPECT_EQ(etc.level, expected);
    // Format 11: DXT5 blocks decoded, then turned from YCoCg into RGB.
    const std::vector<uint8_t> dxt5 = randomBytes(4 * 16, 73);
    const Parsed ycocg
        = parse(VtfContainerWriter(-1, 11, 3, 3, 1).chunk(dxt5).empty(2).bytes(), VtfVariant::DECODE_DXT);
    ASSERT_TRUE(ycocg.ok);
    std::vector<uint8_t> converted = decoded(decodeDxt5Blocks, dxt5, 8, 8);
    convertYCoCgToRgb(converted.data(), 8, 8, 32, 32);
    EXPECT_EQ(ycocg.level, converted);
}

} // namespace
} // namespace tapestry
