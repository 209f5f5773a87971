#include "runtime/display/CachedSurfaces.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/PathBuilder.h"
#include "tests/runtime/display/RenderPassTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A GPU renderer and shape builder that record the mask calls of the render pass.
class RecordingGpu final : public GPURenderer, public PathBuilder {
public:
    bool isBuildingMask() const override { return m_building; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
    int32_t maskDepth() const override { return m_depth; }
    void beginMask(const SRECT& r) override
    {
        m_building = true;
        calls.push_back("begin " + std::to_string(r.xmin) + " " + std::to_string(r.xmax) + " " + std::to_string(r.ymin)
            + " " + std::to_string(r.ymax));
    }
    void endMask() override
    {
        m_building = false;
        ++m_depth;
        calls.push_back("end");
    }
    void popMask() override
    {
        --m_depth;
        calls.push_back("pop");
    }
    PathBuilder* pathBuilder() override { return this; }
    void setSingleFill(int32_t on) override { calls.push_back("single " + std::to_string(on)); }
    void setFillRuleOverride(int32_t on, int32_t rule) override
    {
        calls.push_back("rule " + std::to_string(on) + " " + std::to_string(rule));
    }

    std::vector<std::string> calls;

private:
    bool m_building = false;
    int32_t m_depth = 0;
};

class RenderPassGpuTest : public test::RenderPassFixture {
protected:
    RenderPassGpuTest()
    {
        stage.setGPUInterface(&gpu);
        root = stage.getRoot();
        setDirty({ 0, kSize, 0, kSize });
    }
    // The nodes let go of the stage's surface before the stage goes away.
    ~RenderPassGpuTest() override { test::destroyDisplayTree(root); }

    // A node whose character has the bounds (twips, drawn at raster units under the identity).
    SObject* shapeNode(SObject* parent, SRECT bounds, int32_t depth)
    {
        SObject* n = node();
        n->setVisible(true);
        n->setDepth(depth);
        n->setCharacter(character(SCharacter::kShape, bounds));
        n->setBoundsCache(bounds);
        append(parent, n);
        return n;
    }
    void renderRoot()
    {
        RenderContext context;
        RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
    }
    static bool drawn(const SObject* n) { return n->flags() & SObject::kDrawn; }

    testing::TestRasterHost stageHost;
    DisplayList stage { &player, &stageHost };
    RecordingGpu gpu;
    SObject* root;
};

TEST_F(RenderPassGpuTest, EraseAndAlphaDrawOnlyInsideALayer)
{
    SObject* erase = shapeNode(root, { 0, 64, 0, 64 }, 1);
    erase->setBlendMode(12);
    SObject* layer = shapeNode(root, { 0, 64, 0, 64 }, 2);
    layer->setBlendMode(2);
    SObject* inner = shapeNode(layer, { 0, 64, 0, 64 }, 1);
    inner->setBlendMode(11);
    renderRoot();
    EXPECT_FALSE(drawn(erase));
    EXPECT_TRUE(drawn(layer));
    EXPECT_TRUE(drawn(inner));
}

TEST_F(RenderPassGpuTest, ALeafClipLayerDrawsAScissoredMaskAroundItsBracket)
{
    SObject* clipLayer = shapeNode(root, { 0, 128, 0, 128 }, 1);
    clipLayer->setClipDepth(3);
    SObject* a = shapeNode(root, { 64, 400, 0, 80 }, 2);
    SObject* b = shapeNode(root, { 0, 400, 0, 400 }, 4);
    renderRoot();
    EXPECT_TRUE(drawn(clipLayer));
    EXPECT_TRUE(drawn(a));
    EXPECT_TRUE(drawn(b));
    // The scissor is the layer's bounds cut to its sibling's, in pixels; the mask is popped after
    // the bracket.
    EXPECT_EQ(
        gpu.calls, (std::vector<std::string> { "single 1", "rule 0 0", "begin 16 32 0 20", "end", "single 0", "pop" }));

    // A bracket whose siblings lie outside the layer draws nothing of it.
    gpu.calls.clear();
    a->setCharacter(character(SCharacter::kShape, { 200, 400, 200, 400 }));
    renderRoot();
    EXPECT_TRUE(gpu.calls.empty());
}

TEST_F(RenderPassGpuTest, AMaskIsDrawnWithTheNonZeroRuleAndPoppedAfterItsNode)
{
    SObject* masked = shapeNode(root, { 0, 200, 0, 200 }, 1);
    SObject* mask = shapeNode(root, { 40, 120, 40, 120 }, 2);
    masked->setMask(mask);
    shapeNode(root, { 0, 200, 0, 200 }, 3);
    renderRoot();
    EXPECT_TRUE(drawn(mask));
    EXPECT_EQ(gpu.calls,
        (std::vector<std::string> { "single 1", "rule 1 0", "begin 10 30 10 30", "end", "single 0", "pop" }));
}

// A cached node whose surface the GPU cannot use (this renderer makes no surface buffers, and the
// surface was never laid out) is drawn directly, inside its mask.
TEST_F(RenderPassGpuTest, ACachedNodeDrawnDirectlyIsDrawnInsideItsMask)
{
    SObject* masked = shapeNode(root, { 0, 200, 0, 200 }, 1);
    auto* own = new DisplaySurface(nullptr, &player, &stageHost, nullptr, nullptr);
    own->addRef();
    own->setCacheAsBitmap(true);
    masked->setFilterSurface(own);
    ASSERT_TRUE(CachedSurfaces::requestsSurfaceMode(masked));
    SObject* mask = shapeNode(root, { 40, 120, 40, 120 }, 2);
    masked->setMask(mask);
    renderRoot();
    EXPECT_TRUE(drawn(masked));
    // The mask's scissor is unbounded (a cached node's bounds lie in its own surface): the stencil
    // alone clips.
    EXPECT_EQ(gpu.calls,
        (std::vector<std::string> { "single 1", "rule 1 0", "begin 0 65536 0 65536", "end", "single 0", "pop" }));
}

} // namespace
} // namespace tapestry
