#include "runtime/render/bitmaps/BoxBlur.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RasterTables.h"

#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/bitmaps/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tapestry {
namespace box_blur_test {

TEST(BoxBlurSetupTest, WeightsOfTheWindow)
{
    struct Case {
        double b;
        int32_t s, h, m, w;
    };
    // W = f (2h + 1) + 2m, with f = 2^s; from b = 64 on the half-pixel fraction is dropped.
    for (Case c : { Case { 3.0, 5, 1, 0, 96 }, Case { 2.5, 5, 0, 24, 80 }, Case { 254.0, 0, 126, 0, 253 },
             Case { 1000.0, 0, 126, 0, 253 }, Case { 64.0, 0, 31, 0, 63 }, Case { 63.9, 1, 31, 0, 126 } }) {
        SCOPED_TRACE(c.b);
        BoxBlurSetup setup;
        ASSERT_TRUE(setupBoxBlur(4096, c.b, setup));
        int32_t f = 1 << setup.subpixelShift;
        EXPECT_EQ(setup.subpixelShift, c.s);
        EXPECT_EQ(setup.half, c.h + 1);
        EXPECT_EQ(setup.fractionWeight, c.m);
        EXPECT_EQ(f * (2 * c.h + 1) + 2 * setup.fractionWeight, c.w);
        EXPECT_EQ(setup.recip24, 16777216 / c.w + 1);
        EXPECT_EQ(setup.middle, 4096 - (2 * c.h + 2));
    }
    BoxBlurSetup setup;
    EXPECT_FALSE(setupBoxBlur(100, 1.0, setup));
    // A line of two pixels limits b to 1.
    EXPECT_FALSE(setupBoxBlur(2, 50.0, setup));
    // b = 2.0 gives f = 32, h = 0, m = 16 and W = 64: the division is a shift.
    ASSERT_TRUE(setupBoxBlur(100, 2.0, setup));
    EXPECT_EQ(setup.shift, 6);
}

// Blurs one line of pixels with the 32-bit form and reads the transposed column back.
std::vector<uint32_t> blurLine(const std::vector<uint32_t>& line, int32_t passes, double b)
{
    std::vector<uint32_t> out(line.size(), 0xdeadbeef);
    boxBlurPass32(reinterpret_cast<const uint8_t*>(line.data()), 0, reinterpret_cast<uint8_t*>(out.data()), 4,
        static_cast<int32_t>(line.size()), 1, passes, b);
    return out;
}

TEST(BoxBlurPassTest, ConstantLinesStayConstant)
{
    for (double b : { 1.5, 2.5, 3.0, 7.3, 17.0, 40.0, 63.9, 64.0, 200.0 }) {
        for (int32_t passes : { 1, 2, 3, 15 }) {
            SCOPED_TRACE(::testing::Message() << "b " << b << " passes " << passes);
            std::vector<uint32_t> line(300, 0xc0806040);
            for (uint32_t pixel : blurLine(line, passes, b))
                ASSERT_EQ(pixel, 0xc0806040u);
            std::vector<uint8_t> bytes(300, 201);
            std::vector<uint8_t> column(300, 0);
            boxBlurPass8(bytes.data(), 0, column.data(), 1, 300, 1, passes, b);
            for (uint8_t value : column)
                ASSERT_EQ(value, 201);
        }
    }
}

// Every output equals the window formula: f times the pixels within h, m times the two beyond,
// positions outside the line repeating its ends, divided by W through the 24-bit reciprocal.
TEST(BoxBlurPassTest, OutputsFollowTheWindowFormula)
{
    std::vector<uint8_t> line(97);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
    for (double b : { 1.7, 2.5, 5.25, 9.9, 33.0, 70.0 }) {
        SCOPED_TRACE(b);
        BoxBlurSetup setup;
        ASSERT_TRUE(setupBoxBlur(97, b, setup));
        int64_t f = int64_t { 1 } << setup.subpixelShift;
        int64_t h = setup.half - 1;
        auto at = [&](int64_t j) { return int64_t { line[std::clamp<int64_t>(j, 0, 96)] }; };
        std::vector<uint8_t> out(97);
        boxBlurPass8(line.data(), 0, out.data(), 1, 97, 1, 1, b);
        for (int64_t i = 0; i < 97; ++i) {
            int64_t sum = setup.fractionWeight * (at(i - h - 1) + at(i + h + 1));
            for (int64_t j = i - h; j <= i + h; ++j)
                sum += f * at(j);
            int64_t expected = setup.shift ? sum >> setup.shift : (sum * setup.recip24 & 0xffffffff) >> 24;
            ASSERT_EQ(out[i], expected) << "at " << i;
        }
    }
}

TEST(BoxBlurPassTest, ASinglePixelSpreadsSymmetrically)
{
    InitRasterTables();
    for (double b : { 2.5, 4.0, 12.0, 100.0 }) {
        for (int32_t passes : { 1, 3 }) {
            SCOPED_TRACE(::testing::Message() << "b " << b << " passes " << passes);
            std::vector<uint32_t> line(401, 0);
            line[200] = 0xffffffff;
            auto out = blurLine(line, passes, b);
            uint32_t alphaSum = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i], out[out.size() - 1 - i]);
                // Premultiplied stays premultiplied: a grey of full colour keeps its channels equal.
                ASSERT_EQ(out[i] & 0xff, out[i] >> 24);
                alphaSum += out[i] >> 24;
            }
            EXPECT_LE(alphaSum, 255u);
            EXPECT_GT(out[200] >> 24, 0u);
            EXPECT_LT(out[200] >> 24, 255u);
        }
    }
}

TEST(BoxBlurPassTest, RowsBecomeColumnsAndNoPassesWriteNothing)
{
    // Two rows of three pixels: without a blur they are transposed unchanged.
    std::vector<uint32_t> rows { 1, 2, 3, 4, 5, 6 };
    std::vector<uint32_t> columns(6, 0);
    auto* src = reinterpret_cast<const uint8_t*>(rows.data());
    auto* dst = reinterpret_cast<uint8_t*>(columns.data());
    boxBlurPass32(src, 12, dst, 8, 3, 2, 1, 1.0);
    EXPECT_EQ(columns, (std::vector<uint32_t> { 1, 4, 2, 5, 3, 6 }));
    std::vector<uint32_t> untouched(6, 7);
    boxBlurPass32(src, 12, reinterpret_cast<uint8_t*>(untouched.data()), 8, 3, 2, 0, 5.0);
    EXPECT_EQ(untouched, std::vector<uint32_t>(6, 7));
}

// Many rows blurred at once leave each row's outputs in its column, as the row blurred alone does:
// row counts around the groups the pass works in, blur sizes whose division is a shift or a
// multiply, one pass and several, pixels and bytes.
TEST(BoxBlurPassTest, ManyRowsGiveEachRowItsOwnColumn)
{
    std::mt19937 random(41);
    for (int32_t rows : { 1, 15, 16, 17, 40 }) {
        for (double b : { 2.0, 4.0, 5.5, 64.0 }) {
            for (int32_t passes : { 1, 3 }) {
                SCOPED_TRACE(::testing::Message() << rows << " rows, b " << b << ", passes " << passes);
                constexpr int32_t n = 150;
                std::vector<uint32_t> pixels(static_cast<size_t>(n) * rows);
                for (uint32_t& pixel : pixels) {
                    const uint32_t alpha = random() % 256;
                    pixel = alpha << 24 | (random() % (alpha + 1)) << 16 | (random() % (alpha + 1)) << 8
                        | random() % (alpha + 1);
                }
                std::vector<uint32_t> columns(pixels.size(), 0xdeadbeef);
                boxBlurPass32(reinterpret_cast<const uint8_t*>(pixels.data()), n * 4,
                    reinterpret_cast<uint8_t*>(columns.data()), int64_t { rows } * 4, n, rows, passes, b);
                std::vector<uint8_t> bytes(pixels.size());
                for (size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = static_cast<uint8_t>(pixels[i] >> 24);
                std::vector<uint8_t> byteColumns(bytes.size(), 0xee);
                boxBlurPass8(bytes.data(), n, byteColumns.data(), rows, n, rows, passes, b);
                for (int32_t r = 0; r < rows; ++r) {
                    std::vector<uint32_t> line(
                        pixels.begin() + int64_t { r } * n, pixels.begin() + int64_t { r + 1 } * n);
                    const std::vector<uint32_t> alone = blurLine(line, passes, b);
                    std::vector<uint8_t> byteLine(
                        bytes.begin() + int64_t { r } * n, bytes.begin() + int64_t { r + 1 } * n);
                    std::vector<uint8_t> byteAlone(n);
                    boxBlurPass8(byteLine.data(), 0, byteAlone.data(), 1, n, 1, passes, b);
                    for (int32_t i = 0; i < n; ++i) {
                        ASSERT_EQ(columns[static_cast<size_t>(i) * rows + r], alone[static_cast<size_t>(i)])
                            << "row " << r << " output " << i;
                        ASSERT_EQ(byteColumns[static_cast<size_t>(i) * rows + r], byteAlone[static_cast<size_t>(i)])
                            << "row " << r << " output " << i;
                    }
                }
            }
        }
    }
}

TEST(BlurFilterTest, OutputGrowthByQuality)
{
    struct Case {
        double blurX;
        int32_t quality;
        int32_t growth;
        int32_t growthY;
    };
    // Quality 0 does not grow; 4 at quality 1 grows by lrint(5) >> 1; 10 at quality 3 by
    // lrint(28) >> 1; quality 12 reaches 6 blur sizes.
    // The vertical blur of 1 still reaches lrint(q + 1) >> 1.
    for (Case c : { Case { 4.0, 0, 0, 0 }, Case { 4.0, 1, 2, 1 }, Case { 10.0, 3, 14, 2 }, Case { 10.0, 12, 30, 3 },
             Case { 255.0, 31, 1913, 8 } }) {
        SCOPED_TRACE(c.quality);
        BlurFilter filter;
        filter.blurX = c.blurX;
        filter.blurY = 1.0;
        filter.quality = c.quality;
        SRECT out;
        filter.outputBounds(SRECT { 0, 50, 0, 50 }, SRECT { 0, 50, 0, 50 }, out, 1, FilterScale {});
        EXPECT_EQ(out.xmin, -c.growth);
        EXPECT_EQ(out.xmax, 50 + c.growth);
        EXPECT_EQ(out.ymin, -c.growthY);
        EXPECT_EQ(out.ymax, 50 + c.growthY);
    }
}

void fill(PixelBuffer& buffer, const SRECT& rect, uint32_t pixel)
{
    for (int32_t y = rect.ymin; y < rect.ymax; ++y) {
        for (int32_t x = rect.xmin; x < rect.xmax; ++x)
            std::memcpy(buffer.row(y) + x * 4, &pixel, 4);
    }
}

// Applies the filter to the whole source the way a caller does, source pixel (x, y) landing at
// (x + dx, y + dy): destRect is the output rectangle (the source grown by the margins) moved back by
// the margins.
bool applyWhole(BlurFilter& filter, PixelBuffer& source, PixelBuffer& destination, int32_t dx = 0, int32_t dy = 0)
{
    SRECT all { 0, source.width(), 0, source.height() };
    int32_t mx = filter.marginX(FilterScale {});
    int32_t my = filter.marginY(FilterScale {});
    SRECT dest { dx - 2 * mx, dx + source.width(), dy - 2 * my, dy + source.height() };
    return filter.apply(&source, all, &destination, dest, all, FilterScale {}, nullptr);
}

TEST(BlurFilterTest, QualityZeroCopies)
{
    tbgc::test::ScopedHeap heap;
    PixelBuffer source(10, 10, PixelBuffer::kARGB32);
    fill(source, SRECT { 2, 5, 3, 7 }, 0x80402010);
    PixelBuffer destination(10, 10, PixelBuffer::kARGB32);
    BlurFilter filter;
    filter.quality = 0;
    ASSERT_TRUE(applyWhole(filter, source, destination));
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(destination.pixelAt(x, y), source.pixelAt(x, y));
    }
}

TEST(BlurFilterTest, EdgesFadeToTransparentAndTheInsideStaysFlat)
{
    tbgc::test::ScopedHeap heap;
    InitRasterTables();
    // An opaque buffer edge to edge: outside it is transparent, so the blur darkens towards the
    // edges instead of repeating them.
    PixelBuffer source(40, 30, PixelBuffer::kARGB32);
    fill(source, SRECT { 0, 40, 0, 30 }, 0xff20a060);
    PixelBuffer destination(40, 30, PixelBuffer::kARGB32);
    BlurFilter filter;
    filter.blurX = 6;
    filter.blurY = 6;
    filter.quality = 2;
    ASSERT_TRUE(applyWhole(filter, source, destination));
    EXPECT_EQ(destination.pixelAt(20, 15), 0xff20a060u);
    uint32_t previous = 0;
    for (int32_t x = 0; x <= 20; ++x) {
        uint32_t alpha = destination.pixelAt(x, 15) >> 24;
        ASSERT_GE(alpha, previous) << "at " << x;
        previous = alpha;
    }
    EXPECT_LT(destination.pixelAt(0, 15) >> 24, 192u);
    EXPECT_LT(destination.pixelAt(20, 0) >> 24, 192u);
    // Symmetric about the buffer's centre lines.
    EXPECT_EQ(destination.pixelAt(0, 15), destination.pixelAt(39, 15));
    EXPECT_EQ(destination.pixelAt(20, 0), destination.pixelAt(20, 29));
}

TEST(BlurFilterTest, InPlaceAndPaddedCopyAgree)
{
    tbgc::test::ScopedHeap heap;
    InitRasterTables();
    // A source below the band threshold, applied as a display surface does (the output is the
    // destination: blurred in place) and into a larger destination (through the padded copy).
    PixelBuffer source(30, 20, PixelBuffer::kARGB32);
    filtertest::fillWith(source, [](int32_t x, int32_t y) {
        uint32_t alpha = static_cast<uint32_t>(x * 7 + y * 5) & 0xff;
        return alpha << 24 | (alpha / 2) << 16 | (alpha / 3) << 8 | (x * y % (alpha + 1));
    });
    BlurFilter filter;
    filter.blurX = 5;
    filter.blurY = 3;
    filter.quality = 2;
    SRECT all { 0, 30, 0, 20 };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    int32_t width = out.xmax - out.xmin;
    int32_t height = out.ymax - out.ymin;
    PixelBuffer inPlace(width, height, PixelBuffer::kARGB32);
    filtertest::fillWith(inPlace, [](int32_t, int32_t) { return 0xffffffffu; });
    ASSERT_TRUE(filter.apply(&source, all, &inPlace, out, all, FilterScale {}, nullptr));
    PixelBuffer padded(width + 10, height + 10, PixelBuffer::kARGB32);
    SRECT moved { out.xmin + 5, out.xmax + 5, out.ymin + 5, out.ymax + 5 };
    ASSERT_TRUE(filter.apply(&source, all, &padded, moved, all, FilterScale {}, nullptr));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(inPlace.pixelAt(x, y), padded.pixelAt(x + 5, y + 5)) << x << "," << y;
    }
    EXPECT_EQ(inPlace.pixelAt(0, 0), 0u);
}

// An output that is its whole destination but narrower than twice the blur: the padded copy fades
// towards the source buffer's edges, while older content blurs the destination in place, where the
// copied pixels reach its edges.
TEST(BlurFilterTest, OlderContentBlursAWholeDestinationInPlace)
{
    tbgc::test::ScopedHeap heap;
    InitRasterTables();
    PixelBuffer source(12, 12, PixelBuffer::kARGB32);
    fill(source, SRECT { 0, 12, 0, 12 }, 0xffffffff);
    uint32_t corner[2] = {};
    uint32_t centre[2] = {};
    for (int32_t version : { 10, 9 }) {
        BlurFilter filter;
        filter.blurX = 8;
        filter.blurY = 8;
        filter.setContentVersion(version);
        ASSERT_EQ(filter.marginX(FilterScale {}), 4);
        // The middle 4 x 4 pixels, their output (grown by 4 on every side) filling the destination.
        PixelBuffer destination(12, 12, PixelBuffer::kARGB32);
        ASSERT_TRUE(filter.apply(&source, SRECT { 4, 8, 4, 8 }, &destination, SRECT { -4, 8, -4, 8 },
            SRECT { 0, 12, 0, 12 }, FilterScale {}, nullptr));
        corner[version == 9] = destination.pixelAt(0, 0);
        centre[version == 9] = destination.pixelAt(6, 6);
    }
    EXPECT_LT(corner[0] >> 24, 255u) << "the padded copy fades at the buffer's edge";
    EXPECT_EQ(corner[1], 0xffffffffu) << "in place, the destination is opaque to its edges";
    EXPECT_EQ(centre[1], 0xffffffffu);
}

TEST(BlurFilterTest, ADestinationOutsideAnswersFalse)
{
    tbgc::test::ScopedHeap heap;
    PixelBuffer source(10, 10, PixelBuffer::kARGB32);
    PixelBuffer destination(10, 10, PixelBuffer::kARGB32);
    BlurFilter filter;
    EXPECT_FALSE(applyWhole(filter, source, destination, 40, 0));
    EXPECT_FALSE(applyWhole(filter, source, destination, 0, -20));
}

TEST(BlurFilterTest, LimitsFromMovieRecordsStayInRange)
{
    tbgc::test::ScopedHeap heap;
    InitRasterTables();
    PixelBuffer source(64, 64, PixelBuffer::kARGB32);
    fill(source, SRECT { 10, 50, 10, 50 }, 0xffffffff);
    // The largest blur size at quality 1, and the most passes with a small size.
    for (auto [blur, quality] : { std::pair { 255.0, 1 }, std::pair { 4.0, 31 } }) {
        BlurFilter filter;
        filter.blurX = blur;
        filter.blurY = blur;
        filter.quality = quality;
        int32_t mx = filter.marginX(FilterScale {});
        PixelBuffer destination(64 + 2 * mx, 64 + 2 * mx, PixelBuffer::kARGB32);
        ASSERT_TRUE(applyWhole(filter, source, destination, mx, mx));
        // Opaque white spread out: still premultiplied grey, fainter in the middle than the source.
        uint32_t centre = destination.pixelAt(mx + 32, mx + 32);
        EXPECT_EQ(centre & 0xff, centre >> 24);
        EXPECT_GT(centre >> 24, 0u);
        EXPECT_EQ(destination.pixelAt(0, 0), 0u);
    }
}

} // namespace box_blur_test
} // namespace tapestry
