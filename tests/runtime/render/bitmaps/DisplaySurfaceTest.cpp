#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

bool sameSurfaceRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

class DisplaySurfaceTest : public ::testing::Test {
protected:
    // A 100 x 100 pixel surface at factor 4 (400 x 400 raster units) whose list starts empty.
    void attach(int32_t factor = 4)
    {
        surface->raster().factor = factor;
        surface->setPixelBuffer(&buffer);
        surface->forgetDirtyRects();
    }

    testing::TestRasterHost host;
    PixelBuffer buffer { 100, 100, PixelBuffer::kARGB32 };
    FixedHeapRef<DisplaySurface> surface { new DisplaySurface(nullptr, nullptr, &host) };
};

TEST_F(DisplaySurfaceTest, NewSurfaceIgnoresRequestsUntilABufferIsAttached)
{
    EXPECT_FALSE(surface->trackingEnabled());
    EXPECT_TRUE(surface->contentChanged());
    EXPECT_EQ(surface->pixelFormat(), DisplaySurface::kNoBufferFormat);
    InvalidateRect(*surface.get(), { 0, 10, 0, 10 }, 1);
    EXPECT_EQ(surface->dirtyCount(), 0);
    EXPECT_TRUE(surface->dirtyUnion().isEmpty());
    surface->resetBounds();
    InvalidateRect(*surface.get(), { 0, 10, 0, 10 }, 1);
    EXPECT_EQ(surface->dirtyCount(), 0);

    // Attaching makes the whole surface dirty (widened, then clipped back to the bounds).
    surface->raster().factor = 4;
    surface->setPixelBuffer(&buffer);
    EXPECT_TRUE(surface->trackingEnabled());
    EXPECT_TRUE(surface->bufferNotOwned());
    EXPECT_EQ(surface->pixelFormat(), int32_t(PixelBuffer::kARGB32));
    EXPECT_TRUE(sameSurfaceRect(surface->bounds(), { 0, 400, 0, 400 }));
    ASSERT_EQ(surface->dirtyCount(), 1);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 0, 400, 0, 400 }));
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyUnion(), { 0, 400, 0, 400 }));
}

TEST_F(DisplaySurfaceTest, GrowWidensByTwoPixelsAtTheFactorThenClips)
{
    attach();
    InvalidateRect(*surface.get(), { 10, 20, 10, 20 }, 1);
    ASSERT_EQ(surface->dirtyCount(), 1);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 2, 28, 2, 28 }));
    EXPECT_EQ(surface->dirtyArea(0), 676);

    attach();
    InvalidateRect(*surface.get(), { -20, 4, 390, 396 }, 1);
    ASSERT_EQ(surface->dirtyCount(), 1);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 0, 12, 382, 400 }));

    attach();
    InvalidateRect(*surface.get(), { 10, 20, 10, 20 }, 0);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 10, 20, 10, 20 }));
}

TEST_F(DisplaySurfaceTest, RequestsOutsideEmptyOrSuspendedAreDroppedButEdgeTouchesAreKept)
{
    attach();
    // Only the right edge's column: kept as a zero-width rectangle there.
    InvalidateRect(*surface.get(), { 400, 410, 10, 20 }, 0);
    ASSERT_EQ(surface->dirtyCount(), 1);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 400, 400, 10, 20 }));

    attach();
    InvalidateRect(*surface.get(), { 401, 410, 10, 20 }, 0);
    InvalidateRect(*surface.get(), { 10, 20, -30, -1 }, 0);
    InvalidateRect(*surface.get(), SRECT::empty(), 1);
    surface->setSuspended(true);
    InvalidateRect(*surface.get(), { 10, 20, 10, 20 }, 1);
    EXPECT_EQ(surface->dirtyCount(), 0);
    surface->setSuspended(false);
    InvalidateRect(*surface.get(), { 10, 20, 10, 20 }, 1);
    EXPECT_EQ(surface->dirtyCount(), 1);
}

TEST_F(DisplaySurfaceTest, FourthRectangleForcesTheCheapestMergeAndTheUnionCoversAll)
{
    attach(1);
    const SRECT rects[] = { { 0, 10, 0, 10 }, { 50, 60, 0, 10 }, { 0, 10, 50, 60 }, { 20, 30, 0, 10 } };
    for (const SRECT& r : rects)
        InvalidateRect(*surface.get(), r, 0);
    // The three first stay apart; the fourth joins the first (100 added, the cheapest pair).
    ASSERT_EQ(surface->dirtyCount(), 3);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 0, 30, 0, 10 }));
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(1), { 50, 60, 0, 10 }));
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(2), { 0, 10, 50, 60 }));

    // Forgetting the list keeps the union (here the whole surface, dirty since the attach).
    surface->forgetDirtyRects();
    EXPECT_EQ(surface->dirtyCount(), 0);
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyUnion(), { 0, 100, 0, 100 }));
}

TEST_F(DisplaySurfaceTest, BoundsWithoutABufferOfItsOwnAre2000PixelsAtTheFactor)
{
    surface->raster().factor = 2;
    surface->setPixelBuffer(nullptr);
    EXPECT_EQ(surface->pixelFormat(), DisplaySurface::kNoBufferFormat);
    EXPECT_TRUE(sameSurfaceRect(surface->bounds(), { 0, 4000, 0, 4000 }));

    // A view onto another buffer's pixels holds none of its own.
    PixelBufferView view(buffer, nullptr);
    surface->setPixelBuffer(&view);
    EXPECT_TRUE(sameSurfaceRect(surface->bounds(), { 0, 4000, 0, 4000 }));
    surface->setPixelBuffer(&buffer);
    EXPECT_TRUE(sameSurfaceRect(surface->bounds(), { 0, 200, 0, 200 }));
}

// The player side of node surfaces: memory buffers (or none, on request), a cache that records what
// is attached, and the warnings sent.
class FakeSurfaceHost final : public SurfaceHost {
public:
    bool gpuRendering() const override { return gpu; }
    int32_t contentVersion() const override { return version; }
    PixelBuffer* createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t) override
    {
        ++created;
        return refuse ? nullptr : new PixelBuffer(width, height, static_cast<uint32_t>(format));
    }
    void attachCacheEntry(SurfaceCacheEntry& entry) override { cache.push_back(&entry); }
    void detachCacheEntry(SurfaceCacheEntry& entry) override { std::erase(cache, &entry); }
    void touchCacheEntry(SurfaceCacheEntry&) override { }
    void requestRedraw() override { ++redraws; }
    void sendDebuggerWarning(int32_t id, const std::string& first, const std::string& second) override
    {
        warnings.push_back(std::to_string(id) + " " + first + " " + second);
    }

    bool gpu = false;
    bool refuse = false;
    int32_t version = 10;
    int32_t created = 0;
    int32_t redraws = 0;
    std::vector<SurfaceCacheEntry*> cache;
    std::vector<std::string> warnings;
};

class NodeSurfaceTest : public ::testing::Test {
protected:
    FixedHeapRef<DisplaySurface> makeSurface()
    {
        SurfaceMode mode;
        mode.bits = SurfaceMode::kCacheAsBitmap;
        return FixedHeapRef<DisplaySurface>(new DisplaySurface(nullptr, nullptr, &rasterHost, &host, &mode));
    }
    // Lays out a content size and allocates what it needs, as an update does.
    bool layOut(DisplaySurface& surface, int32_t width, int32_t height, bool skewed = false)
    {
        surface.setMainSize(width, height);
        surface.releaseStaleBitmaps(parent.get(), skewed);
        return surface.allocateBitmaps(parent.get(), 6, skewed, true, false, 0, 0);
    }

    testing::TestRasterHost rasterHost;
    FakeSurfaceHost host;
    PixelBuffer parentBuffer { 50, 50, PixelBuffer::kARGB32 };
    FixedHeapRef<DisplaySurface> parent { new DisplaySurface(nullptr, nullptr, &rasterHost) };
};

// Software path: a bitmap whose area is more than 4/3 of the content's is made again at the exact
// size, a smaller shrink keeps it; GPU path: any change makes it again at the exact size.
TEST_F(NodeSurfaceTest, MainBitmapAllocationPolicy)
{
    parent->setPixelBuffer(&parentBuffer);
    for (int32_t shrunk : { 80, 90 }) {
        FixedHeapRef<DisplaySurface> surface = makeSurface();
        ASSERT_TRUE(layOut(*surface.get(), 100, 100));
        PixelBuffer* first = surface->pixelBuffer();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->width(), 100);
        ASSERT_EQ(host.cache.size(), 1u);
        EXPECT_EQ(host.cache[0]->kind(), SurfaceCacheEntry::kMainBitmap);
        ASSERT_TRUE(layOut(*surface.get(), shrunk, shrunk));
        if (shrunk == 80) {
            EXPECT_EQ(surface->pixelBuffer()->width(), 80);
            EXPECT_EQ(surface->pixelBuffer()->height(), 80);
        } else {
            EXPECT_EQ(surface->pixelBuffer(), first);
            EXPECT_EQ(surface->mainCapacityWidth(), 100);
        }
        // Growing beyond the bitmap always makes it again.
        ASSERT_TRUE(layOut(*surface.get(), 120, 90));
        EXPECT_EQ(surface->pixelBuffer()->width(), 120);
        EXPECT_EQ(host.cache.size(), 1u);
        surface = nullptr;
        EXPECT_TRUE(host.cache.empty());
    }

    host.gpu = true;
    FixedHeapRef<DisplaySurface> gpu = makeSurface();
    EXPECT_TRUE(gpu->flags() & DisplaySurface::kGpuPlayer);
    ASSERT_TRUE(layOut(*gpu.get(), 100, 100));
    ASSERT_TRUE(layOut(*gpu.get(), 99, 100));
    EXPECT_EQ(gpu->pixelBuffer()->width(), 99);
    EXPECT_EQ(gpu->pixelBuffer()->height(), 100);
    EXPECT_EQ(gpu->pixelFormat(), DisplaySurface::kFormatPremultiplied);
}

// An opaque, axis-aligned, unfiltered cached node takes the depth of its parent; rotating it turns
// the bitmap premultiplied, which makes it again.
TEST_F(NodeSurfaceTest, FormatFollowsTheModesAndTheParent)
{
    PixelBuffer wide(50, 50, PixelBuffer::k555);
    parent->setPixelBuffer(&wide);
    FixedHeapRef<DisplaySurface> surface = makeSurface();
    surface->setOpaqueBackground(true, 0x102030);
    EXPECT_EQ(surface->requestedMode().red, 0x10);
    EXPECT_EQ(surface->requestedMode().blue, 0x30);
    ASSERT_TRUE(layOut(*surface.get(), 20, 20));
    EXPECT_EQ(surface->pixelFormat(), DisplaySurface::kFormat555);
    EXPECT_EQ(surface->pixelBuffer()->pixelFormat(), PixelBuffer::k555);
    EXPECT_FALSE(surface->mainBitmapNeedsAllocation(parent.get(), false, false));
    EXPECT_TRUE(surface->mainBitmapNeedsAllocation(parent.get(), true, false));
    ASSERT_TRUE(layOut(*surface.get(), 20, 20, true));
    EXPECT_EQ(surface->pixelBuffer()->pixelFormat(), PixelBuffer::kARGB32);

    parent->setPixelBuffer(&parentBuffer);
    EXPECT_EQ(surface->wantedFormat(parent.get(), false), DisplaySurface::kFormatOpaque);
    surface->setOpaqueBackground(false, 0);
    EXPECT_EQ(surface->wantedFormat(parent.get(), false), DisplaySurface::kFormatPremultiplied);
}

TEST_F(NodeSurfaceTest, ModeSettersRecordChanges)
{
    FixedHeapRef<DisplaySurface> surface = makeSurface();
    surface->setContentChanged(false);
    surface->setScrollRect(true, 3, 4, -10, 5);
    const SurfaceMode& mode = surface->requestedMode();
    EXPECT_TRUE(mode.bits & SurfaceMode::kScrollRect);
    EXPECT_EQ(mode.scrollWidth, 0);
    EXPECT_EQ(mode.scrollHeight, 100);
    EXPECT_EQ(mode.scrollX, 60);
    EXPECT_TRUE(surface->contentChanged());
    // Moving the rectangle alone is no change: the pixels are shifted instead.
    surface->setContentChanged(false);
    surface->setScrollRect(true, 7, 8, -10, 5);
    EXPECT_FALSE(surface->contentChanged());
    EXPECT_EQ(mode.scrollX, 140);
    surface->setScrollRect(true, 7, 8, 1, 5);
    EXPECT_TRUE(surface->contentChanged());

    // Filters: a list sets the mode bit, an empty one clears it and keeps the surface.
    FilterList filters;
    filters.append(new BlurFilter());
    surface->setFilters(std::move(filters));
    EXPECT_TRUE(surface->requestedMode().bits & SurfaceMode::kFilters);
    EXPECT_EQ(surface->filters().count, 1);
    surface->setFlag(DisplaySurface::kFiltersMustRun, false);
    surface->setFilters(FilterList());
    EXPECT_FALSE(surface->requestedMode().bits & SurfaceMode::kFilters);
    EXPECT_TRUE(surface->flags() & DisplaySurface::kFiltersMustRun);
    EXPECT_TRUE(surface->requestedMode().bits & SurfaceMode::kCacheAsBitmap);

    surface->setCacheAsBitmap(false);
    EXPECT_FALSE(surface->requestedMode().bits & SurfaceMode::kCacheAsBitmap);
    EXPECT_TRUE(surface->currentMode().bits & SurfaceMode::kCacheAsBitmap);
    surface->reset(true);
    EXPECT_FALSE(surface->currentMode().bits & SurfaceMode::kCacheAsBitmap);
}

// A rejected surface warns once while it stays rejected, and again after being accepted; a failed
// allocation rejects it for good.
TEST_F(NodeSurfaceTest, SizeRejectionAndItsWarning)
{
    parent->setPixelBuffer(&parentBuffer);
    FixedHeapRef<DisplaySurface> surface = makeSurface();
    FilterList filters;
    filters.append(new BlurFilter());
    surface->setFilters(std::move(filters));
    surface->setMainSize(100, 100);
    surface->setFilterSize(9000, 20);
    EXPECT_TRUE(surface->checkSizeRejected(false));
    EXPECT_TRUE(surface->checkSizeRejected(false));
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], "99 9000 20");
    surface->setFilterSize(120, 120);
    EXPECT_FALSE(surface->checkSizeRejected(false));
    surface->setFilterSize(120, 9000);
    EXPECT_TRUE(surface->checkSizeRejected(false));
    EXPECT_EQ(host.warnings.size(), 2u);

    // opaqueBackground alone never draws into a bitmap.
    SurfaceMode background;
    background.bits = SurfaceMode::kOpaqueBackground;
    FixedHeapRef<DisplaySurface> plain(new DisplaySurface(nullptr, nullptr, &rasterHost, &host, &background));
    plain->setMainSize(10, 10);
    EXPECT_TRUE(plain->isSizeRejected());

    host.refuse = true;
    FixedHeapRef<DisplaySurface> failing = makeSurface();
    EXPECT_FALSE(layOut(*failing.get(), 10, 10));
    EXPECT_TRUE(failing->flags() & DisplaySurface::kAllocationFailed);
    EXPECT_TRUE(failing->isSizeRejected());
}

// The cache entry: its size, when it may be purged, and the purge itself.
TEST_F(NodeSurfaceTest, CacheEntryContract)
{
    parent->setPixelBuffer(&parentBuffer);
    FixedHeapRef<DisplaySurface> surface = makeSurface();
    ASSERT_TRUE(layOut(*surface.get(), 10, 10));
    ASSERT_EQ(host.cache.size(), 1u);
    SurfaceCacheEntry* entry = host.cache[0];
    EXPECT_EQ(entry->byteSize(), 10 * 40);
    EXPECT_EQ(entry->characterKind(), 6);
    EXPECT_TRUE(entry->canPurge());
    surface->setUpdating(true);
    EXPECT_FALSE(entry->canPurge());
    surface->setUpdating(false);
    surface->setFlag(DisplaySurface::kMainHeldForFill, true);
    EXPECT_FALSE(entry->canPurge());
    surface->setFlag(DisplaySurface::kMainHeldForFill, false);
    surface->setFlag(DisplaySurface::kFilterHeldForFill, true);
    EXPECT_TRUE(entry->canPurge());

    entry->purge();
    EXPECT_EQ(surface->pixelBuffer(), nullptr);
    EXPECT_TRUE(surface->phaseLocked());
    EXPECT_EQ(host.redraws, 1);
    EXPECT_TRUE(host.cache.empty());
    // The next update makes the bitmap again.
    ASSERT_TRUE(layOut(*surface.get(), 10, 10));
    EXPECT_NE(surface->pixelBuffer(), nullptr);
    EXPECT_EQ(host.cache.size(), 1u);

    // Text nodes are never purged.
    FixedHeapRef<DisplaySurface> text = makeSurface();
    text->setMainSize(10, 10);
    ASSERT_TRUE(text->allocateBitmaps(parent.get(), 9, false, true, false, 0, 0));
    EXPECT_FALSE(host.cache.back()->canPurge());
}

// A device matrix at factor 4 (twips times 0.2) placed at (tx, ty) raster units.
MATRIX deviceAt(int32_t tx, int32_t ty)
{
    MATRIX m;
    m.setScaleFloat(0.2f, 0.2f);
    m.tx = tx;
    m.ty = ty;
    return m;
}

// Content bounds become relative to the matrix's placement and whole pixels (a raster unit less than
// a pixel more for content of version 8), or grow by two pixels for a cache-as-bitmap matrix; the
// content matrix then puts their top-left at pixel (0, 0).
TEST_F(NodeSurfaceTest, ContentBoundsAlignToWholePixels)
{
    struct Case {
        SRECT bounds;
        int32_t version;
        bool margin;
        SRECT content;
    };
    const Case cases[] = {
        // 10.25 x 10.25 pixels, a quarter pixel in, become 11 x 11.
        { { 401, 442, 401, 442 }, 10, false, { 0, 44, 0, 44 } },
        { { 401, 442, 401, 442 }, 8, false, { 0, 47, 0, 47 } },
        { { 395, 442, 397, 401 }, 10, false, { -8, 44, -4, 4 } },
        { { 401, 442, 401, 442 }, 10, true, { -7, 50, -7, 50 } },
        { SRECT::empty(), 10, false, { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        host.version = c.version;
        auto surface = makeSurface();
        surface->raster().factor = 4;
        SRECT bounds = c.bounds;
        surface->setBounds(deviceAt(400, 400), bounds, c.margin, {});
        EXPECT_TRUE(sameSurfaceRect(surface->contentBounds, c.content)) << c.version << " " << c.margin;
        EXPECT_TRUE(sameSurfaceRect(surface->filterBounds, c.content));
        EXPECT_TRUE(sameSurfaceRect(bounds, c.bounds));
        EXPECT_EQ(surface->contentMatrix.tx, -c.content.xmin);
        EXPECT_EQ(surface->contentMatrix.ty, -c.content.ymin);
        EXPECT_TRUE(surface->contentScrollRect.isEmpty());
    }
}

// A scroll rectangle gives the content bounds whatever the children cover; a rotated node with an
// opaque background gets the box of its own-space bounds rotated.
TEST_F(NodeSurfaceTest, ScrollRectAndRotatedBackgroundGiveTheContentBounds)
{
    auto surface = makeSurface();
    surface->raster().factor = 4;
    surface->setScrollRect(true, 7, 9, 100, 50);
    SRECT bounds = { 0, 4000, -100, 3000 };
    surface->setBounds(deviceAt(400, 200), bounds, false, {});
    EXPECT_TRUE(sameSurfaceRect(surface->contentScrollRect, { 0, 2000, 0, 1000 }));
    EXPECT_TRUE(sameSurfaceRect(surface->contentBounds, { 0, 400, 0, 200 }));
    EXPECT_TRUE(sameSurfaceRect(bounds, { 400, 800, 200, 400 }));

    auto rotated = makeSurface();
    rotated->raster().factor = 4;
    rotated->setOpaqueBackground(true, 0x336699);
    MATRIX quarterTurn;
    quarterTurn.isFloat = 1;
    quarterTurn._fp = { 0.0f, 0.2f, -0.2f, 0.0f };
    quarterTurn.tx = 1000;
    quarterTurn.ty = 1000;
    SRECT own = { 0, 1000, 0, 500 };
    rotated->setBounds(quarterTurn, own, false, {});
    EXPECT_TRUE(sameSurfaceRect(rotated->contentScrollRect, { 0, 1000, 0, 500 }));
    EXPECT_TRUE(sameSurfaceRect(rotated->contentBounds, { -100, 0, 0, 200 }));
    EXPECT_TRUE(sameSurfaceRect(own, { 900, 1000, 1000, 1200 }));
    EXPECT_EQ(rotated->contentMatrix.tx, 100);
}

// Filters grow the caller's bounds and the filter bounds alike; empty content grows nothing.
TEST_F(NodeSurfaceTest, FiltersGrowTheBoundsUnlessTheContentIsEmpty)
{
    auto surface = makeSurface();
    surface->raster().factor = 4;
    FilterList filters;
    filters.append(new BlurFilter());
    filters.append(new BlurFilter());
    surface->setFilters(std::move(filters));

    SRECT bounds = { 400, 480, 400, 440 };
    surface->setBounds(deviceAt(400, 400), bounds, false, {});
    const SRECT& content = surface->contentBounds;
    const SRECT& grown = surface->filterBounds;
    EXPECT_TRUE(sameSurfaceRect(content, { 0, 80, 0, 40 }));
    const int32_t margin = content.xmin - grown.xmin;
    EXPECT_GT(margin, 0);
    EXPECT_TRUE(sameSurfaceRect(grown, { -margin, 80 + margin, -margin, 40 + margin }));
    EXPECT_TRUE(sameSurfaceRect(bounds, { 400 - margin, 480 + margin, 400 - margin, 440 + margin }));

    // One blur alone grows by half as much; a larger stage scale widens its margins.
    auto single = makeSurface();
    single->raster().factor = 4;
    FilterList one;
    one.append(new BlurFilter());
    single->setFilters(std::move(one));
    SRECT singleBounds = { 400, 480, 400, 440 };
    single->setBounds(deviceAt(400, 400), singleBounds, false, {});
    EXPECT_EQ(single->contentBounds.xmin - single->filterBounds.xmin, margin / 2);
    single->setBounds(deviceAt(400, 400), singleBounds = { 400, 480, 400, 440 }, false, { 2.0, 2.0 });
    EXPECT_GT(single->contentBounds.xmin - single->filterBounds.xmin, margin / 2);

    SRECT empty = SRECT::empty();
    surface->setBounds(deviceAt(400, 400), empty, false, {});
    EXPECT_TRUE(sameSurfaceRect(surface->filterBounds, { 0, 0, 0, 0 }));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(NodeSurfaceTest, DeviceScaleMatrixFollowsTheMatrixWithTheStageScaleAtTheFactor)
{
    auto surface = makeSurface();
    surface->raster().factor = 4;
    MATRIX m;
    m.setScaleFloat(2.0f, 1.0f);
    m.tx = 10;
    m.ty = 20;
    MATRIX out;
    surface->deviceScaleMatrix(m, { 2.0, 1.0 }, out);
    EXPECT_FLOAT_EQ(static_cast<float>(out.getA()), 0.8f);
    EXPECT_FLOAT_EQ(static_cast<float>(out.getD()), 0.2f);
    EXPECT_EQ(out.tx, 4);
    EXPECT_EQ(out.ty, 4);
}

// An alpha fade goes to the compositing, so the cached pixels stay; a tint, or a fade over an opaque
// background, is drawn into the content.
TEST_F(NodeSurfaceTest, AnAlphaFadeIsLeftToTheCompositing)
{
    ColorTransform fade = ColorTransform::identity();
    fade.alphaMultiplier = 128;
    fade.classify();
    ColorTransform tint = fade;
    tint.redOffset = 40;
    tint.classify();

    auto surface = makeSurface();
    surface->splitColorTransform(deviceAt(0, 0), fade, false, false);
    EXPECT_TRUE(surface->contentColorTransform.isIdentity());
    EXPECT_EQ(surface->parentColorTransform.alphaMultiplier, 128);

    surface->splitColorTransform(deviceAt(0, 0), tint, false, false);
    EXPECT_EQ(surface->contentColorTransform.redOffset, 40);
    EXPECT_TRUE(surface->parentColorTransform.isIdentity());

    // A mask, or a node over an opaque background, takes even a fade into its pixels.
    surface->splitColorTransform(deviceAt(0, 0), fade, false, true);
    EXPECT_EQ(surface->contentColorTransform.alphaMultiplier, 128);
    surface->setOpaqueBackground(true, 0xffffff);
    surface->splitColorTransform(deviceAt(0, 0), fade, false, false);
    EXPECT_EQ(surface->contentColorTransform.alphaMultiplier, 128);
    EXPECT_TRUE(surface->parentColorTransform.isIdentity());
}

// A node at half a pixel lands at the whole pixel to its left; the bitmap covers the content rounded
// up to whole pixels, the filtered output reaches out by the blur's margins, and a shift moves all of
// it.
TEST_F(NodeSurfaceTest, PlacementSnapsToWholePixelsAndFollowsShifts)
{
    auto surface = makeSurface();
    surface->raster().factor = 4;
    const MATRIX device = deviceAt(402, 202);
    SRECT bounds = { 402, 442, 202, 222 };
    surface->setBounds(device, bounds, false, {});
    surface->splitColorTransform(device, ColorTransform::identity(), false, false);
    surface->placeInParent(device, false, {});
    EXPECT_EQ(surface->originX, 400);
    EXPECT_EQ(surface->originY, 200);
    EXPECT_EQ(surface->mainWidth(), 10);
    EXPECT_EQ(surface->mainHeight(), 5);
    EXPECT_TRUE(sameSurfaceRect(surface->placementRect, { 400, 440, 200, 220 }));
    EXPECT_TRUE(sameSurfaceRect(surface->snappedBounds, surface->placementRect));
    EXPECT_EQ(surface->parentMatrix.tx, 400);
    EXPECT_EQ(surface->parentMatrix.ty, 200);
    EXPECT_EQ(surface->placementMatrix.tx, -2000);
    EXPECT_EQ(surface->placementMatrix.ty, -1000);

    surface->shiftOrigin(-40, 8);
    EXPECT_EQ(surface->originX, 360);
    EXPECT_TRUE(sameSurfaceRect(surface->placementRect, { 360, 400, 208, 228 }));
    EXPECT_TRUE(sameSurfaceRect(surface->visibleBounds, { 360, 400, 208, 228 }));

    FilterList filters;
    filters.append(new BlurFilter());
    surface->setFilters(std::move(filters));
    bounds = { 402, 442, 202, 222 };
    surface->setBounds(device, bounds, false, {});
    surface->placeInParent(device, false, {});
    const int32_t margin = surface->contentBounds.xmin - surface->filterBounds.xmin;
    ASSERT_GT(margin, 0);
    EXPECT_EQ(surface->filterOriginX, 400 - margin);
    EXPECT_EQ(surface->filterWidth(), 10 + 2 * margin / 4);
    EXPECT_TRUE(sameSurfaceRect(surface->placementRect, { 400, 440, 200, 220 }));
    EXPECT_EQ(surface->snappedBounds.xmin, 400 - margin);
    EXPECT_EQ(surface->snappedBounds.xmax, 440 + margin);
}

// The surface's changed rectangles reach the parent target at the surface's place, cut to its
// visible bounds.
TEST_F(NodeSurfaceTest, DirtyRectanglesReachTheParentAtTheSurfacesPlace)
{
    auto surface = makeSurface();
    surface->raster().factor = 4;
    PixelBuffer own { 20, 20, PixelBuffer::kARGB32 };
    surface->setPixelBuffer(&own);
    surface->forgetDirtyRects();
    const MATRIX device = deviceAt(40, 80);
    SRECT bounds = { 40, 80, 80, 120 };
    surface->setBounds(device, bounds, false, {});
    surface->splitColorTransform(device, ColorTransform::identity(), false, false);
    surface->placeInParent(device, false, {});
    InvalidateRect(*surface.get(), { 4, 12, 0, 8 }, 0);
    InvalidateRect(*surface.get(), { 36, 60, 36, 60 }, 0);

    parent->raster().factor = 4;
    parent->setPixelBuffer(&parentBuffer);
    parent->forgetDirtyRects();
    surface->propagateDirtyRects(*parent.get(), {});
    ASSERT_EQ(parent->dirtyCount(), 2);
    EXPECT_TRUE(sameSurfaceRect(parent->dirtyRect(0), { 44, 52, 80, 88 }));
    // The second one is cut to the bitmap's place.
    EXPECT_TRUE(sameSurfaceRect(parent->dirtyRect(1), { 76, 80, 116, 120 }));
}

// Frames of a cached node laid out in a parent target (factor 4 unless said otherwise): the
// layout tells whether the pixels stay, and the parent target learns what changed.
class SurfaceLayoutTest : public NodeSurfaceTest {
protected:
    SurfaceLayoutTest()
    {
        parent->raster().factor = 4;
        parent->setPixelBuffer(&parentBuffer);
        parent->forgetDirtyRects();
    }
    FixedHeapRef<DisplaySurface> makeSurface(uint32_t bits, int32_t factor = 4)
    {
        SurfaceMode mode;
        mode.bits = bits;
        auto* made = new DisplaySurface(nullptr, nullptr, &rasterHost, &host, &mode);
        made->raster().factor = factor;
        return FixedHeapRef<DisplaySurface>(made);
    }
    // One frame: the node's bounds (raster units under `device`) laid out; `matrix` receives the
    // content's drawing matrix.
    bool frame(DisplaySurface& surface, const MATRIX& device, SRECT nodeBounds, const ColorTransform& color,
        const SurfaceLayoutNode& node = {}, bool visible = true, MATRIX* matrix = nullptr)
    {
        surface.setBounds(device, nodeBounds, node.cacheMatrix, {});
        MATRIX m = device;
        bool redraw = surface.layout(parent.get(), node, m, color, visible);
        if (matrix)
            *matrix = m;
        return redraw;
    }
    // What an update leaves: the bitmaps made and every changed rectangle drawn.
    void update(DisplaySurface& surface)
    {
        ASSERT_TRUE(surface.allocateBitmaps(parent.get(), 6, false, true, false, 0, 0));
        surface.clearDirtyRects();
        parent->clearDirtyRects();
    }
    static ColorTransform transform(int16_t alpha, int16_t redOffset)
    {
        ColorTransform ct = ColorTransform::identity();
        ct.alphaMultiplier = alpha;
        ct.redOffset = redOffset;
        ct.classify();
        return ct;
    }
};

// An alpha fade is composited over the kept pixels, a tint redraws them; a whole-pixel move keeps
// them and marks the old and the new place in the parent; a scale redraws; a node moved entirely off
// the parent keeps its bitmaps.
TEST_F(SurfaceLayoutTest, CachedPixelsStayUnlessTheContentChanges)
{
    auto surface = makeSurface(SurfaceMode::kCacheAsBitmap);
    const SRECT content = { 40, 80, 40, 80 };
    const ColorTransform none = ColorTransform::identity();
    EXPECT_TRUE(frame(*surface.get(), deviceAt(40, 40), content, none));
    EXPECT_TRUE(surface->enabled());
    EXPECT_TRUE(sameSurfaceRect(surface->dirtyUnion(), surface->wholeArea));
    update(*surface.get());
    PixelBuffer* pixels = surface->pixelBuffer();
    ASSERT_NE(pixels, nullptr);
    EXPECT_FALSE(frame(*surface.get(), deviceAt(40, 40), content, none));
    EXPECT_EQ(parent->dirtyCount(), 0);

    EXPECT_FALSE(frame(*surface.get(), deviceAt(40, 40), content, transform(128, 0)));
    EXPECT_EQ(surface->dirtyCount(), 0);
    EXPECT_EQ(surface->parentColorTransform.alphaMultiplier, 128);
    EXPECT_TRUE(sameSurfaceRect(parent->dirtyUnion(), { 40, 80, 40, 80 }));
    update(*surface.get());

    EXPECT_TRUE(frame(*surface.get(), deviceAt(40, 40), content, transform(256, 40)));
    EXPECT_EQ(surface->contentColorTransform.redOffset, 40);
    update(*surface.get());
    EXPECT_TRUE(frame(*surface.get(), deviceAt(40, 40), content, none));
    update(*surface.get());

    // Two whole pixels to the right.
    EXPECT_FALSE(frame(*surface.get(), deviceAt(48, 40), { 48, 88, 40, 80 }, none));
    EXPECT_EQ(surface->dirtyCount(), 0);
    EXPECT_EQ(surface->pixelBuffer(), pixels);
    EXPECT_TRUE(sameSurfaceRect(parent->dirtyUnion(), { 40, 88, 40, 80 }));
    update(*surface.get());

    auto larger = [](int32_t tx, int32_t ty) {
        MATRIX m;
        m.setScaleFloat(0.4f, 0.4f);
        m.tx = tx;
        m.ty = ty;
        return m;
    };
    EXPECT_TRUE(frame(*surface.get(), larger(48, 40), { 48, 128, 40, 120 }, none));
    update(*surface.get());
    pixels = surface->pixelBuffer();

    EXPECT_FALSE(frame(*surface.get(), larger(-4000, -4000), { -4000, -3920, -4000, -3920 }, none));
    EXPECT_TRUE(surface->enabled());
    EXPECT_EQ(surface->pixelBuffer(), pixels);
}

// A scroll of 10 pixels down a cached 200-pixel-high scroll rectangle moves the pixels up by 10 and marks
// the bottom 10 rows; a node with drawing content is marked whole as well.
TEST_F(SurfaceLayoutTest, ScrollingShiftsThePixelsAndRedrawsTheExposedRows)
{
    for (bool drawing : { false, true }) {
        auto surface = makeSurface(SurfaceMode::kCacheAsBitmap | SurfaceMode::kScrollRect, 1);
        surface->setScrollRect(true, 0, 0, 50, 200);
        MATRIX device = deviceAt(0, 0);
        device.setScaleFloat(0.05f, 0.05f);
        SurfaceLayoutNode node;
        node.spriteWithoutDrawing = !drawing;
        EXPECT_TRUE(frame(*surface.get(), device, { 0, 80, 0, 400 }, ColorTransform::identity(), node));
        EXPECT_EQ(surface->mainHeight(), 200);
        update(*surface.get());

        surface->setScrollRect(true, 0, 10, 50, 200);
        EXPECT_FALSE(frame(*surface.get(), device, { 0, 80, 0, 400 }, ColorTransform::identity(), node));
        EXPECT_EQ(surface->pendingScrollY, -10);
        EXPECT_EQ(surface->pendingScrollX, 0);
        EXPECT_EQ(surface->layoutShiftY(), -10);
        ASSERT_EQ(surface->dirtyCount(), 1);
        if (drawing)
            EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 0, 50, 0, 200 }));
        else
            EXPECT_TRUE(sameSurfaceRect(surface->dirtyRect(0), { 0, 50, 190, 200 }));
    }
}

// A surface whose size the player refuses is disabled: its node is drawn directly, placed by the
// scroll offset alone, and the layout asks for that.
TEST_F(SurfaceLayoutTest, ARefusedSizeDisablesTheSurface)
{
    host.version = 9;
    auto surface = makeSurface(SurfaceMode::kCacheAsBitmap | SurfaceMode::kScrollRect);
    surface->setScrollRect(true, 100, 0, 3000, 100);
    const MATRIX device = deviceAt(0, 0);
    MATRIX drawing;
    EXPECT_TRUE(frame(*surface.get(), device, { 0, 12000, 0, 400 }, ColorTransform::identity(), {}, true, &drawing));
    EXPECT_FALSE(surface->enabled());
    EXPECT_EQ(surface->pixelBuffer(), nullptr);
    // The content moves left by the 100-pixel scroll.
    EXPECT_EQ(surface->placementMatrix.tx, surface->scrollOnlyMatrix.tx);
    EXPECT_EQ(drawing.tx, -400);
}

// A point in the scrolled content beyond the scroll rectangle misses; one inside it hits.
TEST_F(SurfaceLayoutTest, HitsThroughAScrolledSurfaceStayInsideTheScrollRectangle)
{
    for (bool suspended : { false, true }) {
        auto surface = makeSurface(SurfaceMode::kCacheAsBitmap | SurfaceMode::kScrollRect);
        surface->setScrollRect(true, 20, 0, 10, 10);
        SurfaceLayoutNode node;
        node.drawingSuspended = suspended;
        frame(*surface.get(), deviceAt(0, 0), { 0, 200, 0, 40 }, ColorTransform::identity(), node);
        EXPECT_EQ(surface->enabled(), !suspended);
        struct Case {
            SPOINT point;
            bool hit;
        };
        for (Case c : { Case { { 20, 20 }, true }, Case { { 60, 20 }, false }, Case { { 20, 60 }, false } }) {
            MATRIX matrix = deviceAt(0, 0);
            SPOINT point = c.point;
            EXPECT_EQ(surface->hitTestPoint(matrix, point, false, suspended), c.hit)
                << suspended << " " << c.point.x << "," << c.point.y;
        }
    }
}

// A cached node copies 1:1 at a whole pixel without colour transform; at half a pixel or with an
// alpha fade it is a bitmap fill; over a 16-bit target only an opaque background allows the copy.
TEST_F(SurfaceLayoutTest, OnlyAWholePixelPlacementWithoutColourCopiesDirectly)
{
    const DisplaySurface::CompositeTarget memory { DisplaySurface::kFormatPremultiplied, false, false };
    const DisplaySurface::CompositeTarget sixteenBit { DisplaySurface::kFormat555, false, false };
    struct Case {
        const char* what;
        int32_t tx;
        int16_t alpha;
        bool background;
        DisplaySurface::CompositeTarget target;
        bool copied;
    };
    const Case cases[] = {
        { "whole pixel", 40, 256, false, memory, true },
        { "half pixel", 42, 256, false, memory, false },
        { "alpha fade", 40, 128, false, memory, false },
        { "16-bit", 40, 256, false, sixteenBit, false },
        { "16-bit, opaque background", 40, 256, true, sixteenBit, true },
    };
    for (const Case& c : cases) {
        auto surface = makeSurface(SurfaceMode::kCacheAsBitmap);
        if (c.background)
            surface->setOpaqueBackground(true, 0x336699);
        const ColorTransform color = transform(c.alpha, 0);
        MATRIX drawing;
        frame(*surface.get(), deviceAt(c.tx, 40), { c.tx, c.tx + 40, 40, 80 }, color, {}, true, &drawing);
        EXPECT_EQ(surface->canBlitDirect(c.target, drawing, color, false, false, false), c.copied) << c.what;
        // Never inside a clip chain or with a blend state.
        EXPECT_FALSE(surface->canBlitDirect(c.target, drawing, color, true, false, false)) << c.what;
        EXPECT_FALSE(surface->canBlitDirect(c.target, drawing, color, false, true, false)) << c.what;
    }
}

// A 3-D container's bitmap lies flat in its target, though nothing of it is projected: at its content
// bounds (the main bitmap) and its filter bounds (the snapped bounds), both moved back by what the
// surfaces above already move it by; its changed rectangles reach the target there. A plane with
// nothing in view and no filters is not used.
TEST_F(SurfaceLayoutTest, AContainerIsPlacedFlatAtItsBoundsLessTheAncestorsOffset)
{
    for (int32_t kind : { ProjectedSurfaceRecord::kContainer, ProjectedSurfaceRecord::kFlattened }) {
        SCOPED_TRACE(kind);
        auto surface = makeSurface(SurfaceMode::k3D);
        ProjectedSurfaceRecord& record = surface->create3DRecord();
        record.kind = kind;
        surface->contentBounds = { 80, 240, 40, 200 };
        surface->filterBounds = { 72, 248, 32, 208 };
        SurfaceLayoutNode node;
        node.ancestorOffsetX = 40;
        node.ancestorOffsetY = 20;
        MATRIX drawing = deviceAt(0, 0);
        surface->layout(parent.get(), node, drawing, ColorTransform::identity(), true);
        if (kind != ProjectedSurfaceRecord::kContainer) {
            EXPECT_FALSE(surface->enabled());
            continue;
        }
        EXPECT_TRUE(surface->enabled());
        EXPECT_TRUE(sameSurfaceRect(surface->placementRect, { 40, 200, 20, 180 }));
        EXPECT_TRUE(sameSurfaceRect(surface->snappedBounds, { 32, 208, 12, 188 }));
        EXPECT_EQ(surface->originX, 40);
        EXPECT_EQ(surface->originY, 20);
        EXPECT_EQ(surface->filterOriginX, 32);
        EXPECT_EQ(surface->filterOriginY, 12);
        EXPECT_EQ(surface->mainWidth(), 40);
        EXPECT_EQ(surface->filterHeight(), 44);
        EXPECT_EQ(surface->placementMatrix.tx, -40);
        EXPECT_EQ(surface->placementMatrix.ty, -20);
        update(*surface.get());
        InvalidateRect(*surface.get(), { 0, 8, 0, 8 }, 0);
        surface->propagateDirtyRects(*parent.get(), {});
        EXPECT_TRUE(sameSurfaceRect(parent->dirtyUnion(), { 40, 48, 20, 28 }));
    }
}

} // namespace
} // namespace tapestry
