#include "runtime/display/CrispGlyphImages.h"
#include "runtime/display/CrispGlyphPlacement.h"

#include "runtime/display/GlyphOutlineBuilder.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/GlyphPainters.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/distancefield/CrispContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

namespace tapestry {
namespace {

using testing::TestRasterHost;
using testing::TestShape;

constexpr uint16_t kBlockFont = 1;

class CrispGlyphImages : public test::DisplayNodeFixture {
protected:
    CrispGlyphImages()
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kDefineFont3, moviefile::defineFont2Body(moviefile::blockLetterFont(kBlockFont, 2560)));
        file.tags().end();
        m_bytes = file.serialize();
        movie = test::loadMovieBytes(&player, m_bytes);
        Crisp::release();
        crisp = &Crisp::get();
    }
    ~CrispGlyphImages() override
    {
        for (CrispGlyphItem& item : items)
            releaseGlyphItem(*crisp, item);
        Crisp::release();
        fixture.gc->destroyAllObjects();
        movie.reset();
    }
    // An item of the block font at (x, baseline y) in pixels, size in pixels, black.
    CrispGlyphItem& item(uint16_t code, float x, float y, float sizePixels)
    {
        CrispGlyphItem& it = items.emplace_back();
        it.font = movie->findCharacter(kBlockFont);
        it.glyphCode = code;
        it.fontHash = fontContentHash(it.font, host);
        it.colour = 0xff000000;
        it.gridFit = 1;
        it.x = x;
        it.y = -y;
        it.size = static_cast<int16_t>(sizePixels * 4);
        return it;
    }

    // Paints the placed items, black on white, through one glyph-run fill covering the page; the
    // images are made while painting.
    images::Rgba paintItems(int32_t width, int32_t height, const std::vector<CrispGlyphItem*>& placed)
    {
        PixelBuffer buffer(width, height, PixelBuffer::kARGB32);
        buffer.lockPixels(nullptr, 0);
        buffer.fillRect({ 0, width, 0, height }, 0xffffffff);
        RRaster raster(&host);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        raster.composite = 1;
        CrispGlyphSource source(*crisp, host);
        RColor fill;
        fill.setType(RColor::kGlyphGrey);
        fill.glyphStore()->setSource(&source);
        for (CrispGlyphItem* it : placed)
            fill.glyphStore()->addGlyph(CrispGlyphSource::placementOf(*it), {});
        fill.buildCache(&raster);
        TestShape cover(&fill, REdge::kNonZero);
        cover.polygon({ { 0, 0 }, { width, 0 }, { width, height }, { 0, height } });
        raster.addShape(cover.edges(), &fill, nullptr);
        raster.paint();
        fill.glyphStore()->releaseGlyphs();
        return testing::toImage(buffer);
    }

    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> movie;
    TestRasterHost host;
    Crisp* crisp = nullptr;
    std::deque<CrispGlyphItem> items;
};

TEST_F(CrispGlyphImages, ImagesAreMadeOnceAndSharedThroughTheCache)
{
    std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
    CrispGlyphItem& first = item('E', 10, 30, 24);
    ASSERT_TRUE(renderDistanceFieldGlyphImage(*crisp, host, first));
    ASSERT_NE(first.image, nullptr);
    EXPECT_EQ(first.image->colour, 0);
    EXPECT_EQ(first.image->wordCount, kCrispMetricWordCount);
    // Held by the cache and the item.
    EXPECT_EQ(first.image->refCount, 2u);
    EXPECT_EQ(first.xmax - first.xmin, first.image->width);
    EXPECT_EQ(first.ymax - first.ymin, first.image->height);
    // The block E is 5 x 7 cells of a 8-cell em: at 24 px about 15 x 21 pixels of ink.
    EXPECT_GE(first.image->width, 15);
    EXPECT_GE(first.image->height, 21);
    EXPECT_EQ(crisp->distanceFieldCache()->entryCount(), 1u);

    // The same glyph at the same sub-pixel phase elsewhere: the cached image, placed again.
    CrispGlyphItem& again = item('E', 50, 60, 24);
    ASSERT_TRUE(renderDistanceFieldGlyphImage(*crisp, host, again));
    EXPECT_EQ(again.image, first.image);
    EXPECT_EQ(first.image->refCount, 3u);
    EXPECT_EQ(again.xmin - first.xmin, 40);
    EXPECT_EQ(again.ymin - first.ymin, 30);
    EXPECT_EQ(crisp->glyphImageCache()->entryCount(), 1u);

    // Another size is another image from the same distance-field record.
    CrispGlyphItem& larger = item('E', 10, 30, 48);
    ASSERT_TRUE(renderDistanceFieldGlyphImage(*crisp, host, larger));
    EXPECT_NE(larger.image, first.image);
    EXPECT_EQ(crisp->distanceFieldCache()->entryCount(), 1u);
    EXPECT_EQ(crisp->glyphImageCache()->entryCount(), 2u);

    // A code the font lacks has no image; a glyph of 1024 pixels or more neither.
    EXPECT_FALSE(renderDistanceFieldGlyphImage(*crisp, host, item('Z', 0, 0, 24)));
    EXPECT_FALSE(renderDistanceFieldGlyphImage(*crisp, host, item('E', 0, 0, 2000)));
    EXPECT_EQ(host.aborts, 0);
}

TEST_F(CrispGlyphImages, KeysAndResolutions)
{
    CrispGlyphItem& a = item('A', 10.25f, 20.5f, 12);
    a.scaleX = 1.5f;
    uint32_t key[11];
    glyphImageKey(a, key);
    EXPECT_EQ(key[0], 1u);
    EXPECT_EQ(key[2], uint32_t { 'A' });
    // Only the fraction of the position enters the key.
    EXPECT_EQ(key[3], 0x4000u << 16 | 0x8000u);
    EXPECT_EQ(key[4], 12u);
    EXPECT_EQ(key[5], 0x18000u);
    EXPECT_EQ(key[9], 10u | 10u << 16);
    CrispGlyphItem& b = item('A', 11.25f, 40.5f, 12);
    b.scaleX = 1.5f;
    uint32_t other[11];
    glyphImageKey(b, other);
    EXPECT_EQ(std::memcmp(key, other, sizeof(key)), 0);

    struct Case {
        int32_t gridFit;
        float angle;
        float expected;
    };
    for (const Case& c : { Case { 1, 0, 24 }, Case { 2, 3.141f, 24 }, Case { 1, 1.5705f, 36 }, Case { 0, 0, 1024 },
             Case { 1, 0.7853f, 1024 } })
        EXPECT_EQ(glyphResolution(48, c.gridFit, c.angle, 3.0f, 2.0f), c.expected) << c.gridFit << " " << c.angle;

    CrispTextParams p = fillTextParams(1, 2, 12, 1, 1, 0.5f, 0, 1, 0.5f, -0.5f, 9);
    EXPECT_EQ(p.gridFit, 0);
    EXPECT_EQ(p.filter, 1);
    EXPECT_EQ(p.fringeStrength, 1.0f);
    EXPECT_EQ(fillTextParams(1, 2, 12, 1, 1, 0, 0, 1, -0.5f, 0.5f, 10).fringeStrength, 0.5f);
    EXPECT_EQ(fillTextParams(1, 2, 12, 1, 1, 0, 0, 1, -0.5f, 0.5f, 8).filter, 0);
}

TEST_F(CrispGlyphImages, SkipCountsTellTheUncoveredRunAfterEachPixel)
{
    CrispImage* image = crisp->engine()->createImage(true, 7, 1, 0);
    ASSERT_NE(image, nullptr);
    const uint32_t words[7] = { 0, 0, 0xff102030, 0, 0, 0, 0xff000001 };
    std::memcpy(image->pixels, words, sizeof(words));
    encodeSkipCounts(*image);
    uint32_t out[7];
    std::memcpy(out, image->pixels, sizeof(out));
    const uint32_t expected[7] = { 0x01000000, 0, 0x00102030, 0x02000000, 0x01000000, 0, 0x00000001 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    // After the last covered pixel the run is open: 255.
    const uint32_t tail[7] = { 0xff000001, 0, 0, 0, 0, 0, 0 };
    std::memcpy(image->pixels, tail, sizeof(tail));
    encodeSkipCounts(*image);
    std::memcpy(out, image->pixels, sizeof(out));
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[6] >> 24, 255u);
    EXPECT_EQ(out[1] >> 24, 255u);
    crisp->engine()->freeImage(image);
}

TEST_F(CrispGlyphImages, AGlyphRunPaintedThroughTheRaster)
{
    // "SEA TAPESTRY" at 12, 24 and 36 pixels.
    std::vector<CrispGlyphItem*> placed;
    float baseline = 20;
    for (float size : { 12.0f, 24.0f, 36.0f }) {
        float x = 4;
        for (char c : std::string("SEA TAPESTRY")) {
            CrispGlyphItem& it = item(static_cast<uint16_t>(c), x, baseline, size);
            if (c != ' ') {
                ASSERT_TRUE(placeGlyphItem(*crisp, host, it));
                placed.push_back(&it);
            }
            x += size * 6 / 8;
        }
        baseline += size + 4;
    }
    testing::compareWithGolden(TAPESTRY_CRISP_FIXTURES, "block_font_run", paintItems(300, 110, placed));
    for (CrispGlyphItem* it : placed)
        EXPECT_NE(it->image, nullptr);
}

// Glyphs placed on the main thread get their images on the band workers that first paint their
// rows, each under the glyph cache's spin lock, and the page comes out as painted on one thread.
// (Run under ThreadSanitizer too.)
TEST_F(CrispGlyphImages, ImagesMadeOnBandWorkersEqualASinglePass)
{
    auto pool = std::make_unique<BackgroundThreadManager>(4);
    for (int i = 0; i < 500 && pool->acquireThreads(15, nullptr, false) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto paint = [&](BackgroundThreadManager* threads) {
        // A new context each time: every image is made while painting.
        Crisp::release();
        crisp = &Crisp::get();
        host.pool = threads;
        std::vector<CrispGlyphItem*> placed;
        const std::string letters = "AEPRSTY";
        for (int32_t line = 0; line < 14; ++line) {
            for (int32_t column = 0; column < 14; ++column) {
                float size = 10.0f + static_cast<float>((line + column) % 4) * 2;
                CrispGlyphItem& it = item(static_cast<uint16_t>(letters[static_cast<size_t>(line + column) % 7]),
                    2 + column * 14.1f, 18 + line * 20.3f, size);
                if (placeGlyphItem(*crisp, host, it))
                    placed.push_back(&it);
            }
        }
        std::vector<uint8_t> pixels = paintItems(200, 300, placed).pixels;
        size_t made = 0;
        for (CrispGlyphItem* it : placed) {
            made += it->image != nullptr;
            releaseGlyphItem(*crisp, *it);
        }
        EXPECT_EQ(made, 14u * 14u);
        return pixels;
    };
    std::vector<uint8_t> single = paint(nullptr);
    std::vector<uint8_t> banded = paint(pool.get());
    // Glyphs at the same sub-pixel phase share the image the first of them made, and which one
    // comes first depends on the bands; the engine's float arithmetic at another whole-pixel
    // position can move a coverage by one level. The pages agree within that.
    ASSERT_EQ(single.size(), banded.size());
    for (size_t i = 0; i < single.size(); ++i)
        ASSERT_LE(std::abs(single[i] - banded[i]), 1) << "pixel " << i / 4 % 200 << "," << i / 4 / 200;
    host.pool = nullptr;
}

// A DefineFont4 font made at test time from an installed CFF font (FreeFont Sans), drawn through
// the font engine's outlines.
class CrispEngineFontImages : public CrispGlyphImages {
protected:
    static constexpr uint16_t kEngineFont = 2;

    CrispEngineFontImages()
        : m_previous(fontEngine())
    {
        setFontEngine(&sfntFontEngine());
        std::ifstream in("/usr/share/fonts/opentype/freefont/FreeSans.otf", std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.empty())
            return;
        moviefile::MovieFile movieFile(10, SRECT { 0, 2000, 0, 2000 }, 24);
        movieFile.tags().tag(kDefineFont4, moviefile::defineFont4Body(kEngineFont, 0x04, "FreeSans", file));
        movieFile.tags().end();
        m_engineBytes = movieFile.serialize();
        engineMovie = test::loadMovieBytes(&player, m_engineBytes);
    }
    ~CrispEngineFontImages() override
    {
        for (CrispGlyphItem& it : items)
            releaseGlyphItem(*crisp, it);
        items.clear();
        engineMovie.reset();
        setFontEngine(m_previous);
    }

    FontEngine* m_previous;
    std::vector<uint8_t> m_engineBytes;
    std::unique_ptr<ScriptPlayer> engineMovie;
};

TEST_F(CrispEngineFontImages, GlyphsOfAnInstalledCffFont)
{
    if (!engineMovie)
        GTEST_SKIP() << "FreeSans.otf is not installed";
    SCharacter* font = engineMovie->findCharacter(kEngineFont);
    ASSERT_NE(font, nullptr);
    // The font's hash is the hash of its file: the same for every movie that embeds it.
    uint32_t hash = fontContentHash(font, host);
    EXPECT_NE(hash, 0u);
    CSMFontInfo info;
    ASSERT_TRUE(fontCSMInfo(font, info));
    EXPECT_EQ(info.name, "FreeSans");
    EXPECT_TRUE(info.compactFormat);
    std::vector<CrispGlyphItem*> placed;
    struct Line {
        float size;
        float baseline;
    };
    for (Line line : { Line { 12, 14 }, Line { 24, 44 }, Line { 48, 100 } }) {
        float size = line.size;
        float baseline = line.baseline;
        float x = 3;
        for (char c : std::string("Tapestry 2026")) {
            CrispGlyphItem& it = item(static_cast<uint16_t>(c), x, baseline, size);
            it.font = font;
            it.fontHash = hash;
            if (c != ' ') {
                ASSERT_TRUE(placeGlyphItem(*crisp, host, it)) << c;
                placed.push_back(&it);
            }
            x += size * 0.56f;
        }
    }
    testing::compareWithGolden(TAPESTRY_CRISP_FIXTURES, "freesans_define_font4", paintItems(400, 120, placed));
    // The distance-field records of an engine font are made per size and not kept.
    EXPECT_EQ(crisp->distanceFieldCache()->entryCount(), 0u);
    EXPECT_EQ(host.aborts, 0);
}

MATRIX floatMatrix(float a, float b, float c, float d, int32_t tx = 0, int32_t ty = 0)
{
    MATRIX m;
    m.setFloatIdentity();
    m._fp = { a, b, c, d };
    m.tx = tx;
    m.ty = ty;
    return m;
}

TEST(CrispGlyphPlacement, RendererScalesAndAngleFromTheDeviceMatrix)
{
    SCrispRenderer r;
    // 2x in twips to sub-pixels of a 4x supersampled raster: 2 * 20 / 4 = 10 pixels per point.
    r.setup(floatMatrix(2, 0, 0, 2, 400, 80), 4);
    EXPECT_FLOAT_EQ(r.scaleX, 10.0f);
    EXPECT_FLOAT_EQ(r.scaleY, 10.0f);
    EXPECT_FLOAT_EQ(r.angle, 0.0f);
    EXPECT_EQ(r.lcdMode, 7);
    EXPECT_FLOAT_EQ(r.pixelMatrix.a, 0.5f);
    EXPECT_FLOAT_EQ(r.pixelMatrix.tx, 100.0f);
    EXPECT_FLOAT_EQ(r.pixelMatrix.ty, 20.0f);
    // Turned by 90 degrees, vertically stretched: the angle comes from atan2(b, a) and the first
    // column carries the 3x.
    r.setup(floatMatrix(0, 3, -1, 0), 1);
    EXPECT_FLOAT_EQ(r.angle, static_cast<float>(-M_PI / 2));
    EXPECT_FLOAT_EQ(r.scaleX, 60.0f);
    EXPECT_FLOAT_EQ(r.scaleY, 20.0f);
}

TEST(CrispGlyphPlacement, PositionSnapping)
{
    struct Case {
        float angle;
        int32_t gridFit;
        bool engineFont;
        float x, y;
        float snappedX, snappedY;
    };
    const float quarter = static_cast<float>(M_PI / 2);
    const Case cases[] = {
        // Shape fonts: 1/8 pixel shifted by half a pixel with pixel fitting.
        { 0, 1, false, 10.3f, 3.4f, 10.75f, 3.0f },
        { 0, 2, false, 10.3f, 3.6f, 10.5f, 4.0f },
        { 0, 0, false, 10.3f, 3.3f, 10.5f, 3.5f },
        { -quarter, 1, false, 10.3f, 3.4f, 10.75f, 3.0f },
        // Engine fonts upright: 1/8 pixel with pixel fitting.
        { 0, 1, true, 10.3f, 3.4f, 10.25f, 3.0f },
        { 0, 2, true, 10.3f, 3.4f, 10.5f, 3.0f },
        { 0, 0, true, 10.3f, 3.4f, 10.5f, 3.5f },
        // Engine fonts on their side: whole pixels across, halves along.
        { -quarter, 1, true, 10.3f, 3.4f, 10.0f, 3.5f },
        { quarter, 0, true, 10.3f, 3.4f, 10.5f, 3.5f },
        // 45 degrees: not snapped.
        { quarter / 2, 1, false, 10.3f, 3.4f, 10.3f, 3.4f },
    };
    for (const Case& c : cases) {
        float x = c.x;
        float y = c.y;
        snapGlyphPosition(x, y, c.angle, c.gridFit, c.engineFont);
        EXPECT_FLOAT_EQ(x, c.snappedX) << c.angle << " " << c.gridFit << " " << c.engineFont;
        EXPECT_FLOAT_EQ(y, c.snappedY) << c.angle << " " << c.gridFit << " " << c.engineFont;
    }
}

TEST(CrispGlyphPlacement, HanAndHiraganaOutlinesAreFitted)
{
    EXPECT_EQ(outlineFitType(kCrispGridFitPixel, 0x4e00, 10), kCrispGridFitOutline); // Han
    EXPECT_EQ(outlineFitType(kCrispGridFitPixel, 0x3042, 10), kCrispGridFitOutline); // Hiragana
    EXPECT_EQ(outlineFitType(kCrispGridFitPixel, 0x30a2, 10), kCrispGridFitPixel); // Katakana
    EXPECT_EQ(outlineFitType(kCrispGridFitPixel, 'A', 10), kCrispGridFitPixel);
    EXPECT_EQ(outlineFitType(kCrispGridFitPixel, 0x4e00, 9), kCrispGridFitPixel);
    EXPECT_EQ(outlineFitType(kCrispGridFitSubpixel, 0x4e00, 10), kCrispGridFitSubpixel);
    EXPECT_EQ(outlineFitType(kCrispGridFitNone, 0x4e00, 10), kCrispGridFitNone);
}

TEST(CrispGlyphPlacement, CutoffRowsByColourType)
{
    EXPECT_EQ(csmColorType(0xffffffff), 1); // luma 25,500
    EXPECT_EQ(csmColorType(0xffff0000), 0); // luma 7,650
    EXPECT_EQ(csmColorType(0xff000000), 0);
    EXPECT_EQ(csmColorType(0xff00ff00), 0); // luma 15,045
    EXPECT_EQ(csmColorType(0xff808080), 0); // luma 12,800
    EXPECT_EQ(csmColorType(0xffc8c8c8), 0); // luma 20,000: not above
    EXPECT_EQ(csmColorType(0xffc9c9c9), 1); // luma 20,100
    CSMTableList builtin;
    CSMTextParams plain;
    // No rows of either type: the default row.
    FontCSMTable empty;
    CSMEntry row = resolveGlyphCutoffs(empty, nullptr, builtin, 12, 0xffffffff, &plain);
    EXPECT_FLOAT_EQ(row.effectiveInsideCutoff, 0.5f);
    EXPECT_FLOAT_EQ(row.effectiveOutsideCutoff, -0.56f);
    // Only dark rows: white text takes them.
    FontCSMTable dark;
    dark.entries.push_back({ 10, 0, 0.7f, -0.3f, 1, 0, 0 });
    row = resolveGlyphCutoffs(dark, nullptr, builtin, 12, 0xffffffff, &plain);
    EXPECT_FLOAT_EQ(row.effectiveInsideCutoff, 0.7f);
    EXPECT_FLOAT_EQ(row.effectiveOutsideCutoff, -0.3f);
    // Without the text's settings the default row stays.
    row = resolveGlyphCutoffs(dark, nullptr, builtin, 12, 0xff000000, nullptr);
    EXPECT_FLOAT_EQ(row.effectiveInsideCutoff, 0.5f);
}

TEST_F(CrispGlyphImages, PlacementFromTheTextsMatrix)
{
    SCharacter* font = movie->findCharacter(kBlockFont);
    // The table is looked up by the name in the font tag.
    CSMFontInfo info;
    ASSERT_TRUE(fontCSMInfo(font, info));
    EXPECT_EQ(info.name, "Sample Blocks");
    EXPECT_FALSE(info.compactFormat);
    EXPECT_FALSE(info.bold || info.italic);

    SCrispRenderer renderer;
    // One pixel per 20 twips.
    renderer.setup(floatMatrix(0.05f, 0, 0, 0.05f), 1);
    renderer.lcdMode = 0;
    CSMTextParams plain;
    GlyphPlacementRequest request;
    request.font = font;
    request.fontHash = fontContentHash(font, host);
    request.glyphCode = 'E';
    request.colour = 0xff000000;
    request.sizeTwips = 480;
    request.gx = 206; // 10.3 pixels
    request.gy = 400;
    request.gridFit = 1;
    request.text = &plain;

    // Measuring places the glyph and leaves its scales, without an item.
    ASSERT_TRUE(placeDistanceFieldGlyph(*crisp, host, renderer, request, nullptr));
    EXPECT_GT(renderer.placementScales.scaleY, 0.0f);

    CrispGlyphItem& it = items.emplace_back();
    ASSERT_TRUE(placeDistanceFieldGlyph(*crisp, host, renderer, request, &it));
    EXPECT_FLOAT_EQ(it.x, 10.75f);
    EXPECT_FLOAT_EQ(it.y, -20.0f);
    EXPECT_EQ(it.size, 96); // 24 pixels in quarters
    EXPECT_EQ(it.image, nullptr);
    EXPECT_LT(it.ymin, it.ymax);
    // The item paints like one placed directly at the snapped position.
    CrispGlyphItem& direct = item('E', 10.75f, 20, 24);
    direct.lcdMode = 0;
    direct.insideCutoff = it.insideCutoff;
    direct.outsideCutoff = it.outsideCutoff;
    ASSERT_TRUE(placeGlyphItem(*crisp, host, direct));
    EXPECT_EQ(direct.ymin, it.ymin);
    EXPECT_EQ(direct.ymax, it.ymax);

    // A hair of rotation with pixel fitting is taken as none.
    renderer.setup(floatMatrix(0.05f, -0.05f * 0.0005f, 0.05f * 0.0005f, 0.05f), 1);
    EXPECT_NE(renderer.angle, 0.0f);
    ASSERT_TRUE(placeDistanceFieldGlyph(*crisp, host, renderer, request, nullptr));
    EXPECT_EQ(renderer.angle, 0.0f);

    // No outline for the code: nothing placed.
    request.glyphCode = 0x4e00;
    EXPECT_FALSE(placeDistanceFieldGlyph(*crisp, host, renderer, request, nullptr));
}

} // namespace
} // namespace tapestry
