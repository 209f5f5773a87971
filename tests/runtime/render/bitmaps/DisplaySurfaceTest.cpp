#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tapestry
