#pragma once

#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {

// A drawing interface that records the rectangles it is given and the nodes offered to it.
class RecordingCompositing : public IGPUCompositing {
public:
    struct Fill {
        SRECT rect;
        uint32_t colour;
    };
    bool fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour,
        const RenderContext& context) override
    {
        fills.push_back({ { left, right, top, bottom }, colour });
        contextsIdentity.push_back(context.colorTransform.isIdentity());
        return fillWorks;
    }
    bool compositeNode(SObject* node, int32_t blendMode, const ColorTransform& colorTransform) override
    {
        composited.push_back(node);
        modes.push_back(blendMode);
        alphaMultipliers.push_back(colorTransform.alphaMultiplier);
        return refused != node;
    }

    // What the render pass does not use.
    void openHook() override { }
    bool copyToScratch(const SRECT&) override { return false; }
    bool fill(const SRECT*, uint32_t) override { return false; }
    bool query7() const override { return false; }
    bool query8() const override { return false; }
    bool query9() const override { return false; }
    bool query10() const override { return false; }
    bool query11() const override { return false; }
    bool query12() const override { return false; }
    bool query13() const override { return false; }
    void drawHook() override { }
    void clearGpuNewer() override { }
    bool setRenderArea(int32_t, const SRECT*) override { return false; }
    bool readPixels(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool drawShifted(int32_t, int32_t, int32_t, int32_t) override { return false; }
    int32_t countQuery() const override { return 0; }

    std::vector<Fill> fills;
    std::vector<bool> contextsIdentity;
    std::vector<SObject*> composited;
    std::vector<int32_t> modes;
    std::vector<int32_t> alphaMultipliers;
    bool fillWorks = true;
    SObject* refused = nullptr;
};

// A memory pixel buffer that offers a drawing interface.
class CompositingBuffer final : public PixelBuffer {
public:
    CompositingBuffer(int32_t width, int32_t height, IGPUCompositing* compositing)
        : PixelBuffer(width, height, PixelBuffer::kARGB32)
        , m_compositing(compositing)
    {
    }
    IGPUCompositing* drawingInterface() const override { return m_compositing; }

private:
    IGPUCompositing* m_compositing;
};

// Destroys the nodes below parent, deepest first, so that they let go of their surfaces while the
// display list that owns them still exists.
inline void destroyDisplayTree(SObject* parent)
{
    while (SObject* child = parent->firstChild()) {
        destroyDisplayTree(child);
        parent->setFirstChild(child->nextSibling());
        child->setNextSibling(nullptr);
        child->destroy();
    }
}

// Display nodes with hand-made render objects over a raster at factor 4 into a 64 x 64 buffer.
class RenderPassFixture : public DisplayNodeFixture {
protected:
    static constexpr int32_t kFactor = 4;
    static constexpr int32_t kSize = 64;

    RenderPassFixture() { attach(nullptr); }
    ~RenderPassFixture() override
    {
        // The nodes give their render objects back before the raster goes away.
        fixture.gc->destroyAllObjects();
    }

    // Binds the raster to a plain buffer, or to one with the drawing interface.
    void attach(IGPUCompositing* compositing)
    {
        if (compositing)
            buffer = std::make_unique<CompositingBuffer>(kSize, kSize, compositing);
        else
            buffer = std::make_unique<PixelBuffer>(kSize, kSize, PixelBuffer::kARGB32);
        buffer->lockPixels(nullptr, 1);
        raster.attachTarget(buffer.get(), nullptr, kFactor);
        raster.resetEdges();
    }

    // A solid fill bound to the raster, pushed on the node's fills.
    RColor* solid(SObject* n, uint32_t argb)
    {
        auto* fill = new RColor();
        fill->setSolid(nullptr, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, argb >> 24);
        fill->buildCache(&raster);
        fill->next = n->fills;
        n->fills = fill;
        return fill;
    }
    // A clip fill bound to the raster, pushed on the node's fills.
    RColor* clip(SObject* n)
    {
        auto* fill = new RColor();
        fill->setType(RColor::kClip);
        fill->buildCache(&raster);
        fill->next = n->fills;
        n->fills = fill;
        return fill;
    }
    // One straight edge (raster units) with the fill, pushed on the node's edges.
    REdge* edge(
        SObject* n, int32_t x0, int32_t y0, int32_t x1, int32_t y1, RColor* fill, uint8_t rule = REdge::kNonZero)
    {
        REdge* e = playerEdgeAllocator(&player)->allocateEdge();
        *e = {};
        int8_t dir = 1;
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1;
        }
        e->anchor1x = x0;
        e->anchor1y = y0;
        e->anchor2x = x1;
        e->anchor2y = y1;
        e->controlx = (x0 + x1) / 2;
        e->controly = (y0 + y1) / 2;
        e->isLine = 1;
        e->rule = rule;
        e->dir = dir;
        e->fill1 = fill;
        e->next = n->edges;
        n->edges = e;
        return e;
    }
    // A rectangle in raster units as its two vertical sides (right side first, so that the left one
    // heads the list).
    void rect(SObject* n, SRECT r, RColor* fill)
    {
        edge(n, r.xmax, r.ymax, r.xmax, r.ymin, fill);
        edge(n, r.xmin, r.ymin, r.xmin, r.ymax, fill);
    }
    // A rectangle as a fresh node under parent, with a solid fill of the colour.
    SObject* rectNode(SObject* parent, SRECT r, uint32_t argb, int32_t depth)
    {
        SObject* n = node();
        n->setVisible(true);
        n->setDepth(depth);
        rect(n, r, solid(n, argb));
        n->setBoundsCache(r);
        if (parent)
            append(parent, n);
        return n;
    }
    // Paints what the raster holds into the buffer.
    void flush() { raster.flushLayer(); }
    uint32_t pixel(int32_t x, int32_t y) const { return buffer->pixelAt(x, y); }
    // A dirty area in pixels.
    void setDirty(SRECT pixels) { raster.setClipRects(&pixels, 1); }

    testing::TestRasterHost host;
    RRaster raster { &host };
    std::unique_ptr<PixelBuffer> buffer;
};

} // namespace tapestry::test
