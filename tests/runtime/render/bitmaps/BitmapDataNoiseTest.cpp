/*
 * Exercises the pseudo-random operations: pixel dissolve, noise and Perlin noise. Dissolve is
 * checked by counting written pixels and by feeding its returned seed into a second call. The
 * noise helpers fill a new small buffer per call and return its words, so whole images can be
 * compared between seeds, options and formats.
 */
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "tests/runtime/render/bitmaps/BitmapDataTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace tapestry {
namespace {

using namespace bitmaptest;

int32_t countWords(PixelBuffer& buffer, uint32_t word)
{
    int32_t count = 0;
    for (int32_t y = 0; y < buffer.height(); ++y) {
        for (int32_t x = 0; x < buffer.width(); ++x)
            count += storedWord(buffer, x, y) == word;
    }
    return count;
}

// Row by row from the top left, the order in which the noise test expects the first two draws.
std::vector<uint32_t> allWords(PixelBuffer& buffer)
{
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < buffer.height(); ++y) {
        for (int32_t x = 0; x < buffer.width(); ++x)
            words.push_back(storedWord(buffer, x, y));
    }
    return words;
}

// Sixteen pixels need four bits. The register never holds 0, so it walks the positions 1-15 while
// pixel (0, 0) is written separately; this is why numPixels = 14 changes 15 pixels and 15 changes
// them all.
TEST(BitmapDataDissolve, AFourByFourAreaWalksTheFourBitRegister)
{
    // Fill mode (source and destination the same): pixel (0, 0) first, then one pixel per hit.
    for (int32_t numPixels : { 0, 1, 14, 15 }) {
        PixelBuffer buffer(4, 4, PixelBuffer::kXRGB32);
        int32_t next
            = BitmapDataSurface::pixelDissolve(&buffer, { 0, 4, 0, 4 }, &buffer, { 0, 0 }, 0, numPixels, 0x00FF0000u);
        EXPECT_EQ(countWords(buffer, 0xFFFF0000u), numPixels + 1) << numPixels;
        EXPECT_EQ(storedWord(buffer, 0, 0), 0xFFFF0000u);
        // A seed of 0 starts at the taps (0xc); fifteen steps end a whole period there again.
        if (numPixels == 15) {
            EXPECT_EQ(next, 0xc);
        }
    }
    // The returned seed continues the walk: two halves visit the same pixels as one call.
    PixelBuffer halves(4, 4, PixelBuffer::kXRGB32);
    PixelBuffer source(4, 4, PixelBuffer::kXRGB32);
    // Each word is different, so a pixel that is missed or copied to the wrong place shows up in
    // the comparison.
    for (int32_t i = 0; i < 16; ++i)
        storeWord(source, i % 4, i / 4, 0xFF000000u | static_cast<uint32_t>(i + 1));
    // The 7 and 8 pixels add up to the full period of 15. The second call must start from the seed
    // returned by the first; starting from 5 again would revisit pixels and leave others
    // unwritten.
    int32_t seed = BitmapDataSurface::pixelDissolve(&source, { 0, 4, 0, 4 }, &halves, { 0, 0 }, 5, 7, 0);
    BitmapDataSurface::pixelDissolve(&source, { 0, 4, 0, 4 }, &halves, { 0, 0 }, seed, 8, 0);
    EXPECT_EQ(allWords(halves), allWords(source));
}

TEST(BitmapDataDissolve, RequestsBeyondTheAreaEndAfterOnePeriodWithEveryPixelWritten)
{
    // The areas hold 15, 16 and 14 pixels, so sizes that are no power of two are included. A
    // million requests would outlast any of them; the walk has to end by itself.
    for (SRECT area : { SRECT { 0, 5, 0, 3 }, SRECT { 0, 4, 0, 4 }, SRECT { 0, 7, 0, 2 } }) {
        PixelBuffer buffer(area.xmax, area.ymax, PixelBuffer::kARGB32);
        BitmapDataSurface::pixelDissolve(&buffer, area, &buffer, { 0, 0 }, 3, 1000000, 0xFF00FF00u);
        EXPECT_EQ(countWords(buffer, 0xFF00FF00u), area.xmax * area.ymax);
    }
}

TEST(BitmapDataDissolve, ThinAreasAndMissingBuffersChangeNothing)
{
    PixelBuffer buffer(5, 1, PixelBuffer::kXRGB32);
    // An area one pixel high is not dissolved at all, pixel (0, 0) included. Calls that do nothing
    // return the seed they were given, here 9.
    EXPECT_EQ(BitmapDataSurface::pixelDissolve(&buffer, { 0, 5, 0, 1 }, &buffer, { 0, 0 }, 9, 3, 0xFFFFFFFFu), 9);
    EXPECT_EQ(countWords(buffer, 0xFFFFFFFFu), 0);
    EXPECT_EQ(BitmapDataSurface::pixelDissolve(nullptr, { 0, 5, 0, 1 }, &buffer, { 0, 0 }, 9, 3, 0), 9);
    EXPECT_EQ(BitmapDataSurface::pixelDissolve(&buffer, { 0, 5, 0, 1 }, &buffer, { 9, 0 }, 9, 3, 0), 9);
}

// Fills a 6 by 3 buffer and returns its words; low and high are both inclusive limits for a
// channel.
std::vector<uint32_t> noiseWords(
    int32_t seed, uint32_t low, uint32_t high, uint32_t options, bool grey, uint32_t format)
{
    PixelBuffer buffer(6, 3, format);
    BitmapDataSurface::noise(&buffer, { 0, 6, 0, 3 }, seed, low, high, options, grey);
    return allWords(buffer);
}

TEST(BitmapDataNoise, IsRepeatablePerPreparedSeed)
{
    // Seed 1 draws 16807 first: 16807 mod 256 = 167, then 282475249 mod 256 = 241.
    std::vector<uint32_t> grey = noiseWords(1, 0, 255, 7, true, PixelBuffer::kXRGB32);
    // Grey takes one draw per pixel and repeats it in the three colours: 167 is 0xA7 and 241 is
    // 0xF1.
    EXPECT_EQ(grey[0], 0xFFA7A7A7u);
    EXPECT_EQ(grey[1], 0xFFF1F1F1u);
    EXPECT_EQ(
        noiseWords(0, 0, 255, 7, false, PixelBuffer::kARGB32), noiseWords(1, 0, 255, 7, false, PixelBuffer::kARGB32));
    // Seeds are prepared before the first draw, because a multiplicative generator started at 0
    // would stay at 0. So 0 behaves like 1, and -1 like 2.
    EXPECT_EQ(noiseWords(-1, 0, 255, 15, false, PixelBuffer::kARGB32),
        noiseWords(2, 0, 255, 15, false, PixelBuffer::kARGB32));
    EXPECT_NE(
        noiseWords(3, 0, 255, 7, false, PixelBuffer::kXRGB32), noiseWords(4, 0, 255, 7, false, PixelBuffer::kXRGB32));
}

TEST(BitmapDataNoise, ChannelsFollowTheOptions)
{
    // Equal limits leave one possible value, 200 = 0xC8, whatever is drawn. Options add up the
    // channel bits 1, 2, 4 and 8, so 7 means the three colours without alpha.
    for (uint32_t word : noiseWords(5, 200, 200, 7, false, PixelBuffer::kXRGB32))
        EXPECT_EQ(word, 0xFFC8C8C8u);
    // Red and blue only: green stays 0.
    for (uint32_t word : noiseWords(5, 0, 255, 5, false, PixelBuffer::kXRGB32))
        EXPECT_EQ(word & 0xFF00FF00u, 0xFF000000u);
    // Alpha only: opaque black on an opaque buffer, black of varying alpha on a transparent one.
    for (uint32_t word : noiseWords(5, 0, 255, 8, false, PixelBuffer::kXRGB32))
        EXPECT_EQ(word, 0xFF000000u);
    std::set<uint32_t> alphas;
    for (uint32_t word : noiseWords(5, 0, 255, 8, false, PixelBuffer::kARGB32)) {
        EXPECT_EQ(word & 0xFFFFFF, 0u);
        alphas.insert(word >> 24);
    }
    // More than one alpha value proves that the channel is really drawn and not just filled.
    EXPECT_GT(alphas.size(), 1u);
}

// The offset arrays have three entries, enough for the three octaves the tests ask for at most.
// EXPECT is used because ASSERT cannot return from a function with a result.
std::vector<uint32_t> perlinWords(uint32_t format, int32_t octaves, bool fractal, uint32_t options, bool stitch = false)
{
    PixelBuffer buffer(9, 7, format);
    const double offsets[3] = { 0.5, -3, 10 };
    EXPECT_TRUE(BitmapDataSurface::perlinNoise(
        &buffer, { 0, 9, 0, 7 }, 4.5, 3, octaves, 42, stitch, fractal, options, false, offsets, offsets));
    return allWords(buffer);
}

// With no octave the sum is 0. Fractal noise is signed and shifted to the middle of the range,
// 0x7F; the other kind adds absolute values and starts at 0.
TEST(BitmapDataPerlinNoise, WithoutOctavesGivesTheMidpointOrZero)
{
    for (uint32_t word : perlinWords(PixelBuffer::kXRGB32, 0, true, 7))
        EXPECT_EQ(word, 0xFF7F7F7Fu);
    for (uint32_t word : perlinWords(PixelBuffer::kXRGB32, 0, false, 7))
        EXPECT_EQ(word, 0xFF000000u);
}

// A red-only and a blue-only image must agree value for value: the first computed channel gets the
// first table, whichever colour it is. Tables tied to fixed channels would break this.
TEST(BitmapDataPerlinNoise, TablesGoToTheComputedChannelsInOrder)
{
    for (bool fractal : { true, false }) {
        std::vector<uint32_t> red = perlinWords(PixelBuffer::kXRGB32, 3, fractal, 1);
        std::vector<uint32_t> blue = perlinWords(PixelBuffer::kXRGB32, 3, fractal, 4);
        ASSERT_EQ(red.size(), blue.size());
        std::set<uint32_t> values;
        for (size_t i = 0; i < red.size(); ++i) {
            EXPECT_EQ((red[i] >> 16) & 0xff, blue[i] & 0xff);
            values.insert(blue[i] & 0xff);
        }
        // Rules out a flat image, for which the comparison above would hold trivially.
        EXPECT_GT(values.size(), 3u);
        EXPECT_EQ(perlinWords(PixelBuffer::kXRGB32, 3, fractal, 1, true),
            perlinWords(PixelBuffer::kXRGB32, 3, fractal, 1, true));
    }
}

// The words are premultiplied, so a colour byte above its alpha would be an invalid pixel.
TEST(BitmapDataPerlinNoise, TransparentColoursNeverExceedTheirAlpha)
{
    for (uint32_t word : perlinWords(PixelBuffer::kARGB32, 3, true, 15)) {
        uint32_t alpha = word >> 24;
        EXPECT_LE((word >> 16) & 0xff, alpha);
        EXPECT_LE((word >> 8) & 0xff, alpha);
        EXPECT_LE(word & 0xff, alpha);
    }
}

} // namespace
} // namespace tapestry
