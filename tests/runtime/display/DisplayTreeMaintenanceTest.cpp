/*
 * Checks how nodes are removed from, kept in or moved between display lists, and which areas of
 * the stage get marked for repainting as a result. The tests build a small tree under the stage
 * root, run the operation, then read back node flags, parent and sibling links, surfaces and the
 * main surface's dirty list. The nodes of a test share that dirty list, so asserting its exact
 * count also shows that nodes without drawn output added nothing.
 */
#include "runtime/display/DisplayTreeMaintenance.h"
#include "runtime/display/DirtyPass.h"
#include "runtime/movie/ContainerOperations.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

class DisplayTreeMaintenanceTest : public DisplayStageFixture {
protected:
    // Simulates a node that has already been painted, without running a render pass: the cached
    // bounds say where it showed and kDrawn says that it did. The bounds are in raster units of
    // the main surface, not twips, so 100 to 140 comes back from the dirty list as 92 to 148 with
    // no 0.2 scaling.
    SObject* placeDrawn(SCharacter* c, SObject* parent, const SRECT& bounds)
    {
        SObject* n = place(c, parent);
        n->setBoundsCache(bounds);
        n->setFlags(SObject::kDrawn);
        return n;
    }
    int32_t dirtyCount() const { return stage.mainSurface()->dirtyCount(); }
    const SRECT& dirtyRect(int32_t i) const { return stage.mainSurface()->dirtyRect(i); }
    // Reads the flag from nodes that have already been removed, so their memory must outlast their
    // place in the tree.
    static bool destroyed(const SObject* n) { return n->flags() & SObject::kDestroyed; }

    SCharacter* shape = character(SCharacter::kShape, { 0, 200, 0, 200 });
    SCharacter* sprite = character(SCharacter::kSprite);
};

TEST_F(DisplayTreeMaintenanceTest, RemovingAllChildrenRepaintsWhatTheyCovered)
{
    SObject* parent = place(sprite, stage.getRoot());
    SObject* drawn = placeDrawn(shape, parent, { 100, 140, 100, 140 });
    // Has cached bounds but no kDrawn flag. Its area must stay out of the dirty list, which is why
    // a single rectangle is expected below.
    SObject* notDrawn = place(shape, parent);
    notDrawn->setBoundsCache({ 300, 340, 300, 340 });

    DisplayTreeMaintenance::removeAllChildren(parent, nullptr, false);
    EXPECT_EQ(parent->firstChild(), nullptr);
    // Emptying the child list must also mark the parent's child array as stale, since it would
    // otherwise still describe the removed nodes.
    EXPECT_NE(parent->flags() & SObject::kChildArrayStale, 0u);
    EXPECT_TRUE(destroyed(drawn));
    EXPECT_TRUE(destroyed(notDrawn));
    ASSERT_EQ(dirtyCount(), 1);
    EXPECT_TRUE(sameRect(dirtyRect(0), { 92, 148, 92, 148 }));
}

// A child drawn through a cache surface of its own (its filters' output, say) covered where that
// output was placed: the surface's own bounds are its bitmap's, at its own origin.
TEST_F(DisplayTreeMaintenanceTest, RemovingAChildWithACacheSurfaceRepaintsWhereItsOutputShowed)
{
    SObject* parent = place(sprite, stage.getRoot());
    // These bounds differ on purpose from the visibleBounds set below, so the result shows which
    // were used: they would give { 202, 278, 122, 198 }, while the surface's output gives { 192,
    // 288, 112, 208 }.
    SObject* cached = placeDrawn(sprite, parent, { 210, 270, 130, 190 });
    DisplaySurface* own = DisplayTreeMaintenance::getSurface(cached);
    own->setCacheAsBitmap(true);
    own->resetBounds();
    own->visibleBounds = { 200, 280, 120, 200 };

    DisplayTreeMaintenance::removeAllChildren(parent, nullptr, false);
    ASSERT_EQ(dirtyCount(), 1);
    EXPECT_TRUE(sameRect(dirtyRect(0), { 192, 288, 112, 208 })) << describe(dirtyRect(0));
}

// A script's removal repaints the area the child itself covered on the surface it was drawn into,
// as well as its descendants' areas; one drawn through its own cache surface, where that surface's
// output showed.
TEST_F(DisplayTreeMaintenanceTest, AScriptRemovalRepaintsWhatTheChildAndItsDescendantsCovered)
{
    SObject* parent = place(sprite, stage.getRoot());
    SObject* shade = placeDrawn(shape, parent, { 0, 400, 0, 400 });
    removeObject(nullptr, shade, false);
    EXPECT_EQ(shade->parent(), nullptr);
    ASSERT_EQ(dirtyCount(), 1);
    // Growing by 8 would give { -8, 408, -8, 408 }; clipping to the surface brings it back to 0 to
    // 400.
    EXPECT_TRUE(sameRect(dirtyRect(0), { 0, 400, 0, 400 })) << describe(dirtyRect(0));
    // Without this the full-stage rectangle from the first removal would still be listed and the
    // check on the second one would prove nothing.
    stage.mainSurface()->forgetDirtyRects();

    SObject* card = placeDrawn(sprite, parent, { 210, 270, 130, 190 });
    DisplaySurface* own = DisplayTreeMaintenance::getSurface(card);
    own->setCacheAsBitmap(true);
    own->resetBounds();
    own->visibleBounds = { 200, 280, 120, 200 };
    removeObject(nullptr, card, false);
    ASSERT_EQ(dirtyCount(), 1);
    EXPECT_TRUE(sameRect(dirtyRect(0), { 192, 288, 112, 208 })) << describe(dirtyRect(0));
    // place gave the card the main surface, so this also shows that the removal switched it over
    // to its own.
    EXPECT_EQ(card->surface(), own) << "the detached child keeps drawing into its own surface";
    // The card is outside the tree now, so both of its pointers to its own surface are cleared by
    // hand.
    card->setFilterSurface(nullptr);
    card->setSurface(nullptr);
}

// The keep list names a direct child and a node one level further down, whose own parent is not
// listed. The walk must therefore lift keptGrandchild out before inner is destroyed.
TEST_F(DisplayTreeMaintenanceTest, KeptChildrenSurviveDetached)
{
    SObject* parent = place(sprite, stage.getRoot());
    SObject* first = place(shape, parent);
    SObject* kept = place(sprite, parent);
    SObject* keptChild = place(shape, kept);
    SObject* inner = place(sprite, parent);
    SObject* keptGrandchild = place(shape, inner);
    SObject* last = place(shape, parent);

    DisplayTreeMaintenance::KeepList keep;
    keep.add(kept);
    keep.add(keptGrandchild);
    DisplayTreeMaintenance::removeAllChildren(parent, &keep, true);

    EXPECT_EQ(parent->firstChild(), nullptr);
    EXPECT_TRUE(destroyed(first));
    EXPECT_TRUE(destroyed(inner));
    EXPECT_TRUE(destroyed(last));
    for (SObject* survivor : { kept, keptGrandchild }) {
        EXPECT_FALSE(destroyed(survivor));
        EXPECT_EQ(survivor->parent(), nullptr);
        // For kept this proves an unlink, because inner followed it; keptGrandchild had no sibling
        // to begin with.
        EXPECT_EQ(survivor->nextSibling(), nullptr);
    }
    // A kept node keeps its own children.
    EXPECT_EQ(kept->firstChild(), keptChild);
    EXPECT_FALSE(destroyed(keptChild));
    // The list goes first and the nodes it named are destroyed separately, with keptChild ahead of
    // its parent.
    keep.destroy();
    // Detached nodes still hold the stage's surface until they are destroyed.
    for (SObject* survivor : { keptChild, kept, keptGrandchild })
        survivor->destroy();
}

// Purging returns true when something below the parent was kept. Sibling order matters here:
// unloadedSprite has to come before loadedSprite for the latter to stay.
TEST_F(DisplayTreeMaintenanceTest, PurgeKeepsSpritesOfUnloadedMoviesAndWhatHoldsThem)
{
    ScriptPlayer gone(&player);
    gone.markUnloaded();
    ScriptPlayer loaded(&player);

    SObject* parent = place(sprite, stage.getRoot());
    SObject* before = placeDrawn(shape, parent, { 0, 40, 0, 40 });
    SObject* unloadedSprite = place(sprite, parent);
    unloadedSprite->setMovie(&gone);
    SObject* loadedSprite = place(sprite, parent);
    loadedSprite->setMovie(&loaded);
    // The field has no movie of its own and stays only on account of the sprite below it;
    // emptyField is the same kind of node without one and goes.
    SObject* field = place(character(SCharacter::kEditText), parent);
    SObject* keptInField = place(sprite, field);
    keptInField->setMovie(&gone);
    SObject* emptyField = place(character(SCharacter::kEditText), parent);
    SObject* after = place(shape, parent);

    EXPECT_TRUE(DisplayTreeMaintenance::purgeChildren(parent));

    // The shapes and the field with nothing kept below it go; the sprite whose movie unloads now
    // stays because something before it was kept.
    EXPECT_TRUE(destroyed(before));
    EXPECT_TRUE(destroyed(emptyField));
    EXPECT_TRUE(destroyed(after));
    EXPECT_TRUE(loaded.isUnloaded());
    EXPECT_EQ(parent->firstChild(), unloadedSprite);
    EXPECT_EQ(unloadedSprite->nextSibling(), loadedSprite);
    EXPECT_EQ(loadedSprite->nextSibling(), field);
    EXPECT_EQ(field->nextSibling(), nullptr);
    EXPECT_EQ(field->firstChild(), keptInField);
    // The cached first child has to move on too, as it would otherwise point at the destroyed
    // shape.
    EXPECT_EQ(parent->cachedFirstChild(), unloadedSprite);
    ASSERT_EQ(dirtyCount(), 1);
    // Only the first shape was marked drawn; its left and top edges, grown to -8, are clipped to
    // 0.
    EXPECT_TRUE(sameRect(dirtyRect(0), { 0, 48, 0, 48 }));
}

// The counterpart of the case above: with no kept node before it, the sprite goes as soon as its
// movie unloads, and the plain shape inside does not hold it.
TEST_F(DisplayTreeMaintenanceTest, PurgeRemovesASpriteWhoseMovieUnloadsWithNothingKept)
{
    ScriptPlayer loaded(&player);
    SObject* parent = place(sprite, stage.getRoot());
    SObject* loadedSprite = place(sprite, parent);
    loadedSprite->setMovie(&loaded);
    place(shape, loadedSprite);

    EXPECT_FALSE(DisplayTreeMaintenance::purgeChildren(parent));
    EXPECT_TRUE(loaded.isUnloaded());
    EXPECT_TRUE(destroyed(loadedSprite));
    EXPECT_EQ(parent->firstChild(), nullptr);
    EXPECT_EQ(parent->cachedFirstChild(), nullptr);
}

TEST_F(DisplayTreeMaintenanceTest, CacheSurfaceIsMadeOnceForTheNodesDisplayList)
{
    SObject* n = place(shape, stage.getRoot());
    DisplaySurface* surface = DisplayTreeMaintenance::getSurface(n);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(DisplayTreeMaintenance::getSurface(n), surface);
    EXPECT_EQ(n->filterSurface(), surface);
    EXPECT_EQ(surface->displayList(), &stage);
    // Two calls to getSurface leave one reference, the node's own, so callers get a borrowed
    // pointer and must not release it.
    EXPECT_EQ(surface->refCount(), 1);
    n->setFilterSurface(nullptr);
}

TEST_F(DisplayTreeMaintenanceTest, MovingASubtreeToAnotherListMovesItsCacheSurfaces)
{
    SObject* parent = place(sprite, stage.getRoot());
    SObject* cached = place(shape, parent);
    SObject* plain = place(shape, parent);
    DisplaySurface* surface = DisplayTreeMaintenance::getSurface(cached);
    // These fills serve as markers: whether the pointer is null after a move tells if that node's
    // render objects were freed.
    cached->fills = new RColor;
    plain->fills = new RColor;

    DisplayList other { &player, &rasterHost };
    DisplayTreeMaintenance::setDisplayListRecursive(parent, &other);
    EXPECT_EQ(surface->displayList(), &other);
    // Only the node whose cache surface changed list has its render objects freed.
    EXPECT_EQ(cached->fills, nullptr);
    EXPECT_NE(plain->fills, nullptr);

    cached->fills = new RColor;
    // Moving to the list the surface already belongs to must change nothing, so the new fill
    // survives.
    DisplayTreeMaintenance::setDisplayListRecursive(parent, &other);
    EXPECT_NE(cached->fills, nullptr);
    // Also needed for cleanup: other is a local that ends with this test, before the fixture's
    // nodes do.
    DisplayTreeMaintenance::setDisplayListRecursive(parent, &stage);
    EXPECT_EQ(surface->displayList(), &stage);
    EXPECT_EQ(cached->fills, nullptr);
    // No move freed the fill of the plain node, so the test does it.
    plain->freeRenderObjects();
    cached->setFilterSurface(nullptr);
}

} // namespace
} // namespace tapestry::test
