// The device text run cache over a recording GPU renderer and a device-text renderer that draws
// each character as a 6 x 8 white block: what is rasterised, what is drawn, what is kept.
#include "runtime/text/DeviceTextRunCache.h"

#include "runtime/render/bitmaps/PixelBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A run texture the test can invalidate (as a lost GL context does), holding the coverage it got.
class RecordedRunTexture final : public GPUTextRunTexture {
public:
    RecordedRunTexture(int32_t width, int32_t height, const uint8_t* coverage)
        : width(width)
        , height(height)
        , coverage(coverage, coverage + static_cast<size_t>(width) * static_cast<size_t>(height))
    {
    }
    bool isValid() const override { return valid; }
    int32_t width, height;
    std::vector<uint8_t> coverage;
    bool valid = true;
};

// The renderer's side: textures made and quads drawn.
class RecordingRunRenderer final : public GPURenderer {
public:
    struct Quad {
        GPUTextRunTexture* texture;
        SRECT visible;
        int32_t left, top;
        uint32_t argb;
    };
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return false; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return false; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
    std::unique_ptr<GPUTextRunTexture> createTextRunTexture(
        int32_t width, int32_t height, const uint8_t* coverage) override
    {
        auto texture = std::make_unique<RecordedRunTexture>(width, height, coverage);
        made.push_back(texture.get());
        return texture;
    }
    bool drawTextRun(
        GPUTextRunTexture& texture, const SRECT& visible, int32_t left, int32_t top, uint32_t argb) override
    {
        quads.push_back({ &texture, visible, left, top, argb });
        return true;
    }
    std::vector<RecordedRunTexture*> made;
    std::vector<Quad> quads;
};

// The device-text renderer: every character 6 pixels wide; ascent 10, descent 4; each character
// rasterised as a white block of 6 x 8 ending on the baseline.
class BlockTextRenderer final : public DeviceTextRunRenderer {
public:
    void runFormatKey(int32_t, RunFormatKey& key) override { key = format; }
    void measureRun(const uint16_t*, int32_t count, int32_t, int32_t& width, int32_t& ascent, int32_t& descent,
        int32_t& leading) override
    {
        width = 6 * count;
        ascent = 10;
        descent = 4;
        leading = 2;
    }
    void rasterizeRun(RasterTarget& bitmap, double x, double y, const uint16_t*, int32_t count, int32_t) override
    {
        ++rasterised;
        transformSeen = transform;
        rasterisedAt.push_back({ static_cast<int32_t>(x), static_cast<int32_t>(y) });
        auto* pixels = bitmap.baseAddress();
        for (int32_t row = static_cast<int32_t>(y) - 8; row < static_cast<int32_t>(y); ++row) {
            if (row < 0 || row >= bitmap.height())
                continue;
            const int32_t stored = bitmap.isBottomUp() ? bitmap.height() - 1 - row : row;
            auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(stored) * bitmap.rowBytes());
            for (int32_t column = static_cast<int32_t>(x); column < static_cast<int32_t>(x) + 6 * count; ++column) {
                if (column >= 0 && column < bitmap.width())
                    line[column] = 0xffffffffu;
            }
        }
    }
    const ColorTransform& runColorTransform() const override { return transform; }
    void setRunColorTransform(const ColorTransform& t) override { transform = t; }
    DeviceTextRunRenderer* detachRunCache() override
    {
        ++detached;
        return this;
    }

    RunFormatKey format { "Sans", 320, 0, 10, 4, 0 };
    ColorTransform transform = ColorTransform::identity();
    ColorTransform transformSeen = ColorTransform::identity();
    int32_t rasterised = 0;
    int32_t detached = 0;
    std::vector<SPOINT> rasterisedAt;
};

class DeviceTextRunCacheTest : public ::testing::Test {
protected:
    // A run of text at (x, y) with clips covering a 400 x 300 stage.
    DeviceTextRunCache::Run run(const std::u16string& text, double x, double y)
    {
        texts.push_back(text);
        DeviceTextRunCache::Run r;
        r.scratch = &scratch;
        r.x = x;
        r.y = y;
        r.chars = reinterpret_cast<const uint16_t*>(texts.back().data());
        r.count = static_cast<int32_t>(texts.back().size());
        r.color = 0xff102030u;
        r.drawClip = { 0, 400, 0, 300 };
        r.rasterClip = { 0, 400, 0, 300 };
        return r;
    }

    BlockTextRenderer owner;
    std::unique_ptr<RecordingRunRenderer> gpu = std::make_unique<RecordingRunRenderer>();
    PixelBuffer scratch { 120, 40, PixelBuffer::kARGB32 };
    std::unique_ptr<DeviceTextRunCache> cache = std::make_unique<DeviceTextRunCache>(owner, *gpu);
    // A deque keeps each text where it is while more are added (the runs point into them).
    std::deque<std::u16string> texts;
};

// A run drawn twice is rasterised once: the second draw is only a quad, at the run's new place.
TEST_F(DeviceTextRunCacheTest, TheSameRunDrawnTwiceIsRasterisedOnce)
{
    cache->drawRun(run(u"Hello", 20, 50));
    cache->drawRun(run(u"Hello", 35.5, 80));
    EXPECT_EQ(owner.rasterised, 1);
    ASSERT_EQ(gpu->made.size(), 1u);
    ASSERT_EQ(gpu->quads.size(), 2u);
    // The box: 30 wide and (10 + 4) / 4 = 3 more, from the ascent above the baseline to 4 + 8 below.
    RecordedRunTexture& texture = *gpu->made[0];
    EXPECT_EQ(texture.width, 33);
    EXPECT_EQ(texture.height, 22);
    EXPECT_EQ(gpu->quads[0].texture, &texture);
    EXPECT_EQ(gpu->quads[0].left, 20);
    EXPECT_EQ(gpu->quads[0].top, 40);
    EXPECT_EQ(gpu->quads[1].texture, &texture);
    EXPECT_EQ(gpu->quads[1].left, 35);
    EXPECT_EQ(gpu->quads[1].top, 70);
    EXPECT_EQ(gpu->quads[1].visible.xmax, 35 + 33);
    // The run was drawn with its box at the bitmap's top left: its blocks' coverage lies above the
    // baseline, 10 rows down, and nowhere else.
    EXPECT_EQ(owner.rasterisedAt[0].x, 0);
    EXPECT_EQ(owner.rasterisedAt[0].y, 10);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(2 * 33 + 0)], 255);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(9 * 33 + 29)], 255);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(1 * 33 + 0)], 0);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(10 * 33 + 0)], 0);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(5 * 33 + 31)], 0);
    EXPECT_EQ(cache->totalPixels(), 33 * 22);
}

// A run changed by one character is a new entry; the old one stays (most recently drawn first).
TEST_F(DeviceTextRunCacheTest, ARunChangedByOneCharacterIsANewEntry)
{
    cache->drawRun(run(u"Hello", 20, 50));
    cache->drawRun(run(u"Hellp", 20, 50));
    EXPECT_EQ(owner.rasterised, 2);
    ASSERT_EQ(cache->entries().size(), 2u);
    EXPECT_EQ(cache->entries().front()->byteKey(), "Hellp");
    EXPECT_EQ(cache->entries().back()->byteKey(), "Hello");
    cache->drawRun(run(u"Hello", 20, 50));
    EXPECT_EQ(owner.rasterised, 2);
    EXPECT_EQ(cache->entries().front()->byteKey(), "Hello");
}

// A run larger than the scratch bitmap is cached as partial: used again only where it is cut the
// same way; a run the raster's clip cuts likewise. Elsewhere it is rasterised again and replaces
// the old entry.
TEST_F(DeviceTextRunCacheTest, APartialRunIsReusedOnlyWithTheSameClipping)
{
    // 30 characters: 180 pixels and 3 wider than the 120-pixel bitmap.
    const std::u16string wide(30, u'w');
    cache->drawRun(run(wide, 10, 50));
    ASSERT_EQ(cache->entries().size(), 1u);
    EXPECT_TRUE(cache->entries().front()->partial());
    EXPECT_EQ(cache->entries().front()->width(), 120);
    cache->drawRun(run(wide, 10, 50));
    EXPECT_EQ(owner.rasterised, 1);
    // Where the raster's clip cuts it, the cut is another.
    DeviceTextRunCache::Run cut = run(wide, 10, 50);
    cut.rasterClip = { 40, 400, 0, 300 };
    cache->drawRun(cut);
    EXPECT_EQ(owner.rasterised, 2);
    EXPECT_EQ(cache->entries().size(), 1u);
    EXPECT_EQ(cache->entries().front()->originX(), -30);

    // A run that fits, cut by the raster's clip at the stage's left edge, holds only its visible
    // part: moved right, it is rasterised again rather than shown cut.
    DeviceTextRunCache::Run edge = run(u"Edge", -10, 50);
    cache->drawRun(edge);
    EXPECT_TRUE(cache->entries().front()->partial());
    cache->drawRun(run(u"Edge", 30, 50));
    EXPECT_EQ(owner.rasterised, 4);
    EXPECT_FALSE(cache->entries().front()->partial());
    EXPECT_EQ(cache->entries().front()->width(), 27);
}

// The textures together hold no more pixels than the scratch bitmap (120 x 40 = 4,800): the least
// recently drawn go first.
TEST_F(DeviceTextRunCacheTest, TheBudgetIsOneScratchBitmapAndTheLeastRecentlyDrawnGoFirst)
{
    // Each run of 10 characters is 63 x 22 = 1,386 pixels: three fit, a fourth evicts one.
    cache->drawRun(run(u"aaaaaaaaaa", 0, 20));
    cache->drawRun(run(u"bbbbbbbbbb", 0, 40));
    cache->drawRun(run(u"cccccccccc", 0, 60));
    cache->drawRun(run(u"aaaaaaaaaa", 0, 20));
    EXPECT_EQ(owner.rasterised, 3);
    cache->drawRun(run(u"dddddddddd", 0, 80));
    ASSERT_EQ(cache->entries().size(), 3u);
    EXPECT_EQ(cache->totalPixels(), 3 * 1386);
    std::vector<std::string> kept;
    for (const auto& entry : cache->entries())
        kept.push_back(entry->byteKey());
    EXPECT_EQ(kept, (std::vector<std::string> { "dddddddddd", "aaaaaaaaaa", "cccccccccc" }));
}

// The quad's colour is the run's through the renderer's colour transform; the run is rasterised
// under the identity, and the renderer gets its transform back.
TEST_F(DeviceTextRunCacheTest, TheColourTransformColoursTheQuadAndNotTheRasterisedRun)
{
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.redOffset = 16;
    half.classify();
    owner.transform = half;
    cache->drawRun(run(u"Tint", 20, 50));
    EXPECT_TRUE(owner.transformSeen.isIdentity());
    EXPECT_EQ(owner.transform.alphaMultiplier, 128);
    ASSERT_EQ(gpu->quads.size(), 1u);
    EXPECT_EQ(gpu->quads[0].argb, half.applyToPixel(0xff102030u));
    EXPECT_NE(gpu->quads[0].argb, 0xff102030u);
}

// What the draw clip leaves of the quad is drawn; nothing when it leaves nothing. A texture that
// the renderer let go of is rasterised again.
TEST_F(DeviceTextRunCacheTest, TheDrawClipCutsTheQuadAndALostTextureIsMadeAgain)
{
    DeviceTextRunCache::Run clipped = run(u"Clip", 20, 50);
    clipped.drawClip = { 30, 400, 45, 300 };
    cache->drawRun(clipped);
    ASSERT_EQ(gpu->quads.size(), 1u);
    EXPECT_EQ(gpu->quads[0].visible.xmin, 30);
    EXPECT_EQ(gpu->quads[0].visible.ymin, 45);
    EXPECT_EQ(gpu->quads[0].left, 20);
    clipped.drawClip = { 300, 400, 0, 300 };
    cache->drawRun(clipped);
    EXPECT_EQ(gpu->quads.size(), 1u);
    EXPECT_EQ(owner.rasterised, 1);

    gpu->made[0]->valid = false;
    cache->drawRun(run(u"Clip", 20, 50));
    EXPECT_EQ(owner.rasterised, 2);
    EXPECT_EQ(cache->entries().size(), 1u);
    EXPECT_EQ(gpu->quads.size(), 2u);
}

// Runs are keyed by bytes while every unit fits in one and the content is older than version 6
// or the run is ASCII; otherwise by a UTF-16 copy.
TEST_F(DeviceTextRunCacheTest, RunsAreKeyedByBytesOrByUtf16)
{
    struct Case {
        const char16_t* text;
        int32_t version;
        bool bytes;
    };
    const Case cases[] = {
        { u"Az~\x7f", 10, true },
        { u"caf\xe9", 10, false },
        { u"caf\xe9", 5, true },
        { u"\x4142", 5, false },
        { u"\x4142", 10, false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::u16string text(c.text);
        EXPECT_EQ(DeviceTextRunCache::keysByBytes(
                      reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), c.version),
            c.bytes);
    }
    // A unit of two bytes and the two one-byte units that spell it are two runs.
    DeviceTextRunCache::Run wide = run(u"\x4142", 20, 50);
    wide.contentVersion = 5;
    DeviceTextRunCache::Run ab = run(u"AB", 20, 50);
    ab.contentVersion = 5;
    cache->drawRun(wide);
    cache->drawRun(ab);
    EXPECT_EQ(owner.rasterised, 2);
    EXPECT_FALSE(cache->entries().back()->keyedByBytes());
    EXPECT_EQ(cache->entries().front()->byteKey(), "AB");
}

// A new format is looked up once its key is forgotten: another font makes other entries, and the
// first font's key is found again rather than made twice.
TEST_F(DeviceTextRunCacheTest, AFormatChangeLooksUpItsKeyOnTheNextDraw)
{
    cache->drawRun(run(u"Same", 20, 50));
    owner.format.size = 400;
    cache->drawRun(run(u"Same", 20, 50));
    EXPECT_EQ(owner.rasterised, 1) << "the key is kept until the format changes";
    cache->forgetCurrentFontKey();
    cache->drawRun(run(u"Same", 20, 50));
    EXPECT_EQ(owner.rasterised, 2);
    owner.format.size = 320;
    cache->forgetCurrentFontKey();
    cache->drawRun(run(u"Same", 20, 50));
    EXPECT_EQ(owner.rasterised, 2);
    EXPECT_EQ(cache->formats().size(), 2u);
    EXPECT_EQ(cache->currentFontKey()->size, 320);
}

// A scratch bitmap of 16 bits is not drawn with; one stored upside down gives its rows from the
// other end.
TEST_F(DeviceTextRunCacheTest, ScratchBitmapsOfOtherFormatsAreNotUsedAndUpsideDownOnesAreRead)
{
    PixelBuffer sixteen(120, 40, PixelBuffer::k555);
    DeviceTextRunCache::Run r = run(u"Bits", 20, 50);
    r.scratch = &sixteen;
    cache->drawRun(r);
    EXPECT_EQ(owner.rasterised, 0);
    EXPECT_TRUE(gpu->quads.empty());

    PixelBuffer flipped(120, 40, PixelBuffer::kARGB32, true);
    r.scratch = &flipped;
    cache->drawRun(r);
    ASSERT_EQ(gpu->made.size(), 1u);
    const RecordedRunTexture& texture = *gpu->made[0];
    EXPECT_EQ(texture.coverage[static_cast<size_t>(2 * texture.width)], 255);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(1 * texture.width)], 0);
    EXPECT_EQ(texture.coverage[static_cast<size_t>(12 * texture.width)], 0);
}

// A renderer that goes destroys the caches in its list, and each tells its owner; a cache
// destroyed first leaves the list.
TEST_F(DeviceTextRunCacheTest, TheRendererDestroysItsCachesAndEachTellsItsOwner)
{
    BlockTextRenderer second;
    auto other = std::make_unique<DeviceTextRunCache>(second, *gpu);
    EXPECT_EQ(gpu->textRunCaches(), other.get());
    EXPECT_EQ(other->nextCache(), cache.get());
    other.reset();
    EXPECT_EQ(second.detached, 1);
    EXPECT_EQ(gpu->textRunCaches(), cache.get());
    EXPECT_EQ(cache->nextCache(), nullptr);

    cache->drawRun(run(u"Gone", 20, 50));
    (void)cache.release();
    gpu.reset();
    EXPECT_EQ(owner.detached, 1);
}

} // namespace
} // namespace tapestry
