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

} // namespace
} // namespace tapestry
