#include "runtime/display/SurfaceBounds.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// The stage is 100 x 100 pixels at factor 4: twips times 0.2 give raster units.
class SurfaceBoundsTest : public DisplayStageFixture {
protected:
    // Gives the node a surface of its own with the modes (the node holds the reference).
    DisplaySurface* cache(SObject* n, uint32_t bits)
    {
        SurfaceMode mode;
        mode.bits = bits;
        auto* surface = new DisplaySurface(&stage, &player, &rasterHost, nullptr, &mode);
        surface->raster().factor = 4;
        surface->addRef();
        n->setFilterSurface(surface);
        return surface;
    }

    SCharacter* sprite = character(SCharacter::kSprite);
    // 10 x 10 pixels.
    SCharacter* square = character(SCharacter::kShape, { 0, 200, 0, 200 });
    // 200 x 200 pixels.
    SCharacter* large = character(SCharacter::kShape, { 0, 4000, 0, 4000 });
};

TEST_F(SurfaceBoundsTest, ACachedSpriteLaysOutItsChildrenAtWholePixels)
{
    // At 50.5 pixels: the 10 x 10 pixel child starts half-way into a pixel.
    SObject* holder = place(sprite, nullptr, 1010, 0);
    place(square, holder);
    DisplaySurface* surface = cache(holder, SurfaceMode::kCacheAsBitmap);

    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 202, 242, 0, 40 }));
    EXPECT_TRUE(sameRect(surface->contentBounds, { 0, 40, 0, 40 }));
    EXPECT_EQ(surface->contentMatrix.tx, 0);
}

TEST_F(SurfaceBoundsTest, AScrollRectGivesTheBoundsWhateverTheChildrenCover)
{
    SObject* holder = place(sprite, nullptr, 1000, 0);
    place(large, holder);
    place(square, holder, 100, 100);
    DisplaySurface* surface = cache(holder, 0);
    surface->setScrollRect(true, 0, 0, 100, 50);
    surface->commitMode();

    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(surface->contentBounds, { 0, 400, 0, 200 }));
    EXPECT_TRUE(sameRect(out, { 200, 600, 0, 200 }));

    // Without output asked for, a plain parent still lays out the surfaces below it.
    SObject* outer = place(sprite);
    SObject* inner = place(sprite, outer, 1000, 0);
    place(square, inner);
    DisplaySurface* innerSurface = cache(inner, SurfaceMode::kCacheAsBitmap);
    SurfaceBounds::calcSurfaceBounds(outer, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(sameRect(innerSurface->contentBounds, { 0, 40, 0, 40 }));
}

TEST_F(SurfaceBoundsTest, AMaskWithoutASurfaceAddsNothing)
{
    SObject* shape = place(square);
    shape->setFlags(SObject::kIsMask);
    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(shape, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
} // namespace tapestry::test
