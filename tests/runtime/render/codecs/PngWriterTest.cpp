/*
 * Encodes small pixel buffers with the PNG writer and checks the result at three depths: single
 * header bytes, the inflated rows, and pixels read back by libpng. Most tests go through encode,
 * which returns the whole file, and idatRows, which relies on the image data following the header
 * directly. The round-trip test sends generated images both ways, writer to libpng and libpng to
 * PngDecoder, and holds both against one vector of premultiplied words.
 */
#include "runtime/render/codecs/PngWriter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/PngDecoder.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"
#include "tests/support/MemoryPngStream.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

using MemoryStream = testing::MemoryPngStream;

Bytes encode(PixelBuffer& buffer, bool fast, SRECT rect = { 0, 0, 0, 0 })
{
    // The default rectangle stands for the whole buffer. Both maxima must be 0 for that, so an
    // empty rectangle such as { 0, 4, 0, 0 } still reaches the writer as it was given.
    if (rect.xmax == 0 && rect.ymax == 0)
        rect = { 0, buffer.width(), 0, buffer.height() };
    MemoryStream out;
    EXPECT_EQ(PngWriter::encode(&buffer, &rect, &out, fast), 1);
    return out.data;
}

uint32_t big32(const Bytes& b, size_t at)
{
    // PNG integers are big-endian. The top byte is widened to unsigned first, because 0x80 or more
    // shifted by 24 as a signed int would run into the sign bit.
    return uint32_t { b[at] } << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The inflated rows of a single-IDAT file written by the writer (its IDAT follows IHDR).
Bytes idatRows(const Bytes& file)
{
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4.
    size_t at = 8 + 25;
    uint32_t length = big32(file, at);
    EXPECT_EQ(std::memcmp(file.data() + at + 4, "IDAT", 4), 0);
    // One MiB is the ceiling for the inflated rows. A larger result makes uncompress return an
    // error instead of writing past the end; on success size holds the bytes produced.
    Bytes out(1 << 20);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, file.data() + at + 8, length), Z_OK);
    out.resize(size);
    return out;
}

void fill(PixelBuffer& buffer, uint32_t word) { buffer.fillRect({ 0, buffer.width(), 0, buffer.height() }, word); }

TEST(PngWriter, ColourTypeFollowsFormatModeAndAlpha)
{
    PixelBuffer opaque(3, 2, PixelBuffer::kARGB32);
    fill(opaque, 0xff102030);
    // Small mode drops the alpha channel of an ARGB buffer whose pixels are all opaque and writes
    // RGB (2). Fast mode keeps RGBA (6) for the same buffer, while an XRGB buffer gives RGB even
    // in fast mode.
    Bytes small = encode(opaque, false);
    // Offset 25 is the 8-byte signature, the chunk's length and type (8), then width, height and
    // bit depth (9).
    EXPECT_EQ(small[8 + 8 + 9], 2); // colour type in IHDR
    Bytes fast = encode(opaque, true);
    EXPECT_EQ(fast[8 + 8 + 9], 6);
    PixelBuffer xrgb(3, 2, PixelBuffer::kXRGB32);
    EXPECT_EQ(encode(xrgb, true)[8 + 8 + 9], 2);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(small[i], (Bytes { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a })[i]);
    // IEND closes the file.
    EXPECT_EQ(std::memcmp(small.data() + small.size() - 8, "IEND", 4), 0);
}

TEST(PngWriter, SmallModeFiltersUniformRowsWithSubThenUp)
{
    PixelBuffer buffer(5, 4, PixelBuffer::kXRGB32);
    fill(buffer, 0xff336699);
    Bytes rows = idatRows(encode(buffer, false));
    // A row is one filter byte and 5 pixels of 3 bytes, 16 in all, so the filter type of row r
    // stands at 16 * r.
    ASSERT_EQ(rows.size(), 4u * 16);
    // With nothing above it, a uniform row shrinks best with Sub (1), which leaves only the first
    // pixel non-zero. Below an equal row, Up (2) leaves nothing but zeros.
    EXPECT_EQ(rows[0], 1);
    for (int32_t r = 1; r < 4; ++r)
        EXPECT_EQ(rows[16 * r], 2) << r;
    Bytes fastRows = idatRows(encode(buffer, true));
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(fastRows[16 * r], 0) << r;
}

TEST(PngWriter, PremultipliedPixelsAreWrittenStraight)
{
    PixelBuffer buffer(2, 1, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 1);
    auto* words = reinterpret_cast<uint32_t*>(buffer.baseAddress());
    words[0] = 0x80400000; // A 128, R 64
    words[1] = 0x64640000; // A 100, R 100: 256 clamps to 255
    buffer.unlockPixels(0);
    // Byte 0 is the filter type, so the RGBA pixels start at 1 and 5. The first red is 64 * 256 /
    // 128 = 128; alpha itself is written unchanged.
    Bytes rows = idatRows(encode(buffer, true));
    EXPECT_EQ(rows[1], 128);
    EXPECT_EQ(rows[4], 128);
    EXPECT_EQ(rows[5], 255);
    EXPECT_EQ(rows[8], 100);
}

TEST(PngWriter, EmptyRectangleAndLengthField)
{
    PixelBuffer buffer(4, 4, PixelBuffer::kXRGB32);
    Bytes file = encode(buffer, false, { 0, 4, 0, 0 });
    EXPECT_EQ(big32(file, 8 + 8 + 4), 0u); // height 0
    Rgba decoded;
    size_t at = 8 + 25;
    uint32_t length = big32(file, at);
    // The IDAT length is the compressed size: IEND starts right behind its CRC.
    EXPECT_EQ(std::memcmp(file.data() + at + 8 + length + 4 + 4, "IEND", 4), 0);
    // Even without rows the IDAT must hold a complete zlib stream, since idatRows expects Z_OK
    // from inflating it.
    EXPECT_EQ(idatRows(file).size(), 0u);
}

// Images of a small generated set: flat, gradients, random alpha.
std::vector<Rgba> generatedSet()
{
    std::vector<Rgba> set;
    // The fixed seed gives the same images at every call. The multiplication wraps as unsigned
    // arithmetic, and bits 16 to 23 of each state become the sample.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (auto [w, h, kind] : { std::tuple { 1, 1, 0 }, { 17, 9, 1 }, { 64, 33, 2 }, { 5, 40, 3 } }) {
        Rgba image { w, h, {} };
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Only kind 3 draws its alpha from the generator, so kind 2 has random colours but
                // stays opaque.
                uint8_t a = kind == 3 ? next() : 255;
                if (kind == 0)
                    image.pixels.insert(image.pixels.end(), { 12, 34, 56, 255 });
                else if (kind == 1)
                    image.pixels.insert(image.pixels.end(), { uint8_t(x * 15), uint8_t(y * 28), uint8_t(x + y), a });
                else
                    image.pixels.insert(image.pixels.end(), { next(), next(), next(), a });
            }
        }
        set.push_back(image);
    }
    return set;
}

TEST(PngWriter, RoundTripsWithLibpng)
{
    for (const Rgba& image : generatedSet()) {
        bool alpha = false;
        for (size_t i = 3; i < image.pixels.size(); i += 4)
            alpha = alpha || image.pixels[i] != 255;
        // Ours to libpng: opaque images exactly; with alpha, the premultiplied store's round trip
        // is what the file holds.
        PixelBuffer buffer(image.width, image.height, PixelBuffer::kARGB32);
        buffer.lockPixels(nullptr, 1);
        std::vector<uint32_t> stored;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = image.pixels.data() + 4 * (y * image.width + x);
                uint32_t a = p[3];
                // Premultiplying loses low bits: 200 at alpha 100 is stored as 20000 >> 8 = 78,
                // which comes back as 78 * 256 / 100 = 199. That is why the file is compared with
                // the stored words and not with the source image.
                auto pre = [&](uint32_t c) { return a == 255 ? c : (c * a) >> 8; };
                uint32_t word = a == 0 ? 0 : a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
                reinterpret_cast<uint32_t*>(buffer.row(y))[x] = word;
                stored.push_back(word);
            }
        }
        buffer.unlockPixels(0);
        for (bool fast : { false, true }) {
            Bytes file = encode(buffer, fast);
            Rgba read;
            ASSERT_TRUE(images::readPng(file, read)) << image.width;
            ASSERT_EQ(read.width, image.width);
            for (size_t i = 0; i < stored.size(); ++i) {
                uint32_t word = stored[i];
                uint32_t a = word >> 24;
                // Alpha 0 must skip the division, and alpha 255 was stored without scaling, so
                // both pass the channel through.
                auto straight
                    = [&](uint32_t c) { return a == 0 || a == 255 ? c : std::min<uint32_t>(255, c * 256 / a); };
                const uint8_t* p = read.pixels.data() + 4 * i;
                ASSERT_EQ(p[0], straight(word >> 16 & 0xff)) << i;
                ASSERT_EQ(p[1], straight(word >> 8 & 0xff)) << i;
                ASSERT_EQ(p[2], straight(word & 0xff)) << i;
                ASSERT_EQ(p[3], a) << i;
            }
        }
        // libpng to ours: the decoder premultiplies what libpng wrote.
        Bytes file = images::writeRgbaPng(image, alpha);
        VersionedPlayer host(13);
        BitmapBits bits;
        PngDecoder decoder(file.data(), static_cast<uint32_t>(file.size()), &bits, host.limits());
        ASSERT_TRUE(decoder.readHeader());
        ASSERT_TRUE(decoder.decode());
        // The stored words use c * a >> 8 and are wholly 0 where alpha is 0. The decoder has to
        // follow the same rounding, as the words are compared exactly.
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x)
                ASSERT_EQ(wordAt(bits, x, y), stored[static_cast<size_t>(y * image.width + x)]) << x << "," << y;
        }
    }
}

} // namespace
} // namespace tapestry
