#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

using test::RecordingDisplayObject;
using test::RecordingTextField;
using DisplayNodeTest = test::DisplayNodeFixture;

TEST_F(DisplayNodeTest, NewNodeStartsUnlinkedWithTheSharedRecord)
{
    SObject* n = node();
    EXPECT_EQ(n->kind(), -1);
    EXPECT_EQ(n->getVersion(), 34);
    EXPECT_EQ(n->nameAtom(), 2u);
    EXPECT_TRUE(n->boundsCache().isEmpty());
    EXPECT_TRUE(n->matrix().isIdentity());
    EXPECT_FALSE(n->matrix().isFloatForm());
    EXPECT_FALSE(n->ownsAuxiliary());
    EXPECT_EQ(&n->auxiliary(), &SObjectAuxiliaryData::sharedDefault());
    EXPECT_EQ(n->tabIndex(), -1);
    EXPECT_TRUE(n->colorTransform().isIdentity());
    EXPECT_TRUE(n->scale9Grid().isEmpty());
    EXPECT_EQ(n->auxiliary().blendMode, 1);
    EXPECT_EQ(n->auxiliary().flags, 2);
    EXPECT_EQ(n->getDisplayList(), nullptr);

    player.setRootMovieVersion(8);
    EXPECT_TRUE(node()->matrix().isFloatForm());
}

TEST_F(DisplayNodeTest, NodeVersionComesFromTheOwningMoviesRoot)
{
    ScriptPlayer movie(9, true);
    SObject* n = node();
    n->setMovie(&movie);
    EXPECT_EQ(n->getVersion(), 9);
    movie.setMovie(nullptr);
    EXPECT_EQ(n->getVersion(), 0);
}

TEST_F(DisplayNodeTest, InvalidationMarksAncestorsUntilOneIsAlreadyMarked)
{
    SObject* root = node();
    SObject* a = node();
    SObject* b = node();
    SObject* c = node();
    append(root, a);
    append(a, b);
    append(b, c);

    EXPECT_EQ(c->invalidate(SObject::kNeedsRedraw) & 0x3, SObject::kNeedsRedraw);
    EXPECT_EQ(b->flags() & 0x3, SObject::kChildNeedsRedraw);
    EXPECT_EQ(a->flags() & 0x3, SObject::kChildNeedsRedraw);
    EXPECT_EQ(root->flags() & 0x3, SObject::kChildNeedsRedraw);

    // Below a parent that already carries 0x2 only the node is marked: the walk stops there.
    root->clearFlags(SObject::kChildNeedsRedraw);
    SObject* d = node();
    append(b, d);
    d->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(d->flags() & 0x3, SObject::kNeedsRedraw);
    EXPECT_EQ(root->flags() & SObject::kChildNeedsRedraw, 0u);

    // A node that itself carries 0x2 stops the walk at once.
    b->clearFlags(SObject::kChildNeedsRedraw);
    a->clearFlags(SObject::kChildNeedsRedraw);
    b->setFlags(SObject::kChildNeedsRedraw);
    b->invalidate(SObject::kNeedsRedraw | SObject::kMaskChanged);
    EXPECT_EQ(a->flags() & SObject::kChildNeedsRedraw, 0u);
    EXPECT_EQ(
        b->flags() & (SObject::kNeedsRedraw | SObject::kMaskChanged), SObject::kNeedsRedraw | SObject::kMaskChanged);
}

TEST_F(DisplayNodeTest, InvalidationTellsTheTextFieldUnlessOldContentIsAlreadyMarked)
{
    SObject* n = node();
    int32_t out = -1;
    n->invalidate(SObject::kNeedsRedraw, &out);
    EXPECT_EQ(out, 0); // no text field

    RecordingTextField field;
    n->setRichEdit(&field);
    n->clearFlags(SObject::kNeedsRedraw);
    n->invalidate(4, &out);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "redraw 4", "layout" }));

    // Version 6 content with the node already marked: only the layout is refreshed.
    ScriptPlayer old(6, false);
    n->setMovie(&old);
    field.calls.clear();
    n->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "redraw 1", "layout" })) << "not marked before";
    field.calls.clear();
    n->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "layout" }));
    n->clearFlags(SObject::kNeedsRedraw);
    n->setFlags(SObject::kOldTextRedrawSkip);
    field.calls.clear();
    n->invalidate(2);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "layout" }));
    // Version 7 redraws.
    ScriptPlayer seven(7, false);
    n->setMovie(&seven);
    field.calls.clear();
    n->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "redraw 1", "layout" }));
    n->setRichEdit(nullptr);
}

TEST_F(DisplayNodeTest, MaskLinksBothWaysAndInvalidatesBoth)
{
    SObject* parent = node();
    SObject* n = node();
    SObject* mask = node();
    append(parent, n);
    append(parent, mask);
    constexpr uint32_t kMaskRedraw = SObject::kMaskChanged | SObject::kNeedsRedraw;
    n->setMask(mask);
    EXPECT_EQ(n->maskPartner(), mask);
    EXPECT_EQ(mask->maskPartner(), n);
    EXPECT_TRUE(mask->flags() & SObject::kIsMask);
    EXPECT_FALSE(n->flags() & SObject::kIsMask);
    EXPECT_EQ(n->flags() & kMaskRedraw, kMaskRedraw);
    EXPECT_EQ(mask->flags() & kMaskRedraw, kMaskRedraw);
    EXPECT_TRUE(parent->flags() & SObject::kChildNeedsRedraw);

    // A new mask releases the old one.
    SObject* other = node();
    mask->clearFlags(kMaskRedraw);
    n->setMask(other);
    EXPECT_EQ(mask->maskPartner(), nullptr);
    EXPECT_FALSE(mask->flags() & SObject::kIsMask);
    EXPECT_EQ(mask->flags() & kMaskRedraw, kMaskRedraw);
    EXPECT_EQ(other->maskPartner(), n);
    n->setMask(nullptr);
    EXPECT_EQ(n->maskPartner(), nullptr);
    EXPECT_EQ(other->maskPartner(), nullptr);
}

TEST_F(DisplayNodeTest, AuxiliaryRecordIsSharedUntilAFieldChanges)
{
    SObject* n = node();
    // Setting a field to its current value keeps sharing.
    n->setTabIndex(-1);
    n->setColorTransform(ColorTransform::identity());
    n->setScale9Grid(SRECT::empty());
    n->setMaskPartner(nullptr);
    n->setDropTargetPath(nullptr);
    n->setCacheAsBitmapMatrix(nullptr);
    EXPECT_FALSE(n->ownsAuxiliary());

    n->setClipDepth(5);
    ASSERT_TRUE(n->ownsAuxiliary());
    // A fresh record with the initial values, not a copy of another node's.
    EXPECT_EQ(n->clipDepth(), 5);
    EXPECT_EQ(n->tabIndex(), -1);
    EXPECT_TRUE(n->colorTransform().isIdentity());
    EXPECT_EQ(n->auxiliary().flags, 2);
    EXPECT_EQ(SObjectAuxiliaryData::sharedDefault().clipDepth, 0);

    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.classify();
    n->setColorTransform(half);
    EXPECT_EQ(n->colorTransform().alphaMultiplier, 128);
    n->setDropTargetPath("/clip");
    n->setDropTargetPath("/clip"); // same text: nothing changes
    EXPECT_STREQ(n->dropTargetPath(), "/clip");

    n->destroy();
    EXPECT_FALSE(n->ownsAuxiliary());
    EXPECT_EQ(n->clipDepth(), 0);
    EXPECT_EQ(n->dropTargetPath(), nullptr);
}

// A node renders through its own surface when that surface's mode has any surface mode: the
// current mode for what the pixels were made under, the requested one for the next update. A clip
// layer never does.
TEST_F(DisplayNodeTest, SurfaceModesCountOnlyOnNodesThatAreNotClipLayers)
{
    SObject* n = node();
    EXPECT_FALSE(n->surfaceModeActive());
    EXPECT_FALSE(n->surfaceNextModeActive());

    testing::TestRasterHost rasterHost;
    SurfaceMode background;
    background.bits = SurfaceMode::kOpaqueBackground;
    auto* surface = new DisplaySurface(nullptr, nullptr, &rasterHost, nullptr, &background);
    // The node holds the one reference and releases it when the surface is taken away.
    surface->addRef();
    n->setFilterSurface(surface);
    EXPECT_TRUE(n->surfaceModeActive());
    EXPECT_TRUE(n->surfaceNextModeActive());

    // Switching the background off is requested; the pixels keep the old mode until the update.
    surface->setOpaqueBackground(false, 0);
    EXPECT_TRUE(n->surfaceModeActive());
    EXPECT_FALSE(n->surfaceNextModeActive());
    surface->commitMode();
    EXPECT_FALSE(n->surfaceModeActive());

    surface->setCacheAsBitmap(true);
    EXPECT_TRUE(n->surfaceNextModeActive());
    n->setClipDepth(3);
    EXPECT_FALSE(n->surfaceNextModeActive());
    n->setClipDepth(0);
    EXPECT_TRUE(n->surfaceNextModeActive());
    n->setFilterSurface(nullptr);
    EXPECT_FALSE(n->surfaceNextModeActive());
}

TEST_F(DisplayNodeTest, CacheAsBitmapMatrixKeepsOnlyAFloatCopy)
{
    SObject* n = node();
    MATRIX m;
    m.setScaleFixed(0x20000, 0x10000);
    m.tx = 40;
    n->setCacheAsBitmapMatrix(&m);
    ASSERT_NE(n->cacheAsBitmapMatrix(), nullptr);
    const CacheAsBitmapMatrix* record = n->cacheAsBitmapMatrix();
    EXPECT_TRUE(record->matrix.isFloatForm());
    EXPECT_EQ(record->matrix._fp.a, 2.0f);
    EXPECT_EQ(record->registered, 0);
    EXPECT_FALSE(m.isFloatForm()) << "the argument is not converted";

    // Only the translation moves: same record, new translation.
    m.tx = 90;
    n->setCacheAsBitmapMatrix(&m);
    EXPECT_EQ(n->cacheAsBitmapMatrix(), record);
    EXPECT_EQ(record->matrix.tx, 90);

    n->setCacheAsBitmapMatrix(nullptr);
    EXPECT_EQ(n->cacheAsBitmapMatrix(), nullptr);
}

TEST_F(DisplayNodeTest, DestroyTearsDownOnceAndUnbindsTheScriptObject)
{
    ScriptPlayer movie(10, true);
    SObject* parent = node();
    SObject* n = node();
    append(parent, n);
    n->setNextSibling(node());
    n->setMovie(&movie);
    movie.setRootObject(n);
    n->setCharacter(ownedCharacter(SCharacter::kSprite));
    n->setFlags(SObject::kOwnsCharacter);
    EXPECT_EQ(n->kind(), SCharacter::kSprite);
    auto* object = new (fixture.gc) RecordingDisplayObject();
    n->setScriptObject(object);
    EXPECT_EQ(object->referenceCount(), 1u);
    RecordingTextField field;
    n->setRichEdit(&field);
    SObject* masked = node();
    n->setMaskPartner(masked);
    n->setFlags(SObject::kIsMask);
    masked->setMaskPartner(n);
    masked->setFlags(SObject::kIsMask);

    n->destroy();
    EXPECT_TRUE(n->flags() & SObject::kDestroyed);
    EXPECT_EQ(n->kind(), -1);
    EXPECT_EQ(n->character(), nullptr); // the owned character was freed (the sanitizers check)
    EXPECT_EQ(n->parent(), nullptr);
    EXPECT_EQ(n->nextSibling(), nullptr);
    EXPECT_EQ(n->movie(), nullptr);
    EXPECT_EQ(movie.rootObject(), nullptr);
    EXPECT_EQ(n->getScriptObject(), nullptr);
    EXPECT_EQ(object->unbinds, 1);
    EXPECT_EQ(object->referenceCount(), 0u);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "owner" }));
    EXPECT_EQ(n->richEdit(), nullptr);
    EXPECT_EQ(masked->maskPartner(), nullptr);
    EXPECT_FALSE(masked->flags() & SObject::kIsMask);

    // A second destroy does nothing.
    n->setFlags(SObject::kNeedsRedraw);
    n->destroy();
    EXPECT_EQ(object->unbinds, 1);
    EXPECT_EQ(field.calls.size(), 1u);
}

TEST_F(DisplayNodeTest, CollectedNodeFreesWhatItOwnsAndLeavesNoRootLink)
{
    ScriptPlayer movie(10, true);
    // Made in a deeper frame so that no stale stack word keeps the node alive.
    [&]() __attribute__((noinline))
    {
        SObject* n = node();
        n->setCharacter(ownedCharacter(SCharacter::kVideo));
        n->setFlags(SObject::kOwnsCharacter);
        n->setBitmapCore(new BitmapBits());
        n->setDropTargetPath("/target");
        n->setMovie(&movie);
        movie.setRootObject(n);
    }
    ();
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    // The finalizer cleared the movie's link; the sanitizers check that the character, the store and
    // the path were freed.
    EXPECT_EQ(movie.rootObject(), nullptr);
}

TEST_F(DisplayNodeTest, ACollectedNodeReleasesItsFilterSurface)
{
    testing::TestRasterHost rasterHost;
    SurfaceMode cached;
    cached.bits = SurfaceMode::kCacheAsBitmap;
    FixedHeapRef<DisplaySurface> surface(new DisplaySurface(nullptr, nullptr, &rasterHost, nullptr, &cached));
    ASSERT_EQ(surface->refCount(), 1);
    [&]() __attribute__((noinline))
    {
        SObject* n = node();
        surface->addRef();
        n->setFilterSurface(surface.get());
    }
    ();
    EXPECT_EQ(surface->refCount(), 2);
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    // The node's reference went with it; only the test's own is left.
    EXPECT_EQ(surface->refCount(), 1);
}

TEST_F(DisplayNodeTest, ACollectedVideoNodesFillLetsGoOfItsFrameStoreWhateverTheSweepOrder)
{
    // The node and its auxiliary record die in one sweep, in the collector's order: the fill that
    // paints the frame store is released before the store goes, even when the record (the store's
    // owner) is finalized first. The sanitizers check the memory.
    testing::TestRasterHost host;
    PixelBuffer target(4, 4, PixelBuffer::kARGB32);
    target.lockPixels(nullptr, 0);
    RRaster raster(&host);
    raster.attachTarget(&target, nullptr, 1);
    [&]() __attribute__((noinline))
    {
        for (int i = 0; i < 8; ++i) {
            SObject* n = node();
            auto* frame = new BitmapBits();
            ASSERT_TRUE(frame->allocate(5, 2, 2, nullptr, false, true));
            n->setBitmapCore(frame);
            MATRIX identity;
            identity.setFixedIdentity();
            auto* fill = new RColor();
            fill->setBitmap(nullptr, frame, identity, true, false);
            fill->buildCache(&raster);
            n->fills = fill;
        }
    }
    ();
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    target.unlockPixels();
}

TEST_F(DisplayNodeTest, WeakScriptObjectLinkReadsNullOnceCollected)
{
    SObject* n = node();
    fixture.rooted[0] = n;
    // Allocated in a deeper frame so that no stale stack word keeps it alive.
    [&]() __attribute__((noinline)) { n->setScriptObjectWeak(new (fixture.gc) RecordingDisplayObject()); }
    ();
    EXPECT_TRUE(n->flags() & SObject::kWeakScriptObject);
    EXPECT_NE(n->getScriptObject(), nullptr);
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    EXPECT_EQ(n->getScriptObject(), nullptr);

    // A strong link replaces the weak one and keeps its object alive.
    [&]() __attribute__((noinline)) { n->setScriptObject(new (fixture.gc) RecordingDisplayObject()); }
    ();
    EXPECT_FALSE(n->flags() & SObject::kWeakScriptObject);
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    EXPECT_NE(n->getScriptObject(), nullptr);
    n->setScriptObject(nullptr);
    fixture.rooted[0] = nullptr;
}

// Nodes are traced exactly: a node's children, their siblings and its script object survive a
// collection in which only the nodes' tracers reach them, while a word of a node that holds no
// reference (its x scale, here holding an object's address) keeps nothing alive.
TEST_F(DisplayNodeTest, TheTracerKeepsLinkedNodesAndTheScriptObjectAlive)
{
    SObject* root = node();
    fixture.rooted[0] = root;
    int strayDestroyed = tbgc::test::Finalized::destroyed;
    // Made in a deeper frame so that only the tracers can reach them; weak references tell whether
    // they survived.
    [&]() __attribute__((noinline))
    {
        SObject* first = node();
        SObject* second = node();
        SObject* grandchild = node();
        append(root, first);
        append(root, second);
        append(first, grandchild);
        auto* script = new (fixture.gc) RecordingDisplayObject();
        second->setScriptObject(script);
        fixture.rooted[1] = tbgc::gcGetWeakRef(first);
        fixture.rooted[2] = tbgc::gcGetWeakRef(second);
        fixture.rooted[3] = tbgc::gcGetWeakRef(grandchild);
        fixture.rooted[4] = tbgc::gcGetWeakRef(script);
        auto* stray = new (fixture.gc) tbgc::test::Finalized();
        uintptr_t address = reinterpret_cast<uintptr_t>(stray);
        std::memcpy(&root->xScale, &address, sizeof address);
    }
    ();
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(static_cast<tbgc::GCWeakRef*>(fixture.rooted[i])->get(), nullptr) << i;
    EXPECT_EQ(tbgc::test::Finalized::destroyed, strayDestroyed + 1) << "the x scale is no reference";
    SObject* first = root->firstChild();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->nextSibling(), nullptr);
    EXPECT_NE(first->firstChild(), nullptr);
    EXPECT_NE(first->nextSibling()->getScriptObject(), nullptr);
    root->xScale = 100;
    first->nextSibling()->setScriptObject(nullptr);
    for (int i = 0; i <= 4; ++i)
        fixture.rooted[i] = nullptr;
}

// A node's own auxiliary record is traced exactly: its mask partner, drop target, place reference
// and remembered first child survive a collection that only the record's tracer reaches them in,
// while its blend shader word (not a reference) keeps nothing alive. The child array is traced
// exactly too and keeps nothing alive: a child unlinked since the array was built goes.
TEST_F(DisplayNodeTest, TheAuxiliaryRecordAndTheChildArrayAreTracedExactly)
{
    SObject* root = node();
    fixture.rooted[0] = root;
    int strayDestroyed = tbgc::test::Finalized::destroyed;
    [&]() __attribute__((noinline))
    {
        SObject* partner = node();
        SObject* remembered = node();
        auto* target = new (fixture.gc) RecordingDisplayObject();
        auto* placed = new (fixture.gc) tbgc::test::Finalized();
        root->setMaskPartner(partner);
        root->setCachedFirstChild(remembered);
        root->setDropTarget(target);
        root->setPlaceReference(placed);
        root->setBlendShader(new (fixture.gc) tbgc::test::Finalized());
        fixture.rooted[1] = tbgc::gcGetWeakRef(partner);
        fixture.rooted[2] = tbgc::gcGetWeakRef(remembered);
        fixture.rooted[3] = tbgc::gcGetWeakRef(target);
        fixture.rooted[4] = tbgc::gcGetWeakRef(placed);

        SObject* kept = node();
        SObject* unlinked = node();
        append(root, kept);
        append(root, unlinked);
        root->rebuildChildArray();
        kept->setNextSibling(nullptr);
        root->invalidateChildArray();
        fixture.rooted[5] = tbgc::gcGetWeakRef(kept);
        fixture.rooted[6] = tbgc::gcGetWeakRef(unlinked);
    }
    ();
    tbgc::test::clearStackBelow();
    fixture.collectWithoutStack();
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(static_cast<tbgc::GCWeakRef*>(fixture.rooted[i])->get(), nullptr) << i;
    EXPECT_EQ(static_cast<tbgc::GCWeakRef*>(fixture.rooted[6])->get(), nullptr) << "kept by the stale array";
    EXPECT_EQ(tbgc::test::Finalized::destroyed, strayDestroyed + 1) << "the blend shader is no reference";
    EXPECT_NE(root->maskPartner(), nullptr);
    EXPECT_NE(root->cachedFirstChild(), nullptr);
    EXPECT_NE(root->dropTarget(), nullptr);
    EXPECT_NE(root->placeReference(), nullptr);
    root->rebuildChildArray();
    EXPECT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->childAt(0), root->firstChild());
    root->setBlendShader(nullptr);
    for (int i = 0; i <= 6; ++i)
        fixture.rooted[i] = nullptr;
}

TEST_F(DisplayNodeTest, ChildArrayListsChildrenUntilABlockingOverlay)
{
    SObject* parent = node();
    parent->setFlags(SObject::kChildArrayStale);
    parent->rebuildChildArray();
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_FALSE(parent->flags() & SObject::kChildArrayStale);

    SObject* children[4];
    for (SObject*& child : children) {
        child = node();
        append(parent, child);
    }
    auto* allowing = new (fixture.gc) RecordingDisplayObject();
    allowing->overlay = true;
    allowing->overlayAllows = true;
    children[1]->setScriptObject(allowing);
    parent->rebuildChildArray();
    EXPECT_EQ(parent->childCount(), 4);
    EXPECT_EQ(parent->childAt(3), children[3]);
    EXPECT_EQ(parent->childAt(4), nullptr);

    auto* blocking = new (fixture.gc) RecordingDisplayObject();
    blocking->overlay = true;
    children[2]->setScriptObject(blocking);
    parent->invalidateChildArray();
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_TRUE(parent->flags() & SObject::kChildArrayStale);
    parent->rebuildChildArray();
    EXPECT_EQ(parent->childCount(), 2);
    EXPECT_EQ(parent->childAt(1), children[1]);
}

TEST_F(DisplayNodeTest, RenderCacheReleaseFollowsTheKind)
{
    // Without a character nothing further is asked.
    SObject* plain = node();
    RecordingTextField field;
    plain->setRichEdit(&field);
    plain->freeRenderCache();
    EXPECT_TRUE(field.calls.empty());

    SObject* text = node();
    text->setCharacter(character(SCharacter::kEditText));
    text->setRichEdit(&field);
    text->freeRenderCache();
    EXPECT_EQ(field.calls, (std::vector<std::string> { "release" }));

    // A button whose hit-test state lies outside its own subtree frees that state's whole tree.
    SObject* button = node();
    button->setCharacter(character(SCharacter::kButton));
    auto* script = new (fixture.gc) RecordingDisplayObject();
    button->setScriptObject(script);
    SObject* state = node();
    SObject* stateText = node();
    append(state, stateText);
    stateText->setCharacter(character(SCharacter::kEditText));
    RecordingTextField stateField;
    stateText->setRichEdit(&stateField);
    script->hitState = state;
    button->freeRenderCache();
    EXPECT_EQ(stateField.calls, (std::vector<std::string> { "release" }));

    // Not while the player aborts.
    player.requestAbort();
    button->freeRenderCache();
    EXPECT_EQ(stateField.calls.size(), 1u);
    player.setAbortRequested(false);

    stateField.calls.clear();
    state->updateTextOverlaysTree();
    EXPECT_EQ(stateField.calls, (std::vector<std::string> { "overlay" }));
    for (SObject* n : { plain, text, stateText })
        n->setRichEdit(nullptr);
}

TEST_F(DisplayNodeTest, ButtonEventsComeFromSpritesInButtonMode)
{
    ScriptPlayer movie(10, true);
    SObject* n = node();
    n->setCharacter(character(SCharacter::kSprite));
    auto* sprite = new (fixture.gc) RecordingDisplayObject();
    sprite->sprite = true;
    n->setScriptObject(sprite);
    EXPECT_FALSE(n->wantsButtonEvents()) << "no movie";
    n->setMovie(&movie);
    EXPECT_FALSE(n->wantsButtonEvents());
    sprite->buttonModeOn = true;
    EXPECT_TRUE(n->wantsButtonEvents());
    n->setCharacter(character(SCharacter::kShape));
    EXPECT_FALSE(n->wantsButtonEvents());
    n->setMovie(nullptr);
}

} // namespace
} // namespace tapestry
