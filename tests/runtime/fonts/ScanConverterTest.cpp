/*
 * Checks the path from outline elements to coverage bytes, and the LCD filters and monochrome
 * packing that work on such bytes. Polygons go through begin, emit, finish, bitmapBounds and
 * renderCoverage in that order, and the pixels are compared with hand-worked values or with the
 * clipping reference. A converter can be drawn with repeatedly between init and finalize; several
 * tests use this to look for leftovers of an earlier shape or for needless allocation.
 */
#include "runtime/fonts/raster/ScanConverter.h"
#include "tests/runtime/fonts/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tapestry::fonts {
namespace {

using namespace testing;

// Scan-converts polygons and keeps the coverage of the drawn bounds.
struct Coverage {
    explicit Coverage(const std::vector<Polygon>& polygons, int32_t renderMode = 1, int32_t flags = 0)
    {
        // Ties the converter to this error word. The drawing calls take no error argument, yet
        // their failures show up here.
        converter.init(heapFontAllocator(), error);
        draw(polygons, renderMode, flags);
    }
    ~Coverage() { converter.finalize(); }
    void draw(const std::vector<Polygon>& polygons, int32_t renderMode = 1, int32_t flags = 0)
    {
        converter.begin();
        for (const PathElement& e : polygonPath(polygons))
            converter.emit(e);
        converter.finish();
        bounds = converter.bitmapBounds(renderMode, flags);
        // The area is read after bitmapBounds, which is given the mode and flags that decide the
        // size. The 0xEE fill makes a byte the renderer skipped stand out, where a zero would pass
        // for an empty pixel.
        pixels.assign(static_cast<size_t>(converter.pixelArea()), 0xEE);
        converter.renderCoverage(pixels.data(), pixels.size());
    }
    int at(int x, int y) const
    {
        // Right and bottom are exclusive. Pixels outside the bitmap read as uncovered, so callers
        // may scan a wider area than was drawn.
        if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom)
            return 0;
        // Rows follow each other without padding. With bounds 1, 1, 3, 3 the pixel (2, 1) is at
        // index 1.
        return pixels[static_cast<size_t>((y - bounds.top) * (bounds.right - bounds.left) + (x - bounds.left))];
    }
    int32_t error = 0;
    ScanConverter converter;
    ScanConverter::Bounds bounds;
    std::vector<uint8_t> pixels;
};

TEST(ScanConversion, SquaresCoverTheExactArea)
{
    Coverage whole({ box(1, 1, 3, 3) });
    EXPECT_EQ(1, whole.bounds.left);
    EXPECT_EQ(1, whole.bounds.top);
    EXPECT_EQ(3, whole.bounds.right);
    EXPECT_EQ(3, whole.bounds.bottom);
    EXPECT_EQ((std::vector<uint8_t> { 255, 255, 255, 255 }), whole.pixels);

    // The box covers a quarter of each of four pixels: 0.25 * 255 = 63.75, rounded to 64.
    Coverage quarters({ box(0.5, 0.5, 1.5, 1.5) });
    EXPECT_EQ(0, quarters.bounds.left);
    EXPECT_EQ(2, quarters.bounds.right);
    EXPECT_EQ((std::vector<uint8_t> { 64, 64, 64, 64 }), quarters.pixels);

    // Either direction fills; the same contour twice stays full (nonzero), a hole drawn backwards is empty.
    Polygon backwards = box(1, 1, 3, 3);
    std::reverse(backwards.begin(), backwards.end());
    Coverage reversed({ backwards });
    EXPECT_EQ(whole.pixels, reversed.pixels);
    Coverage doubled({ box(1, 1, 3, 3), box(1, 1, 3, 3) });
    EXPECT_EQ(whole.pixels, doubled.pixels);
    // Inside the hole the windings 1 and -1 cancel. The hole lies on pixel edges, so its
    // neighbours stay at full coverage.
    Coverage holed({ box(0, 0, 3, 3), [] {
                        Polygon hole = box(1, 1, 2, 2);
                        std::reverse(hole.begin(), hole.end());
                        return hole;
                    }() });
    EXPECT_EQ(255, holed.at(0, 0));
    EXPECT_EQ(0, holed.at(1, 1));
    EXPECT_EQ(255, holed.at(2, 2));
    EXPECT_EQ(0, whole.error);
}

TEST(ScanConversion, CoverageIsWithinOneOfTheExactArea)
{
    // The fixed seed repeats the same triangles on every run with a given standard library. Their
    // coordinates stay within -6 to 14, inside the -8 to 15 pixel range compared below, so stray
    // coverage just outside a shape is seen too.
    std::mt19937 random(83);
    std::uniform_real_distribution<double> coordinate(-6.0, 14.0);
    std::vector<std::vector<Polygon>> shapes;
    for (int i = 0; i < 40; ++i)
        shapes.push_back({ { { coordinate(random), coordinate(random) }, { coordinate(random), coordinate(random) },
            { coordinate(random), coordinate(random) } } });
    Polygon circle;
    for (int i = 0; i < 64; ++i)
        circle.push_back({ 4.3 + 3.7 * std::cos(i * M_PI / 32), 5.1 + 3.7 * std::sin(i * M_PI / 32) });
    shapes.push_back({ circle });
    // A ring: the inner contour runs the other way.
    Polygon inner;
    // The same angles in falling order reverse the direction, so both the winding and the
    // reference area subtract the inner disc.
    for (int i = 63; i >= 0; --i)
        inner.push_back({ 4.3 + 1.9 * std::cos(i * M_PI / 32), 5.1 + 1.9 * std::sin(i * M_PI / 32) });
    shapes.push_back({ circle, inner });
    // Thin slivers and a nearly horizontal edge.
    shapes.push_back({ { { 0.1, 0.1 }, { 9.9, 0.35 }, { 0.1, 0.2 } } });
    // Stays inside pixel column 2 and is at most 0.02 wide. Its fullest row covers about 0.0186 of
    // a pixel, which is 5 of 255.
    shapes.push_back({ { { 2.01, 0 }, { 2.02, 7 }, { 2.0, 7 } } });

    // One converter draws all the shapes, so cells left over from one would show up as a
    // difference in the next. The box here is just a first drawing.
    Coverage coverage({ box(0, 0, 1, 1) });
    for (size_t s = 0; s < shapes.size(); ++s) {
        coverage.draw(shapes[s]);
        ASSERT_EQ(0, coverage.error);
        int worst = 0;
        for (int y = -8; y < 16; ++y)
            for (int x = -8; x < 16; ++x)
                worst = std::max(worst, std::abs(coverage.at(x, y) - exactCoverage(shapes[s], x, y)));
        // Shapes 0 to 39 are the triangles, 40 the circle, 41 the ring, 42 and 43 the slivers.
        EXPECT_LE(worst, 1) << "shape " << s;
    }
}

TEST(ScanConversion, LcdBoundsGrowToWholePixels)
{
    // Horizontal positions are in subpixels, three to a pixel, so both bounds land on multiples of
    // 3. The expected values fit a margin of two subpixels with flags 0 and one with flags 8,
    // added before rounding outwards: 4 to 10 widens to 2 to 12 and rounds to 0 to 12, or widens
    // to 3 to 11 and rounds to 3 to 12.
    struct Case {
        double left, right;
        int32_t flags;
        int32_t wantLeft, wantRight;
    } cases[] = { { 4, 10, 0, 0, 12 }, { 4, 10, 8, 3, 12 }, { 3, 9, 0, 0, 12 }, { -1, 2, 0, -3, 6 } };
    for (const Case& c : cases) {
        Coverage lcd({ box(c.left, 0, c.right, 1) }, 2, c.flags);
        EXPECT_EQ(c.wantLeft, lcd.bounds.left) << c.left << " " << c.flags;
        EXPECT_EQ(c.wantRight, lcd.bounds.right) << c.right << " " << c.flags;
        // In each case the bitmap starts left of the box, so its first column must be there and be
        // empty.
        EXPECT_EQ(0, lcd.at(c.wantLeft, 0));
        EXPECT_EQ(255, lcd.at(static_cast<int>(c.left), 0));
    }
}

TEST(ScanConversion, FiltersAndMonoPacking)
{
    // One lit subpixel spreads over five with the default filter and three with the light one.
    std::vector<uint8_t> row(9, 0);
    row[4] = 255;
    // Copied before filtering, because the filters overwrite the row they are given.
    std::vector<uint8_t> light = row;
    lcdFilterDefault(row.data(), 9, 1);
    // The light is spread, not lost: 7 + 78 + 85 + 78 + 7 = 255, and 3 * 85 = 255 for the light
    // filter.
    EXPECT_EQ((std::vector<uint8_t> { 0, 0, 7, 78, 85, 78, 7, 0, 0 }), row);
    lcdFilterLight(light.data(), 9, 1);
    EXPECT_EQ((std::vector<uint8_t> { 0, 0, 0, 85, 85, 85, 0, 0, 0 }), light);
    // Full coverage stays full in the middle of a lit run.
    std::vector<uint8_t> full(9, 255);
    lcdFilterDefault(full.data(), 9, 1);
    EXPECT_EQ(255, full[4]);

    // Two rows of ten pixels, packed in place with the first pixel in the top bit. At threshold
    // 128 the value 127 is off and 128 is on, so the first row starts 01100000, or 0x60, and its
    // ninth pixel gives 0x80. The second row has just its tenth pixel lit, giving 0x00 and 0x40.
    std::vector<uint8_t> rows = { 127, 128, 255, 0, 0, 0, 0, 0, 200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255 };
    EXPECT_EQ(2, packMonochrome(rows.data(), 10, 2, 128));
    EXPECT_EQ(0x60, rows[0]);
    EXPECT_EQ(0x80, rows[1]);
    EXPECT_EQ(0x00, rows[2]);
    EXPECT_EQ(0x40, rows[3]);
}

TEST(ScanConversion, AWarmConverterAllocatesNothingForAGlyphThatFits)
{
    CountingAllocator memory;
    int32_t error = 0;
    ScanConverter converter;
    converter.init(memory, error);
    std::vector<uint8_t> pixels(64 * 64);
    auto draw = [&](double scale) {
        converter.begin();
        Polygon circle;
        for (int i = 0; i < 40; ++i)
            circle.push_back({ 30 + scale * std::cos(i * M_PI / 20), 30 + scale * std::sin(i * M_PI / 20) });
        for (const PathElement& e : polygonPath({ circle, box(2, 2, 20, 9) }))
            converter.emit(e);
        converter.finish();
        converter.bitmapBounds(1, 0);
        converter.renderCoverage(pixels.data(), pixels.size());
    };
    // The first drawing may grow the converter's buffers. The same shape again, and then a smaller
    // circle, must fit in what it already holds. The test's own vectors use the normal heap and
    // are not counted.
    draw(25);
    int32_t warm = memory.requests;
    EXPECT_GT(warm, 0);
    draw(25);
    draw(12);
    EXPECT_EQ(warm, memory.requests);

    // When the memory runs out the error word says so and nothing is written past the buffer.
    memory.failing = true;
    std::vector<PathElement> many;
    Polygon zigzag;
    // Four hundred points jump between x = 0.5 and 40.5 while y rises by 0.1, so nearly every edge
    // crosses some forty pixel columns. That is far more than the warm buffers were grown for,
    // which forces a request that is refused.
    for (int i = 0; i < 400; ++i)
        zigzag.push_back({ (i % 2) * 40.0 + 0.5, i * 0.1 });
    converter.begin();
    for (const PathElement& e : polygonPath({ zigzag }))
        converter.emit(e);
    converter.finish();
    converter.bitmapBounds(1, 0);
    EXPECT_EQ(kErrorAllocation, fontErrorClass(error));
    // A zero area after the failure means that a caller sizing its buffer from it has nothing to
    // render.
    EXPECT_EQ(0, converter.pixelArea());
    // Must run while the allocator is still alive; release works even with failing set.
    converter.finalize();
}

} // namespace
} // namespace tapestry::fonts
