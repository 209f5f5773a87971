/*
 * Runs a DisplayList as the root of a small stage and checks how movie size, view, shift and flags
 * become a stage matrix and a raster factor, and what that change invalidates. Each fixture test
 * drives the list directly, then reads its state, the dirty rectangles of its main surface and the
 * calls collected by a recording host. Positions on the surface are in raster units, pixels times
 * the factor, so many expected numbers depend on the shift last passed to updateStageMatrix. Tests
 * that count dirty rectangles often empty the list first, so that the count belongs to the step
 * under test. The last tests cover the manager that iterates over display lists and the growing
 * rectangle array.
 */
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/RectArray.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>
#include <vector>

namespace tapestry::test {
namespace {

bool sameStageRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// Records what the stage root tells the view and the player core.
class RecordingStageHost : public StageHost {
public:
    SRECT visibleRect() override { return visible; }
    bool displayIsGpu() override { return gpuDisplay; }
    bool hasGpuInterface() override { return gpuInterface; }
    SRECT backingRect() override { return backing; }
    void factorChanged(int32_t factor) override { factors.push_back(factor); }
    void stageChanged() override { ++stageChanges; }
    void refreshFocusRect() override { ++focusRefreshes; }
    void notifyStageResize(SObject& child) override { resized.push_back(&child); }

    // An empty visible rectangle means no clipping: the screen list test gets its rectangles back
    // whole until it sets this field.
    SRECT visible = SRECT::empty();
    bool gpuDisplay = false;
    bool gpuInterface = false;
    SRECT backing = SRECT::empty();
    // Kept in call order, so comparing the whole vector checks both the values and that no extra
    // notification came.
    std::vector<int32_t> factors;
    int stageChanges = 0;
    int focusRefreshes = 0;
    std::vector<SObject*> resized;
};

// A stage root over a 100 x 100 pixel screen buffer; the player follows version-8 rules unless a
// test says otherwise.
class StageRootTest : public DisplayNodeFixture {
protected:
    StageRootTest()
    {
        // Version 10 selects float matrices, which is why most tests read _fp; useFixedMatrices
        // switches to the _fixed members.
        player.setRootMovieVersion(10);
        stage.mainSurface()->setPixelBuffer(&screen);
    }

    // The player stops following version-8 rules: matrices made from now on are fixed.
    void useFixedMatrices() { player.setRootMovieVersion(7); }

    // The order of these members matters: stage holds pointers to the two hosts and the pixel
    // buffer, so it is declared last and destroyed first.
    testing::TestRasterHost rasterHost;
    RecordingStageHost host;
    PixelBuffer screen { 100, 100, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &rasterHost, &host };
};

// In twips, 20 to a pixel: 11000 / 20 = 550 and 8000 / 20 = 400.
constexpr SRECT kMovie550x400 { 0, 11000, 0, 8000 };

TEST_F(StageRootTest, ZeroViewUsesTheMovieSizeInPixels)
{
    // With an empty view the movie's own 550 x 400 pixels stand in for it. Shift 2 gives factor 1
    // << 2 = 4, so the scale is 550 * 4 / 11000 = 0.2.
    stage.updateStageMatrix(kMovie550x400, { 0, 0, 0, 0 }, 2, DisplayList::ShowAll);
    const MATRIX& m = stage.stageMatrix();
    ASSERT_TRUE(m.isFloatForm());
    EXPECT_FLOAT_EQ(m._fp.a, 0.2f);
    EXPECT_FLOAT_EQ(m._fp.d, 0.2f);
    EXPECT_EQ(m._fp.b, 0.0f);
    EXPECT_EQ(m._fp.c, 0.0f);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.ty, 0);
    EXPECT_EQ(stage.raster()->factor, 4);
    EXPECT_EQ(stage.raster()->qualityFlags, 1u);
    EXPECT_EQ(host.factors, std::vector<int32_t> { 4 });
}

TEST_F(StageRootTest, ScaleModesAndAlignmentInFixedForm)
{
    useFixedMatrices();
    struct Case {
        const char* name;
        SRECT movie;
        SRECT view;
        int32_t shift;
        // The low two bits choose the scale mode, 0 to 3 in the order showAll, noBorder, exactFit,
        // noScale; the bits of 0xf0 align the movie to the edges, and none set means centred.
        int32_t flags;
        // The scales are 16.16 fixed point and the translations are raster units.
        int32_t a, d, tx, ty;
    };
    // A 550 x 400 movie in a 1100 x 400 view: x scale 6554 (0.1), y scale 3277 (0.05).
    const SRECT wide { 0, 1100, 0, 400 };
    // Translations come from the space left over. For showAll the movie is 11000 * 0.05 = 550
    // wide, so (1100 - 550) / 2 = 275; for noBorder it is 8000 * 0.1 = 800 high, so (400 - 800) /
    // 2 = -200. The tiny movie is scaled as 16 twips (100 * 65536 / 16 = 409600) but centred by
    // its real 10 twips, about 62 units, which leaves 19 on each side.
    const Case cases[] = {
        { "showAll takes the smaller scale, centred", kMovie550x400, wide, 0, 0, 3277, 3277, 275, 0 },
        { "exactFit keeps both", kMovie550x400, wide, 0, 2, 6554, 3277, 0, 0 },
        { "noBorder takes the larger", kMovie550x400, wide, 0, 1, 6554, 6554, 0, -200 },
        { "left and right: left wins; top and bottom: top wins", kMovie550x400, wide, 0, 0xf0, 3277, 3277, 0, 0 },
        { "right and bottom", kMovie550x400, wide, 0, 0xa0, 3277, 3277, 550, 0 },
        // Within two device units of the movie's aspect: separate scales, no one-pixel border.
        { "showAll near exact", kMovie550x400, { 0, 551, 0, 400 }, 0, 0, 3283, 3277, -1, 0 },
        // A movie narrower than 17 twips scales as 16 twips.
        { "tiny movie", { 0, 10, 0, 8000 }, { 0, 100, 0, 400 }, 0, 2, 409600, 3277, 19, 0 },
        // noScale: 65536 << 1 / 20 = 6553; the centred x translation -451 drops to a multiple of 2.
        { "noScale at shift 1", { 0, 11020, 0, 8000 }, { 0, 100, 0, 100 }, 1, 3, 6553, 6553, -452, -300 },
    };
    for (const Case& c : cases) {
        // A new list for each case, made after the switch to fixed matrices, so that no case
        // starts from the matrix or factor of the one before.
        DisplayList list(&player, &rasterHost, &host);
        list.updateStageMatrix(c.movie, c.view, c.shift, c.flags);
        const MATRIX& m = list.stageMatrix();
        ASSERT_FALSE(m.isFloatForm()) << c.name;
        EXPECT_EQ(m._fixed.a, c.a) << c.name;
        EXPECT_EQ(m._fixed.d, c.d) << c.name;
        EXPECT_EQ(m.tx, c.tx) << c.name;
        EXPECT_EQ(m.ty, c.ty) << c.name;
    }
}

TEST_F(StageRootTest, NoScaleIsOnePixelPerTwentyTwips)
{
    stage.updateStageMatrix(kMovie550x400, { 0, 300, 0, 300 }, 0, DisplayList::NoScale);
    EXPECT_FLOAT_EQ(stage.stageMatrix()._fp.a, 0.05f);
    stage.setStageScale(2.0f);
    stage.scaleFactors().setFactor(0, 1.5f);
    // The view plays no part in the scale here. The stage scale 2, the factor 4 from shift 2 and
    // the scale factor 1.5 multiply: 2 * 4 * 1.5 / 20 = 0.6.
    stage.updateStageMatrix(kMovie550x400, { 0, 300, 0, 300 }, 2, DisplayList::NoScale);
    EXPECT_FLOAT_EQ(stage.stageMatrix()._fp.a, 2.0f * 4 * 1.5f / 20);
}

TEST_F(StageRootTest, RepeatingAnUpdateInvalidatesNothing)
{
    stage.updateStageMatrix(kMovie550x400, { 0, 100, 0, 100 }, 2, 0);
    EXPECT_EQ(host.stageChanges, 1);
    EXPECT_EQ(host.focusRefreshes, 1);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 1);
    // The surface bounds follow the factor: a buffer of 100 pixels times 4 is 400 raster units.
    EXPECT_TRUE(sameStageRect(stage.mainSurface()->bounds(), { 0, 400, 0, 400 }));

    // The first update left one dirty rectangle; without emptying the list, the zero expected
    // below could not show that the repeat added nothing.
    stage.mainSurface()->forgetDirtyRects();
    stage.updateStageMatrix(kMovie550x400, { 0, 100, 0, 100 }, 2, 0);
    EXPECT_EQ(host.stageChanges, 1);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 0);
    EXPECT_EQ(host.factors, std::vector<int32_t> { 4 });

    // A new quality, new raster flags or a new factor each count as a change.
    player.setAutoQuality(false, 3);
    // Movie, view, shift and flags are the same as before, so the one further stage change can
    // only come from the quality setting.
    stage.updateStageMatrix(kMovie550x400, { 0, 100, 0, 100 }, 2, 0);
    EXPECT_EQ(host.stageChanges, 2);
    stage.setQualityBit(true);
    stage.updateStageMatrix(kMovie550x400, { 0, 100, 0, 100 }, 2, 0);
    EXPECT_EQ(host.stageChanges, 3);
    EXPECT_EQ(stage.raster()->qualityFlags, 5u);
    stage.setNoAntialias(true);
    // Two things change at once, the antialias setting and the shift, yet the update reports a
    // single stage change. The flags go from 5 to 4, since the quality bit stays set while the
    // lowest bit is cleared.
    stage.updateStageMatrix(kMovie550x400, { 0, 100, 0, 100 }, 1, 0);
    EXPECT_EQ(host.stageChanges, 4);
    EXPECT_EQ(stage.raster()->qualityFlags, 4u);
    EXPECT_EQ(host.factors, (std::vector<int32_t> { 4, 2 }));

    // Locked at an unchanged factor: even a new view is ignored; a new factor is not.
    stage.setMatrixLocked(true);
    stage.updateStageMatrix(kMovie550x400, { 0, 200, 0, 100 }, 1, 0);
    EXPECT_EQ(host.stageChanges, 4);
    // Shift 0 takes the factor from 2 to 1, which gets past the lock and also brings in the view
    // that was ignored above.
    stage.updateStageMatrix(kMovie550x400, { 0, 200, 0, 100 }, 0, 0);
    EXPECT_EQ(host.stageChanges, 5);
}

TEST_F(StageRootTest, WithoutAPlayerTheMatrixChangesButNothingIsInvalidated)
{
    DisplayList bare(nullptr, &rasterHost, &host);
    bare.mainSurface()->setPixelBuffer(&screen);
    bare.mainSurface()->forgetDirtyRects();
    // The empty view again becomes 550 x 400 pixels, now at factor 1: 550 / 11000 = 0.05.
    bare.updateStageMatrix(kMovie550x400, { 0, 0, 0, 0 }, 0, 2);
    EXPECT_FLOAT_EQ(bare.stageMatrix()._fp.a, 0.05f); // the raster host's version-8 rules
    EXPECT_EQ(bare.mainSurface()->dirtyCount(), 0);
    EXPECT_EQ(host.stageChanges, 0);
}

TEST_F(StageRootTest, GpuLetterboxFitsTheViewIntoTheBackingRectangle)
{
    // A 100 x 100 pixel movie in a 100 x 100 view, shown in a 400 x 200 backing: scale 2, centred
    // horizontally with 100 pixels on each side.
    host.gpuDisplay = true;
    host.gpuInterface = true;
    host.backing = { 0, 400, 0, 200 };
    const SRECT movie { 0, 2000, 0, 2000 };
    // The smaller of 400 / 100 and 200 / 100 is taken as the letterbox scale. It multiplies the
    // ordinary scale 100 / 2000 = 0.05, giving 0.1 in the matrix.
    stage.updateStageMatrix(movie, { 0, 100, 0, 100 }, 0, 0);
    EXPECT_FLOAT_EQ(stage.stageMatrix()._fp.a, 0.1f);
    EXPECT_EQ(stage.stageMatrix().tx, 100);
    EXPECT_EQ(stage.stageMatrix().ty, 0);
    EXPECT_FLOAT_EQ(stage.letterboxScale(), 2.0f);
    EXPECT_EQ(stage.letterboxX(), 100);
    EXPECT_EQ(stage.letterboxY(), 0);

    // Taller than wide: the offset goes to y, in raster units at shift 1.
    host.backing = { 0, 100, 0, 300 };
    // The fit is now min(100 / 100, 300 / 100) = 1, leaving (300 - 100) / 2 = 100 pixels above.
    // The letterbox offset stays in pixels, while the matrix holds it times the factor 2, so 200.
    stage.updateStageMatrix(movie, { 0, 100, 0, 100 }, 1, 0);
    EXPECT_EQ(stage.letterboxX(), 0);
    EXPECT_EQ(stage.letterboxY(), 100);
    EXPECT_EQ(stage.stageMatrix().ty, 200);

    // No backing size: the previous letterbox stays; a stage scale other than 1 drops it.
    host.backing = SRECT::empty();
    stage.updateStageMatrix(movie, { 0, 100, 0, 100 }, 0, 0);
    EXPECT_EQ(stage.letterboxY(), 100);
    stage.setStageScale(2.0f);
    stage.updateStageMatrix(movie, { 0, 100, 0, 100 }, 0, 0);
    EXPECT_FLOAT_EQ(stage.letterboxScale(), 1.0f);
    EXPECT_EQ(stage.letterboxY(), 0);
}

TEST_F(StageRootTest, BackgroundColourPriorities)
{
    stage.mainSurface()->forgetDirtyRects();
    stage.setBackgroundColor(0xff0000, 3);
    EXPECT_EQ(stage.backgroundColor(), 0xff0000);
    EXPECT_EQ(stage.backgroundPriority(), 3);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 1);

    stage.mainSurface()->forgetDirtyRects();
    // A new colour needs a priority strictly above the stored one: 2 is too low, and 3 only equals
    // it, so both calls leave colour and dirty list alone.
    stage.setBackgroundColor(0x00ff00, 2);
    stage.setBackgroundColor(0x00ff00, 3);
    EXPECT_EQ(stage.backgroundColor(), 0xff0000);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 0);

    // Priority -1 sets the colour regardless of the stored priority and leaves that priority at 3,
    // so later calls still compete against 3.
    stage.setBackgroundColor(0x0000ff, -1);
    EXPECT_EQ(stage.backgroundColor(), 0x0000ff);
    EXPECT_EQ(stage.backgroundPriority(), 3);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 1);

    // The same colour at a higher priority takes the priority without invalidating.
    stage.mainSurface()->forgetDirtyRects();
    stage.setBackgroundColor(0x0000ff, 5);
    EXPECT_EQ(stage.backgroundPriority(), 5);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 0);
}

TEST_F(StageRootTest, ScreenListTakesTheSurfaceListInPixelsClippedToTheVisibleRect)
{
    // Factor 2 (the raster's start): the surface is 200 x 200 raster units.
    stage.mainSurface()->forgetDirtyRects();
    stage.invalidateRect({ 20, 40, 20, 40 }); // widened by 4 raster units
    stage.invalidateRect({ 120, 140, 100, 180 });
    SRECT out[DisplayList::kMaxScreenRects];
    // Each edge is widened and then divided by the factor 2: (20 - 4) / 2 = 8 and (40 + 4) / 2 =
    // 22. The surface keeps its own two rectangles, so the screen list can be built from them
    // again below.
    ASSERT_EQ(stage.getScreenDirtyRects(out), 2);
    EXPECT_TRUE(sameStageRect(out[0], { 8, 22, 8, 22 }));
    EXPECT_TRUE(sameStageRect(out[1], { 58, 72, 48, 92 }));
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 2);

    // Clipped to the visible rectangle; what falls outside it is dropped.
    stage.clearScreenDirtyRects();
    host.visible = { 0, 50, 0, 50 };
    // The second rectangle starts at x 58, beyond the visible edge at 50, so only the first comes
    // back.
    ASSERT_EQ(stage.getScreenDirtyRects(out), 1);
    EXPECT_TRUE(sameStageRect(out[0], { 8, 22, 8, 22 }));

    // A full screen list merges its cheapest pair before taking a fifth rectangle.
    stage.clearScreenDirtyRects();
    host.visible = SRECT::empty();
    // Joining the first two covers 600 square pixels where 200 were covered before, no worse than
    // any other pair, and the first such pair is the one merged. The merge happens before the
    // fifth rectangle is considered, so that one takes the freed slot 3 although the merged
    // rectangle already contains it.
    for (const SRECT& r : { SRECT { 0, 10, 0, 10 }, SRECT { 50, 60, 0, 10 }, SRECT { 0, 10, 50, 60 },
             SRECT { 50, 60, 50, 60 }, SRECT { 20, 30, 0, 10 } })
        stage.addScreenDirtyRect(r);
    ASSERT_EQ(stage.screenCount(), 4);
    EXPECT_TRUE(sameStageRect(stage.screenRect(0), { 0, 60, 0, 10 }));
    EXPECT_TRUE(sameStageRect(stage.screenRect(3), { 20, 30, 0, 10 }));
}

TEST_F(StageRootTest, InvalidateAllForgetsTheListAndMarksTheWholeSurface)
{
    stage.invalidateRect({ 10, 20, 10, 20 });
    stage.invalidateAll();
    ASSERT_EQ(stage.mainSurface()->dirtyCount(), 1);
    // The whole surface is 100 pixels times the starting factor 2, and the small rectangle marked
    // before is no longer listed separately.
    EXPECT_TRUE(sameStageRect(stage.mainSurface()->dirtyRect(0), { 0, 200, 0, 200 }));
}

TEST_F(StageRootTest, RasterScaleAndHitCache)
{
    // Without a list the answer is 2, which is also the starting factor; only the swap to factor 8
    // below shows that the list's own raster is read.
    EXPECT_EQ(DisplayList::getRasterScale(nullptr), 2);
    EXPECT_EQ(DisplayList::getRasterScale(&stage), 2);
    testing::TestRasterHost otherHost;
    RRaster other(&otherHost);
    other.factor = 8;
    // The swap hands back the raster used so far and points the new one at the list's host,
    // replacing the host it was built with.
    RRaster* previous = stage.swapRaster(&other);
    EXPECT_EQ(DisplayList::getRasterScale(&stage), 8);
    EXPECT_EQ(other.host, &rasterHost);
    // The first raster has to go back in before the test ends, because other is a local and is
    // destroyed while the stage still exists.
    stage.swapRaster(previous);
    stage.clearHitCache();
    EXPECT_FALSE(stage.hitCacheValid());
}

TEST_F(StageRootTest, RootNodeDrawsIntoTheMainSurface)
{
    SObject* root = stage.getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->xScale, 100.0);
    EXPECT_EQ(root->yScale, 100.0);
    EXPECT_EQ(root->kind(), SCharacter::kMovieRoot);
    EXPECT_EQ(root->character(), stage.rootCharacter());
    EXPECT_EQ(root->surface(), stage.mainSurface());
    EXPECT_EQ(root->getDisplayList(), &stage);
    EXPECT_TRUE(root->matrix().isIdentity());
    // One reference belongs to the list and one to the root node.
    EXPECT_EQ(stage.mainSurface()->refCount(), 2);

    // A list without a collector has no root node.
    DisplayList bare(nullptr, &rasterHost, &host);
    EXPECT_EQ(bare.getRoot(), nullptr);
}

TEST_F(StageRootTest, InvalidatingANodeMarksItsSurfaceAndTheListBounds)
{
    SObject* child = node();
    append(stage.getRoot(), child);
    // setSurface takes over a reference instead of adding one, so the caller must add it first.
    // Without this the count would fall one too low when the node gives its reference back.
    stage.mainSurface()->addRef();
    child->setSurface(stage.mainSurface());
    // Cleared beforehand so that the flag read below can only have been set by invalidating the
    // child.
    stage.setBoundsDirty(false);
    child->invalidate(SObject::kNeedsRedraw);
    EXPECT_TRUE(stage.mainSurface()->dirty());
    EXPECT_TRUE(stage.boundsDirty());
    EXPECT_TRUE(stage.getRoot()->flags() & SObject::kChildNeedsRedraw);
}

TEST_F(StageRootTest, MatrixChangeInvalidatesTheTreeAndNotifiesTheRootsChildren)
{
    SObject* first = node();
    SObject* second = node();
    append(stage.getRoot(), first);
    append(stage.getRoot(), second);
    // The first real matrix change marks the root for redrawing and reports its children in the
    // order they were appended, which the vector comparison checks.
    stage.updateStageMatrix(kMovie550x400, { 0, 100, 0, 100 }, 1, 0);
    EXPECT_TRUE(stage.getRoot()->flags() & SObject::kNeedsRedraw);
    EXPECT_EQ(host.resized, (std::vector<SObject*> { first, second }));
}

TEST_F(StageRootTest, DestroyingTheFocusRectObjectRepaintsAndEmptiesTheRectangle)
{
    SObject* child = node();
    append(stage.getRoot(), child);
    stage.mainSurface()->addRef();
    child->setSurface(stage.mainSurface());
    stage.setFocusRect(child, { 40, 60, 40, 60 });
    // Drops whatever setting the focus rectangle marked, so that the one rectangle found
    // afterwards comes from destroying the node. It is the focus rectangle widened by 4 raster
    // units on each side: 40 to 60 becomes 36 to 64.
    stage.mainSurface()->forgetDirtyRects();
    child->destroy();
    EXPECT_EQ(stage.focusRectObject(), nullptr);
    EXPECT_TRUE(stage.focusRect().isEmpty());
    ASSERT_EQ(stage.mainSurface()->dirtyCount(), 1);
    EXPECT_TRUE(sameStageRect(stage.mainSurface()->dirtyRect(0), { 36, 64, 36, 64 }));
    // The node gave its reference on the surface back.
    EXPECT_EQ(stage.mainSurface()->refCount(), 2);
}

TEST_F(StageRootTest, FreeRenderCachesVisitsEveryNode)
{
    RecordingTextField fieldA;
    RecordingTextField fieldB;
    SObject* sprite = node();
    SObject* textA = node();
    SObject* textB = node();
    textA->setCharacter(character(SCharacter::kEditText));
    textB->setCharacter(character(SCharacter::kEditText));
    textA->setRichEdit(&fieldA);
    textB->setRichEdit(&fieldB);
    // One text field lies inside a sprite and the other comes after that sprite, so the walk must
    // go down into children and also return to the siblings. Each field expects exactly one
    // release.
    append(stage.getRoot(), sprite);
    append(sprite, textA);
    append(stage.getRoot(), textB);
    stage.freeRenderCaches();
    EXPECT_EQ(fieldA.calls, std::vector<std::string> { "release" });
    EXPECT_EQ(fieldB.calls, std::vector<std::string> { "release" });
}

TEST_F(StageRootTest, ManagerWalksNewestFirstAndChangesEndRegisteredIterations)
{
    // The manager only keeps the pointers; stand-ins do.
    DisplayList* lists[3];
    // These addresses point at no object and must never be dereferenced; the manager and its
    // iterators may only store and compare them.
    for (int i = 0; i < 3; ++i)
        lists[i] = reinterpret_cast<DisplayList*>(uintptr_t(0x1000 * (i + 1)));
    DisplayListManager manager;
    manager.add(lists[0]);
    manager.add(lists[1]);
    {
        DisplayListIterator walk(manager, true);
        EXPECT_EQ(walk.next(), lists[1]);
        EXPECT_EQ(walk.next(), lists[0]);
        EXPECT_EQ(walk.next(), nullptr);
        walk.restart();
        EXPECT_EQ(walk.next(), lists[1]);

        // An unregistered iterator is not told; a registered one ends.
        DisplayListIterator plain(manager, false);
        manager.add(lists[2]);
        EXPECT_EQ(walk.next(), nullptr);
        EXPECT_EQ(plain.next(), lists[1]);
        EXPECT_EQ(plain.next(), lists[0]);

        walk.restart();
        EXPECT_EQ(walk.next(), lists[2]);
        // lists[1] is the entry the walk would return next, so ending the walk keeps it from
        // following a removed entry. A restart begins again at the newest list and passes over the
        // removed one.
        manager.remove(lists[1]);
        EXPECT_EQ(walk.next(), nullptr);
        walk.restart();
        EXPECT_EQ(walk.next(), lists[2]);
        EXPECT_EQ(walk.next(), lists[0]);
        EXPECT_EQ(walk.next(), nullptr);
    }
    // The iterator has unregistered: changes no longer reach it.
    manager.remove(lists[2]);
    // Removing a list that is no longer there does nothing: lists[0] is still the one entry left.
    manager.remove(lists[2]);
    DisplayListIterator last(manager, true);
    EXPECT_EQ(last.next(), lists[0]);
    EXPECT_EQ(last.next(), nullptr);
}

TEST(RectArray, GrowsToSixteenThenDoubles)
{
    RectArray array;
    EXPECT_EQ(array.capacity(), 0u);
    // The first append allocates 16 places and the seventeenth doubles them to 32; the rectangles
    // stored earlier must survive the move.
    for (int32_t i = 0; i < 17; ++i)
        array.append({ i, i + 1, 0, 1 });
    EXPECT_EQ(array.count(), 17);
    EXPECT_EQ(array.capacity(), 32u);
    EXPECT_EQ(array[16].xmin, 16);
    EXPECT_EQ(array[0].xmax, 1);
    // A request below the current capacity is ignored, so the array does not shrink.
    array.setCapacity(8);
    EXPECT_EQ(array.capacity(), 32u);
    // Room is counted from the number of elements, not from the capacity, and is not rounded up by
    // doubling: 17 + 100 = 117.
    array.reserveMore(100);
    EXPECT_EQ(array.capacity(), 117u);
    EXPECT_EQ(array[16].xmin, 16);
}

TEST(RectArrayDeathTest, ACapacityBeyondThirtyTwoBitBlocksStops)
{
    // The statement runs in a child process, so the expected stop does not end the test run. One
    // element past kMaxCapacity must end the process instead of returning to the caller.
    EXPECT_DEATH(
        {
            RectArray array;
            array.setCapacity(RectArray::kMaxCapacity + 1);
        },
        "");
}

} // namespace
} // namespace tapestry::test
