// The view's stage videos: the list made through the stage's maker again whenever the number of
// planes changes, each hidden node placed under the stage root where scripts and bounds do not see
// it, a dropped plane leaving the view's slot, and the layout pass placing each bound plane.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/VideoPlane.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewDisplay.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/stage/StageVideoTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// A plane that counts the placements applied to it.
class CountingPlane final : public VideoPlane {
public:
    using VideoPlane::VideoPlane;
    uint32_t placementFlags() const override { return 0; }
    void applyPlacement() override { ++applied; }
    int32_t applied = 0;
};

// Fixture whose maker hands out entries that the fixture itself owns. The maker reads `planes` on
// each call, so a test changes that number and asks the view for its list again to make planes
// come and go. Released entries stay in `entries`, so indices run on over successive lists: after
// one plane and then three, the live ones are 1 to 3.
class ViewStageVideoTest : public test::DisplayNodeFixture {
protected:
    class Maker final : public StageVideoMaker {
    public:
        explicit Maker(ViewStageVideoTest& test)
            : m_test(test)
        {
        }
        int32_t stageVideoPlaneCount() override { return m_test.planes; }
        void makeStageVideos(int32_t count, std::vector<StageVideoEntry*>& made) override
        {
            for (int32_t i = 0; i < count; ++i)
                made.push_back(m_test.newEntry());
        }

    private:
        ViewStageVideoTest& m_test;
    };

    ViewStageVideoTest()
    {
        player.attachStage(nullptr, std::make_unique<test::FakeMovie>(24, 21));
        view = std::make_unique<View>(&player, &stage);
        view->setStageVideoMaker(maker);
    }
    // Members are destroyed in reverse order, so without this the entries would go before the
    // view. The view releases its live entries when it goes and would then reach deleted ones.
    ~ViewStageVideoTest() override { view.reset(); }

    // A stage video with a hidden node of its own: a detached 320 x 240 video character.
    test::TestStageVideo* newEntry()
    {
        characters.push_back(SCharacter {});
        SCharacter* c = &characters.back();
        c->type = SCharacter::kVideo;
        c->id = 0xfff7;
        // Bounds are in twips, 20 to the pixel: 320 x 20 is 6400 and 240 x 20 is 4800.
        c->bounds = { 0, 6400, 0, 4800 };
        c->edgeBounds = c->bounds;
        c->kind.video.fixedFrame = 0xffff;
        SObject* node = SObject::create(&player);
        // The node starts out marked destroyed. The view has to clear that mark when it places the
        // node under the root.
        node->setFlags(SObject::kDestroyed);
        node->setCharacter(c);
        entries.push_back(std::make_unique<test::TestStageVideo>());
        entries.back()->node = node;
        return entries.back().get();
    }
    // A visible child of the root at a depth.
    SObject* rootChild(int32_t depth)
    {
        characters.push_back(SCharacter {});
        SCharacter* c = &characters.back();
        c->type = SCharacter::kShape;
        c->bounds = { 0, 200, 0, 200 };
        c->edgeBounds = c->bounds;
        SObject* child = SObject::create(&player);
        child->setCharacter(c);
        child->setFlags(SObject::kVisible);
        child->setDepth(depth);
        SObject* root = stage.getRoot();
        // The child goes to the end of the sibling chain whatever its depth, so a test has to add
        // children in rising depth to keep the chain sorted.
        SObject* last = root->firstChild();
        child->setParent(root);
        if (!last) {
            root->setFirstChild(child);
        } else {
            while (last->nextSibling())
                last = last->nextSibling();
            last->setNextSibling(child);
        }
        // The child array is kept beside the sibling links and does not follow a change made to
        // them directly, so it has to be marked stale.
        root->invalidateChildArray();
        return child;
    }
    // Follows the sibling links and not the child array, so hidden stage video nodes are included.
    std::vector<SObject*> rootChain() const
    {
        std::vector<SObject*> chain;
        for (SObject* child = stage.getRoot()->firstChild(); child; child = child->nextSibling())
            chain.push_back(child);
        return chain;
    }

    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    std::unique_ptr<View> view;
    int32_t planes = 1;
    std::vector<std::unique_ptr<test::TestStageVideo>> entries;
    // Created while the fixture is still being built. That works because Maker only stores the
    // reference and reads through it later.
    std::shared_ptr<StageVideoMaker> maker = std::make_shared<Maker>(*this);
};

TEST_F(ViewStageVideoTest, EachHiddenNodeLiesUnderTheRootAfterLowerDepthsUnseenByScriptsAndBounds)
{
    SObject* low = rootChild(1);
    SObject* high = rootChild(50);
    // Two instance numbers are used up, so the hidden nodes get depth 3, one more than the count.
    // That puts them between the children at depths 1 and 50.
    player.nextInstanceNumber();
    player.nextInstanceNumber();
    planes = 2;
    view->ensureStageVideoList();
    ASSERT_EQ(view->stageVideos().size(), 2u);
    ASSERT_EQ(entries.size(), 2u);
    const std::vector<SObject*> chain = rootChain();
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], low);
    EXPECT_EQ(chain[3], high) << "the nodes go after depth 1 and before depth 50";
    for (int32_t i = 0; i < 2; ++i) {
        SObject* node = entries[i]->node;
        SCOPED_TRACE(i);
        // Both nodes have depth 3, so a node placed later goes behind those already at its depth.
        EXPECT_EQ(chain[1 + i], node) << "in list order";
        EXPECT_EQ(node->parent(), stage.getRoot());
        EXPECT_EQ(node->depth(), 3) << "the player's instance count + 1";
        EXPECT_FALSE(node->isVisible());
        EXPECT_FALSE(node->flags() & SObject::kDestroyed);
        EXPECT_TRUE(node->flags() & DisplayListOperations::kPlacedByScript);
        EXPECT_TRUE(node->isStageVideoNode()) << "the character carries the stage-video mark";
    }
    SObject* root = stage.getRoot();
    // The chain holds four children, but the rebuilt array leaves out the two stage video nodes,
    // so `high` moves from position 3 to index 1.
    root->rebuildChildArray();
    EXPECT_EQ(root->childCount(), 2) << "scripts see only the other children";
    EXPECT_EQ(root->childAt(1), high);
    MATRIX identity;
    identity.setFixedIdentity();
    SRECT rootBounds;
    // The identity matrix keeps the result in twips. If a hidden node were counted, xmax would be
    // 6400 instead of 200.
    root->calcBounds(identity, rootBounds, true, 0);
    EXPECT_EQ(rootBounds.xmax, 200) << "the 320 x 240 hidden nodes are left out of the root's bounds";
    EXPECT_EQ(rootBounds.ymax, 200);

    view->ensureStageVideoList();
    EXPECT_EQ(entries.size(), 2u) << "kept while the number of planes holds";
}

TEST_F(ViewStageVideoTest, ANewNumberOfPlanesReleasesTheOldStageVideosAndTakesTheirNodesOff)
{
    view->ensureStageVideoList();
    ASSERT_EQ(entries.size(), 1u);
    test::TestStageVideo* first = entries[0].get();
    SObject* firstNode = first->node;
    // Going from one plane to three does not extend the list: the old entry is released and three
    // new ones are made, four in all.
    planes = 3;
    view->ensureStageVideoList();
    EXPECT_EQ(first->released, 1);
    EXPECT_EQ(firstNode->parent(), nullptr) << "off the root";
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<StageVideoEntry*> live = view->stageVideos();
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0], entries[1].get());
    EXPECT_EQ(rootChain().size(), 3u);

    // A stage video that went is skipped; without a maker nothing is made.
    *entries[2]->alive = false;
    EXPECT_EQ(view->stageVideos().size(), 2u);
    // This drops the last owner, as the view does not keep the maker alive. The change from three
    // planes to one then finds no maker to ask.
    maker.reset();
    planes = 1;
    view->ensureStageVideoList();
    EXPECT_EQ(entries.size(), 4u);

    // The view going releases the live ones while the player runs.
    view.reset();
    EXPECT_EQ(entries[1]->released, 1);
    EXPECT_EQ(entries[2]->released, 0) << "gone already";
    EXPECT_EQ(entries[3]->released, 1);
}

TEST_F(ViewStageVideoTest, TheLayoutPassPlacesEachBoundPlaneInDepthOrderWhenDirty)
{
    planes = 3;
    view->ensureStageVideoList();
    CountingPlane a(view.get());
    CountingPlane b(view.get());
    CountingPlane c(view.get());
    // List order a, b, c; depths 5, 1, 5: the order is b, a, c.
    const struct {
        CountingPlane* plane;
        int32_t depth;
        bool presenting;
        // Left, top, right and bottom in pixels, which is not the order of SRECT. The second case
        // has its right edge at 0, so it has no width.
        double viewport[4];
    } cases[]
        = { { &a, 5, true, { 10, 20, 110, 70 } }, { &b, 1, true, { 0, 0, 0, 30 } }, { &c, 5, false, { 1, 2, 3, 4 } } };
    for (size_t i = 0; i < 3; ++i) {
        entries[i]->plane = cases[i].plane;
        entries[i]->request.depth = cases[i].depth;
        entries[i]->request.presenting = cases[i].presenting;
        // The zoom does not enter the expected rectangles below, which come from the viewport
        // alone.
        entries[i]->request.zoom[0] = 2;
        entries[i]->request.zoom[1] = 2;
        for (int32_t k = 0; k < 4; ++k)
            entries[i]->request.viewport[k] = cases[i].viewport[k];
    }
    MATRIX raster;
    stage.getRasterMatrix(raster);
    SRECT expected;
    // The viewport { 10, 20, 110, 70 } times 20 gives x from 200 to 2200 and y from 400 to 1400,
    // written here in SRECT order.
    raster.transformRect({ 200, 2200, 400, 1400 }, expected);
    // Makes sure the expected rectangle has a width, so that it cannot be mistaken for the empty
    // ones of the other two entries.
    ASSERT_GT(expected.xmax, expected.xmin);
    view->invalidate(false);
    view->layoutStageVideo();
    EXPECT_FALSE(view->stageVideoDirty());
    EXPECT_EQ(view->stageVideoPlanesAttached(), 3);
    EXPECT_TRUE(sameRect(entries[0]->pixels, expected)) << "the viewport in twips through the raster matrix";
    EXPECT_TRUE(sameRect(entries[1]->pixels, { 0, 0, 0, 0 })) << "an empty viewport";
    EXPECT_TRUE(sameRect(entries[2]->pixels, { 0, 0, 0, 0 })) << "not presenting";
    // Depth 1 comes first, and the two at depth 5 keep their list order. Plane c takes a position
    // although its video is not presenting.
    EXPECT_EQ(b.zOrder(), 0);
    EXPECT_EQ(a.zOrder(), 1);
    EXPECT_EQ(c.zOrder(), 2);
    EXPECT_EQ(view->firstPlane(), &b) << "position 0 is the view's own plane";
    EXPECT_TRUE(sameRect(a.stageRect(), expected));
    EXPECT_TRUE(sameRect(a.viewportRect(), { 10, 110, 20, 70 }));
    EXPECT_GE(a.applied, 1);

    // Nothing while the layout is clean; a dropped plane at list index 0 leaves the slot.
    entries[0]->request.viewport[2] = 60;
    view->layoutStageVideo();
    EXPECT_EQ(entries[0]->pixels.xmax, expected.xmax);
    // The list index decides and not the plane in the slot: dropping entry 1 keeps plane b there
    // although b is its plane, while dropping entry 0 empties the slot.
    view->dropStageVideoPlane(entries[1].get());
    EXPECT_EQ(view->firstPlane(), &b) << "not at list index 0";
    view->dropStageVideoPlane(entries[0].get());
    EXPECT_EQ(view->firstPlane(), nullptr);

    view->updateStageVideoSoftwarePlacements();
    for (const auto& entry : entries)
        EXPECT_EQ(entry->softwarePlacements, 1) << "each without a clip";
    // The planes are locals and go before the entries, so the entries must not keep pointing at
    // them.
    for (auto& entry : entries)
        entry->plane = nullptr;
}

// A reset of the player's movies releases the window's stage videos (their nodes off the stage
// root, the view's plane slot empty); the next layout makes the list again.
TEST_F(ViewStageVideoTest, AMovieResetReleasesTheStageVideosAndTheNextLayoutMakesThemAgain)
{
    // The constructor attached the stage without a display. Attaching one over the view gives the
    // player a way to reach it when the movies are reset.
    player.attachStage(std::make_unique<ViewDisplay>(*view), std::make_unique<test::FakeMovie>(24, 21));
    planes = 2;
    CountingPlane plane(view.get());
    view->ensureStageVideoList();
    ASSERT_EQ(entries.size(), 2u);
    entries[0]->plane = &plane;
    view->layoutStageVideo();
    ASSERT_EQ(view->firstPlane(), &plane);
    // Copied before the reset, so the check does not depend on what a release leaves in the
    // entries.
    const std::vector<SObject*> nodes { entries[0]->node, entries[1]->node };

    player.resetMovies(false);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]->released, 1);
        EXPECT_EQ(nodes[i]->parent(), nullptr) << "off the stage root";
    }
    EXPECT_TRUE(view->stageVideos().empty());
    EXPECT_EQ(view->firstPlane(), nullptr);
    EXPECT_EQ(view->stageVideoPlanesAttached(), 0);
    // The reset itself marks the layout dirty, so the next layout pass runs without an invalidate
    // and makes the list again.
    EXPECT_TRUE(view->stageVideoDirty());
    entries[0]->plane = nullptr;

    view->layoutStageVideo();
    // Two released entries and two new ones, so the new list starts at index 2.
    ASSERT_EQ(entries.size(), 4u) << "made again";
    EXPECT_EQ(view->stageVideos().size(), 2u);
    EXPECT_EQ(entries[2]->node->parent(), stage.getRoot());
    EXPECT_EQ(entries[0]->released, 1) << "released once";
}

} // namespace
} // namespace tapestry
