#include "runtime/display/StageRenderer.h"
#include "runtime/movie/PlayerRasterResources.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/telemetry/RenderReportStream.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlack = 0xFF000000;

// A 64 x 64 pixel stage at factor 2 with the stage renderer, painted into a memory display context;
// the nodes carry hand-made render objects (raster units) as the render-object builder leaves them.
class StageRendererTest : public DisplayNodeFixture {
protected:
    StageRendererTest()
    {
        player.setRootMovieVersion(10);
        EXPECT_TRUE(context.initialise());
        stage.setGpuRenderer(&context);
        stage.setRenderer(&renderer);
        stage.setBackgroundColor(static_cast<int32_t>(kWhite), -1);
        stage.setBoundsDirty(false);
        // Fills are prepared for a raster bound to its target, as during a render pass.
        stage.raster()->attachTarget(context.getScreenBuffer(), nullptr, 0);
    }
    // The nodes give their render objects back while the stage's raster exists; the stage goes before
    // the nodes (the fixture collects them last).
    ~StageRendererTest() override
    {
        for (SObject* n = stage.getRoot()->firstChild(); n; n = n->nextSibling())
            n->freeRenderObjects();
    }

    // A visible child of the root filled with the colour over the rectangle (raster units).
    SObject* rectNode(SRECT r, uint32_t argb)
    {
        SObject* n = node();
        n->setVisible(true);
        auto* fill = new RColor();
        fill->setSolid(nullptr, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, argb >> 24);
        fill->buildCache(stage.raster());
        n->fills = fill;
        side(n, r.xmax, r.ymax, r.ymin, fill, -1);
        side(n, r.xmin, r.ymin, r.ymax, fill, 1);
        n->setBoundsCache(r);
        append(stage.getRoot(), n);
        return n;
    }
    void side(SObject* n, int32_t x, int32_t y0, int32_t y1, RColor* fill, int8_t dir)
    {
        REdge* e = playerEdgeAllocator(&player)->allocateEdge();
        *e = {};
        e->anchor1x = e->controlx = e->anchor2x = x;
        e->anchor1y = std::min(y0, y1);
        e->anchor2y = std::max(y0, y1);
        e->controly = (e->anchor1y + e->anchor2y) / 2;
        e->isLine = 1;
        e->rule = REdge::kNonZero;
        e->dir = dir;
        e->fill1 = fill;
        e->next = n->edges;
        n->edges = e;
    }
    uint32_t pixel(int32_t x, int32_t y) { return context.getScreenBuffer()->pixelAt(x, y); }

    testing::TestRasterHost rasterHost;
    MemoryDisplayContext context { DisplayContext::Kind::CpuScreen, 64, 64, PixelBuffer::kARGB32 };
    DisplayList stage { &player, &rasterHost };
    StageRenderer renderer;
};

TEST_F(StageRendererTest, PaintDrawsTheTreeOverTheBackground)
{
    rectNode({ 20, 60, 20, 60 }, kRed);
    stage.paint();
    EXPECT_EQ(pixel(15, 15), kRed);
    EXPECT_EQ(pixel(10, 10), kRed);
    EXPECT_EQ(pixel(30, 15), kWhite);
    EXPECT_EQ(pixel(5, 5), kWhite);
    EXPECT_EQ(stage.mainSurface()->dirtyCount(), 0);
}

TEST_F(StageRendererTest, OnlyTheDirtyAreaIsRepainted)
{
    rectNode({ 20, 60, 20, 60 }, kRed);
    stage.mainSurface()->clearDirtyRects();
    context.getScreenBuffer()->fillRect({ 0, 64, 0, 64 }, kBlack);
    // Pixels 12 to 20 across, 0 to 16 down: the rectangle's top right corner and the white above it.
    InvalidateRect(*stage.mainSurface(), { 24, 40, 0, 32 }, 0);
    stage.paint();
    EXPECT_EQ(pixel(14, 12), kRed);
    EXPECT_EQ(pixel(14, 5), kWhite);
    EXPECT_EQ(pixel(25, 25), kBlack);
    EXPECT_EQ(pixel(5, 5), kBlack);
}

// Each drawn node reaches the stream as a ".rend.update.object" span whose ".region" holds its pixel
// bounds (the factor of its raster divided out), its name and whether it changed this frame; the
// root, without bounds of its own, follows as an empty region standing for what was drawn inside it.
// The paint clears the marks it reported; the update's own span comes last.
TEST_F(StageRendererTest, APaintReportsItsNodesRegionsToTheTelemetryStream)
{
    RenderReportStream stream(player, true);
    SObject* box = rectNode({ 20, 60, 20, 60 }, kRed);
    box->setInstanceName("box");
    box->setFlags(SObject::kChangedThisFrame);
    SObject* plain = rectNode({ 80, 100, 0, 10 }, kRed);
    stage.paint();
    EXPECT_FALSE(box->telemetryChanged()) << "cleared by the end of the paint";

    std::vector<DecodedRecord> objects = stream.records(".rend.update.object");
    ASSERT_EQ(objects.size(), 3u);
    struct Expected {
        int32_t xmin, xmax, ymin, ymax;
        const char* name;
        bool modified;
    };
    const Expected expected[]
        = { { 10, 30, 10, 30, "box", true }, { 40, 50, 0, 5, nullptr, false }, { 0, 0, 0, 0, nullptr, false } };
    for (size_t i = 0; i < 3; ++i) {
        auto region = objects[i].inner("value");
        EXPECT_EQ(region["xmin"].asInt(), expected[i].xmin) << i;
        EXPECT_EQ(region["xmax"].asInt(), expected[i].xmax) << i;
        EXPECT_EQ(region["ymin"].asInt(), expected[i].ymin) << i;
        EXPECT_EQ(region["ymax"].asInt(), expected[i].ymax) << i;
        EXPECT_EQ(region["modified"].asBool(), expected[i].modified) << i;
        if (expected[i].name)
            EXPECT_STREQ(region["name"].asText(), expected[i].name) << i;
        else
            EXPECT_EQ(region["name"].asText(), nullptr) << i;
    }
    std::vector<DecodedRecord> update = stream.records(".rend.update");
    ASSERT_FALSE(update.empty());
    EXPECT_EQ(update.back().name(), ".rend.update") << "the update's span closes after its nodes";

    // The next paint reports the box unchanged.
    InvalidateRect(*stage.mainSurface(), { 0, 128, 0, 128 }, 0);
    stage.paint();
    objects = stream.records(".rend.update.object");
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_STREQ(objects[3].inner("value")["name"].asText(), "box");
    EXPECT_FALSE(objects[3].inner("value")["modified"].asBool());
    (void)plain;
}

// Without detailed metrics started, display-object capture is only configured: nothing is reported
// and the marks stay for a later paint.
TEST_F(StageRendererTest, NoRegionsAreReportedBeforeDisplayObjectCaptureStarts)
{
    RenderReportStream stream(player, false);
    SObject* box = rectNode({ 20, 60, 20, 60 }, kRed);
    box->setFlags(SObject::kChangedThisFrame);
    stage.paint();
    EXPECT_EQ(pixel(15, 15), kRed);
    EXPECT_TRUE(stream.records(".rend.update.object").empty());
    EXPECT_TRUE(box->telemetryChanged());
}

} // namespace
} // namespace tapestry::test
