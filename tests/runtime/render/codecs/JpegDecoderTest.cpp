/*
 * Writes JPEG files with images::writeJpeg, decodes them with JpegDecoder and checks the 32-bit
 * words, sizes and failures that come out. Bytes pass from a Reader's own copy through a TagReader
 * and a TagReaderJpegSource into the decoder, which is opened on a source before it decodes into a
 * BitmapBits. The same decoder can be opened again, or be given another source while it keeps the
 * tables already read. The deblocking filter is tested in three steps: how its strength is worked
 * out, what it does to a bare plane, and its effect on a whole decode.
 */
#include "runtime/render/codecs/JpegDecoder.h"
#include "runtime/movie/TagReader.h"
#include "runtime/movie/TagReaderJpegSource.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

// A tag reader over bytes, as the driver reads through it.
struct Reader {
    // Copies the bytes because attach takes a bare pointer: callers often pass a temporary, and
    // the copy lives as long as the reader and source built on it. The member order matters too,
    // since source is constructed from reader.
    explicit Reader(const Bytes& bytes)
        : data(bytes)
    {
        reader.attach(data.data(), 0, static_cast<int32_t>(data.size()));
    }
    Bytes data;
    TagReader reader;
    TagReaderJpegSource source { reader };
};

TEST(JpegDecoder, GreyRgbAndCmykBecomeOpaqueWords)
{
    Reader grey(images::writeJpeg(flatJpeg(16, 8, 1, 0x80)));
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.open(&grey.source));
    BitmapBits bits;
    ASSERT_TRUE(decoder.decode(&bits, nullptr, 0, 1));
    EXPECT_EQ(wordAt(bits, 3, 5), 0xff808080u);
    decoder.close();

    JpegFile colour = flatJpeg(8, 8, 3, 0);
    for (size_t i = 0; i < colour.pixels.size(); i += 3)
        colour.pixels[i] = 255;
    colour.quality = 100;
    Reader red(images::writeJpeg(colour));
    ASSERT_TRUE(decoder.open(&red.source));
    BitmapBits rgb;
    ASSERT_TRUE(decoder.decode(&rgb, nullptr, 0, 1));
    uint32_t word = wordAt(rgb, 4, 4);
    EXPECT_EQ(word >> 24, 0xffu);
    // JPEG is lossy even at quality 100, so red may come back slightly below 255.
    EXPECT_GE(word >> 16 & 0xff, 0xfcu);
    EXPECT_LE(word & 0xffff, 0x0404u);

    // CMYK samples (255, 0, 0, 255): full red.
    JpegFile cmyk = flatJpeg(8, 8, 4, 0);
    // The samples count light rather than ink: cyan and black at 255 mean none of either, magenta
    // and yellow at 0 mean full ink, and together they print red.
    for (size_t i = 0; i < cmyk.pixels.size(); i += 4) {
        cmyk.pixels[i] = 255;
        cmyk.pixels[i + 3] = 255;
    }
    cmyk.quality = 100;
    Reader ink(images::writeJpeg(cmyk));
    JpegDecoder cmykDecoder;
    ASSERT_TRUE(cmykDecoder.open(&ink.source));
    BitmapBits converted;
    ASSERT_TRUE(cmykDecoder.decode(&converted, nullptr, 0, 1));
    EXPECT_EQ(wordAt(converted, 2, 2), 0xffff0000u);
}

TEST(JpegDecoder, TablesOnlyStreamThenAbbreviatedImage)
{
    JpegFile tables = flatJpeg(8, 8, 3, 0);
    tables.tablesOnly = true;
    JpegFile image = flatJpeg(16, 16, 3, 0x40);
    image.abbreviated = true;
    Reader tableReader(images::writeJpeg(tables));
    Reader imageReader(images::writeJpeg(image));
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.open(&tableReader.source));
    // The first stream holds tables and no image. Changing the source instead of opening again
    // keeps those tables for the abbreviated image, which carries none.
    decoder.setSource(&imageReader.source);
    BitmapBits bits;
    ASSERT_TRUE(decoder.decode(&bits, nullptr, 0, 1));
    EXPECT_EQ(bits.getWidth(), 16);
    uint32_t word = wordAt(bits, 8, 8);
    EXPECT_NEAR(static_cast<int>(word >> 8 & 0xff), 0x40, 2);

    // The tables stay for the next image of the movie.
    JpegFile nextSpec = flatJpeg(8, 8, 3, 0xc0);
    nextSpec.abbreviated = true;
    Reader second(images::writeJpeg(nextSpec));
    decoder.setSource(&second.source);
    BitmapBits next;
    ASSERT_TRUE(decoder.decode(&next, nullptr, 0, 1));
    EXPECT_NEAR(static_cast<int>(wordAt(next, 1, 1) & 0xff), 0xc0, 2);

    // Without the tables the abbreviated image cannot be read.
    Reader alone(imageReader.data);
    JpegDecoder bare;
    // Either step may be the one that fails; the test leaves open which.
    EXPECT_FALSE(bare.open(&alone.source) && bare.decode(&bits, nullptr, 0, 1));
}

TEST(JpegDecoder, ScaledDecodesAndReadInfo)
{
    Reader reader(images::writeJpeg(flatJpeg(100, 60, 3, 0x20)));
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.open(&reader.source));
    EXPECT_EQ(decoder.imageWidth(), 100u);
    BitmapBits header;
    // Reads the format and size without using up the image, so the decode below can follow on the
    // same open. A row is 100 pixels of 4 bytes, hence 400.
    decoder.readInfo(&header);
    EXPECT_EQ(header.format(), 5);
    EXPECT_EQ(header.getWidth(), 100);
    EXPECT_EQ(header.rowBytes(), 400);
    BitmapBits half;
    ASSERT_TRUE(decoder.decode(&half, nullptr, 0, 2));
    EXPECT_EQ(half.getWidth(), 50);
    EXPECT_EQ(half.getHeight(), 30);

    // A target of another size is refused; so is a scale the driver does not know.
    Reader again(reader.data);
    JpegDecoder other;
    ASSERT_TRUE(other.open(&again.source));
    BitmapBits wrongSize;
    // The target is 10 x 10 while the image is 100 x 60; the bits must match the decoded size when
    // they are already allocated.
    ASSERT_TRUE(wrongSize.allocate(5, 10, 10, nullptr, false, false));
    EXPECT_FALSE(other.decode(&wrongSize, nullptr, 0, 1));
    Reader third(reader.data);
    ASSERT_TRUE(other.open(&third.source));
    BitmapBits unscaled;
    EXPECT_FALSE(other.decode(&unscaled, nullptr, 0, 3));
}

TEST(JpegDecoder, DamagedDataFailsWithANegativeCode)
{
    JpegFile noisy = flatJpeg(64, 64, 3, 0);
    // A fixed seed gives the same noise on each run. Noise compresses badly, so the coded samples
    // far outweigh the headers and a cut at half the file falls into image data rather than into
    // the tables.
    uint32_t seed = 7;
    for (uint8_t& sample : noisy.pixels) {
        seed = seed * 1103515245 + 12345;
        sample = static_cast<uint8_t>(seed >> 16);
    }
    Bytes good = images::writeJpeg(noisy);
    // A start marker and a Huffman table segment of length 4. The length counts its own two bytes,
    // which leaves two, while a table needs at least 17: one for class and slot and 16 code
    // counts.
    Bytes garbage = { 0xff, 0xd8, 0xff, 0xc4, 0x00, 0x04, 0x7f, 0x00 };
    Reader bad(garbage);
    JpegDecoder decoder;
    bool badHuffman = false;
    EXPECT_FALSE(decoder.open(&bad.source, &badHuffman));
    EXPECT_LT(decoder.lastError(), 0);

    // A truncated image still decodes (the end reads as an end-of-image marker).
    Reader cut(Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
    // The decoder is opened again after the failure above, so a failed open must leave it usable.
    ASSERT_TRUE(decoder.open(&cut.source));
    BitmapBits bits;
    EXPECT_TRUE(decoder.decode(&bits, nullptr, 0, 1));
    EXPECT_EQ(bits.getHeight(), 64);

    // An image the player refuses fails before anything is allocated.
    Reader wide(images::writeJpeg(flatJpeg(2881, 8, 1, 0)));
    VersionedPlayer older(9);
    // Opening succeeds because the header itself is sound; the limits handed over here take effect
    // in decode.
    ASSERT_TRUE(decoder.open(&wide.source, nullptr, older.limits()));
    BitmapBits refused;
    EXPECT_FALSE(decoder.decode(&refused, nullptr, 0, 1));
    EXPECT_FALSE(refused.hasBits());
}

// Image data behind an end and a start marker (as movies and the image movie of a loaded file
// carry it) decodes as the image alone.
TEST(JpegDecoder, ALeadingEndAndStartMarkerPairIsPassedOver)
{
    Bytes image = images::writeJpeg(flatJpeg(8, 8, 1, 0x60));
    // An end marker, then a start marker. The image brings its own start marker, so two of them
    // stand in a row.
    Bytes prefixed = { 0xff, 0xd9, 0xff, 0xd8 };
    prefixed.insert(prefixed.end(), image.begin(), image.end());
    Reader reader(prefixed);
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.open(&reader.source));
    BitmapBits bits;
    ASSERT_TRUE(decoder.decode(&bits, nullptr, 0, 1));
    EXPECT_EQ(wordAt(bits, 4, 4), 0xff606060u);
}

TEST(JpegDecoder, DeblockingStrength)
{
    // Strengths are fixed point with 0x0100 as one. When both the caller and the segment give a
    // value they are multiplied: 1.0 times 2.0 is 2.0. When one of them is zero or absent the
    // other counts alone, so a caller's 0 does not switch off the segment's 0x0180.
    EXPECT_EQ(JpegDecoder::deblockingStrength(0x0100, true, 0x0200), 0x0200u);
    EXPECT_EQ(JpegDecoder::deblockingStrength(0x0100, false, 0), 0x0100u);
    EXPECT_EQ(JpegDecoder::deblockingStrength(0, true, 0x0180), 0x0180u);
    EXPECT_EQ(JpegDecoder::deblockingStrength(0xffff, true, 0x0100), 0xffffu);
    // 2^24 shifted down by 8 is 0x10000, one more than 16 bits hold, so the result is held at
    // 0xffff instead of wrapping to 0.
    EXPECT_EQ(JpegDecoder::deblockingStrength(0x8000, true, 0x0200), 0xffffu); // product 2^24
}

TEST(JpegDecoder, DeblockingBelowThresholdFourSmoothsOnlyFlatBoundaries)
{
    // Three blocks across and down (the last group of 8 lines is not filtered).
    const int32_t stride = 24;
    const int32_t rows = 24;
    Bytes flat(stride * rows), steep(stride * rows), scratch(stride * rows);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < stride; ++x) {
            flat[y * stride + x] = x < 8 ? 100 : 108; // one step between equal runs: a flat area
            steep[y * stride + x] = static_cast<uint8_t>(x * 10); // no equal pairs
        }
    }
    // The filter works in place, so the input has to be kept for the comparison.
    Bytes steepBefore = steep;
    JpegDecoder::deblockPlane(stride, 3, 3, flat.data(), scratch.data(), 3);
    // The pixels on both sides of the block edge at x = 8 must move towards each other, up from
    // 100 and down from 108.
    EXPECT_GT(flat[8 * stride + 7], 100);
    EXPECT_LT(flat[8 * stride + 8], 108);
    // Clears what the first run left behind, so both runs start from the same scratch.
    std::fill(scratch.begin(), scratch.end(), 0);
    JpegDecoder::deblockPlane(stride, 3, 3, steep.data(), scratch.data(), 3);
    // The window reaches four pixels to each side of the block edges at x = 8 and y = 8, where a
    // filter would show first.
    for (int32_t y = 4; y < 12; ++y) {
        for (int32_t x = 4; x < 12; ++x)
            EXPECT_EQ(steep[y * stride + x], steepBefore[y * stride + x]) << x << "," << y;
    }
}

TEST(JpegDecoder, DeblockingSegmentTurnsThePostFilterOn)
{
    // A blocky image: 8 x 8 blocks of alternating grey levels.
    JpegFile spec = flatJpeg(32, 32, 1, 0);
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x)
            spec.pixels[y * 32 + x] = ((x / 8 + y / 8) & 1) ? 120 : 100;
    }
    spec.quality = 100;
    Bytes plain = images::writeJpeg(spec);
    // The last two bytes, 0x10 0x00, are the strength 0x1000, high byte first; it equals what
    // byCaller passes below. The image samples are the same in both files.
    spec.app14 = { 'L', 'u', 'm', 'e', 'n', 0, 0, 0x10, 0x00 };
    Bytes segmented = images::writeJpeg(spec);
    // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
    // lambda returning a vector cannot do.
    auto decodeWith = [](const Bytes& file, uint16_t deblocking) {
        Reader reader(file);
        JpegDecoder decoder;
        EXPECT_TRUE(decoder.open(&reader.source));
        BitmapBits bits;
        EXPECT_TRUE(decoder.decode(&bits, nullptr, deblocking, 1));
        std::vector<uint32_t> words;
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 32; ++x)
                words.push_back(wordAt(bits, x, y));
        }
        return words;
    };
    std::vector<uint32_t> none = decodeWith(plain, 0);
    std::vector<uint32_t> byCaller = decodeWith(plain, 0x1000);
    std::vector<uint32_t> bySegment = decodeWith(segmented, 0);
    // Shows that the filter changed something; without this, the equality below would also hold if
    // neither route turned it on.
    EXPECT_NE(none, byCaller);
    EXPECT_EQ(byCaller, bySegment);
    for (uint32_t word : byCaller)
        ASSERT_EQ(word >> 24, 0xffu);
}

TEST(JpegDecoder, ReaderStopsBehindTrailingAppSegments)
{
    Bytes image = images::writeJpeg(flatJpeg(8, 8, 1, 0x33));
    Bytes followed = image;
    // A segment takes two marker bytes plus its length: 2 + 4 and 2 + 3 make 11 bytes. The final
    // 0x12 0x34 is no marker and must stay unread, so that whatever follows an image in a tag can
    // still be reached.
    followed.insert(followed.end(), { 0xff, 0xe1, 0x00, 0x04, 1, 2, 0xff, 0xe2, 0x00, 0x03, 9, 0x12, 0x34 });
    Reader reader(followed);
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.open(&reader.source));
    BitmapBits bits;
    ASSERT_TRUE(decoder.decode(&bits, nullptr, 0, 1));
    EXPECT_EQ(reader.reader.position(), static_cast<int32_t>(image.size() + 11));
}

} // namespace
} // namespace tapestry
