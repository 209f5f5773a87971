#include "runtime/display/RenderPass.h"
#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tests/runtime/telemetry/RenderReportStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using test::RecordingCompositing;

class RenderPassTest : public test::RenderPassFixture {
protected:
    RenderPassTest()
    {
        root = node();
        root->setVisible(true);
        setDirty({ 0, kSize, 0, kSize });
    }

    void renderRoot(RColor* layer = nullptr)
    {
        RenderContext context;
        RenderPass::render(root, raster, context, layer, nullptr, nullptr, false);
        flush();
    }
    static bool drawn(const SObject* n) { return n->flags() & SObject::kDrawn; }

    SObject* root;
};

TEST_F(RenderPassTest, NodesAreDrawnInDepthOrderIntoTheDirtyArea)
{
    rectNode(root, { 0, 128, 0, 128 }, 0xffff0000, 1);
    rectNode(root, { 64, 192, 64, 192 }, 0xff0000ff, 2);
    // Outside the dirty area: not drawn, nothing built.
    SObject* outside = rectNode(root, { 200, 240, 200, 240 }, 0xff00ff00, 3);
    setDirty({ 0, 48, 0, 48 });
    renderRoot();
    EXPECT_EQ(pixel(4, 4), 0xffff0000u);
    EXPECT_EQ(pixel(20, 20), 0xff0000ffu);
    EXPECT_EQ(pixel(52, 52), 0u);
    EXPECT_FALSE(drawn(outside));
}

TEST_F(RenderPassTest, ClipLayerMissingTheDirtyAreaSkipsItsBracket)
{
    SObject* clipLayer = node();
    clipLayer->setVisible(true);
    clipLayer->setDepth(1);
    clipLayer->setClipDepth(3);
    rect(clipLayer, { 160, 240, 160, 240 }, clip(clipLayer));
    clipLayer->setBoundsCache({ 160, 240, 160, 240 });
    append(root, clipLayer);
    SObject* a = rectNode(root, { 0, 64, 0, 64 }, 0xffff0000, 2);
    SObject* b = rectNode(root, { 0, 64, 0, 64 }, 0xff00ff00, 3);
    SObject* c = rectNode(root, { 0, 64, 0, 64 }, 0xff0000ff, 4);
    setDirty({ 0, 32, 0, 32 });

    RenderContext context;
    EXPECT_EQ(RenderPass::renderClipBracket(clipLayer, raster, context, nullptr, nullptr, false), c);
    EXPECT_FALSE(drawn(a));
    EXPECT_FALSE(drawn(b));
    EXPECT_FALSE(drawn(clipLayer));

    renderRoot();
    EXPECT_TRUE(drawn(c));
    EXPECT_FALSE(drawn(a));
    EXPECT_EQ(pixel(2, 2), 0xff0000ffu);
}

TEST_F(RenderPassTest, ClipLayersClipTheirBracketAndNestedOnesOnlyTheirOwnRange)
{
    // Outer clip [0, 32) x [0, 32) pixels over depths 2-5; inner clip [16, 48) x [0, 64) over 3-4.
    SObject* outer = node();
    outer->setVisible(true);
    outer->setDepth(1);
    outer->setClipDepth(5);
    rect(outer, { 0, 128, 0, 128 }, clip(outer));
    outer->setBoundsCache({ 0, 128, 0, 128 });
    append(root, outer);
    SObject* inner = node();
    inner->setVisible(true);
    inner->setDepth(2);
    inner->setClipDepth(4);
    rect(inner, { 64, 192, 0, 256 }, clip(inner));
    inner->setBoundsCache({ 64, 192, 0, 256 });
    append(root, inner);
    rectNode(root, { 0, 256, 0, 256 }, 0xffff0000, 3);
    rectNode(root, { 0, 256, 64, 256 }, 0xff00ff00, 5);
    rectNode(root, { 0, 256, 120, 256 }, 0xff0000ff, 6);
    renderRoot();

    // Red only inside both clips.
    EXPECT_EQ(pixel(20, 10), 0xffff0000u);
    EXPECT_EQ(pixel(10, 10), 0u);
    EXPECT_EQ(pixel(40, 10), 0u);
    // Green (depth 5) inside the outer clip only.
    EXPECT_EQ(pixel(10, 20), 0xff00ff00u);
    EXPECT_EQ(pixel(40, 20), 0u);
    // Blue (depth 6) is beyond every bracket.
    EXPECT_EQ(pixel(40, 40), 0xff0000ffu);
}

TEST_F(RenderPassTest, AContainerMaskBuildsAllItsDescendantsIntoOneClip)
{
    SObject* masked = rectNode(root, { 0, 256, 0, 256 }, 0xffff0000, 1);
    SObject* mask = node();
    mask->setVisible(true);
    mask->setDepth(2);
    append(root, mask);
    // Two overlapping pieces whose even-odd overlap would leave a hole: the mask uses non-zero.
    SObject* left = rectNode(mask, { 0, 96, 0, 96 }, 0xff000000, 1);
    SObject* right = rectNode(mask, { 64, 160, 0, 96 }, 0xff000000, 2);
    left->edges->rule = REdge::kEvenOdd;
    right->edges->rule = REdge::kEvenOdd;
    masked->setMask(mask);
    renderRoot();

    EXPECT_EQ(pixel(4, 4), 0xffff0000u);
    EXPECT_EQ(pixel(20, 4), 0xffff0000u);
    EXPECT_EQ(pixel(36, 4), 0xffff0000u);
    EXPECT_EQ(pixel(4, 40), 0u);
    EXPECT_EQ(pixel(48, 4), 0u);
    EXPECT_TRUE(drawn(left));
    EXPECT_TRUE(drawn(right));
    ASSERT_NE(mask->fills, nullptr);
    EXPECT_EQ(mask->fills->type, RColor::kClip);
    EXPECT_EQ(left->edges->fill1, mask->fills);
}

TEST_F(RenderPassTest, AShapeUnderAScale9ParentIsDrawnWhereItsSiblingsMeetTheDirtyArea)
{
    SObject* parent = node();
    parent->setVisible(true);
    parent->setDepth(1);
    parent->setScale9Grid({ 20, 80, 20, 80 });
    append(root, parent);
    // The grid may move the shape's geometry: its own cached bounds miss the dirty area, a sibling's
    // meet it.
    SObject* shape = rectNode(parent, { 0, 32, 0, 32 }, 0xffff0000, 1);
    shape->setCharacter(character(SCharacter::kShape));
    shape->setBoundsCache({ 160, 192, 160, 192 });
    SObject* sibling = rectNode(parent, { 0, 32, 0, 32 }, 0xff00ff00, 2);
    sibling->setBoundsCache({ 0, 32, 0, 32 });
    setDirty({ 0, 16, 0, 16 });
    renderRoot();
    EXPECT_TRUE(drawn(shape));

    // Without the grid the shape is skipped.
    SObject* plain = rectNode(root, { 0, 32, 0, 32 }, 0xffff0000, 2);
    plain->setCharacter(character(SCharacter::kShape));
    plain->setBoundsCache({ 160, 192, 160, 192 });
    renderRoot();
    EXPECT_FALSE(drawn(plain));
}

// While display objects are captured, each drawn node is reported after its children under the label
// of its phase: a clip layer once its bracket is drawn, a shape drawn for its scale-9 parent's sake
// under the scale-9 label; a leaf outside the dirty area is not reported.
TEST_F(RenderPassTest, DrawnNodesAreReportedUnderTheLabelOfTheirPhase)
{
    test::RenderReportStream stream(player, true);
    SObject* clipLayer = node();
    clipLayer->setVisible(true);
    clipLayer->setDepth(1);
    clipLayer->setClipDepth(3);
    clipLayer->setInstanceName("clip");
    rect(clipLayer, { 0, 128, 0, 128 }, clip(clipLayer));
    clipLayer->setBoundsCache({ 0, 128, 0, 128 });
    append(root, clipLayer);
    rectNode(root, { 0, 64, 0, 64 }, 0xffff0000, 2)->setInstanceName("a");
    SObject* parent = node();
    parent->setVisible(true);
    parent->setDepth(4);
    parent->setScale9Grid({ 20, 80, 20, 80 });
    append(root, parent);
    SObject* shape = rectNode(parent, { 0, 32, 0, 32 }, 0xffff0000, 1);
    shape->setCharacter(character(SCharacter::kShape));
    shape->setBoundsCache({ 160, 192, 160, 192 });
    shape->setInstanceName("shape");
    rectNode(parent, { 0, 32, 0, 32 }, 0xff00ff00, 2)->setInstanceName("sibling");
    rectNode(root, { 200, 240, 200, 240 }, 0xff0000ff, 5)->setInstanceName("outside");
    setDirty({ 0, 16, 0, 16 });
    renderRoot();

    std::vector<std::pair<std::string, std::string>> named;
    for (const test::DecodedRecord& record : stream.records(".rend.update.object")) {
        auto region = record.inner("value");
        if (region["name"].asText())
            named.emplace_back(record.name(), region["name"].asText());
    }
    const std::vector<std::pair<std::string, std::string>> expected { { ".rend.update.object", "a" },
        { ".rend.update.object.clipbracket", "clip" }, { ".rend.update.object.scale9", "shape" },
        { ".rend.update.object", "sibling" } };
    EXPECT_EQ(named, expected);
}

TEST_F(RenderPassTest, AnInvisibleContextIsNotDrawnButItsChildrenAreWalked)
{
    SObject* parent = rectNode(root, { 0, 64, 0, 64 }, 0xffff0000, 1);
    ColorTransform hidden = ColorTransform::identity();
    hidden.alphaMultiplier = 0;
    hidden.classify();
    parent->setColorTransform(hidden);
    SObject* child = rectNode(parent, { 64, 128, 0, 64 }, 0xff00ff00, 1);
    SObject* sibling = rectNode(root, { 128, 192, 0, 64 }, 0xff0000ff, 2);
    renderRoot();

    EXPECT_TRUE(parent->notDrawn());
    EXPECT_TRUE(drawn(child));
    EXPECT_TRUE(child->notDrawn());
    EXPECT_FALSE(sibling->notDrawn());
    EXPECT_EQ(pixel(4, 4), 0u);
    EXPECT_EQ(pixel(20, 4), 0u);
    EXPECT_EQ(pixel(36, 4), 0xff0000ffu);

    // The next pass clears the mark of a node that draws again.
    parent->setColorTransform(ColorTransform::identity());
    renderRoot();
    EXPECT_FALSE(parent->notDrawn());
    EXPECT_EQ(pixel(4, 4), 0xffff0000u);
}

TEST_F(RenderPassTest, SolidRectanglesOfADrawingTargetSkipTheRasterUnlessThereAreTooMany)
{
    RecordingCompositing compositing;
    attach(&compositing);
    setDirty({ 0, kSize, 0, kSize });
    SObject* few = node();
    few->setVisible(true);
    few->setBoundsCache({ 0, 256, 0, 32 });
    for (int32_t i = 0; i < 16; ++i)
        rect(few, { 16 * i, 16 * i + 8, 0, 32 }, solid(few, 0xff000000 | static_cast<uint32_t>(i + 1)));
    append(root, few);
    RenderContext context;
    RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(compositing.fills.size(), 16u);
    EXPECT_FALSE(raster.hasEdges);

    // A seventeenth rectangle sends the node to the rasterizer.
    compositing.fills.clear();
    rect(few, { 0, 8, 40, 48 }, solid(few, 0xff000099));
    RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
    EXPECT_TRUE(compositing.fills.empty());
    EXPECT_TRUE(raster.hasEdges);
}

TEST_F(RenderPassTest, BlendedChildrenComposeWithTheirMode)
{
    rectNode(root, { 0, 256, 0, 256 }, 0xff808080, 1);
    SObject* multiply = rectNode(root, { 0, 128, 0, 256 }, 0xff00ff00, 2);
    multiply->setBlendMode(3);
    renderRoot();
    // Multiply of grey by green keeps green's channel only.
    EXPECT_EQ(pixel(4, 4), 0xff008000u);
    EXPECT_EQ(pixel(40, 4), 0xff808080u);
}

int32_t chainLength(const REdge* edges)
{
    int32_t n = 0;
    for (; edges; edges = edges->next)
        ++n;
    return n;
}

TEST_F(RenderPassTest, RestoringClipsAddsCopiesOfTheClipEdgesAboveTheNode)
{
    SObject* clipLayer = node();
    clipLayer->setDepth(1);
    clipLayer->setClipDepth(3);
    rect(clipLayer, { 0, 64, 0, 64 }, clip(clipLayer));
    append(root, clipLayer);
    SObject* container = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 2);
    SObject* mask = rectNode(root, { 8, 40, 8, 40 }, 0xff000000, 4);
    container->setMask(mask);
    SObject* n = rectNode(container, { 0, 8, 0, 8 }, 0xff000000, 1);

    raster.resetEdges();
    RenderPass::restoreClipLayers(n, raster);
    EXPECT_TRUE(raster.hasEdges);
    ASSERT_EQ(chainLength(clipLayer->clipEdges), 2);
    EXPECT_NE(clipLayer->clipEdges, clipLayer->edges);
    EXPECT_EQ(clipLayer->clipEdges->anchor1x, clipLayer->edges->anchor1x);
    EXPECT_EQ(chainLength(mask->clipEdges), 2);
    // The container's own edges are not a clip.
    EXPECT_EQ(container->clipEdges, nullptr);

    // A paint that could not happen (a target drawn only at the end) keeps the clip edges where they
    // are: nothing is added twice.
    RenderPass::paintAndRestoreClips(n, raster, clipLayer->fills);
    EXPECT_EQ(chainLength(clipLayer->clipEdges), 2);
    raster.resetEdges();
    RenderPass::paintAndRestoreClips(n, raster, clipLayer->fills);
    EXPECT_EQ(chainLength(clipLayer->clipEdges), 4);
}

// A mask drawn as a projected plane clips with its polygon: after the raster was painted in the
// middle of the frame the polygon comes back with the other open clips, so what the masked node
// draws next is still shown inside the plane and only there.
TEST_F(RenderPassTest, RestoringClipsBringsBackThePolygonOfA3DMask)
{
    SObject* container = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 1);
    SObject* mask = rectNode(root, { 0, 256, 0, 256 }, 0xff000000, 2);
    container->setMask(mask);
    SObject* n = rectNode(container, { 0, 256, 0, 256 }, 0xffff0000, 1);
    Node3D::ensure3DSurface(mask);
    ASSERT_TRUE(Node3D::is3D(mask));
    ProjectedSurfaceRecord& plane = *mask->filterSurface()->record3D();
    // The plane falls on the pixels 8..40 x 8..40 (raster units at factor 4).
    const float square[4][2] = { { 32, 32 }, { 160, 32 }, { 160, 160 }, { 32, 160 } };
    for (int32_t i = 0; i < 4; ++i) {
        plane.polygon[i][0] = square[i][0];
        plane.polygon[i][1] = square[i][1];
        plane.polygon[i][3] = 1;
    }
    plane.pointCount = 4;
    plane.projectedBounds = { 32, 160, 32, 160 };
    // Content drawn flat into the plane's bitmap is no part of the mask.
    SObject* flat = rectNode(mask, { 0, 256, 0, 256 }, 0xff00ff00, 1);

    RenderContext context;
    RColor* layer = nullptr;
    RenderPass::applyMask(container, raster, mask, layer, &context);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(mask->fills, layer);
    // The paint in the middle of the frame took the polygon's edges with it.
    raster.resetEdges();
    RenderPass::restoreClipLayers(n, raster);
    EXPECT_TRUE(raster.hasEdges);
    EXPECT_EQ(chainLength(mask->clipEdges), 2);
    EXPECT_EQ(flat->clipEdges, nullptr);
    raster.addShape(n->edges, n->fills, layer);
    flush();
    EXPECT_EQ(pixel(20, 20), 0xffff0000u);
    EXPECT_EQ(pixel(4, 20), 0u);
    EXPECT_EQ(pixel(50, 50), 0u);

    // Polygon edges that clip with another fill (a mask built before) are not brought back.
    mask->freeRenderObjects();
    raster.resetEdges();
    RenderPass::restoreClipLayers(n, raster);
    EXPECT_FALSE(raster.hasEdges);
}

// Above the node, a sprite drawn directly inside its scroll rectangle adds its scroll clip again;
// once the sprite's surface is enabled (the raster being drawn is its bitmap), nothing above it is
// added, while the sprite itself, composited into the raster above, still has its clips restored.
TEST_F(RenderPassTest, RestoringClipsBringsBackScrollClipsAndStopsAtAnEnabledSurface)
{
    SObject* scrolled = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 2);
    SObject* n = rectNode(scrolled, { 0, 8, 0, 8 }, 0xff000000, 1);
    auto* own = new DisplaySurface(nullptr, &player, &host, nullptr, nullptr);
    own->addRef();
    scrolled->setFilterSurface(own);
    own->setScrollRect(true, 0, 0, 10, 10);
    // Drawn directly: its scroll clip becomes the layer its children draw in.
    RenderContext context;
    RColor* layer = nullptr;
    ASSERT_FALSE(CachedSurfaces::drawCachedSurface(scrolled, raster, context, layer));
    ASSERT_NE(layer, nullptr);
    raster.resetEdges();
    RenderPass::restoreClipLayers(n, raster);
    EXPECT_TRUE(raster.hasEdges);

    SObject* clipLayer = node();
    clipLayer->setDepth(1);
    clipLayer->setClipDepth(3);
    rect(clipLayer, { 0, 64, 0, 64 }, clip(clipLayer));
    root->setFirstChild(clipLayer);
    clipLayer->setParent(root);
    clipLayer->setNextSibling(scrolled);
    own->setCacheAsBitmap(true);
    own->setEnabled(true);
    raster.resetEdges();
    RenderPass::restoreClipLayers(n, raster);
    EXPECT_FALSE(raster.hasEdges);
    EXPECT_EQ(clipLayer->clipEdges, nullptr);
    RenderPass::restoreClipLayers(scrolled, raster);
    EXPECT_EQ(chainLength(clipLayer->clipEdges), 2);
}

TEST_F(RenderPassTest, TheCompositorTakesWhatItCanAndRefusesClipsMasksAndSomeModes)
{
    RecordingCompositing compositing;
    SObject* a = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 1);
    SObject* b = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 2);
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.classify();
    a->setColorTransform(half);
    b->setBlendMode(3);
    b->setColorTransform(half);
    int32_t ownTransform = 0;
    EXPECT_EQ(RenderPass::offerToCompositor(root, ownTransform, &compositing, ColorTransform::identity()), 1);
    EXPECT_EQ(ownTransform, 0);
    ASSERT_EQ(compositing.composited.size(), 3u);
    EXPECT_EQ(compositing.alphaMultipliers[0], 128);
    EXPECT_TRUE(a->compositingMark());

    struct Case {
        const char* name;
        int32_t clipDepth;
        int32_t blendMode;
    };
    for (const Case& c : { Case { "clip layer", 3, 0 }, Case { "subtract", 0, 9 }, Case { "erase", 0, 12 } }) {
        SCOPED_TRACE(c.name);
        SObject* refused = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 10);
        refused->setClipDepth(static_cast<uint16_t>(c.clipDepth));
        refused->setBlendMode(static_cast<uint8_t>(c.blendMode));
        EXPECT_EQ(RenderPass::offerToCompositor(root, ownTransform, &compositing, ColorTransform::identity()), 0);
        EXPECT_FALSE(refused->compositingMark());
        EXPECT_FALSE(root->compositingMark());
        refused->setClipDepth(0);
        refused->setBlendMode(0);
    }
}

// Nodes drawn as 3-D planes: a clip layer made one clips nothing (the siblings it would clip are drawn
// as usual), its own edges are never added again as a clip (its children's are), and the compositor
// refuses a blended one.
TEST_F(RenderPassTest, A3DNodeNeitherClipsNorIsCompositedWhenBlended)
{
    SObject* clipLayer = node();
    clipLayer->setVisible(true);
    clipLayer->setDepth(1);
    clipLayer->setClipDepth(3);
    rect(clipLayer, { 0, 64, 0, 64 }, clip(clipLayer));
    clipLayer->setBoundsCache({ 0, 64, 0, 64 });
    append(root, clipLayer);
    SObject* clipped = rectNode(root, { 0, 256, 0, 256 }, 0xffff0000, 2);
    renderRoot();
    ASSERT_EQ(pixel(40, 40), 0u);

    Node3D::ensure3DSurface(clipLayer);
    ASSERT_TRUE(Node3D::is3D(clipLayer));
    RenderContext context;
    EXPECT_EQ(RenderPass::renderClipBracket(clipLayer, raster, context, nullptr, nullptr, false), clipped);
    raster.resetEdges();
    renderRoot();
    EXPECT_EQ(pixel(40, 40), 0xffff0000u);
    EXPECT_EQ(pixel(4, 4), 0xffff0000u);

    SObject* inside = rectNode(clipLayer, { 0, 8, 0, 8 }, 0xff000000, 1);
    raster.resetEdges();
    RenderPass::copyClipEdgesToRaster(clipLayer, raster);
    EXPECT_EQ(clipLayer->clipEdges, nullptr);
    // Nor does what it holds: that is drawn into its bitmap, and would paint its own fills here.
    EXPECT_EQ(inside->clipEdges, nullptr);
    EXPECT_FALSE(raster.hasEdges);

    RecordingCompositing compositing;
    SObject* plane = rectNode(nullptr, { 0, 8, 0, 8 }, 0xff000000, 1);
    Node3D::ensure3DSurface(plane);
    int32_t ownTransform = 0;
    for (const int32_t mode : { 0, 1, 2, 3 }) {
        SCOPED_TRACE(mode);
        plane->setBlendMode(static_cast<uint8_t>(mode));
        EXPECT_EQ(RenderPass::offerToCompositor(plane, ownTransform, &compositing, ColorTransform::identity()),
            mode < 2 ? 1 : 0);
        EXPECT_EQ(plane->compositingMark(), mode < 2);
    }
}

// Inside an enabled cached surface a node draws at the surface's origin: a mask that lies outside the
// surface is moved by the origins of the enabled surfaces above the node (and of those above the
// mask), so that it clips where it shows on the stage.
TEST_F(RenderPassTest, AMaskOutsideAnEnabledSurfaceIsMovedByTheSurfacesOrigin)
{
    // A cache-as-bitmap surface of the node, drawing its content at the origin (raster units).
    auto cacheAt = [&](SObject* n, int32_t x, int32_t y) {
        auto* surface = new DisplaySurface(nullptr, &player, &host, nullptr, nullptr);
        surface->addRef();
        n->setFilterSurface(surface);
        surface->setCacheAsBitmap(true);
        surface->commitMode();
        surface->originX = x;
        surface->originY = y;
        return surface;
    };
    SObject* cached = rectNode(root, { 0, 8, 0, 8 }, 0xff000000, 1);
    DisplaySurface* own = cacheAt(cached, 40, 24);
    SObject* masked = rectNode(cached, { 0, 256, 0, 256 }, 0xffff0000, 1);
    SObject* mask = node();
    mask->setCharacter(character(SCharacter::kSprite));
    mask->setVisible(true);
    mask->setDepth(2);
    append(root, mask);
    DrawingCommandList* drawing = DrawingCommandList::ensure(mask);
    ASSERT_NE(drawing, nullptr);
    drawing->beginFill(mask, 0x000000, 100, false);
    drawing->moveTo(mask, 80, 80);
    drawing->lineTo(mask, 160, 80);
    drawing->lineTo(mask, 160, 160);
    drawing->lineTo(mask, 80, 160);
    drawing->lineTo(mask, 80, 80);
    drawing->endFill(mask);
    masked->setMask(mask);

    auto maskLeftTop = [&] {
        mask->freeRenderObjects();
        raster.resetEdges();
        RColor* layer = nullptr;
        RenderPass::applyMask(masked, raster, mask, layer, nullptr);
        SPOINT leftTop { INT32_MAX, INT32_MAX };
        for (const REdge* e = mask->edges; e; e = e->next) {
            leftTop.x = std::min({ leftTop.x, e->anchor1x, e->anchor2x });
            leftTop.y = std::min({ leftTop.y, e->anchor1y, e->anchor2y });
        }
        return leftTop;
    };
    const SPOINT direct = maskLeftTop();
    EXPECT_EQ(direct.x, 80);
    EXPECT_EQ(direct.y, 80);

    own->setEnabled(true);
    SPOINT moved = maskLeftTop();
    EXPECT_EQ(moved.x, 40);
    EXPECT_EQ(moved.y, 56);
    SPOINT sum;
    NodeMatrices::scrollOffsetSum(masked, sum);
    EXPECT_EQ(sum.x, 40);
    EXPECT_EQ(sum.y, 24);
    // The node's own surface and the root are not above it; a 3-D ancestor ends the sum after itself.
    NodeMatrices::scrollOffsetSum(cached, sum);
    EXPECT_EQ(sum.x, 0);
    EXPECT_EQ(sum.y, 0);
    SObject* inner = rectNode(masked, { 0, 8, 0, 8 }, 0xff000000, 1);
    cacheAt(masked, 4, 8)->setEnabled(true);
    NodeMatrices::scrollOffsetSum(inner, sum);
    EXPECT_EQ(sum.x, 44);
    EXPECT_EQ(sum.y, 32);
    Node3D::ensure3DSurface(masked);
    ASSERT_TRUE(Node3D::is3D(masked));
    NodeMatrices::scrollOffsetSum(inner, sum);
    EXPECT_EQ(sum.x, 4);
    EXPECT_EQ(sum.y, 8);

    // A disabled surface draws its content in place: nothing moves.
    own->setEnabled(false);
    moved = maskLeftTop();
    EXPECT_EQ(moved.x, 80);
    EXPECT_EQ(moved.y, 80);
}

} // namespace
} // namespace tapestry
