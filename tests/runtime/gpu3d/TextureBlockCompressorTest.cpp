#include "runtime/gpu3d/TextureBlockCompressor.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/gpu3d/TextureBlockDecoders.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tapestry {
namespace {

using Pixels = std::vector<uint8_t>;

struct Compressed {
    int32_t answer = 0;
    std::unique_ptr<uint8_t[]> blocks;
    size_t length = 0;
    std::vector<uint8_t> bytes() const { return { blocks.get(), blocks.get() + length }; }
};

Compressed compress(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t format,
    BackgroundThreadManager* threads = nullptr)
{
    Compressed c;
    c.answer = compressTextureBlocks(pixels, width, height, rowBytes, format, &c.blocks, &c.length, threads);
    return c;
}

// A photograph-like test image: smooth gradients, a few hard edges and some noise, in bgra.
Pixels testImage(int32_t width, int32_t height, uint32_t seed, int32_t rowBytes = 0)
{
    rowBytes = rowBytes ? rowBytes : width * 4;
    std::mt19937 random(seed);
    Pixels pixels(static_cast<size_t>(rowBytes) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[static_cast<size_t>(y) * rowBytes + x * 4];
            const int32_t noise = static_cast<int32_t>(random() % 9) - 4;
            const bool band = ((x / 13) + (y / 11)) % 3 == 0;
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
            p[2] = static_cast<uint8_t>(band ? 230 : std::clamp(128 + noise * 3, 0, 255));
            p[3] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (width + height) + noise, 0, 255));
        }
    return pixels;
}

uint32_t word16(const uint8_t* p) { return p[0] | (p[1] << 8); }

uint32_t word32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

TEST(TextureBlockCompressor, UniformBlocksAndRefusals)
{
    // 1 x 1: one block whose 16 pixels all are the single pixel: one colour, so colour1 0, indices 0.
    const uint8_t pixel[4] = { 0x40, 0x80, 0xC0, 0x77 };
    Compressed one = compress(pixel, 1, 1, 4, 1);
    ASSERT_EQ(one.answer, 1);
    ASSERT_EQ(one.length, 8u);
    EXPECT_EQ(word16(&one.blocks[0]), ((0xC0u >> 3) << 11) | ((0x80u >> 2) << 5) | (0x40u >> 3));
    EXPECT_EQ(word16(&one.blocks[2]), 0u);
    EXPECT_EQ(word32(&one.blocks[4]), 0u);
    Compressed alpha = compress(pixel, 1, 1, 4, 5);
    ASSERT_EQ(alpha.length, 16u);
    EXPECT_EQ((std::vector<int> { alpha.blocks[0], alpha.blocks[1], alpha.blocks[2], alpha.blocks[7] }),
        (std::vector<int> { 0x77, 0x77, 0, 0 }));
    EXPECT_EQ(std::memcmp(&alpha.blocks[8], &one.blocks[0], 8), 0);
    EXPECT_EQ(compress(pixel, 1, 1, 4, 2).bytes(), one.bytes());

    // Refusals leave nothing allocated.
    struct Refusal {
        const uint8_t* pixels;
        int32_t width, height, rowBytes, format;
    } refusals[] = { { pixel, 1, 1, 4, 3 }, { pixel, 1, 1, 4, 4 }, { pixel, 1, 1, 4, 0 }, { pixel, 1, 1, 4, 6 },
        { nullptr, 1, 1, 4, 1 }, { pixel, 0, 1, 4, 1 }, { pixel, 1, -1, 4, 1 }, { pixel, 1, 1, 3, 1 } };
    for (const Refusal& r : refusals) {
        Compressed c = compress(r.pixels, r.width, r.height, r.rowBytes, r.format);
        EXPECT_EQ(c.answer, 0) << "format " << r.format;
        EXPECT_EQ(c.blocks, nullptr);
        EXPECT_EQ(c.length, 0u);
    }
    std::unique_ptr<uint8_t[]> blocks;
    size_t length = 0;
    EXPECT_EQ(compressTextureBlocks(pixel, 1, 1, 4, 1, nullptr, &length, nullptr), 0);
    EXPECT_EQ(compressTextureBlocks(pixel, 1, 1, 4, 1, &blocks, nullptr, nullptr), 0);
}

TEST(TextureBlockCompressor, EndpointHeuristicAndIndexOrder)
{
    auto block = [](auto colourOf) {
        Pixels pixels(64);
        for (int32_t i = 0; i < 16; ++i) {
            const uint32_t c = colourOf(i);
            for (int32_t k = 0; k < 4; ++k)
                pixels[i * 4 + k] = static_cast<uint8_t>(c >> (8 * k));
        }
        return pixels;
    };
    uint8_t out[8];

    // Black and white halves (range over 64: the groups' means): white is colour0 at index 0.
    Pixels halves = block([](int32_t i) { return i < 8 ? 0xFF000000u : 0xFFFFFFFFu; });
    encodeDxt1Block(halves.data(), 16, out);
    EXPECT_EQ(word16(out), 0xFFFFu);
    EXPECT_EQ(word16(out + 2), 0u);
    EXPECT_EQ(word32(out + 4), 0x00005555u); // black pixels index 1, white index 0

    // A ramp of four greys 0, 85, 170, 255 across each row: palette entries 1, 3, 2, 0.
    Pixels ramp = block([](int32_t i) {
        const uint32_t v = (i % 4) * 85;
        return 0xFF000000u | (v << 16) | (v << 8) | v;
    });
    encodeDxt1Block(ramp.data(), 16, out);
    // Endpoints: the groups' means 42 and 212, the brighter one first.
    EXPECT_EQ(word16(out), (26u << 11) | (53u << 5) | 26u);
    EXPECT_EQ(word16(out + 2), (5u << 11) | (10u << 5) | 5u);
    EXPECT_EQ(word32(out + 4) & 0xFF, 0x2Du); // pixel 0 index 1, 1 index 3, 2 index 2, 3 index 0

    // A small range (below 65): low group's minima and high group's maxima, here red 100 and 140.
    Pixels reds = block([](int32_t i) { return 0xFF000000u | ((i % 2 ? 140u : 100u) << 16); });
    encodeDxt1Block(reds.data(), 16, out);
    EXPECT_EQ(word16(out), (140u >> 3) << 11);
    EXPECT_EQ(word16(out + 2), (100u >> 3) << 11);

    // Alpha: maximum first, positions mapped to indices 1, 7, 6, 5, 4, 3, 2, 0.
    Pixels alphas = block([](int32_t i) { return static_cast<uint32_t>(i * 17) << 24; });
    uint8_t dxt5[16];
    encodeDxt5Block(alphas.data(), 16, dxt5);
    EXPECT_EQ(dxt5[0], 255);
    EXPECT_EQ(dxt5[1], 0);
    uint64_t bits = 0;
    for (int32_t i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(dxt5[2 + i]) << (8 * i);
    EXPECT_EQ(bits & 7, 1u); // alpha 0: the minimum
    EXPECT_EQ((bits >> 45) & 7, 0u); // alpha 255: the maximum
    EXPECT_EQ((bits >> 24) & 7, 4u); // alpha 136: position (136 * 7 + 127) / 255 = 4 -> index 4
}

TEST(TextureBlockCompressor, JobsSplitBlockRowsEvenlyWithTheRemainderLast)
{
    struct Case {
        int32_t blockRows, blocksPerRow, offered;
        std::vector<int32_t> rows;
    } cases[] = {
        { 20, 20, 3, { 3, 3, 3, 3, 3, 5 } },
        { 20, 20, 0, { 20 } },
        { 2, 100, 8, { 1, 1 } },
        { 100, 3, 8, { 33, 33, 34 } },
        { 100, 100, 15, { 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 16 } },
        { 1, 1, 5, { 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textureBlockJobRows(c.blockRows, c.blocksPerRow, c.offered), c.rows) << c.blockRows;
}

TEST(TextureBlockCompressor, PartialBlocksRepeatTheLastColumnAndRow)
{
    // A 6 x 5 image whose row stride is not a multiple of 16 encodes as the 8 x 8 image that repeats
    // its last pixel of each row and its last row.
    const int32_t width = 6, height = 5, stride = 6 * 4 + 4;
    const Pixels image = testImage(width, height, 7, stride);
    Pixels padded(8 * 8 * 4);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            std::memcpy(&padded[(y * 8 + x) * 4],
                &image[static_cast<size_t>(std::min(y, height - 1)) * stride + std::min(x, width - 1) * 4], 4);
    for (int32_t format : { 1, 5 }) {
        Compressed partial = compress(image.data(), width, height, stride, format);
        Compressed whole = compress(padded.data(), 8, 8, 32, format);
        ASSERT_EQ(partial.answer, 1);
        EXPECT_EQ(partial.length, format == 5 ? 64u : 32u);
        EXPECT_EQ(partial.bytes(), whole.bytes()) << "format " << format;
    }
    // An unaligned start is copied too and encodes the same.
    Pixels shifted(8 * 8 * 4 + 4);
    std::memcpy(shifted.data() + 4, padded.data(), padded.size());
    EXPECT_EQ(compress(shifted.data() + 4, 8, 8, 32, 5).bytes(), compress(padded.data(), 8, 8, 32, 5).bytes());
}

double meanSquaredError(const Pixels& bgra, const Pixels& rgba, bool alpha)
{
    double sum = 0;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        for (int32_t c = 0; c < 3; ++c)
            sum += std::pow(double(bgra[i + c]) - rgba[i + 2 - c], 2);
        if (alpha)
            sum += std::pow(double(bgra[i + 3]) - rgba[i + 3], 2);
    }
    return sum / (bgra.size() / 4);
}

TEST(TextureBlockCompressor, QualityStaysWithinTheReferenceCompressorsBound)
{
    // Decoded by the reference decoder, the error of these blocks stays within 1.25 times that of the
    // reference compressor's fast (range fit) mode on the same image.
    const int32_t width = 64, height = 64;
    const Pixels image = testImage(width, height, 21);
    Pixels rgba(image.size());
    for (size_t i = 0; i < image.size(); i += 4) {
        rgba[i] = image[i + 2];
        rgba[i + 1] = image[i + 1];
        rgba[i + 2] = image[i];
        rgba[i + 3] = image[i + 3];
    }
    for (int32_t flags : { squish::kDxt1, squish::kDxt5 }) {
        const bool dxt5 = flags == squish::kDxt5;
        Compressed ours = compress(image.data(), width, height, width * 4, dxt5 ? 5 : 1);
        ASSERT_EQ(ours.answer, 1);
        std::vector<uint8_t> reference(static_cast<size_t>(squish::GetStorageRequirements(width, height, flags)));
        ASSERT_EQ(reference.size(), ours.length);
        // DXT1 is compared opaque: the reference would make pixels under half alpha transparent black.
        Pixels source = rgba;
        for (size_t i = 3; !dxt5 && i < source.size(); i += 4)
            source[i] = 255;
        squish::CompressImage(source.data(), width, height, reference.data(), flags | squish::kColourRangeFit);
        Pixels oursDecoded(image.size()), referenceDecoded(image.size());
        squish::DecompressImage(oursDecoded.data(), width, height, ours.blocks.get(), flags);
        squish::DecompressImage(referenceDecoded.data(), width, height, reference.data(), flags);
        const double ourError = meanSquaredError(image, oursDecoded, dxt5);
        const double referenceError = meanSquaredError(image, referenceDecoded, dxt5);
        EXPECT_LE(ourError, 1.25 * referenceError) << "ours " << ourError << ", reference " << referenceError;
        // Our own decoder reads the same blocks within its rounding of the reference's.
        Pixels decoded(image.size());
        ASSERT_TRUE(dxt5 ? decodeDxt5Blocks(ours.blocks.get(), ours.length, decoded.data(), width, height)
                         : decodeDxt1Blocks(ours.blocks.get(), ours.length, decoded.data(), width, height));
        EXPECT_LE(meanSquaredError(decoded, oursDecoded, dxt5), 2.0);
    }
}

// Runs on the background workers (under the thread checker in the threaded test run).
TEST(TextureBlockCompressorThreads, WorkersWriteTheSameBlocksAsTheCaller)
{
    tbgc::test::ScopedHeap heap;
    BackgroundThreadManager pool(4);
    for (auto size : { std::pair { 80, 80 }, std::pair { 257, 190 }, std::pair { 1024, 8 } }) {
        const Pixels image = testImage(size.first, size.second, 5);
        for (int32_t format : { 1, 5 }) {
            Compressed alone = compress(image.data(), size.first, size.second, size.first * 4, format);
            Compressed shared = compress(image.data(), size.first, size.second, size.first * 4, format, &pool);
            ASSERT_EQ(shared.answer, 1);
            EXPECT_EQ(shared.bytes(), alone.bytes()) << size.first << " x " << size.second << " format " << format;
        }
    }
    // A disabled pool offers no worker: the caller encodes alone.
    BackgroundThreadManager none(1);
    const Pixels image = testImage(64, 64, 9);
    EXPECT_EQ(compress(image.data(), 64, 64, 256, 5, &none).bytes(), compress(image.data(), 64, 64, 256, 5).bytes());
}

} // namespace
} // namespace tapestry
