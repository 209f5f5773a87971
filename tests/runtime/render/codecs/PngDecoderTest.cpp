/*
 * Builds small PNG byte streams in memory, reads their header, decodes their pixels into a bitmap
 * and compares the resulting 32-bit words with expected values. Words hold alpha in the top byte,
 * then red, green and blue, with colour premultiplied by alpha. Decoding comes in two steps, and
 * the tests call decode() after readHeader() has succeeded. A player host built for a content
 * version supplies the limits, so the same bytes can be accepted or mapped differently from one
 * version to another.
 */
#include "runtime/render/codecs/PngDecoder.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

struct PngDecoding : ::testing::Test {
    // Returns false for a refused header as well as for failed pixel data, so tests that must tell
    // the two apart drive a PngDecoder themselves. The pixels stay in bits after the local decoder
    // is gone.
    bool decode(const Bytes& file, int32_t version = 13)
    {
        VersionedPlayer host(version);
        PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, host.limits());
        if (!decoder.readHeader())
            return false;
        // Sampled before decode() runs, so it shows what the header step alone knows about alpha.
        // If readHeader() fails, headerAlpha keeps its earlier value.
        headerAlpha = decoder.hasAlpha();
        return decoder.decode();
    }
    BitmapBits bits;
    // Meaningful once decode() has got past the header; gtest builds a new fixture for each test,
    // so it starts false.
    bool headerAlpha = false;
};

TEST_F(PngDecoding, RgbaPixelIsPremultipliedByShifting)
{
    PngSpec spec;
    // The leading 0 is the row's filter type (none); the four bytes after it are red, green, blue
    // and alpha.
    spec.rows = { 0, 255, 0, 0, 128 };
    ASSERT_TRUE(decode(makePng(spec)));
    EXPECT_TRUE(headerAlpha);
    EXPECT_TRUE(bits.hasAlpha());
    EXPECT_EQ(bits.format(), 5);
    // 255 * 128 >> 8 is 127, or 0x7f. Dividing by 255 would give 128, so this value pins down the
    // shift.
    EXPECT_EQ(wordAt(bits, 0, 0), 0x807f0000u);
}

TEST_F(PngDecoding, LowDepthGreyAndPaletteSamples)
{
    PngSpec grey;
    grey.width = 4;
    grey.depth = 2;
    grey.colourType = 0;
    grey.rows = { 0, 0x1b }; // samples 0, 1, 2, 3
    ASSERT_TRUE(decode(makePng(grey)));
    // Two-bit samples widen to eight bits by multiplying by 0x55: 0, 1, 2, 3 become 0x00, 0x55,
    // 0xaa, 0xff, copied into all three colour channels.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(wordAt(bits, static_cast<int32_t>(i), 0), 0xff000000 | (i * 0x55) * 0x010101) << i;

    // A palette of three entries: indices above 2 are transparent.
    BitmapBits palette;
    PngSpec indexed;
    indexed.width = 4;
    indexed.depth = 4;
    indexed.colourType = 3;
    indexed.before = { { "PLTE", { 10, 20, 30, 40, 50, 60, 70, 80, 90 } } };
    // Two four-bit indices per byte, high half first: 0, 2, 3, 7. The last two lie past the end of
    // the palette.
    indexed.rows = { 0, 0x02, 0x37 };
    Bytes file = makePng(indexed);
    VersionedPlayer host(13);
    PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &palette, host.limits());
    ASSERT_TRUE(decoder.readHeader());
    ASSERT_TRUE(decoder.decode());
    EXPECT_EQ(wordAt(palette, 0, 0), 0xff0a141eu);
    EXPECT_EQ(wordAt(palette, 1, 0), 0xff46505au);
    EXPECT_EQ(wordAt(palette, 2, 0), 0u);
    EXPECT_EQ(wordAt(palette, 3, 0), 0u);
}

TEST_F(PngDecoding, TransparencyKeysAndPaletteAlpha)
{
    PngSpec rgb;
    rgb.width = 2;
    rgb.colourType = 2;
    // For RGB the key is three 16-bit samples, here black. The first pixel matches it and becomes
    // a zero word; 9, 8, 7 doesn't match and stays opaque.
    rgb.before = { { "tRNS", { 0, 0, 0, 0, 0, 0 } } };
    rgb.rows = { 0, 0, 0, 0, 9, 8, 7 };
    ASSERT_TRUE(decode(makePng(rgb)));
    EXPECT_TRUE(headerAlpha);
    EXPECT_EQ(wordAt(bits, 0, 0), 0u);
    EXPECT_EQ(wordAt(bits, 1, 0), 0xff090807u);

    BitmapBits indexed;
    PngSpec spec;
    spec.width = 2;
    spec.colourType = 3;
    // One alpha byte for two palette entries: entry 0 gets 128, so 200, 100, 50 halve to 0x64,
    // 0x32, 0x19, and entry 1 has no alpha byte and stays opaque.
    spec.before = { { "PLTE", { 200, 100, 50, 1, 2, 3 } }, { "tRNS", { 128 } } };
    spec.rows = { 0, 0, 1 };
    Bytes file = makePng(spec);
    VersionedPlayer host(13);
    PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &indexed, host.limits());
    ASSERT_TRUE(decoder.readHeader());
    ASSERT_TRUE(decoder.decode());
    EXPECT_EQ(wordAt(indexed, 0, 0), 0x80643219u);
    EXPECT_EQ(wordAt(indexed, 1, 0), 0xff010203u);
}

TEST_F(PngDecoding, GammaFollowsTheContentVersionAndZeroIsIgnored)
{
    PngSpec spec;
    spec.colourType = 2;
    spec.rows = { 0, 255, 128, 64 };
    Bytes gamma45455;
    put32(gamma45455, 45455);
    spec.before = { { "gAMA", gamma45455 } };
    ASSERT_TRUE(decode(makePng(spec), 13));
    EXPECT_EQ(wordAt(bits, 0, 0), 0xffff8040u); // identity map
    BitmapBits older;
    Bytes file = makePng(spec);
    VersionedPlayer host(12);
    PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &older, host.limits());
    ASSERT_TRUE(decoder.readHeader());
    ASSERT_TRUE(decoder.decode());
    EXPECT_EQ(wordAt(older, 0, 0) >> 16 & 0xff, 254u); // i / 256: entry 255 is 254

    BitmapBits zero;
    spec.before = { { "gAMA", { 0, 0, 0, 0 } } };
    file = makePng(spec);
    // Still uses the version 12 host, where the gamma above did change the red value, so unchanged
    // colours here show that a zero gamma is skipped.
    PngDecoder zeroDecoder(file.data(), static_cast<uint32_t>(file.size()), &zero, host.limits());
    ASSERT_TRUE(zeroDecoder.readHeader());
    ASSERT_TRUE(zeroDecoder.decode());
    EXPECT_EQ(wordAt(zero, 0, 0), 0xffff8040u);
}

TEST_F(PngDecoding, InterlacedImagesPlaceEveryPass)
{
    // 1 x 1: only pass 1 has a row.
    PngSpec one;
    one.colourType = 2;
    one.interlace = 1;
    one.rows = { 0, 1, 2, 3 };
    ASSERT_TRUE(decode(makePng(one)));
    EXPECT_EQ(wordAt(bits, 0, 0), 0xff010203u);

    // 8 x 8 grey: the libpng-written interlaced file decodes to the same pixels as the plain one.
    Rgba image { 8, 8, {} };
    for (int32_t i = 0; i < 64; ++i)
        image.pixels.insert(image.pixels.end(), { uint8_t(i * 4), uint8_t(255 - i), uint8_t(i), 255 });
    // Build an interlaced file by hand from the Adam7 passes.
    Bytes rows;
    for (int pass = 1; pass <= 7; ++pass) {
        // Column steps and starts by pass number; slot 0 is filler because passes count from 1.
        // Pass 2, for example, takes just x = 4 on row 0 of this image.
        static const int xs[8] = { 1, 8, 8, 4, 4, 2, 2, 1 }, x0[8] = { 0, 0, 4, 0, 2, 0, 1, 0 };
        static const int ys[8] = { 1, 8, 8, 8, 4, 4, 2, 2 }, y0[8] = { 0, 0, 0, 4, 0, 2, 0, 1 };
        for (int y = y0[pass]; y < 8; y += ys[pass]) {
            // Rows within a pass carry their own filter byte, just like full-width rows.
            rows.push_back(0);
            for (int x = x0[pass]; x < 8; x += xs[pass]) {
                const uint8_t* p = image.pixels.data() + 4 * (y * 8 + x);
                rows.insert(rows.end(), p, p + 3);
            }
        }
    }
    PngSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.colourType = 2;
    spec.interlace = 1;
    spec.rows = rows;
    BitmapBits laced;
    Bytes file = makePng(spec);
    VersionedPlayer host(13);
    PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &laced, host.limits());
    ASSERT_TRUE(decoder.readHeader());
    EXPECT_TRUE(decoder.interlaced());
    ASSERT_TRUE(decoder.decode());
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* p = image.pixels.data() + 4 * (y * 8 + x);
            EXPECT_EQ(wordAt(laced, x, y), 0xff000000u | p[0] << 16 | p[1] << 8 | p[2]) << x << "," << y;
        }
    }
}

TEST_F(PngDecoding, ABadCrcEndsTheDataLikeIend)
{
    // Two rows in two IDAT chunks; the first holds all of the first row, the second has a bad CRC.
    z_stream z {};
    deflateInit(&z, 9);
    Bytes first(64), second(64);
    Bytes row0 = { 0, 1, 2, 3 }, row1 = { 0, 4, 5, 6 };
    z.next_in = row0.data();
    z.avail_in = 4;
    z.next_out = first.data();
    z.avail_out = 64;
    // A full flush ends on a byte boundary with all pending output written, so the first chunk is
    // enough to inflate row 0 without the second.
    deflate(&z, Z_FULL_FLUSH);
    first.resize(64 - z.avail_out);
    z.next_in = row1.data();
    z.avail_in = 4;
    z.next_out = second.data();
    z.avail_out = 64;
    deflate(&z, Z_FINISH);
    second.resize(64 - z.avail_out);
    deflateEnd(&z);
    Bytes file = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    Bytes header;
    put32(header, 1);
    put32(header, 2);
    header.insert(header.end(), { 8, 2, 0, 0, 0 });
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", first);
    chunk(file, "IDAT", second);
    // Flips a bit in the last byte written, which belongs to the second chunk's CRC. It must
    // happen before IEND is appended, or it would damage that chunk instead.
    file[file.size() - 1] ^= 1;
    chunk(file, "IEND", {});
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(wordAt(bits, 0, 0), 0xff010203u);
    // The missing second row comes out opaque black, and the decode still reports success.
    EXPECT_EQ(wordAt(bits, 0, 1), 0xff000000u);

    // A file without IDAT answers true and writes nothing.
    Bytes empty = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    chunk(empty, "IHDR", header);
    chunk(empty, "IEND", {});
    BitmapBits untouched;
    VersionedPlayer host(13);
    PngDecoder decoder(empty.data(), static_cast<uint32_t>(empty.size()), &untouched, host.limits());
    ASSERT_TRUE(decoder.readHeader());
    EXPECT_TRUE(decoder.decode());
    // Success from decode() therefore doesn't promise pixels; hasBits() tells whether there are
    // some.
    EXPECT_FALSE(untouched.hasBits());
}

TEST_F(PngDecoding, HeadersItRefuses)
{
    struct Case {
        const char* name;
        int32_t width, height;
        uint8_t depth, type;
        int32_t version;
    };
    // Only the header is read here, so no row data is set. The last case has sides of 40000, which
    // multiply to 1.6 billion pixels.
    for (const Case& c : { Case { "too wide for version 9", 2881, 1, 8, 2, 9 }, Case { "zero height", 1, 0, 8, 2, 13 },
             Case { "RGB at depth 4", 1, 1, 4, 2, 13 }, Case { "palette at 16", 1, 1, 16, 3, 13 },
             Case { "colour type 5", 1, 1, 8, 5, 13 }, Case { "a gigapixel header", 40000, 40000, 8, 6, 13 } }) {
        PngSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.depth = c.depth;
        spec.colourType = c.type;
        Bytes file = makePng(spec);
        VersionedPlayer host(c.version);
        BitmapBits target;
        PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &target, host.limits());
        EXPECT_FALSE(decoder.readHeader()) << c.name;
    }
    PngSpec fine;
    // The widest image accepted for version 9; one pixel more is refused above.
    fine.width = 2880;
    Bytes file = makePng(fine);
    VersionedPlayer host(9);
    BitmapBits target;
    PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &target, host.limits());
    EXPECT_TRUE(decoder.readHeader());
    Bytes wrong = file;
    wrong[1] = 'Q';
    PngDecoder unsigned_(wrong.data(), static_cast<uint32_t>(wrong.size()), &target, host.limits());
    EXPECT_FALSE(unsigned_.readHeader());
}

TEST_F(PngDecoding, MalformedChunksFailTheDecode)
{
    // Lengths that don't fit: PLTE needs a multiple of 3, gAMA needs 4 bytes, and tRNS for RGB
    // needs 6.
    for (auto [type, data] :
        { std::pair<const char*, Bytes> { "PLTE", Bytes(4, 0) }, { "gAMA", Bytes(3, 0) }, { "tRNS", Bytes(5, 0) } }) {
        PngSpec spec;
        spec.colourType = 2;
        spec.rows = { 0, 1, 2, 3 };
        spec.before = { { type, data } };
        BitmapBits target;
        Bytes file = makePng(spec);
        VersionedPlayer host(13);
        PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &target, host.limits());
        // The header step accepts these files; the bad chunk is reported by decode(), and the row
        // data is well formed so it can't be the cause.
        ASSERT_TRUE(decoder.readHeader());
        EXPECT_FALSE(decoder.decode()) << type;
    }
    // A palette image without PLTE.
    PngSpec indexed;
    indexed.colourType = 3;
    indexed.rows = { 0, 0 };
    EXPECT_FALSE(decode(makePng(indexed)));
}

TEST_F(PngDecoding, LibpngFilesDecodeToTheirPixels)
{
    Rgba image { 37, 23, {} };
    for (int32_t y = 0; y < image.height; ++y) {
        // The largest values are 36 * 7 = 252 and 22 * 11 = 242, so nothing wraps. Alpha is 255
        // throughout, which is why the bitmap must report no alpha.
        for (int32_t x = 0; x < image.width; ++x)
            image.pixels.insert(image.pixels.end(), { uint8_t(x * 7), uint8_t(y * 11), uint8_t(x ^ y), uint8_t(255) });
    }
    Bytes file = images::writeRgbaPng(image, false);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(decode(file));
    EXPECT_FALSE(bits.hasAlpha());
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixels.data() + 4 * (y * image.width + x);
            // ASSERT stops at the first wrong pixel instead of logging up to 851 of them.
            ASSERT_EQ(wordAt(bits, x, y), 0xff000000u | p[0] << 16 | p[1] << 8 | p[2]) << x << "," << y;
        }
    }
}

} // namespace
} // namespace tapestry
