/*
 * Builds GIF files in memory, runs GifDecoder over them and compares the resulting palette indices
 * with the ones put in. A GifSpec goes through makeGif, which writes the header, colour table and
 * image descriptor and takes the coded pixels from literalLzw; the fixture's decode then fills the
 * shared bits, which byteAt reads back. The header has to be read before the first image is
 * decoded. One test splices hand-made LZW codes into a built file, and some of the refusals are
 * byte strings written out in full.
 */
#include "runtime/render/codecs/GifDecoder.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

// LZW data of literal codes only: a clear code before every run of (clear - 2) literals keeps the
// code size at minimum + 1.
Bytes literalLzw(const Bytes& indices, uint8_t minimum, bool leadingClear = true, bool endCode = true)
{
    int32_t clear = 1 << minimum;
    int32_t size = minimum + 1;
    Bytes packed;
    uint32_t accumulator = 0;
    int32_t bits = 0;
    // Codes are packed from the low bit up, as GIF requires: a new code goes above the bits still
    // waiting and full bytes leave from the bottom. At most 7 bits wait between calls.
    auto emit = [&](int32_t code) {
        accumulator |= static_cast<uint32_t>(code) << bits;
        bits += size;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
    };
    // Without a leading clear the count starts at 1, so the first clear comes one literal early,
    // after 13 instead of 14 for minimum 4.
    int32_t run = leadingClear ? 0 : 1;
    if (leadingClear)
        emit(clear);
    for (uint8_t index : indices) {
        // For minimum 4, clear is 16 and the decoder's first free code is 18. Each literal after
        // the first adds a table entry, so 14 literals fill 18 to 30. A 15th would fill 31, and
        // the decoder would go on to read 6 bits where emit still writes 5.
        if (run == clear - 2) {
            emit(clear);
            run = 0;
        }
        emit(index);
        ++run;
    }
    if (endCode)
        emit(clear + 1);
    if (bits)
        packed.push_back(static_cast<uint8_t>(accumulator));
    Bytes out = { minimum };
    // The packed codes are cut into sub-blocks of at most 255 bytes, each behind its length byte;
    // the zero length pushed after the loop ends the image data.
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
    return out;
}

// The defaults describe a 4 x 4 image that fills its screen. Indices are listed in data order, not
// screen order, and must stay below 16, because makeGif codes them with minimum 4 whatever
// globalBits is.
struct GifSpec {
    uint16_t screenWidth = 4, screenHeight = 4;
    uint8_t background = 0;
    int32_t globalBits = 4; // 16 entries
    Bytes extensions;
    uint16_t left = 0, top = 0, width = 4, height = 4;
    bool interlaced = false;
    Bytes indices;
    bool leadingClear = true;
    bool endCode = true;
};

Bytes makeGif(const GifSpec& spec)
{
    Bytes file = { 'G', 'I', 'F', '8', '9', 'a' };
    auto put16 = [&](uint16_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(spec.screenWidth);
    put16(spec.screenHeight);
    // The top bit announces a global table and the low three bits hold its size exponent less one:
    // globalBits 4 is stored as 3, which stands for 2^(3+1) = 16 entries.
    file.push_back(static_cast<uint8_t>(0x80 | (spec.globalBits - 1)));
    file.push_back(spec.background);
    file.push_back(0);
    // Entry i is (i, 2i, 3i), so a colour tells which index it came from: entry 4 is 04 08 0c.
    for (int32_t i = 0; i < (1 << spec.globalBits); ++i)
        file.insert(file.end(), { uint8_t(i), uint8_t(i * 2), uint8_t(i * 3) });
    file.insert(file.end(), spec.extensions.begin(), spec.extensions.end());
    file.push_back(0x2c);
    put16(spec.left);
    put16(spec.top);
    put16(spec.width);
    put16(spec.height);
    file.push_back(spec.interlaced ? 0x40 : 0);
    Bytes lzw = literalLzw(spec.indices, 4, spec.leadingClear, spec.endCode);
    file.insert(file.end(), lzw.begin(), lzw.end());
    file.push_back(0x3b);
    return file;
}

struct GifDecoding : ::testing::Test {
    // The decoder lives only for this call, while bits belongs to the fixture and stays for the
    // assertions. A refused header skips the image.
    bool decode(const Bytes& file)
    {
        GifDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, host.limits());
        return decoder.readHeader() && decoder.decodeFirstImage();
    }
    VersionedPlayer host { 13 };
    BitmapBits bits;
};

TEST_F(GifDecoding, InterlacedRowsArriveInPassOrder)
{
    GifSpec spec;
    spec.screenWidth = 1;
    spec.screenHeight = 10;
    spec.width = 1;
    spec.height = 10;
    spec.interlaced = true;
    spec.indices = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }; // the n-th row of data has index n
    ASSERT_TRUE(decode(makeGif(spec)));
    EXPECT_EQ(bits.format(), 3);
    // Four passes: rows 0 and 8, then 4, then 2 and 6, then the odd rows. Data row 2 therefore
    // lands on screen row 4.
    const int32_t order[10] = { 0, 8, 4, 2, 6, 1, 3, 5, 7, 9 };
    for (int32_t n = 0; n < 10; ++n)
        EXPECT_EQ(byteAt(bits, 0, order[n]), n) << n;

    // Two rows high: passes 1 and 2 are empty and the second row of data lands at row 1.
    BitmapBits twoRows;
    spec.screenHeight = 2;
    spec.height = 2;
    spec.indices = { 3, 9 };
    Bytes file = makeGif(spec);
    GifDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &twoRows, host.limits());
    ASSERT_TRUE(decoder.readHeader());
    ASSERT_TRUE(decoder.decodeFirstImage());
    EXPECT_EQ(byteAt(twoRows, 0, 0), 3);
    EXPECT_EQ(byteAt(twoRows, 0, 1), 9);
}

TEST_F(GifDecoding, GraphicControlMakesAPaletteEntryTransparent)
{
    GifSpec spec;
    // Graphic control block: four bytes of payload, of which the flag 0x01 says that a transparent
    // index follows the two delay bytes. That index is 5, so entry 5 loses its colour and its
    // alpha.
    spec.extensions = { 0x21, 0xf9, 4, 0x01, 0, 0, 5, 0 };
    spec.indices = Bytes(16, 5);
    ASSERT_TRUE(decode(makeGif(spec)));
    EXPECT_TRUE(bits.hasAlpha());
    ASSERT_NE(bits.palette(), nullptr);
    EXPECT_EQ(bits.palette()->count, 16u);
    EXPECT_EQ(bits.palette()->entries[5], 0u);
    EXPECT_EQ(bits.palette()->entries[4], 0xff04080cu);
}

TEST_F(GifDecoding, ASmallImageSitsOnTheBackground)
{
    GifSpec spec;
    spec.screenWidth = 20;
    spec.screenHeight = 20;
    spec.background = 7;
    spec.left = 10;
    spec.top = 10;
    spec.width = 2;
    spec.height = 2;
    spec.indices = { 1, 2, 3, 4 };
    ASSERT_TRUE(decode(makeGif(spec)));
    EXPECT_EQ(bits.getWidth(), 20);
    // Pixels left of and above the image, and the one just right of it at x = 12, must show the
    // background index 7.
    EXPECT_EQ(byteAt(bits, 0, 0), 7);
    EXPECT_EQ(byteAt(bits, 10, 10), 1);
    EXPECT_EQ(byteAt(bits, 11, 11), 4);
    EXPECT_EQ(byteAt(bits, 12, 11), 7);
}

TEST_F(GifDecoding, StreamsWithoutClearOrEndCode)
{
    GifSpec spec;
    spec.indices = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0 };
    // Sixteen literals still bring one clear code in mid-stream, behind the 13th; what is absent
    // is the clear at the start and the end code.
    spec.leadingClear = false;
    spec.endCode = false;
    ASSERT_TRUE(decode(makeGif(spec)));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(byteAt(bits, i % 4, i / 4), (i + 1) % 16) << i;
}

TEST_F(GifDecoding, RepeatedStringsUseTheTable)
{
    // Minimum 4: clear, 1, 18 (not yet known: "1 1"), 19 (not yet known: "1 1 1"), end.
    Bytes codes = { 16, 1, 18, 19, 17 };
    Bytes packed;
    uint32_t acc = 0;
    int32_t used = 0;
    // Five codes of 5 bits make 25 bits: three full bytes and a fourth holding the last bit.
    for (uint8_t code : codes) {
        acc |= uint32_t { code } << used;
        used += 5;
        while (used >= 8) {
            packed.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            used -= 8;
        }
    }
    if (used)
        packed.push_back(static_cast<uint8_t>(acc));
    Bytes file = makeGif(GifSpec {});
    // Replace the image data with the hand-made codes.
    size_t at = file.size();
    // Searches backwards for the image separator. This works because the few bytes behind it, for
    // an empty image with default geometry, do not contain 0x2c.
    while (file[--at] != 0x2c) { }
    // Keeps the 10-byte descriptor: the separator, four 16-bit fields and the flags.
    file.resize(at + 10);
    file.push_back(4);
    file.push_back(static_cast<uint8_t>(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    file.insert(file.end(), { 0, 0x3b });
    ASSERT_TRUE(decode(file));
    // The strings are 1, 2 and 3 pixels long, so six pixels are 1; the next one, behind the end
    // code, stays 0.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(byteAt(bits, i % 4, i / 4), 1) << i;
    EXPECT_EQ(byteAt(bits, 2, 1), 0);
}

TEST_F(GifDecoding, FilesItRefuses)
{
    Bytes bad = makeGif(GifSpec {});
    // Turns the signature into GIF88a, which is neither 87a nor 89a.
    bad[4] = '8';
    GifDecoder wrongSignature(bad.data(), static_cast<uint32_t>(bad.size()), &bits);
    EXPECT_FALSE(wrongSignature.readHeader());

    // Only extensions and a trailer.
    Bytes file = { 'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0xfe, 2, 'h', 'i', 0, 0x3b };
    GifDecoder noImage(file.data(), static_cast<uint32_t>(file.size()), &bits);
    // The header is valid by itself; the lack of an image shows only when the blocks are walked.
    ASSERT_TRUE(noImage.readHeader());
    EXPECT_FALSE(noImage.decodeFirstImage());

    // A global table that is announced but cut short.
    Bytes cut = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0, 1, 2 };
    // The flags 0x87 promise 256 entries, or 768 bytes, but two follow.
    GifDecoder shortTable(cut.data(), static_cast<uint32_t>(cut.size()), &bits);
    EXPECT_FALSE(shortTable.readHeader());

    // A screen the player refuses.
    GifSpec huge;
    huge.screenWidth = 60000;
    huge.screenHeight = 60000;
    Bytes big = makeGif(huge);
    VersionedPlayer older(10);
    GifDecoder refused(big.data(), static_cast<uint32_t>(big.size()), &bits, older.limits());
    EXPECT_FALSE(refused.readHeader());
}

} // namespace
} // namespace tapestry
