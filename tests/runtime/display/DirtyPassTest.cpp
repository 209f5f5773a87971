/*
 * Checks which rectangles of the main surface one run of the dirty pass marks for repainting when
 * nodes are added, moved, hidden, masked or given new pixels. Most tests follow one order: build
 * nodes, run a frame so that they count as drawn, forget the rectangles so far, change something,
 * run a second frame and compare the rectangles as text. No rendering happens; the fixture sets
 * the drawn flag itself, and the pass relies on that flag to know whether a node's old place needs
 * repainting. Positions are in twips, results in raster units, a fifth of a twip value, and each
 * marked area is grown by 8 units and clipped to the surface.
 */
#include "runtime/display/DirtyPass.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace tapestry::test {
namespace {

class DirtyPassTest : public DisplayStageFixture {
protected:
    // A new node marked for redraw, as the placement code leaves it.
    SObject* add(SCharacter* c, SObject* parent = nullptr)
    {
        SObject* n = place(c, parent);
        n->invalidate(SObject::kNeedsRedraw);
        return n;
    }
    // Sets an absolute translation in twips, not an offset. Writing the matrix fields marks
    // nothing by itself, so the invalidate call is what makes the next pass look at the node.
    static void moveTo(SObject* n, int32_t tx, int32_t ty)
    {
        n->matrix().tx = tx;
        n->matrix().ty = ty;
        n->invalidate(SObject::kNeedsRedraw);
    }
    // Runs the pass, then marks every node the render pass would have drawn as drawn.
    void frame()
    {
        DirtyPass::invalidateDisplayList(stage);
        markDrawn(stage.getRoot());
    }
    // Only ever sets the flag. When a test finds kDrawn cleared after a frame, the pass cleared
    // it.
    static void markDrawn(SObject* n)
    {
        if (n->isVisible() && !n->boundsCache().isEmpty())
            n->setFlags(SObject::kDrawn);
        for (SObject* child = n->firstChild(); child; child = child->nextSibling())
            markDrawn(child);
    }
    void forgetDirtyRects() { stage.mainSurface()->forgetDirtyRects(); }
    // Rectangles become text in the order xmin, xmax, ymin, ymax, kept in the order the surface
    // holds them, so a failed comparison prints readable values and also catches a changed order.
    std::vector<std::string> dirtyRects() const
    {
        std::vector<std::string> out;
        const DisplaySurface& surface = *stage.mainSurface();
        for (int32_t i = 0; i < surface.dirtyCount(); ++i)
            out.push_back(describe(surface.dirtyRect(i)));
        return out;
    }

    // A 10 x 10 pixel square at the origin.
    SCharacter* square = character(SCharacter::kShape, { 0, 200, 0, 200 });
};

TEST_F(DirtyPassTest, StageMapsTwipsToRasterUnits)
{
    EXPECT_EQ(stage.raster()->factor, 4);
    EXPECT_TRUE(sameRect(stage.mainSurface()->bounds(), { 0, 400, 0, 400 })) << describe(stage.mainSurface()->bounds());
}

TEST_F(DirtyPassTest, NewShapeInvalidatesItsBoundsAndCachesThem)
{
    // The pass runs without the drawn marking here: a node never drawn has no old place, so one
    // rectangle is expected. 200 twips become 40 units, grown to -8..48 and clipped to 0..48.
    SObject* shape = add(square);
    DirtyPass::invalidateDisplayList(stage);
    EXPECT_TRUE(sameRect(shape->boundsCache(), { 0, 40, 0, 40 })) << describe(shape->boundsCache());
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 48, 0, 48}" }));
    EXPECT_EQ(shape->flags() & (SObject::kNeedsRedraw | SObject::kChildNeedsRedraw), 0u);
    EXPECT_EQ(stage.getRoot()->flags() & SObject::kChildNeedsRedraw, 0u);
}

TEST_F(DirtyPassTest, MovingAShapeInvalidatesItsOldAndNewBounds)
{
    SObject* shape = add(square);
    frame();
    forgetDirtyRects();
    // The fill is a probe: the pass must free a changed node's render objects, which leaves this
    // pointer null.
    shape->fills = new RColor;

    moveTo(shape, 1000, 0);
    frame();
    // The old place comes first. The new one is 1000 twips, or 200 units, to the right: 200..240
    // grown to 192..248.
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 48, 0, 48}", "{192, 248, 0, 48}" }));
    EXPECT_EQ(shape->fills, nullptr);
    EXPECT_TRUE(sameRect(shape->boundsCache(), { 200, 240, 0, 40 })) << describe(shape->boundsCache());
}

TEST_F(DirtyPassTest, HidingAShapeInvalidatesOnlyItsOldBounds)
{
    SObject* shape = add(square);
    moveTo(shape, 1000, 1000);
    frame();
    forgetDirtyRects();

    shape->setVisible(false);
    shape->invalidate(SObject::kNeedsRedraw);
    frame();
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{192, 248, 192, 248}" }));
    EXPECT_EQ(shape->flags() & SObject::kDrawn, 0u);

    // Hidden and not drawn: moving it repaints nothing; showing it again repaints only the new place.
    forgetDirtyRects();
    moveTo(shape, 0, 0);
    frame();
    EXPECT_TRUE(dirtyRects().empty());
    shape->setVisible(true);
    shape->invalidate(SObject::kNeedsRedraw);
    frame();
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 48, 0, 48}" }));
}

TEST_F(DirtyPassTest, UnchangedTreeAddsNothing)
{
    SObject* shape = add(square);
    frame();
    forgetDirtyRects();
    shape->fills = new RColor;
    frame();
    EXPECT_TRUE(dirtyRects().empty());
    EXPECT_NE(shape->fills, nullptr);
    // The pass left the probe alone, so the test frees it. The cached bounds must survive that.
    shape->freeRenderObjects();
    EXPECT_TRUE(sameRect(shape->boundsCache(), { 0, 40, 0, 40 }));
}

TEST_F(DirtyPassTest, MovingASpriteRepaintsItsChildrenAtBothPlaces)
{
    SObject* sprite = add(character(SCharacter::kSprite));
    SObject* shape = add(square, sprite);
    frame();
    forgetDirtyRects();

    // Only the sprite is marked. The shape's own matrix and flags are untouched, so its two
    // rectangles show that the parent's change is carried down to it.
    moveTo(sprite, 0, 1000);
    frame();
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 48, 0, 48}", "{0, 48, 192, 248}" }));
    EXPECT_TRUE(sameRect(shape->boundsCache(), { 0, 40, 200, 240 })) << describe(shape->boundsCache());
    EXPECT_EQ(shape->flags() & SObject::kNeedsRedraw, 0u);
}

TEST_F(DirtyPassTest, ChildOfAHiddenSpriteOnlyRepaintsWhereItWas)
{
    SObject* sprite = add(character(SCharacter::kSprite));
    SObject* shape = add(square, sprite);
    frame();
    forgetDirtyRects();

    sprite->setVisible(false);
    moveTo(sprite, 1000, 0);
    frame();
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 48, 0, 48}" }));
    // The child's cached bounds follow the hidden sprite to its new place even though nothing is
    // repainted there.
    EXPECT_TRUE(sameRect(shape->boundsCache(), { 200, 240, 0, 40 }));
}

TEST_F(DirtyPassTest, MaskedContentStaysVisibleToThePass)
{
    // A mask is drawn as a clip even while invisible: its new bounds are repainted.
    SObject* content = add(square);
    SObject* mask = add(square);
    mask->setVisible(false);
    content->setMask(mask);
    frame();
    forgetDirtyRects();

    moveTo(mask, 1000, 0);
    frame();
    // The mask's old place is missing because markDrawn skips invisible nodes, so the mask did not
    // count as drawn.
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{192, 248, 0, 48}" }));
}

TEST_F(DirtyPassTest, RepaintedTextFieldDropsItsPendingRedraw)
{
    struct Field : RecordingTextField {
        void clearPendingRedraw() override { calls.push_back("redrawn"); }
    } field;
    SObject* text = add(character(SCharacter::kEditText, { 0, 400, 0, 200 }));
    text->setRichEdit(&field);
    frame();
    field.calls.clear();

    frame();
    EXPECT_TRUE(field.calls.empty());
    moveTo(text, 200, 0);
    frame();
    EXPECT_EQ(field.calls.back(), "redrawn");
    // The field is local to this test and is destroyed before the fixture's nodes, so the node
    // must let go of it first.
    text->setRichEdit(nullptr);
}

// A minimal sink: the pass only reads whether it is enabled.
class EnabledSink final : public TelemetrySink {
public:
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
};

TEST_F(DirtyPassTest, EnabledTelemetryKeepsTheChangedThisFrameMark)
{
    SObject* moved = add(square);
    SObject* still = add(square);
    frame();

    EnabledSink sink;
    sink.enabled = 1;
    player.setTelemetry(&sink);
    moveTo(moved, 1000, 0);
    // Set by hand as a leftover from an earlier frame, without invalidating the node: the pass
    // must clear it on a node that did not change.
    still->setFlags(DirtyPass::kChangedThisFrame);
    frame();
    EXPECT_NE(moved->flags() & DirtyPass::kChangedThisFrame, 0u);
    EXPECT_EQ(still->flags() & DirtyPass::kChangedThisFrame, 0u);

    // The root was visited because something below it changed: it is not marked itself.
    EXPECT_EQ(stage.getRoot()->flags() & DirtyPass::kChangedThisFrame, 0u);
    // Detached before the local sink goes out of scope, since the player outlives it.
    player.setTelemetry(nullptr);
}

class BitmapDirtyPassTest : public DirtyPassTest {
protected:
    BitmapDirtyPassTest()
    {
        bitmapCharacter = character(SCharacter::kGeneratedBitmap, { 0, 2000, 0, 2000 });
        // The character points at the fixture's own bits, so a test can change pixels through the
        // member and the node sees it.
        bitmapCharacter->payload = &bits;
        bits.allocate(5, 100, 100, nullptr, false, true);
    }
    ~BitmapDirtyPassTest() override { bits.freeBits(1); }

    BitmapBits bits;
    SCharacter* bitmapCharacter = nullptr;
};

TEST_F(BitmapDirtyPassTest, ChangedPixelsInvalidateOnlyTheirRegion)
{
    SObject* bitmap = add(bitmapCharacter);
    moveTo(bitmap, 200, 0);
    frame();
    // Cached bounds are not clipped to the surface: the right edge stays at 440 although the
    // surface ends at 400.
    EXPECT_TRUE(sameRect(bitmap->boundsCache(), { 40, 440, 0, 400 })) << describe(bitmap->boundsCache());
    forgetDirtyRects();

    // Pixels 10 to 20 in both directions: twips {200, 400} moved right by 200, times 0.2, grown by 8.
    bits.addChangedRect({ 10, 20, 10, 20 });
    // Only the pixel flag is passed, without kNeedsRedraw; that keeps the repaint to the changed
    // region instead of the whole bounds.
    bitmap->invalidate(DirtyPass::kBitmapPixelsChanged);
    frame();
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{72, 128, 32, 88}" }));
    EXPECT_TRUE(bits.changedRect().isEmpty());
    EXPECT_EQ(bitmap->flags() & DirtyPass::kBitmapPixelsChanged, 0u);
    EXPECT_NE(bitmap->flags() & SObject::kDrawn, 0u);
    EXPECT_TRUE(sameRect(bitmap->boundsCache(), { 40, 440, 0, 400 }));
}

TEST_F(BitmapDirtyPassTest, ChangedRectangleIsClampedToTheBitmap)
{
    SObject* bitmap = add(bitmapCharacter);
    frame();
    forgetDirtyRects();

    bits.addChangedRect({ 95, 150, -30, 5 });
    bitmap->invalidate(DirtyPass::kBitmapPixelsChanged);
    frame();
    // Pixels {95, 100, 0, 5}: raster units {380, 400, 0, 20}, grown and clipped to the surface.
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{372, 400, 0, 28}" }));
}

TEST_F(BitmapDirtyPassTest, BitmapWithoutPixelsRepaintsItsWholeBounds)
{
    SObject* bitmap = add(bitmapCharacter);
    frame();
    forgetDirtyRects();

    // Freed after the first frame, so the node still counts as drawn with known bounds while the
    // pass finds no pixels behind the reported change.
    bits.freeBits(1);
    bits.addChangedRect({ 10, 20, 10, 20 });
    bitmap->invalidate(DirtyPass::kBitmapPixelsChanged);
    frame();
    // The changed region first, then the old and new bounds, all merged into the whole bitmap.
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 400, 0, 400}" }));
    EXPECT_EQ(bitmap->flags() & DirtyPass::kBitmapPixelsChanged, 0u);
}

TEST_F(BitmapDirtyPassTest, PixelChangeTogetherWithAMoveRepaintsBothBounds)
{
    SObject* bitmap = add(bitmapCharacter);
    // Shrinks the bitmap from 400 units to 40, so that its old and new places lie apart and stay
    // two rectangles.
    bitmap->matrix().setScaleFloat(0.1f, 0.1f);
    frame();
    forgetDirtyRects();

    bits.addChangedRect({ 10, 20, 10, 20 });
    bitmap->setFlags(DirtyPass::kBitmapPixelsChanged);
    moveTo(bitmap, 1000, 0);
    frame();
    // The pixel change adds no third rectangle: at this scale pixels 10 to 20 span units 4..8, and
    // even grown by 8 they lie within the bounds already marked.
    EXPECT_EQ(dirtyRects(), (std::vector<std::string> { "{0, 48, 0, 48}", "{192, 248, 0, 48}" }));
}

} // namespace
} // namespace tapestry::test
