// The dirty pass over a stage of 100 sprites holding 100 shapes each (10,101 nodes): nothing changed
// (the pass stops at the root), one shape moved (the pass goes down one branch) and the root moved
// (every node's bounds recomputed and repainted). The first two stay far below the third: subtrees
// without change marks are skipped whole.
#include "runtime/display/DirtyPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace tapestry {
namespace {

// Builds a root, sprites and shapes in a display list, then times the dirty pass after different
// changes. The Stage constructor runs one pass itself, so the marks set while building are dealt
// with before timing starts. Each benchmark then marks nothing, one shape or the root, and calls
// pass(), which also empties the surface's dirty list so that iterations don't build on each
// other.
constexpr int kSprites = 100;
constexpr int kShapesPerSprite = 100;

class Stage {
public:
    Stage()
    {
        player.setRootMovieVersion(10);
        list.mainSurface()->setPixelBuffer(&screen);
        list.updateStageMatrix({ 0, 20000, 0, 20000 }, { 0, 0, 0, 0 }, 2, DisplayList::ShowAll);
        list.mainSurface()->resetBounds();
        sprite.type = SCharacter::kSprite;
        // A sprite draws nothing itself; its extent comes from its children.
        sprite.bounds.setEmpty();
        sprite.edgeBounds.setEmpty();
        shape.type = SCharacter::kShape;
        shape.bounds = { 0, 200, 0, 200 };
        shape.edgeBounds = shape.bounds;
        SObject* root = list.getRoot();
        for (int i = 0; i < kSprites; ++i) {
            // Sprites form a 10 x 10 grid of 2000-unit cells, each filled by 10 x 10 shapes of
            // 200, which tiles the 20000-unit stage. Sprite 37 lands at (14000, 6000), and its
            // shape 45 at (1000, 800) within it.
            SObject* s = add(root, &sprite, (i % 10) * 2000, (i / 10) * 2000);
            for (int j = 0; j < kShapesPerSprite; ++j)
                shapes.push_back(add(s, &shape, (j % 10) * 200, (j / 10) * 200));
        }
        DirtyPass::invalidateDisplayList(list);
    }
    // Runs before any member is destroyed, so the player and list outlive the nodes.
    ~Stage() { fixture.gc->destroyAllObjects(); }

    SObject* add(SObject* parent, SCharacter* c, int32_t tx, int32_t ty)
    {
        SObject* n = SObject::create(&player);
        n->setCharacter(c);
        n->setParent(parent);
        // Puts the node at the head of the list, with no walk, so siblings end up in reverse order
        // of creation. The shapes vector keeps creation order.
        n->setNextSibling(parent->firstChild());
        parent->setFirstChild(n);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        n->setVisible(true);
        n->matrix().tx = tx;
        n->matrix().ty = ty;
        n->invalidate(SObject::kNeedsRedraw);
        return n;
    }
    void pass()
    {
        DirtyPass::invalidateDisplayList(list);
        list.mainSurface()->forgetDirtyRects();
    }

    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    testing::TestRasterHost rasterHost;
    PixelBuffer screen { 1000, 1000, PixelBuffer::kARGB32 };
    DisplayList list { &player, &rasterHost };
    SCharacter sprite {};
    SCharacter shape {};
    std::vector<SObject*> shapes;
};

void BM_DirtyPassNothingChanged(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state)
        stage.pass();
}
BENCHMARK(BM_DirtyPassNothingChanged);

void BM_DirtyPassOneShapeMoved(benchmark::State& state)
{
    Stage stage;
    // Index 5000 is the first shape of sprite 50, whose tx starts at 0.
    SObject* moved = stage.shapes[stage.shapes.size() / 2];
    for (auto _ : state) {
        // Flips tx between 0 and 20, one pixel of the stage, so each iteration is a real move yet
        // the shape never drifts. The matrix is written directly, hence the explicit invalidate().
        moved->matrix().tx ^= 20;
        moved->invalidate(SObject::kNeedsRedraw);
        stage.pass();
    }
}
BENCHMARK(BM_DirtyPassOneShapeMoved);

void BM_DirtyPassRootMoved(benchmark::State& state)
{
    Stage stage;
    SObject* root = stage.list.getRoot();
    for (auto _ : state) {
        root->invalidate(SObject::kNeedsRedraw);
        stage.pass();
    }
    // 100 * 101 + 1 = 10101 nodes per pass.
    state.SetItemsProcessed(state.iterations() * (kSprites * (kShapesPerSprite + 1) + 1));
}
BENCHMARK(BM_DirtyPassRootMoved);

} // namespace
} // namespace tapestry
