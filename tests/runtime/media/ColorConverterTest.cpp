/*
 * Checks the conversion between YUV planes and packed RGB in both directions, along with matrix
 * selection, the split of rows into bands and the 3 x 3 colour matrices. `Picture` and `Image` own
 * the sample storage, and the plane and image views handed to the converter point into it. Fixed
 * colours pin down the frame kernel first; later tests then use its output as the reference for
 * spans, single pixels, interleaved chroma and 16-bit packing. The opposite direction computes its
 * expected values from the product tables. libswscale serves as an independent reference both
 * ways, within a tolerance of 2 per channel.
 */
#include "runtime/media/ColorConverter.h"
#include "runtime/media/ColourMatrix.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace tapestry {
namespace {

// A picture of the size with its planes held here; every pixel of the luma plane is `y` and every
// chroma sample `u`, `v` unless set otherwise.
struct Picture {
    // Chroma dimensions round up so that an odd last column or row still has a sample: 5 x 3 luma
    // gets 3 x 2 chroma. Alpha starts fully opaque.
    Picture(int32_t width, int32_t height, uint8_t y = 16, uint8_t u = 128, uint8_t v = 128)
        : luma(size_t(width) * size_t(height), y)
        , cb(size_t((width + 1) / 2) * size_t((height + 1) / 2), u)
        , cr(size_t((width + 1) / 2) * size_t((height + 1) / 2), v)
        , alpha(size_t(width) * size_t(height), 255)
    {
        // These are borrowed pointers into the vectors below. A test may change samples or assign
        // a list of the same length, but a vector that grows can move its storage and leave
        // `planes` pointing at freed memory. A copied `Picture` would still point at the source's
        // samples.
        planes.y = luma.data();
        planes.u = cb.data();
        planes.v = cr.data();
        planes.a = alpha.data();
        planes.lumaStride = width;
        planes.chromaStride = (width + 1) / 2;
        planes.alphaStride = width;
        planes.width = width;
        planes.height = height;
    }
    std::vector<uint8_t> luma;
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;
    std::vector<uint8_t> alpha;
    YuvPlanes planes;
};

// A 32-bit image of the size, every word preset to a marker.
struct Image {
    // The top byte is 0x12, while an opaque conversion writes 0xFF there, so a pixel written by
    // `convert420` can't be mistaken for an untouched one.
    static constexpr uint32_t kMarker = 0x12345678;
    Image(int32_t width, int32_t height, bool bottomUp = false)
        : words(size_t(width) * size_t(height), kMarker)
    {
        image.width = width;
        image.height = height;
        image.bottomUp = bottomUp;
        image.rowBytes = width * 4;
        image.pixels = reinterpret_cast<uint8_t*>(words.data());
    }
    // Coordinates are storage rows: `bottomUp` is not applied, so a test of a bottom-up image has
    // to flip y itself. The row step is the image's width, which must stay as constructed even
    // where a test lowers the height.
    uint32_t at(int32_t x, int32_t y) const { return words[size_t(y) * size_t(image.width) + size_t(x)]; }
    std::vector<uint32_t> words;
    VideoImage image;
};

// Converts one flat colour with the BT.601 matrix. A 2 x 2 picture has exactly one chroma pair, so
// its four pixels share the same inputs and reading the first is enough.
uint32_t convertOne(int32_t fullRange, uint8_t y, uint8_t u, uint8_t v)
{
    Picture picture(2, 2, y, u, v);
    Image out(2, 2);
    ColorConverter::create(ColorConverter::kBt601, fullRange)->convert420(picture.planes, out.image);
    return out.at(0, 0);
}

TEST(ColorConverter, ConvertsGreysPrimariesAndSaturatedChannels)
{
    struct Case {
        int32_t fullRange;
        uint8_t y, u, v;
        uint32_t expected;
    };
    // With the full-range flag set, luma is still clamped but no longer stretched, hence 0 gives
    // 0x10 and 255 gives 0xEB. In the red case green comes to about 75.7 + 14.9 - 91 = -0.4, which
    // has to end at 0 and not wrap to 0xFF. In the last case V is 112 above its centre and takes
    // about 0.813 x 112 = 91 off green: 255 - 91 = 164 = 0xA4.
    const Case cases[] = {
        { 0, 16, 128, 128, 0xFF000000 },
        { 0, 235, 128, 128, 0xFFFFFFFF },
        // Luma is clamped to 16..235 first.
        { 0, 0, 128, 128, 0xFF000000 },
        { 0, 255, 128, 128, 0xFFFFFFFF },
        { 1, 0, 128, 128, 0xFF101010 },
        { 1, 255, 128, 128, 0xFFEBEBEB },
        // Green and blue below 0 are cleared.
        { 0, 81, 90, 240, 0xFFFF0000 },
        // Red above 255 is set to 255 and green keeps its own value.
        { 0, 235, 128, 240, 0xFFFFA4FF },
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertOne(c.fullRange, c.y, c.u, c.v), c.expected)
            << int(c.y) << " " << int(c.u) << " " << int(c.v) << " full range " << c.fullRange;
}

// Compares raw memory, so the coefficients must be seven adjacent 32-bit words in this order and
// the lookup table 768 adjacent words.
TEST(ColorConverter, BuildsTheBt601VideoRangeCoefficientsAndRebuildsOnlyOnChange)
{
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(ColorConverter::kBt601, 0);
    ASSERT_TRUE(converter);
    const uint32_t expected[7] = { 16, 149, 102, 129, 52, 25, 128 };
    EXPECT_EQ(std::memcmp(converter->coefficients(), expected, sizeof expected), 0);
    // A copy is needed because `setMatrix` may refill the table in place; a kept pointer would
    // then compare the new table with itself.
    std::vector<uint32_t> bt601(converter->lookup(), converter->lookup() + 768);
    converter->setMatrix(ColorConverter::kBt709, 0);
    EXPECT_EQ(converter->matrix(), ColorConverter::kBt709);
    EXPECT_NE(std::memcmp(converter->lookup(), bt601.data(), bt601.size() * 4), 0);
    // Codes 0 and 4 upwards are BT.601.
    converter->setMatrix(7, 0);
    EXPECT_EQ(std::memcmp(converter->lookup(), bt601.data(), bt601.size() * 4), 0);
}

// Luma 235 with neutral chroma is white, 255 in each channel, so alpha 128 brings all three down
// to 0x80 and also lands in the top byte. The zero-alpha pixel must be stored as 0, since the
// marker would otherwise still be there.
TEST(ColorConverter, AlphaCapsEachChannelAndZeroAlphaWritesZero)
{
    Picture picture(2, 1, 235);
    picture.alpha = { 0, 128 };
    Image out(2, 1);
    ColorConverter::create(0, 0)->convert420Alpha(picture.planes, out.image);
    EXPECT_EQ(out.at(0, 0), 0x00000000u);
    EXPECT_EQ(out.at(1, 0), 0x80808080u);
}

// A 5 x 3 picture whose chroma differs per block: the odd last column and row use their pair's
// chroma, nothing past 5 x 3 is written, and a bottom-up image gets row 0 in its last row.
TEST(ColorConverter, OddSizesUseThePairsChromaAndBottomUpImagesAreFilledFromTheirLastRow)
{
    // Six samples make 3 x 2 chroma. Cb stays neutral, so only Cr tells the blocks apart.
    Picture picture(5, 3, 128);
    picture.cr = { 128, 200, 60, 240, 16, 128 };
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(0, 0);
    // The expected colour comes from a separate flat 2 x 2 picture, whose even size avoids the
    // odd-edge handling under test. Pixel (4, 2) uses Cr index 2 / 2 * 3 + 4 / 2 = 5, the last
    // sample.
    auto expectedAt = [&](int32_t x, int32_t y) {
        Picture one(2, 2, 128, 128, picture.cr[size_t(y / 2 * 3 + x / 2)]);
        Image single(2, 2);
        converter->convert420(one.planes, single.image);
        return single.at(0, 0);
    };
    for (bool bottomUp : { false, true }) {
        SCOPED_TRACE(bottomUp);
        // The storage is one column wider and one row taller than the picture, which leaves
        // markers to the right and below. The height is lowered to 3 before converting because a
        // bottom-up image starts from its last row: picture row 0 must go to stored row 2, not row
        // 3.
        Image out(6, 4, bottomUp);
        out.image.height = 3;
        converter->convert420(picture.planes, out.image);
        for (int32_t y = 0; y < 3; ++y) {
            const int32_t stored = bottomUp ? 2 - y : y;
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(out.at(x, stored), expectedAt(x, y)) << x << "," << y;
            EXPECT_EQ(out.at(5, stored), Image::kMarker);
        }
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(out.at(x, 3), Image::kMarker);
    }
}

// Spans, single pixels and the interleaved layout give what the frame kernel gives, wherever they
// start; the 16-bit kernels pack the same channels.
TEST(ColorConverter, SpansPixelsAndInterleavedChromaAgreeWithTheFrameKernel)
{
    // A fixed seed gives the same samples on each run. The values span 0 to 255, so the kernels
    // also have to agree on luma that needs clamping.
    std::mt19937 random(7);
    Picture picture(9, 5);
    for (auto* plane : { &picture.luma, &picture.cb, &picture.cr })
        for (uint8_t& sample : *plane)
            sample = uint8_t(random());
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(0, 0);
    Image frame(9, 5);
    converter->convert420(picture.planes, frame.image);

    // Each pair holds Cr first and then Cb, which is why `v` points at byte 0 and `u` at byte 1
    // below. The stride doubles too: five pairs per row take 10 bytes.
    std::vector<uint8_t> pairs;
    for (size_t i = 0; i < picture.cb.size(); ++i) {
        pairs.push_back(picture.cr[i]);
        pairs.push_back(picture.cb[i]);
    }
    YuvPlanes interleaved = picture.planes;
    interleaved.v = pairs.data();
    interleaved.u = pairs.data() + 1;
    interleaved.chromaStride = picture.planes.chromaStride * 2;
    Image fromPairs(9, 5);
    converter->convert420Interleaved(interleaved, fromPairs.image);
    EXPECT_EQ(fromPairs.words, frame.words);

    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            // Each span runs from x to the end of the row, so odd starts begin in the middle of a
            // chroma pair and the lengths go from 9 down to 1.
            std::vector<uint32_t> span(size_t(9 - x));
            // Positions are 16.16 fixed point. Adding 0x8000 puts the start half a pixel in, and
            // the fraction must be dropped: 3.5 still reads pixel 3. The interleaved call below
            // starts on the whole pixel and must give the same words.
            converter->convertSpan420(picture.planes, span.data(), int32_t(span.size()), x << 16 | 0x8000, y << 16);
            std::vector<uint32_t> spanPairs(span.size());
            converter->convertSpanInterleaved(interleaved, spanPairs.data(), int32_t(span.size()), x << 16, y << 16);
            for (size_t i = 0; i < span.size(); ++i) {
                EXPECT_EQ(span[i], frame.at(x + int32_t(i), y)) << x << "," << y << "+" << i;
                EXPECT_EQ(spanPairs[i], frame.at(x + int32_t(i), y));
            }
            EXPECT_EQ(converter->convertPixel420(picture.planes, x, y), frame.at(x, y));
            const uint32_t p = frame.at(x, y);
            // Each channel keeps its top five bits. Form 4 packs them as 5-5-5. Form 5 has six
            // bits for green but still receives five, shifted so that the lowest green bit stays
            // 0: full green is 31 << 6 = 0x7C0, not 0x7E0.
            const uint32_t r = (p >> 19) & 0x1F, g = (p >> 11) & 0x1F, b = (p >> 3) & 0x1F;
            EXPECT_EQ(converter->convertPixel420To16(picture.planes, x, y, 4), r << 10 | g << 5 | b);
            EXPECT_EQ(converter->convertPixel420To16(picture.planes, x, y, 5), r << 11 | g << 6 | b);
        }
    }
    // Pure red: 0x7C00 in 5-5-5, 0xF800 in 5-6-5.
    Picture red(2, 2, 81, 90, 240);
    uint16_t packed[2] = {};
    converter->convertSpan420To16(red.planes, packed, 2, 0, 0, 4);
    EXPECT_EQ(packed[0], 0x7C00);
    EXPECT_EQ(packed[1], 0x7C00);
    converter->convertSpan420To16(red.planes, packed, 1, 0, 0, 5);
    EXPECT_EQ(packed[0], 0xF800);
}

// Every chroma pair, with luma levels across the whole range, under every matrix and range: whole
// rows (sixteen pixels at a time and the rest one by one) agree with the packed per-pixel words.
TEST(ColorConverter, RowsAgreeWithThePixelKernelForEveryChromaPairMatrixAndRange)
{
    // 512 luma rows give 256 chroma rows, one for each Cr value, and the first 256 chroma columns
    // hold each Cb value once. The width of 519 is 32 groups of sixteen plus 7, so the one-by-one
    // tail runs on every row; its chroma columns from 256 on wrap round to Cb 0 to 3.
    const int32_t width = 2 * 256 + 7, height = 2 * 256;
    Picture picture(width, height);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x)
            picture.luma[size_t(row * width + x)] = uint8_t(x * 37 + row * 11);
    const int32_t chromaWidth = (width + 1) / 2;
    for (int32_t row = 0; row < height / 2; ++row) {
        for (int32_t c = 0; c < chromaWidth; ++c) {
            picture.cb[size_t(row * chromaWidth + c)] = uint8_t(c);
            picture.cr[size_t(row * chromaWidth + c)] = uint8_t(row);
        }
    }
    for (int32_t matrix = 0; matrix < 4; ++matrix) {
        for (int32_t fullRange = 0; fullRange < 2; ++fullRange) {
            std::unique_ptr<ColorConverter> converter = ColorConverter::create(matrix, fullRange);
            Image frame(width, height);
            converter->convert420(picture.planes, frame.image);
            // Mismatches are counted and checked once per setting, since a failing kernel could
            // otherwise report up to 519 x 512 = 265,728 separate failures.
            int32_t differences = 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    differences += frame.at(x, y) != converter->convertPixel420(picture.planes, x, y);
            EXPECT_EQ(differences, 0) << "matrix " << matrix << " full range " << fullRange;
        }
    }
}

TEST(ColorConverter, ProductTablesRoundHalfAwayFromZero)
{
    // The returned converter is destroyed at once. The tables are read through static calls, so
    // they must outlive it.
    ColorConverter::create(0, 0);
    EXPECT_EQ(ColorConverter::productTable(0)[255], 16763); // 65.738 x 255 = 16763.19
    // The negative entries separate rounding from truncation, which would give -37 here and -4662
    // for table 8.
    EXPECT_EQ(ColorConverter::productTable(3)[1], -38); // -37.945
    EXPECT_EQ(ColorConverter::productTable(4)[2], -149); // -148.988
    EXPECT_EQ(ColorConverter::productTable(8)[255], -4663); // -4662.675
    // Tables 0 to 8 are three per output plane, one for each of red, green and blue; an index past
    // them yields null.
    EXPECT_EQ(ColorConverter::productTable(9), nullptr);
}

// A 17 x 17 32-bit source (or 24-bit, bottom-up) fills 32 x 32 luma and 16 x 16 chroma planes: the
// odd last column and row are completed with copies, then the edge repeats.
TEST(ColorConverter, RgbSourcesBecomePaddedYuvPlanesWithTheEdgeRepeated)
{
    const int32_t size = 17;
    std::mt19937 random(3);
    // The reference pixels are stored top row first as blue, green, red, whatever layout the
    // source under test uses.
    std::vector<uint8_t> rgb(size_t(size * size * 3));
    for (uint8_t& byte : rgb)
        byte = uint8_t(random());
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(0, 0);
    const int32_t padded = ColorConverter::paddedSize(size);
    ASSERT_EQ(padded, 32);
    // Repeats the luma formula on the tables, which hold products scaled by 256. Pure red gives
    // 16763 >> 8 = 65, plus 16 = 81, the luma used for red in the tests above.
    auto lumaOf = [](int32_t r, int32_t g, int32_t b) {
        return uint8_t(((ColorConverter::productTable(0)[r] + ColorConverter::productTable(1)[g]
                            + ColorConverter::productTable(2)[b])
                           >> 8)
            + 16);
    };
    // The number is also the bytes per pixel. Three selects the 24-bit bottom-up source and four
    // the 32-bit top-down one, whose fourth byte stays 0 and must not affect the result.
    for (int32_t form : { 3, 4 }) {
        SCOPED_TRACE(form);
        const bool bottomUp = form == 3;
        std::vector<uint8_t> stored(size_t(size * size * form));
        // For the bottom-up form, picture row 0 is stored as row 16. Rows follow each other
        // without padding, so the 24-bit stride is 17 x 3 = 51 bytes, not a multiple of four.
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    stored[size_t(((bottomUp ? size - 1 - y : y) * size + x) * form + c)]
                        = rgb[size_t((y * size + x) * 3 + c)];
        VideoImage source;
        source.format = form == 3 ? 2 : 3;
        source.width = source.height = size;
        source.bottomUp = bottomUp;
        source.rowBytes = size * form;
        source.pixels = stored.data();
        std::vector<uint8_t> y(32 * 32, 0), u(16 * 16, 0), v(16 * 16, 0);
        if (form == 3)
            converter->bgr24ToYuv420(source, padded, padded, y.data(), u.data(), v.data());
        else
            converter->bgra32ToYuv420(source, padded, padded, y.data(), u.data(), v.data());
        auto pixelLuma = [&](int32_t px, int32_t py) {
            const uint8_t* p = &rgb[size_t((py * size + px) * 3)];
            return lumaOf(p[2], p[1], p[0]);
        };
        for (int32_t row = 0; row < 32; ++row) {
            for (int32_t column = 0; column < 32; ++column) {
                // Columns and rows 17 to 31 lie outside the source and must equal column or row
                // 16.
                const uint8_t expected = pixelLuma(std::min(column, 16), std::min(row, 16));
                ASSERT_EQ(y[size_t(row * 32 + column)], expected) << column << "," << row;
            }
        }
        // The corner pixel's own chroma fills the chroma edge from (8, 8) on.
        const uint8_t* corner = &rgb[size_t((16 * size + 16) * 3)];
        // The block at (16, 16) consists of copies of a single pixel, so its average is that
        // pixel. Sums can be negative and the shift rounds down: a sum of -38 gives -1, hence 127
        // after adding 128.
        const uint8_t cornerU
            = uint8_t(((ColorConverter::productTable(3)[corner[2]] + ColorConverter::productTable(4)[corner[1]]
                           + ColorConverter::productTable(5)[corner[0]])
                          >> 8)
                + 128);
        for (int32_t i = 8; i < 16; ++i) {
            EXPECT_EQ(u[size_t(8 * 16 + i)], cornerU);
            EXPECT_EQ(u[size_t(i * 16 + 8)], cornerU);
            EXPECT_EQ(u[size_t(15 * 16 + 15)], cornerU);
        }
        // A block inside averages its four pixels.
        int32_t sums[3] = { 0, 0, 0 };
        // Pixels (4, 2) to (5, 3) form the block at chroma column 2, row 1. Channels are averaged
        // before the table lookup and the division drops the remainder, so a sum of 7 counts as 1.
        for (int32_t dy = 0; dy < 2; ++dy)
            for (int32_t dx = 0; dx < 2; ++dx)
                for (int32_t c = 0; c < 3; ++c)
                    sums[c] += rgb[size_t(((2 + dy) * size + 4 + dx) * 3 + c)];
        const uint8_t blockV
            = uint8_t(((ColorConverter::productTable(6)[sums[2] / 4] + ColorConverter::productTable(7)[sums[1] / 4]
                           + ColorConverter::productTable(8)[sums[0] / 4])
                          >> 8)
                + 128);
        EXPECT_EQ(v[size_t(1 * 16 + 2)], blockV);
    }
}

// The converter beside libswscale's BT.601 conversion with point sampling, both ways, on frames of
// legal-range samples.
struct SwscaleFrame {
    int32_t width;
    int32_t height;
    uint32_t seed;
};
// All sizes are even, as the chroma comparison halves width and height without rounding up.
const SwscaleFrame kSwscaleFrames[] = { { 16, 16, 1 }, { 64, 48, 2 }, { 320, 240, 3 }, { 176, 144, 4 } };

TEST(ColorConverter, AgreesWithLibswscaleWithin2)
{
    std::unique_ptr<ColorConverter> converter = ColorConverter::create(0, 0);
    for (const SwscaleFrame& f : kSwscaleFrames) {
        SCOPED_TRACE(testing::Message() << f.width << " x " << f.height);
        std::mt19937 random(f.seed);
        Picture picture(f.width, f.height);
        // Luma falls in 16 to 235 and chroma below in 16 to 240, so the converter's own luma clamp
        // can't cause a difference from libswscale.
        for (uint8_t& sample : picture.luma)
            sample = uint8_t(16 + random() % 220);
        for (auto* plane : { &picture.cb, &picture.cr })
            for (uint8_t& sample : *plane)
                sample = uint8_t(16 + random() % 225);
        Image ours(f.width, f.height);
        converter->convert420(picture.planes, ours.image);

        // Point sampling and full horizontal chroma make libswscale use one chroma pair per pixel
        // without blending neighbours, as the converter does. Interpolated chroma would differ by
        // far more than 2 on random samples.
        SwsContext* context = sws_getContext(f.width, f.height, AV_PIX_FMT_YUV420P, f.width, f.height, AV_PIX_FMT_BGRA,
            SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // The first range argument belongs to the source and the second to the destination:
        // video-range YUV in, full-range RGB out. The call for the way back swaps them.
        sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        std::vector<uint32_t> theirs(size_t(f.width) * size_t(f.height));
        const uint8_t* sourcePlanes[3] = { picture.planes.y, picture.planes.u, picture.planes.v };
        const int sourceStrides[3]
            = { picture.planes.lumaStride, picture.planes.chromaStride, picture.planes.chromaStride };
        uint8_t* destination[1] = { reinterpret_cast<uint8_t*>(theirs.data()) };
        const int destinationStride[1] = { f.width * 4 };
        sws_scale(context, sourcePlanes, sourceStrides, 0, f.height, destination, destinationStride);
        sws_freeContext(context);
        int worst = 0;
        // Only blue, green and red are compared; the alpha byte is left out.
        for (size_t i = 0; i < theirs.size(); ++i)
            for (int shift : { 0, 8, 16 })
                worst = std::max(
                    worst, std::abs(int((ours.words[i] >> shift) & 0xFF) - int((theirs[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, 2);

        // Back: an image of 2 x 2 blocks of one colour each, so that averaging and point sampling of
        // the chroma see the same colour.
        std::vector<uint32_t> blocks(size_t(f.width) * size_t(f.height));
        for (int32_t by = 0; by < f.height; by += 2) {
            for (int32_t bx = 0; bx < f.width; bx += 2) {
                const uint32_t colour = random() & 0xFFFFFF;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        blocks[size_t((by + dy) * f.width + bx + dx)] = 0xFF000000u | colour;
            }
        }
        VideoImage source;
        source.width = f.width;
        source.height = f.height;
        source.rowBytes = f.width * 4;
        source.pixels = reinterpret_cast<uint8_t*>(blocks.data());
        // The converter fills padded planes while libswscale writes the exact size, so the two
        // results are indexed with different strides. Only the picture area is compared, and the
        // padding is ignored.
        const int32_t pw = ColorConverter::paddedSize(f.width), ph = ColorConverter::paddedSize(f.height);
        std::vector<uint8_t> y(size_t(pw * ph)), u(size_t(pw * ph / 4)), v(size_t(pw * ph / 4));
        converter->bgra32ToYuv420(source, pw, ph, y.data(), u.data(), v.data());
        SwsContext* back = sws_getContext(f.width, f.height, AV_PIX_FMT_BGRA, f.width, f.height, AV_PIX_FMT_YUV420P,
            SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        sws_setColorspaceDetails(back, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
        std::vector<uint8_t> ty(size_t(f.width * f.height)), tu(size_t(f.width * f.height / 4)),
            tv(size_t(f.width * f.height / 4));
        const uint8_t* rgbPlanes[1] = { source.pixels };
        const int rgbStrides[1] = { source.rowBytes };
        uint8_t* yuvPlanes[3] = { ty.data(), tu.data(), tv.data() };
        const int yuvStrides[3] = { f.width, f.width / 2, f.width / 2 };
        sws_scale(back, rgbPlanes, rgbStrides, 0, f.height, yuvPlanes, yuvStrides);
        sws_freeContext(back);
        // Reset so that the limit applies to each direction separately. Luma and both chroma
        // planes share this one maximum.
        worst = 0;
        for (int32_t row = 0; row < f.height; ++row)
            for (int32_t column = 0; column < f.width; ++column)
                worst = std::max(
                    worst, std::abs(int(y[size_t(row * pw + column)]) - int(ty[size_t(row * f.width + column)])));
        for (int32_t row = 0; row < f.height / 2; ++row) {
            for (int32_t column = 0; column < f.width / 2; ++column) {
                worst = std::max(worst,
                    std::abs(int(u[size_t(row * pw / 2 + column)]) - int(tu[size_t(row * f.width / 2 + column)])));
                worst = std::max(worst,
                    std::abs(int(v[size_t(row * pw / 2 + column)]) - int(tv[size_t(row * f.width / 2 + column)])));
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(ColorConverter, ChoosesTheMatrixByCoefficientAndRangeFlag)
{
    struct Case {
        double coefficient;
        bool rangeFlag;
        int32_t expected;
    };
    // The coefficient is the factor of the blue difference. With the range flag it is expected
    // already stretched for video-range chroma: 1.8556 x 255 / 224 = 2.1124. The unstretched
    // 1.8556 therefore doesn't match when the flag is set and falls back to BT.601, as does 0.
    const Case cases[] = {
        { 1.8556, false, ColorConverter::kBt709 },
        { 2.1124, true, ColorConverter::kBt709 },
        { 1.8556, true, ColorConverter::kBt601 },
        { 1.826, false, ColorConverter::kSmpte240 },
        { 1.772, false, ColorConverter::kBt601 },
        { 0, false, ColorConverter::kBt601 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(yuv::chooseMatrix(c.coefficient, c.rangeFlag), c.expected) << c.coefficient << " " << c.rangeFlag;
}

TEST(ColorConverter, SplitsIntoBandsFrom64Rows)
{
    struct Case {
        int32_t rows;
        int32_t idle;
        yuv::BandPlan expected;
    };
    // The band count is one more than the idle count, but 1080 rows with 40 idle stop at 16 bands.
    // Rows per band round down and the last band takes the remainder: 70 rows in 4 bands are three
    // of 17 and one of 70 - 51 = 19. Below 64 rows there is a single band, however many are idle.
    const Case cases[] = {
        { 63, 3, { 1, 63, 63 } },
        { 64, 3, { 4, 16, 16 } },
        { 70, 3, { 4, 17, 19 } },
        { 1080, 40, { 16, 67, 75 } },
        { 64, 0, { 1, 64, 64 } },
    };
    for (const Case& c : cases) {
        const yuv::BandPlan plan = yuv::planBands(c.rows, c.idle);
        EXPECT_EQ(plan.bands, c.expected.bands) << c.rows;
        EXPECT_EQ(plan.rowsPerBand, c.expected.rowsPerBand) << c.rows;
        EXPECT_EQ(plan.lastBandRows, c.expected.lastBandRows) << c.rows;
    }
}

// The matrix a GPU draws a colour space with: the code's rows, times its primaries, times the output
// primaries (values worked out apart from the code); codes above 3 skip the primaries step.
TEST(ColourMatrixTest, RowsTimesPrimariesTimesTheOutputConversion)
{
    const struct {
        int32_t code;
        bool fullRange;
        float expected[9];
    } cases[] = {
        { 0, true, { 1.14398f, 1.66089f, -0.02239f, 1.06671f, -0.40598f, -0.71559f, 1.06364f, -0.02885f, 1.37342f } },
        { 1, false, { 1.16650f, 2.11250f, 0.00007f, 1.16480f, -0.21330f, -0.53296f, 1.16486f, 0.00017f, 1.79269f } },
        { 3, true, { 0.95797f, 1.76932f, 0.04776f, 0.92381f, -0.27102f, -0.70115f, 0.94022f, 0.02102f, 1.43322f } },
        { 4, false, { 1.81990f, 1.99455f, -0.49653f, 4.10733f, -2.35887f, -1.45621f, 3.86192f, -2.11536f, 1.10687f } },
    };
    // Each matrix is checked element by element in row order, and a failure prints the code and
    // the index.
    for (const auto& c : cases) {
        float out[9];
        buildColourMatrix(c.code, c.fullRange, out);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 2e-4) << c.code << " " << i;
    }
    // The base matrix alone, before any primaries. Columns are luma, Cb and Cr, and the first row
    // is blue: at full range, luma counts 1 and Cb 1.772.
    float base[9];
    buildYuvMatrix(0, true, base);
    EXPECT_FLOAT_EQ(base[0], 1.0f);
    EXPECT_NEAR(base[1], 1.772, 1e-6);
    // The product replaces `a`. Its first element is 1 x 1 + 2 x 3 = 7, while the opposite order
    // would give 1, so swapped operands show at once.
    float a[9] = { 1, 2, 0, 0, 1, 0, 0, 0, 1 };
    const float b[9] = { 1, 0, 0, 3, 1, 0, 0, 0, 2 };
    multiply3x3(a, b); // a x b, not b x a
    EXPECT_EQ(a[0], 7.0f);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(a[3], 3.0f);
}

} // namespace
} // namespace tapestry
