#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/GlyphPainters.h"
#include "runtime/render/raster/GlyphStore.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/render/raster/TestGlyphSource.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using testing::TestGlyphImage;
using testing::TestGlyphSource;
using testing::TestRasterHost;
using testing::TestShape;

GlyphImagePlacement placed(const TestGlyphImage* image, int32_t left, int32_t top, uint32_t colour)
{
    GlyphImagePlacement p;
    p.left = left;
    p.right = left + (image ? image->width : 1);
    p.top = top;
    p.bottom = top + (image ? image->height : 1) - 1;
    p.colour = colour;
    p.item = const_cast<TestGlyphImage*>(image);
    return p;
}

// A glyph fill painted span by span by hand: the raster only supplies the current row.
struct GlyphFixture {
    explicit GlyphFixture(uint8_t type = RColor::kGlyphGrey)
        : raster(&host)
    {
        fill.setType(type);
        fill.glyphStore()->setSource(&source);
        fill.raster = &raster;
    }
    GlyphStore& store() { return *fill.glyphStore(); }
    // Paints [x0, x1) of a row onto the given pixels through the fill's span painter.
    void paintRow(int32_t row, int32_t x0, std::vector<RGBI>& span)
    {
        store().prepareForPaint();
        raster.rowIndex = row;
        if (fill.type == RColor::kGlyphGrey)
            paintGrayGlyphSpan(store(), &fill, x0, x0 + static_cast<int32_t>(span.size()), span.data());
        else
            paintLcdGlyphSpan(store(), &fill, x0, x0 + static_cast<int32_t>(span.size()), span.data());
    }

    TestRasterHost host;
    RRaster raster;
    TestGlyphSource source;
    RColor fill;
};

uint32_t lanes(const RGBI& p) { return p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue(); }

TEST(GlyphStore, SettingsAreSharedAndAPaintStartsANewList)
{
    GlyphStore store;
    EXPECT_EQ(store.settingsCount(), 0);
    GlyphRenderSettings light;
    light.colorType = 1;
    store.addGlyph(placed(nullptr, 0, 0, 0), GlyphRenderSettings {});
    store.addGlyph(placed(nullptr, 4, 0, 0), light);
    store.addGlyph(placed(nullptr, 8, 0, 0), GlyphRenderSettings {});
    GlyphRenderSettings negativeZero;
    negativeZero.outsideCutoff = -0.0f;
    GlyphRenderSettings zero;
    zero.outsideCutoff = 0.0f;
    store.addGlyph(placed(nullptr, 12, 0, 0), negativeZero);
    store.addGlyph(placed(nullptr, 16, 0, 0), zero);
    EXPECT_EQ(store.settingsCount(), 3);
    EXPECT_EQ(store.entry(0).settingsIndex, store.entry(2).settingsIndex);
    EXPECT_EQ(store.entry(3).settingsIndex, store.entry(4).settingsIndex);
    EXPECT_EQ(store.settings(1).colorType, 1);

    // Growing past the first arrays keeps every entry and its settings.
    for (int i = 0; i < 100; ++i)
        store.addGlyph(placed(nullptr, i, i, 0), light);
    EXPECT_EQ(store.count(), 105);
    EXPECT_EQ(store.entry(104).placement.left, 99);
    EXPECT_EQ(store.settingsCount(), 3);

    store.prepareForPaint();
    EXPECT_TRUE(store.prepared());
    store.addGlyph(placed(nullptr, 1, 1, 0), light);
    EXPECT_FALSE(store.prepared());
    EXPECT_EQ(store.count(), 1);
}

TEST(GlyphStore, RowListsHoldTheGlyphsCrossingTheRowInColumnOrder)
{
    TestGlyphSource source;
    TestGlyphImage box = TestGlyphImage::grey({ { 1, 1 }, { 1, 1 } });
    GlyphStore store(&source);
    // Two lines of glyphs, rows 0-1 and 10-11, added out of order; one glyph has no image.
    store.addGlyph(placed(&box, 20, 10, 0), {});
    store.addGlyph(placed(&box, 8, 0, 0), {});
    store.addGlyph(placed(nullptr, 4, 0, 0), {});
    store.addGlyph(placed(&box, 0, 0, 0), {});
    store.addGlyph(placed(&box, 2, 10, 0), {});
    store.prepareForPaint();

    struct Case {
        int32_t row;
        std::vector<int32_t> lefts;
    };
    for (const Case& c : { Case { 0, { 0, 8 } }, Case { 1, { 0, 8 } }, Case { 5, {} }, Case { 10, { 2, 20 } },
             Case { 11, { 2, 20 } }, Case { 0, { 0, 8 } } }) {
        store.prepareRow(c.row);
        ASSERT_EQ(store.activeLength(), static_cast<int32_t>(c.lefts.size())) << c.row;
        for (size_t i = 0; i < c.lefts.size(); ++i)
            EXPECT_EQ(store.active()[i].entry->placement.left, c.lefts[i]) << c.row;
        EXPECT_EQ(store.active()[c.lefts.size()].key, GlyphStore::kSentinelKey);
        EXPECT_EQ(store.active()[c.lefts.size()].entry, nullptr);
    }
    // Each image was loaded once, under the lock; the glyph without one is left out.
    EXPECT_EQ(source.loads, 4);
    EXPECT_TRUE(source.heldWhileLoading);
    store.releaseGlyphs();
    EXPECT_EQ(source.releases, 4);
    EXPECT_EQ(store.count(), 0);
}

TEST(GlyphPainters, GreyCoverageWithAndWithoutGamma)
{
    const auto& inverse = glyphGammaInverseTable();
    TestGlyphImage image = TestGlyphImage::grey({ { 255, 128, 0 } });
    struct Case {
        uint32_t colour;
        bool gamma;
        RGBI destination;
        uint32_t expected[3];
    };
    uint32_t black = 0xff000000;
    uint32_t gammaHalf = 0xff000000 | inverse[127] * 0x010101u;
    uint32_t gammaFull = 0xff000000 | inverse[254] * 0x010101u;
    for (const Case& c : {
             // (255 * 255) >> 8 = 254 in every lane; coverage 0 leaves the pixel.
             Case { 0xffffffff, false, RGBI {}, { 0xfefefefe, 0x7f7f7f7f, 0 } },
             // Opaque destination: blended in gamma space, 128 giving inverse[127], not 128.
             Case { 0xffffffff, true, RGBI::fromLanes(0, 0, 0, 255), { gammaFull, gammaHalf, black } },
             // Translucent destination: the contrast curve of class 0 thins 128 to 82.
             Case { 0xffffffff, true, RGBI {}, { 0xfefefefe, 0x51515151, 0 } },
         }) {
        GlyphFixture f;
        GlyphImagePlacement p = placed(&image, 5, 3, c.colour);
        p.gamma = c.gamma;
        f.store().addGlyph(p, {});
        std::vector<RGBI> span(3, c.destination);
        f.paintRow(3, 5, span);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(lanes(span[i]), c.expected[i]) << i << " gamma " << c.gamma;
    }
}

TEST(GlyphPainters, SpansFindTheirGlyphsAndStopAtTheirEnds)
{
    TestGlyphImage image = TestGlyphImage::grey({ { 255, 255 }, { 255, 255 } });
    GlyphFixture f;
    f.store().addGlyph(placed(&image, 2, 0, 0xffffffff), {});
    f.store().addGlyph(placed(&image, 6, 0, 0xffffffff), {});
    struct Case {
        int32_t row;
        int32_t x0;
        int32_t width;
        std::vector<int32_t> painted; // columns that change
    };
    for (const Case& c : {
             Case { 0, 0, 10, { 2, 3, 6, 7 } },
             // A glyph whose right end is x0 is not touched, nor one that starts at x1.
             Case { 1, 4, 2, {} },
             Case { 1, 3, 4, { 3, 6 } },
             Case { 2, 0, 10, {} },
             // Nothing starts at or past 32,767.
             Case { 0, 32767, 4, {} },
         }) {
        std::vector<RGBI> span(static_cast<size_t>(c.width));
        f.paintRow(c.row, c.x0, span);
        std::vector<int32_t> painted;
        for (int32_t i = 0; i < c.width; ++i) {
            if (lanes(span[static_cast<size_t>(i)]))
                painted.push_back(c.x0 + i);
        }
        EXPECT_EQ(painted, c.painted) << c.row << " " << c.x0;
    }
    // Consecutive spans of a row resume where the last one stopped.
    std::vector<RGBI> left(5);
    std::vector<RGBI> right(5);
    f.paintRow(1, 0, left);
    f.paintRow(1, 5, right);
    EXPECT_EQ(lanes(left[2]), 0xfefefefeu);
    EXPECT_EQ(lanes(right[1]), 0xfefefefeu);
    EXPECT_EQ(lanes(right[3]), 0u);
}

TEST(GlyphPainters, SubpixelImagesSkipRunsAndCarryCoverage)
{
    // 0x05000000 starts a run of six uncovered pixels: the covered-looking words inside it are not
    // read; pixel 6 is covered in blue, green and red.
    TestGlyphImage skip = TestGlyphImage::lcd({ { 0x05000000, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00ff80ff, 0xff000000 } });
    GlyphFixture f(RColor::kGlyphSubpixel);
    f.store().addGlyph(placed(&skip, 0, 0, 0xffffffff), {});
    std::vector<RGBI> span(8, RGBI::fromLanes(0, 0, 0, 9));
    f.paintRow(0, 0, span);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lanes(span[i]), 0x09000000u) << i;
    // Blue and red full, green half; alpha untouched.
    EXPECT_EQ(lanes(span[6]), 0x09fe7ffeu);
    EXPECT_EQ(lanes(span[7]), 0x09000000u);

    // Order 1 with gamma: the red lane takes byte 0 of the previous pixel, so a glyph whose last
    // column has coverage in byte 0 tints the red lane of the pixel after it.
    TestGlyphImage edge = TestGlyphImage::lcd({ { 0x000000ff } });
    GlyphFixture g(RColor::kGlyphSubpixel);
    GlyphImagePlacement p = placed(&edge, 1, 0, 0xffffffff);
    p.gamma = 1;
    p.subpixelOrder = 1;
    g.store().addGlyph(p, {});
    std::vector<RGBI> row(3, RGBI::fromLanes(0, 0, 0, 255));
    g.paintRow(0, 0, row);
    EXPECT_EQ(lanes(row[0]), 0xff000000u);
    EXPECT_EQ(lanes(row[1]), 0xff000000u);
    EXPECT_EQ(lanes(row[2]), 0xff000000u | glyphGammaInverseTable()[254] << 16);
}

TEST(GlyphPainters, TextColourClassesAndCurves)
{
    struct Case {
        uint32_t colour;
        int32_t klass;
    };
    // y = 3 red + 6 green + blue.
    for (const Case& c : { Case { 0xff000000, 1 }, Case { 0xffffffff, 7 }, Case { 0xffff0000, 3 },
             Case { 0xff00ff00, 5 }, Case { 0xff0000fe, 1 }, Case { 0xff0000ff, 2 }, Case { 0xff000ffe, 2 } })
        EXPECT_EQ(classifyTextColor(c.colour), c.klass) << std::hex << c.colour;

    const auto& gamma = glyphGammaTable();
    const auto& inverse = glyphGammaInverseTable();
    EXPECT_EQ(gamma[0], 0);
    EXPECT_EQ(gamma[255], 255);
    EXPECT_EQ(gamma[128], 74); // round(255 * (128 / 255)^1.8)
    EXPECT_EQ(inverse[74], 128);
    EXPECT_EQ(inverse[127], 173);

    const auto& contrast = glyphContrastTable();
    static constexpr uint8_t kTelling[7][3] = { { 38, 82, 138 }, { 42, 90, 149 }, { 59, 120, 183 }, { 73, 136, 197 },
        { 82, 145, 202 }, { 92, 154, 207 }, { 103, 162, 212 } };
    for (int row = 0; row < 7; ++row) {
        const uint8_t* curve = contrast.data() + row * 256;
        EXPECT_EQ(curve[0], 0);
        EXPECT_EQ(curve[255], 255);
        EXPECT_EQ(curve[64], kTelling[row][0]);
        EXPECT_EQ(curve[128], kTelling[row][1]);
        EXPECT_EQ(curve[192], kTelling[row][2]);
        for (int v = 1; v < 256; ++v)
            ASSERT_GE(curve[v], curve[v - 1]) << row << " " << v;
    }
}

TEST(GlyphPainters, AGlyphRunFillPaintsThroughTheRaster)
{
    // A 3 x 2 grey glyph at (1, 1) painted by a fill covering the whole target: the rows come out
    // the right way up.
    TestRasterHost host;
    PixelBuffer buffer(6, 4, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    RRaster raster(&host);
    raster.attachTarget(&buffer, nullptr, 1);
    raster.resetEdges();
    TestGlyphSource source;
    TestGlyphImage image = TestGlyphImage::grey({ { 255, 0, 255 }, { 0, 255, 0 } });
    RColor fill;
    fill.setType(RColor::kGlyphGrey);
    fill.glyphStore()->setSource(&source);
    fill.glyphStore()->addGlyph(placed(&image, 1, 1, 0xff000000), {});
    TestShape shape(&fill, REdge::kNonZero);
    shape.polygon({ { 0, 0 }, { 6, 0 }, { 6, 4 }, { 0, 4 } });
    raster.composite = 1;
    fill.buildCache(&raster);
    raster.addShape(shape.edges(), &fill, nullptr);
    raster.paint();
    const char* expected[4] = { "......", ".#.#..", "..#...", "......" };
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(buffer.pixelAt(x, y) != 0, expected[y][x] == '#') << x << "," << y;
    }
    EXPECT_EQ(buffer.pixelAt(1, 1), 0xfe000000u);
    fill.glyphStore()->releaseGlyphs();
    EXPECT_EQ(source.releases, 1);
}

} // namespace
} // namespace tapestry
