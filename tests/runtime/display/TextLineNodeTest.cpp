#include "runtime/display/TextLineNode.h"

#include "runtime/display/CrispAtlasGlyph.h"
#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/GlyphAtlas.h"
#include "runtime/render/gpu/Paint.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/text/antialias/Crisp.h"
#include "tests/runtime/display/RenderPassTestSupport.h"
#include "tests/runtime/display/TextLineTestFaces.h"
#include "tests/runtime/telemetry/RenderReportStream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tapestry {

static bool operator==(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

static std::ostream& operator<<(std::ostream& out, const SRECT& r)
{
    return out << "{" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "}";
}

namespace {

using test::DecodedRecord;
using test::RenderReportStream;

constexpr uint32_t kBlue = 0xff0000ffu;

// A line of glyphs at (x, y) pixels from its origin (y up), with its bounds in twips.
class TestLine final : public TextLineRecord {
public:
    struct Glyph {
        GlyphRunDescriptor run;
        uint32_t glyph;
        int32_t x;
        int32_t y;
    };
    void replayCommands(TextLineCommandHandler& handler) const override
    {
        for (const Glyph& g : glyphs)
            handler.glyph(g.run, g.glyph, g.x * 2048, g.y * 2048);
    }
    int32_t lineRotation() const override { return 0; }
    int32_t deviceGlyphCount() const override { return device; }
    int32_t embeddedGlyphCount() const override { return embedded; }
    bool allGlyphsToNodes() const override { return false; }
    SRECT boundsRect() const override { return bounds; }
    SRECT otherRect() const override { return other; }
    bool advancedRendering() const override { return false; }

    std::vector<Glyph> glyphs;
    int32_t device = 0;
    int32_t embedded = 0;
    SRECT bounds = SRECT::empty();
    SRECT other = SRECT::empty();
};

// A text device that paints each glyph as a 2 x 2 pixel square of blue at its origin and records
// what it was asked.
class FakeDevice final : public TextLineDevice {
public:
    bool drawsOnto(const RasterTarget&) const override { return direct; }
    bool begin(RasterTarget& target) override
    {
        targets.push_back(&target);
        m_target = &target;
        return true;
    }
    void setClipRect(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) override
    {
        clips.push_back({ xmin, xmax, ymin, ymax });
    }
    void drawGlyphRun(const TextLineDrawing& drawing, const GlyphRunDescriptor&, int32_t, const TextLineItem* items,
        int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i) {
            SPOINT p { items[i].x * 20 / 2048, -items[i].y * 20 / 2048 };
            drawing.matrix.transformPoint(p, p);
            int32_t x = p.x / drawing.supersample;
            int32_t y = p.y / drawing.supersample;
            m_target->fillRect({ x, x + 2, y, y + 2 }, kBlue);
            ++glyphs;
        }
    }
    void end() override { m_target = nullptr; }

    bool direct = false;
    std::vector<RasterTarget*> targets;
    std::vector<SRECT> clips;
    int32_t glyphs = 0;

private:
    RasterTarget* m_target = nullptr;
};

class FakeHost final : public TextLineHost {
public:
    std::unique_ptr<TextLineDevice> createDevice() override
    {
        auto device = std::make_unique<FakeDevice>();
        devices.push_back(device.get());
        return device;
    }
    PixelBuffer* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        surfaces.push_back({ width, height, format, static_cast<int32_t>(flags) });
        return failSurfaces ? nullptr : new PixelBuffer(width, height, static_cast<uint32_t>(format));
    }
    BitmapCache* bitmapCache() override { return &cache; }
    bool purgingForbidden() const override { return noPurging; }

    std::vector<FakeDevice*> devices;
    std::vector<std::vector<int32_t>> surfaces; // width, height, format, flags
    BitmapCache cache;
    bool noPurging = false;
    bool failSurfaces = false;
};

// A line node under a root at factor 4, its twips mapped to raster units (one pixel per 20 twips).
class TextLineNodeTest : public test::RenderPassFixture {
protected:
    TextLineNodeTest()
    {
        setDirty({ 0, kSize, 0, kSize });
        // Paints compose over what the buffer holds (transparent black).
        raster.composite = 1;
        line.bounds = { 200, 600, 200, 400 }; // pixels 10..30 x 10..20
        line.other = { 0, 10, 0, 10 };
        context.matrix.setFloatIdentity();
        context.matrix.setFromDoubles(0.2, 0, 0, 0.2, 0, 0);
    }
    ~TextLineNodeTest() override
    {
        fixture.gc->destroyAllObjects();
        Crisp::release();
    }
    TextLineNode* makeNode()
    {
        TextLineNode* node = TextLineNode::create(&player, &line, &host);
        device = host.devices.back();
        return node;
    }
    // A device-font glyph 12 pixels right of the line's origin and 15 below it.
    void addDeviceGlyph()
    {
        line.glyphs.push_back({ { faces.system, 12 * 2048, 0xff000000, false, false, 0, 0 }, 36, 12, -15 });
        ++line.device;
    }
    void update(TextLineNode* node, RColor* layer = nullptr)
    {
        node->renderUpdate(raster, context, layer, false, false);
        flush();
    }

    testing::TextLineFaces faces;
    TestLine line;
    FakeHost host;
    FakeDevice* device = nullptr;
    RenderContext context;
};

TEST_F(TextLineNodeTest, ANodeOfKindFourteenBoundedByItsLine)
{
    int32_t before = player.nextInstanceNumber();
    TextLineNode* node = makeNode();
    EXPECT_EQ(node->kind(), 14);
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(std::string(node->instanceName()), "instance" + std::to_string(before + 1));
    EXPECT_EQ(node->focusRect(), -1);
    EXPECT_EQ(node->xScale, 100.0);
    SRECT bounds;
    node->getBounds(0, bounds);
    EXPECT_EQ(bounds, line.bounds);
    node->secondBounds(bounds);
    EXPECT_EQ(bounds, line.other);
    MATRIX m;
    m.setFixedIdentity();
    m.tx = 100;
    node->getDeviceBounds(m, bounds);
    EXPECT_EQ(bounds, (SRECT { 300, 700, 200, 400 }));
    EXPECT_EQ(node->memorySize(), 204);
}

// A line whose device glyphs the device cannot draw onto the target goes through its surface: the
// region of its device bounds (one pixel more around) is made once, registered with the bitmap
// cache, reused while its size stays and replaced when it changes by a pixel.
TEST_F(TextLineNodeTest, DeviceGlyphsThroughTheSurface)
{
    addDeviceGlyph();
    TextLineNode* node = makeNode();
    node->renderUpdate(raster, context, nullptr, false, false);
    ASSERT_EQ(host.surfaces.size(), 1u);
    EXPECT_EQ(host.surfaces[0], (std::vector<int32_t> { 22, 12, 2, 256 }));
    PixelBuffer* surface = node->deviceBitmap();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(host.cache.count(TextLineNode::kCacheKind), 1u);
    EXPECT_EQ(host.cache.bytes(TextLineNode::kCacheKind), surface->byteSize());
    EXPECT_EQ(node->memorySize(), 204 + 22 * 12 * 4 + 248 + 84 + 192);
    // The glyph drawn at its place in the surface (region origin 9, 9) and shown through the fill.
    ASSERT_EQ(device->targets.size(), 1u);
    EXPECT_EQ(device->targets[0], surface);
    EXPECT_EQ(device->clips[0], (SRECT { 0, 22, 0, 12 }));
    EXPECT_EQ(surface->pixelAt(3, 6), kBlue);
    flush();
    EXPECT_EQ(pixel(12, 15), kBlue);
    EXPECT_EQ(pixel(20, 15), 0u);
    EXPECT_TRUE(node->flags() & SObject::kDrawn);

    // Unchanged size: the same surface; moved by whole pixels it is still reused.
    update(node);
    context.matrix.tx += 8;
    update(node);
    EXPECT_EQ(node->deviceBitmap(), surface);
    EXPECT_EQ(host.surfaces.size(), 1u);
    // One pixel wider: a new surface, the old one's cache item gone with it.
    line.bounds.xmax += 20;
    update(node);
    ASSERT_EQ(host.surfaces.size(), 2u);
    EXPECT_EQ(host.surfaces[1][0], 23);
    EXPECT_EQ(host.cache.count(TextLineNode::kCacheKind), 1u);

    // Memory pressure drops the surface; the next update makes it again.
    EXPECT_GT(host.cache.purgeBytes(1), 0);
    EXPECT_EQ(node->deviceBitmap(), nullptr);
    EXPECT_EQ(host.cache.count(TextLineNode::kCacheKind), 0u);
    update(node);
    EXPECT_EQ(host.surfaces.size(), 3u);
    // Unless the player forbids purging.
    host.noPurging = true;
    EXPECT_EQ(host.cache.purgeBytes(1), 0);
    EXPECT_NE(node->deviceBitmap(), nullptr);
}

// A target the device draws on takes the glyphs directly, clipped to the line's region.
TEST_F(TextLineNodeTest, DeviceGlyphsDrawnOntoTheTarget)
{
    addDeviceGlyph();
    TextLineNode* node = makeNode();
    device->direct = true;
    update(node);
    EXPECT_TRUE(host.surfaces.empty());
    ASSERT_EQ(device->targets.size(), 1u);
    EXPECT_EQ(device->targets[0], buffer.get());
    EXPECT_EQ(device->clips[0], (SRECT { 10, 30, 10, 20 }));
    EXPECT_EQ(pixel(12, 15), kBlue);
}

// Embedded-font glyphs become the node's glyph render node and no surface is made.
TEST_F(TextLineNodeTest, ALineOfEmbeddedGlyphsMakesNoSurface)
{
    line.glyphs.push_back({ { faces.embedded, 14 * 2048, 0xff000000, true, false, 0, 0 },
        testing::TextLineFaces::glyphOf(faces.embedded, 'H'), 11, -18 });
    line.embedded = 1;
    TextLineNode* node = makeNode();
    update(node);
    EXPECT_TRUE(host.surfaces.empty());
    EXPECT_EQ(node->deviceBitmap(), nullptr);
    EXPECT_TRUE(device->targets.empty());
    RColor* glyphNode = CrispGlyphNode::find(node->fills);
    ASSERT_NE(glyphNode, nullptr);
    EXPECT_EQ(CrispGlyphNode::of(glyphNode)->itemCount(), 1);
    // The H is painted inside the line's bounds, standing on its baseline 18 pixels down.
    bool ink = false;
    for (int32_t y = 10; y < 18; ++y) {
        for (int32_t x = 10; x < 24; ++x)
            ink = ink || (pixel(x, y) >> 24) != 0;
    }
    EXPECT_TRUE(ink);
    EXPECT_EQ(pixel(11, 19) >> 24, 0u);
}

// Outside the dirty area a line draws nothing; a line with children still takes its layer number.
TEST_F(TextLineNodeTest, OutsideTheDirtyAreaOnlyTheLayerNumberIsKept)
{
    addDeviceGlyph();
    TextLineNode* node = makeNode();
    setDirty({ 40, 64, 40, 64 });
    uint32_t layers = raster.layerCounter;
    update(node);
    EXPECT_TRUE(device->targets.empty());
    EXPECT_EQ(raster.layerCounter, layers);
    EXPECT_FALSE(node->flags() & SObject::kDrawn);
    rectNode(node, { 0, 40, 0, 40 }, 0xff00ff00, 1);
    node->renderUpdate(raster, context, nullptr, false, false);
    EXPECT_EQ(raster.layerCounter, layers + 0x10000);
    EXPECT_TRUE(device->targets.empty());
    EXPECT_TRUE(host.surfaces.empty());
}

// The update is reported under ".rend.update.object.text" with the line's bounds (a node outside a
// display list draws at factor 1); the render pass hands kind-14 nodes to it.
TEST_F(TextLineNodeTest, TheUpdateIsReportedAndReachedFromTheRenderPass)
{
    RenderReportStream stream(player, true);
    addDeviceGlyph();
    TextLineNode* node = makeNode();
    device->direct = true;
    SObject* root = this->node();
    root->setVisible(true);
    append(root, node);
    node->setBoundsCache({ 40, 120, 40, 80 });
    node->setInstanceName("line");
    RenderContext rootContext;
    rootContext.matrix = context.matrix;
    node->matrix().setFloatIdentity();
    RenderPass::render(root, raster, rootContext, nullptr, nullptr, nullptr, false);
    flush();
    std::vector<DecodedRecord> records = stream.records(".rend.update.object.text");
    ASSERT_EQ(records.size(), 1u);
    auto region = records[0].inner("value");
    EXPECT_EQ(region["xmin"].asInt(), 40);
    EXPECT_EQ(region["xmax"].asInt(), 120);
    EXPECT_EQ(region["ymin"].asInt(), 40);
    EXPECT_EQ(region["ymax"].asInt(), 80);
    EXPECT_STREQ(region["name"].asText(), "line");
    EXPECT_EQ(pixel(12, 15), kBlue);
}

// A surface the view cannot make leaves the device glyphs undrawn for that update.
TEST_F(TextLineNodeTest, NoSurfaceNoDeviceGlyphs)
{
    addDeviceGlyph();
    host.failSurfaces = true;
    TextLineNode* node = makeNode();
    update(node);
    EXPECT_EQ(host.surfaces.size(), 1u);
    EXPECT_EQ(node->deviceBitmap(), nullptr);
    EXPECT_TRUE(device->targets.empty());
    EXPECT_EQ(host.cache.count(TextLineNode::kCacheKind), 0u);
}

// A GPU renderer that records the bitmaps and rectangles it is asked to draw.
class BitmapRecordingGpu final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint& paint, const RenderContext& context) override
    {
        bitmaps.push_back(paint.bitmap);
        paintScale = paint.matrix[0];
        matrices.push_back(context.matrix);
        return true;
    }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float xmin, float ymin, float xmax, float ymax) override
    {
        rects.push_back({ xmin, ymin, xmax, ymax });
    }
    ShapeCache* shapeCache() override { return nullptr; }

    std::vector<FillBitmap*> bitmaps;
    std::vector<MATRIX> matrices;
    std::vector<std::vector<float>> rects;
    float paintScale = 0;
};

// Drawing through the GPU, the device glyphs go into the surface, which is drawn as a bitmap of
// 20-twip pixels placed at the region by the renderer.
TEST_F(TextLineNodeTest, OnTheGpuTheSurfaceIsDrawnAsABitmap)
{
    testing::TestRasterHost stageHost;
    DisplayList stage { &player, &stageHost };
    BitmapRecordingGpu gpu;
    stage.setGPUInterface(&gpu);
    addDeviceGlyph();
    TextLineNode* node = makeNode();
    device->direct = true; // a GPU target is never drawn on directly
    SObject* root = stage.getRoot();
    append(root, node);
    node->setBoundsCache({ 40, 120, 40, 80 });
    node->matrix().setFloatIdentity();
    RenderContext rootContext;
    rootContext.matrix = context.matrix;
    RenderPass::render(root, raster, rootContext, nullptr, nullptr, nullptr, false);
    ASSERT_EQ(host.surfaces.size(), 1u);
    ASSERT_EQ(gpu.bitmaps.size(), 1u);
    EXPECT_EQ(node->deviceBitmap()->pixelAt(3, 6), kBlue);
    EXPECT_EQ(gpu.paintScale, 20.0f);
    const MATRIX& m = gpu.matrices[0];
    EXPECT_FLOAT_EQ(static_cast<float>(m.getA()), 0.2f);
    EXPECT_FLOAT_EQ(static_cast<float>(m.getD()), 0.2f);
    EXPECT_EQ(m.tx, 36); // region origin 9 pixels, 4 raster units each
    EXPECT_EQ(m.ty, 36);
    EXPECT_EQ(gpu.rects[0], (std::vector<float> { 0, 0, 22 * 20, 12 * 20 }));
    test::destroyDisplayTree(root);
}

// A GPU renderer whose glyph atlas draws into memory: page textures are 512 x 512 bytes, and each
// batch's quads are kept (destination corners, texel corners, colour).
class AtlasRecordingGpu final : public GPURenderer, public GlyphAtlasBackend {
public:
    struct Quad {
        float x0, y0, x1, y1;
        float u0, v0, u1, v1;
        uint32_t colour;
        const std::vector<uint8_t>* texels;
    };
    class Texture final : public AtlasTexture {
    public:
        bool isValid() const override { return allocated; }
        bool allocate(int32_t, int32_t) override { return allocated = true; }
        void upload(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rows) override
        {
            for (int32_t r = 0; r < height; ++r)
                std::copy(rows + r * width, rows + (r + 1) * width, texels.begin() + (y + r) * 512 + x);
        }
        void release() override { allocated = false; }
        bool allocated = false;
        std::vector<uint8_t> texels = std::vector<uint8_t>(512 * 512);
    };

    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return nullptr; }
    GlyphAtlas* geometryCache() override { return &atlas; }
    void flushGeometryCache() override
    {
        ++flushes;
        flushedUnderStack = blendStack != nullptr;
        atlas.flush(*this);
    }
    void setBlendStack(const BlendLayerStack* stack, int32_t) override { blendStack = stack; }
    std::unique_ptr<AtlasTexture> createTexture() override { return std::make_unique<Texture>(); }
    bool setGlyphProgram(AtlasTexture& texture) override
    {
        bound = static_cast<Texture*>(&texture);
        return true;
    }
    void drawIndexedTexturedColored(
        const float* p, const float* t, const uint32_t* colours, const uint16_t*, int32_t count) override
    {
        for (int32_t q = 0; q < count / 6; ++q) {
            const float* v = p + 8 * q;
            const float* w = t + 8 * q;
            quads.push_back({ v[0], v[1], v[6], v[7], w[0], w[1], w[6], w[7], colours[4 * q], &bound->texels });
        }
    }

    GlyphAtlas atlas;
    Texture* bound = nullptr;
    std::vector<Quad> quads;
    int32_t flushes = 0;
    const BlendLayerStack* blendStack = nullptr;
    bool flushedUnderStack = false;
};

// On the GPU a line's embedded glyphs are quads of the renderer's glyph atlas, in their colour and
// drawn at once: each pixel of a quad has the coverage the software raster paints there.
TEST_F(TextLineNodeTest, OnTheGpuEmbeddedGlyphsDrawThroughTheGlyphAtlas)
{
    line.glyphs.push_back({ { faces.embedded, 14 * 2048, 0xff000000, true, false, 0, 0 },
        testing::TextLineFaces::glyphOf(faces.embedded, 'H'), 11, -18 });
    line.embedded = 1;
    update(makeNode());

    testing::TestRasterHost stageHost;
    DisplayList stage { &player, &stageHost };
    {
        AtlasRecordingGpu gpu;
        stage.setGPUInterface(&gpu);
        TextLineNode* node = makeNode();
        SObject* root = stage.getRoot();
        append(root, node);
        node->setBoundsCache({ 40, 120, 40, 80 });
        node->matrix().setFloatIdentity();
        RenderContext rootContext;
        rootContext.matrix = context.matrix;
        RenderPass::render(root, raster, rootContext, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(gpu.flushes, 1);
        // The batch drew under the drawing record's blend levels, which text after it does not keep.
        EXPECT_TRUE(gpu.flushedUnderStack);
        EXPECT_EQ(gpu.blendStack, nullptr);
        ASSERT_EQ(gpu.quads.size(), 1u);
        const AtlasRecordingGpu::Quad& quad = gpu.quads[0];
        EXPECT_EQ(quad.colour, 0xff000000u);
        EXPECT_EQ(quad.x1 - quad.x0, quad.u1 - quad.u0);
        EXPECT_EQ(quad.y1 - quad.y0, quad.v1 - quad.v0);
        // The GPU's glyph images are grid-fitted, so they are not the software's pixels; but the
        // glyph stands on the same baseline, covers the same columns and has its crossbar (the row
        // of most coverage) on the same row, right way up.
        auto softwareRowSum = [this](int32_t y) {
            int32_t sum = 0;
            for (int32_t x = 0; x < 40; ++x)
                sum += static_cast<int32_t>(pixel(x, y) >> 24);
            return sum;
        };
        int32_t softwareBar = 0, softwareBottom = 0, softwareLeft = 40, softwareRight = 0;
        for (int32_t y = 0; y < 40; ++y) {
            if (softwareRowSum(y) > softwareRowSum(softwareBar))
                softwareBar = y;
            for (int32_t x = 0; x < 40; ++x) {
                if ((pixel(x, y) >> 24) > 32) {
                    softwareBottom = std::max(softwareBottom, y + 1);
                    softwareLeft = std::min(softwareLeft, x);
                    softwareRight = std::max(softwareRight, x + 1);
                }
            }
        }
        const int32_t x0 = static_cast<int32_t>(quad.x0), y0 = static_cast<int32_t>(quad.y0);
        const int32_t u0 = static_cast<int32_t>(quad.u0), v0 = static_cast<int32_t>(quad.v0);
        const int32_t w = static_cast<int32_t>(quad.x1) - x0, h = static_cast<int32_t>(quad.y1) - y0;
        int32_t bar = 0, barSum = -1, bottom = 0, left = 1000, right = -1000;
        for (int32_t r = 0; r < h; ++r) {
            int32_t sum = 0;
            for (int32_t c = 0; c < w; ++c) {
                const int32_t coverage = (*quad.texels)[static_cast<size_t>((v0 + r) * 512 + u0 + c)];
                sum += coverage;
                if (coverage > 32) {
                    bottom = std::max(bottom, y0 + r + 1);
                    left = std::min(left, x0 + c);
                    right = std::max(right, x0 + c + 1);
                }
            }
            if (sum > barSum) {
                barSum = sum;
                bar = y0 + r;
            }
        }
        EXPECT_EQ(bar, softwareBar);
        EXPECT_EQ(bottom, softwareBottom);
        EXPECT_NEAR(left, softwareLeft, 1);
        EXPECT_NEAR(right, softwareRight, 1);
        test::destroyDisplayTree(root);
        stage.setGPUInterface(nullptr);
    }
    // The atlas let go of its glyphs with it.
    EXPECT_EQ(CrispAtlasGlyph::liveCount(), 0u);
}

// A GPU renderer that builds shapes with the real path builder and fills their triangles into a
// pixel mask of the fixture's buffer (a pixel is covered when its centre is inside a triangle), in
// the paint's colour.
class TriangleRecordingGpu final : public GPURenderer {
public:
    static constexpr int32_t kPixels = 64;
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return &cache; }
    PathBuilder* pathBuilder() override { return &builder; }
    bool fillTriangles(const RenderContext& context, const Paint& paint, const float* xy, const uint16_t* indices,
        int32_t count, const GPUScale9*, const MATRIX*) override
    {
        ++fills;
        if (paint.kind == Paint::kColor)
            colour = static_cast<const ColorPaint&>(paint).color;
        const MATRIX& m = context.matrix;
        // Shape units to raster units (factor 4) to pixels.
        auto at = [&](uint16_t i, float& x, float& y) {
            const float sx = xy[2 * i], sy = xy[2 * i + 1];
            x = (static_cast<float>(m.getA()) * sx + static_cast<float>(m.getC()) * sy + static_cast<float>(m.tx)) / 4;
            y = (static_cast<float>(m.getB()) * sx + static_cast<float>(m.getD()) * sy + static_cast<float>(m.ty)) / 4;
        };
        for (int32_t t = 0; t + 2 < count; t += 3) {
            float x[3], y[3];
            for (int k = 0; k < 3; ++k)
                at(indices[t + k], x[k], y[k]);
            for (int32_t py = 0; py < kPixels; ++py) {
                for (int32_t px = 0; px < kPixels; ++px) {
                    const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
                    auto side = [&](int a, int b) { return (x[b] - x[a]) * (cy - y[a]) - (y[b] - y[a]) * (cx - x[a]); };
                    const float s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
                    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
                        covered[static_cast<size_t>(py * kPixels + px)] = true;
                }
            }
        }
        return true;
    }

    ShapeCache cache;
    ShapePathBuilder builder;
    std::vector<bool> covered = std::vector<bool>(kPixels * kPixels);
    uint32_t colour = 0;
    int32_t fills = 0;
};

// A 150-pixel run is drawn as outlines: on the GPU each glyph is its outline's triangles (the shape
// kept with the font for the next frame), covering what the software raster fills and in the run's
// colour through the line's colour transform.
// The font engine of the run's outlines is installed before the fixture's faces are opened and
// stays until they are closed: a face's glyph scaler goes back to the engine that made it.
struct SfntEngineBeforeFaces {
    testing::SfntEngineScope engine;
};
class TextLineNodeSfntTest : public SfntEngineBeforeFaces, public TextLineNodeTest { };

TEST_F(TextLineNodeSfntTest, OnTheGpuOutlineRunsAreTheGlyphsTriangles)
{
    // An "H" 150 pixels high standing at (-10, 90): its left stem and crossbar are in the buffer.
    line.glyphs.push_back({ { faces.embedded, 150 * 2048, 0xff3366ccu, true, false, 0, 0 },
        testing::TextLineFaces::glyphOf(faces.embedded, 'H'), -10, -90 });
    line.embedded = 1;
    line.bounds = { -400, 3000, -400, 2000 };
    update(makeNode());
    int32_t filled = 0;
    for (int32_t i = 0; i < kSize * kSize; ++i)
        filled += (pixel(i % kSize, i / kSize) >> 24) == 255;
    ASSERT_GT(filled, 300);

    testing::TestRasterHost stageHost;
    DisplayList stage { &player, &stageHost };
    TriangleRecordingGpu gpu;
    stage.setGPUInterface(&gpu);
    TextLineNode* node = makeNode();
    SObject* root = stage.getRoot();
    append(root, node);
    node->setBoundsCache({ -100, 800, -100, 600 });
    node->matrix().setFloatIdentity();
    RenderContext rootContext;
    rootContext.matrix = context.matrix;
    RenderPass::render(root, raster, rootContext, nullptr, nullptr, nullptr, false);
    ASSERT_EQ(node->gpuOutlineGlyphs().size(), 1u);
    EXPECT_GE(gpu.fills, 1);
    EXPECT_EQ(gpu.colour, 0xff3366ccu);
    // Interior pixels of the software fill are covered, empty ones are not; edge pixels may differ.
    int32_t wrong = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const uint32_t alpha = pixel(x, y) >> 24;
            const bool covered = gpu.covered[static_cast<size_t>(y * kSize + x)];
            if ((alpha == 255 && !covered) || (alpha == 0 && covered))
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The outline's shape is kept with the font character and drawn again from there.
    const TextLineNode::GpuOutlineGlyph& glyph = node->gpuOutlineGlyphs()[0];
    ShapeCacheEntry* shape = SCharacter::findGpuObject(glyph.font, glyph.glyph);
    ASSERT_NE(shape, nullptr);
    const int32_t fillsBefore = gpu.fills;
    node->buildEmbeddedGlyphNodes(raster, rootContext, nullptr, true);
    EXPECT_GT(gpu.fills, fillsBefore);
    EXPECT_EQ(SCharacter::findGpuObject(glyph.font, glyph.glyph), shape);
    test::destroyDisplayTree(root);
    stage.setGPUInterface(nullptr);
    SCharacter::releaseGpuCache(glyph.font);
}

} // namespace
} // namespace tapestry
