/*
 * Encodes painted pixel buffers with JpegXrWriter into a stream held in memory, decodes the result
 * with JpegXrDecoder and compares it with the premultiplied words the buffer stored. Other tests
 * check that the settings change the file size, that bad areas, settings and streams are refused,
 * and that the helper process itself turns down malformed requests sent to it directly. The writer
 * runs the helper configured through JpegXrDecoder's static settings, so replacing those affects
 * encoding as well as decoding.
 */
#include "runtime/render/codecs/JpegXrWriter.h"
#include "runtime/foundation/platform/HelperProcess.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/JpegWriter.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "tests/runtime/render/codecs/CodecTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace codectest;

// Collects the encoder's output and checks that no write exceeds the block size. With refuse set,
// each write fails and stores nothing, which stands for a destination that stops accepting data.
class MemoryJpegStream final : public JpegOutputStream {
public:
    bool write(const uint8_t* bytes, uint32_t count) override
    {
        EXPECT_LE(count, JpegWriter::kBlockSize);
        if (refuse)
            return false;
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    Bytes data;
    bool refuse = false;
};

// A 40 x 23 buffer (neither side a whole number of macroblocks) of smooth colours; transparent
// ones premultiplied, with alpha falling from left to right.
void paint(PixelBuffer& buffer, bool transparent)
{
    // Pixel memory is accessed between lockPixels() and unlockPixels(), and rows are stepped by
    // rowBytes(), which need not equal width * 4.
    buffer.lockPixels(nullptr, 1);
    for (int32_t y = 0; y < buffer.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(buffer.baseAddress() + int64_t { y } * buffer.rowBytes());
        for (int32_t x = 0; x < buffer.width(); ++x) {
            // The formulas fit the 40 x 23 size: alpha falls to 255 - 39 * 4 = 99, red peaks at
            // 234, green at 220, and blue stays at 78 or above before scaling. A much wider buffer
            // would wrap the unsigned subtractions. Dividing after the multiplication keeps colour
            // at or below alpha: red 234 at alpha 99 is stored as 90.
            uint32_t a = transparent ? 255 - uint32_t(x) * 4 : 255;
            uint32_t r = uint32_t(x) * 6 * a / 255;
            uint32_t g = uint32_t(y) * 10 * a / 255;
            uint32_t b = (200 - uint32_t(x + y) * 2) * a / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    buffer.unlockPixels(0);
}

// Expected values are read back from the buffer instead of recomputed from the paint formula, so
// the comparison is with what the encoder was given.
uint32_t storedAt(PixelBuffer& buffer, int32_t x, int32_t y)
{
    buffer.lockPixels(nullptr, 1);
    uint32_t word = 0;
    std::memcpy(&word, buffer.baseAddress() + int64_t { y } * buffer.rowBytes() + int64_t { x } * 4, 4);
    buffer.unlockPixels(0);
    return word;
}

// Compares all four bytes, alpha included. They are made signed before subtracting, since an
// unsigned difference would wrap: 0xff102030 against 0xff0e2035 differs by 0, 2, 0 and 5, giving
// 5.
int32_t largestChannelDifference(uint32_t a, uint32_t b)
{
    int32_t largest = 0;
    for (int32_t shift = 0; shift < 32; shift += 8)
        largest = std::max(largest, std::abs(int32_t((a >> shift) & 0xff) - int32_t((b >> shift) & 0xff)));
    return largest;
}

TEST(JpegXrWriter, FilesDecodeBackThroughTheDecoderCloseToTheStoredPixels)
{
    struct Case {
        bool transparent;
        uint32_t quantizer;
        uint32_t colorFormat;
        uint32_t trimFlexBits;
        int32_t tolerance;
    };
    // Quantizer 1 with colour format 3 and no trimming must be lossless, hence tolerance 0. The
    // other rows quantize more coarsely, and some also reduce the colour format or trim bits, so
    // they allow a larger difference per channel.
    const Case cases[] = {
        { false, 1, 3, 0, 0 },
        { true, 1, 3, 0, 0 },
        { false, 38, 3, 0, 12 },
        { false, 38, 2, 4, 16 },
        { false, 38, 1, 15, 20 },
        { true, 38, 1, 0, 20 },
        { true, 120, 3, 0, 60 },
    };
    // The order is left, right, top, bottom, so this is 40 - 3 = 37 by 23 - 2 = 21 pixels. The
    // corner away from the origin shows whether the encoder applies the offset, which the
    // comparison adds back as x + 3 and y + 2.
    const SRECT area { 3, 40, 2, 23 };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.transparent << " q" << c.quantizer << " cf" << c.colorFormat);
        PixelBuffer buffer(40, 23, c.transparent ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32);
        paint(buffer, c.transparent);
        JpegXrEncodeSettings settings { c.quantizer, c.colorFormat, c.transparent ? 1u : 0u, c.trimFlexBits };
        MemoryJpegStream out;
        ASSERT_TRUE(JpegXrWriter::encode(buffer, area, settings, out));
        ASSERT_GT(out.data.size(), 4u);
        EXPECT_EQ(out.data[0], 0x49);
        EXPECT_EQ(out.data[2], 0xbc);

        BitmapBits bits;
        JpegXrDecoder decoder(out.data.data(), static_cast<uint32_t>(out.data.size()), &bits, DecodeLimits {});
        ASSERT_TRUE(decoder.readHeader());
        EXPECT_EQ(decoder.hasAlpha(), c.transparent);
        ASSERT_TRUE(decoder.decode());
        ASSERT_EQ(bits.getWidth(), 37);
        ASSERT_EQ(bits.getHeight(), 21);
        int32_t largest = 0;
        for (int32_t y = 0; y < 21; ++y) {
            for (int32_t x = 0; x < 37; ++x) {
                uint32_t want = storedAt(buffer, x + 3, y + 2);
                uint32_t got = wordAt(bits, x, y);
                // A lossless case stops at the first wrong pixel and names it; the lossy ones only
                // gather their worst difference for the check after the loops.
                if (c.tolerance == 0) {
                    ASSERT_EQ(got, want) << x << "," << y;
                }
                largest = std::max(largest, largestChannelDifference(got, want));
            }
        }
        EXPECT_LE(largest, c.tolerance);
    }
}

TEST(JpegXrWriter, LongRowsAndNoiseFitTheHelperLimits)
{
    // jxrlib's working rows grow with the width, and lossless noise makes the largest files: the
    // helper's memory and output limits must leave room for both.
    struct Case {
        int32_t width;
        int32_t height;
        bool transparent;
    };
    for (const Case& c : { Case { 30000, 2, false }, Case { 2, 30000, true }, Case { 1024, 1024, true } }) {
        PixelBuffer buffer(c.width, c.height, c.transparent ? PixelBuffer::kARGB32 : PixelBuffer::kXRGB32);
        ASSERT_TRUE(buffer.lockPixels(nullptr, 1));
        // A fixed seed gives the same noise on each run, and the unsigned multiplication wraps by
        // definition.
        uint32_t seed = 12345;
        for (int32_t y = 0; y < c.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(buffer.baseAddress() + int64_t { y } * buffer.rowBytes());
            for (int32_t x = 0; x < c.width; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The noise is still valid premultiplied data: each channel is scaled by a / 255
                // and so cannot exceed alpha.
                uint32_t a = c.transparent ? seed >> 24 : 255;
                uint32_t colour = (seed >> 8) & 0xffff;
                row[x] = a << 24 | (colour & 0xff) * a / 255 << 16 | (colour >> 8) * a / 255 << 8
                    | (seed & 0xff) * a / 255;
            }
        }
        buffer.unlockPixels(0);
        MemoryJpegStream out;
        ASSERT_TRUE(
            JpegXrWriter::encode(buffer, { 0, c.width, 0, c.height }, { 1, 3, c.transparent ? 1u : 0u, 0 }, out))
            << c.width << " x " << c.height;
        BitmapBits bits;
        JpegXrDecoder decoder(out.data.data(), static_cast<uint32_t>(out.data.size()), &bits, DecodeLimits {});
        ASSERT_TRUE(decoder.readHeader() && decoder.decode()) << c.width << " x " << c.height;
        // Opposite corners are enough to show that the whole image came through; the encode is
        // lossless, so they must match exactly.
        for (auto [x, y] : { std::pair { 0, 0 }, std::pair { c.width - 1, c.height - 1 } })
            EXPECT_EQ(wordAt(bits, x, y), storedAt(buffer, x, y)) << c.width << " x " << c.height;
    }
}

TEST(JpegXrWriter, TheSettingsReachTheEncoder)
{
    PixelBuffer buffer(40, 23, PixelBuffer::kXRGB32);
    paint(buffer, false);
    const SRECT all { 0, 40, 0, 23 };
    // The lambda returns a value, which rules out ASSERT; a failed encode is recorded and the size
    // so far is returned.
    auto size = [&](JpegXrEncodeSettings settings) {
        MemoryJpegStream out;
        EXPECT_TRUE(JpegXrWriter::encode(buffer, all, settings, out));
        return out.data.size();
    };
    // Each comparison changes one setting: the quantizer from 1 to 60, then the colour format from
    // 3 to 1 at quantizer 60, then the trimming from 0 to 15 against the lossless file.
    size_t lossless = size({ 1, 3, 0, 0 });
    size_t lossy = size({ 60, 3, 0, 0 });
    EXPECT_LT(lossy, lossless);
    EXPECT_LT(size({ 60, 1, 0, 0 }), lossy);
    EXPECT_LT(size({ 1, 3, 0, 15 }), lossless);
}

TEST(JpegXrWriter, RefusesWhatItCannotEncode)
{
    PixelBuffer buffer(8, 8, PixelBuffer::kXRGB32);
    paint(buffer, false);
    const JpegXrEncodeSettings good {};
    struct Case {
        const char* name;
        SRECT area;
        JpegXrEncodeSettings settings;
    };
    // Against the 8 x 8 buffer, the areas have no width, reach one column past the right edge, or
    // start at -1. The remaining rows keep a valid area and spoil one setting each.
    const Case cases[] = {
        { "empty", { 2, 2, 0, 8 }, good },
        { "outside", { 0, 9, 0, 8 }, good },
        { "negative corner", { -1, 8, 0, 8 }, good },
        { "quantizer 0", { 0, 8, 0, 8 }, { 0, 3, 0, 0 } },
        { "colour format 4", { 0, 8, 0, 8 }, { 1, 4, 0, 0 } },
        { "trim 16", { 0, 8, 0, 8 }, { 1, 3, 0, 16 } },
    };
    for (const Case& c : cases) {
        MemoryJpegStream out;
        EXPECT_FALSE(JpegXrWriter::encode(buffer, c.area, c.settings, out)) << c.name;
        // A refusal must come before the first write, so the caller's stream is not left with part
        // of a file.
        EXPECT_TRUE(out.data.empty()) << c.name;
    }
    MemoryJpegStream refusing;
    refusing.refuse = true;
    // Area and settings are valid here, so the false can only come from the stream and has to be
    // passed on to the caller.
    EXPECT_FALSE(JpegXrWriter::encode(buffer, { 0, 8, 0, 8 }, good, refusing));

    // A helper that crashes fails the encode.
    JpegXrHelperSettings saved = JpegXrDecoder::helperSettings();
    JpegXrHelperSettings standIn;
    standIn.program = TAPESTRY_HELPER_STAND_IN;
    standIn.arguments = { "abort" };
    JpegXrDecoder::setHelperSettings(standIn);
    MemoryJpegStream out;
    EXPECT_FALSE(JpegXrWriter::encode(buffer, { 0, 8, 0, 8 }, good, out));
    JpegXrDecoder::setHelperSettings(saved);
    EXPECT_TRUE(out.data.empty());
}

// Encode requests as the helper reads them: a header, the settings and the pixels.
Bytes encodeRequest(
    uint32_t width, uint32_t height, uint32_t length, const JpegXrEncodeSettings& settings, size_t pixels)
{
    // The length word and the number of pixel bytes are separate arguments so that a request can
    // contradict itself. The pixels keep the 0x5a fill.
    Bytes request(kJpegXrRequestHeaderSize + kJpegXrEncodeSettingsSize + pixels, 0x5a);
    std::memcpy(request.data(), kJpegXrRequestMagic, 4);
    putJpegXrWord(request.data() + 4, static_cast<uint32_t>(JpegXrHelperMode::Encode));
    putJpegXrWord(request.data() + 8, width);
    putJpegXrWord(request.data() + 12, height);
    putJpegXrWord(request.data() + 16, length);
    uint8_t* words = request.data() + kJpegXrRequestHeaderSize;
    putJpegXrWord(words, settings.quantizer);
    putJpegXrWord(words + 4, settings.colorFormat);
    putJpegXrWord(words + 8, settings.alpha);
    putJpegXrWord(words + 12, settings.trimFlexBits);
    return request;
}

TEST(JpegXrWriter, TheHelperRefusesMalformedEncodeRequests)
{
    const JpegXrEncodeSettings good {};
    struct Case {
        const char* name;
        Bytes request;
        bool encodes;
    };
    // A 3 x 2 image needs 16 bytes of settings and 3 * 2 * 4 = 24 of pixels. The wrapping case has
    // 0x10000 * 0x4000 * 4 = 2^32 pixel bytes, which is 0 in 32 bits, so its length of 16 would
    // look right unless the size is computed more widely.
    const Case cases[] = {
        { "well formed", encodeRequest(3, 2, 16 + 24, good, 24), true },
        { "length one short", encodeRequest(3, 2, 16 + 23, good, 23), false },
        { "length past the pixels", encodeRequest(3, 2, 16 + 28, good, 24), false },
        { "pixels cut off", encodeRequest(3, 2, 16 + 24, good, 12), false },
        { "no width", encodeRequest(0, 2, 16, good, 0), false },
        { "length wrapping 32 bits", encodeRequest(0x10000, 0x4000, 16, good, 0), false },
        { "quantizer 0", encodeRequest(3, 2, 16 + 24, { 0, 3, 0, 0 }, 24), false },
        { "colour format 0", encodeRequest(3, 2, 16 + 24, { 1, 0, 0, 0 }, 24), false },
        { "alpha 2", encodeRequest(3, 2, 16 + 24, { 1, 3, 2, 0 }, 24), false },
        { "trim 16", encodeRequest(3, 2, 16 + 24, { 1, 3, 0, 16 }, 24), false },
    };
    for (const Case& c : cases) {
        HelperProcessRequest run;
        // Runs the helper program directly, so the request reaches it exactly as built, without
        // JpegXrWriter in between.
        run.program = JpegXrDecoder::helperSettings().program;
        run.input = c.request;
        HelperOutput result = runHelperProcess(run);
        EXPECT_EQ(result.ok(), c.encodes) << c.name;
        if (c.encodes) {
            // More than a bare header has to come back, which also makes the read of the layout
            // word at offset 12 valid.
            ASSERT_GT(result->size(), kJpegXrReplyHeaderSize) << c.name;
            EXPECT_EQ(getJpegXrWord(result->data() + 12), static_cast<uint32_t>(JpegXrLayout::Bgr32));
        }
    }
}

} // namespace
} // namespace tapestry
