// The rasterizer's hot paths on solid fills: a full-target rectangle painted through the scanline
// loop (edge stepping, crossings and solid runs) into 32-bit and 5-5-5 targets, a many-edge polygon,
// and the span functions alone (solid runs, packing with dither, composition over a span).
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/SpanPainters.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace tapestry {
namespace {

class BenchHost final : public RasterHost {
public:
    int32_t contentVersion() const override { return 10; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
};

// Stores the edge from top to bottom and keeps the direction it was drawn in as dir. (256, 256) to
// (256, 0) becomes (256, 0) to (256, 256) with dir -1. A horizontal edge is not swapped and keeps
// dir 1.
REdge edgeBetween(RColor* fill, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    REdge e {};
    int8_t dir = 1;
    if (y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        dir = -1;
    }
    e.anchor1x = x1;
    e.anchor1y = y1;
    e.anchor2x = x2;
    e.anchor2y = y2;
    e.controlx = (x1 + x2) >> 1;
    e.controly = (y1 + y2) >> 1;
    e.isLine = 1;
    e.rule = REdge::kNonZero;
    e.dir = dir;
    e.fill1 = fill;
    return e;
}

// A closed polygon with `sides` corners inscribed in the target.
std::vector<REdge> polygon(RColor* fill, int32_t size, int sides)
{
    std::vector<REdge> edges;
    // Leaves a margin: for a size of 256 the radius is 122.88 around the centre 128, about 5
    // pixels from the border.
    double r = size * 0.48;
    for (int i = 0; i < sides; ++i) {
        double a0 = 2 * M_PI * i / sides;
        double a1 = 2 * M_PI * (i + 1) / sides;
        edges.push_back(edgeBetween(fill, static_cast<int32_t>(size / 2 + r * std::cos(a0)),
            static_cast<int32_t>(size / 2 + r * std::sin(a0)), static_cast<int32_t>(size / 2 + r * std::cos(a1)),
            static_cast<int32_t>(size / 2 + r * std::sin(a1))));
    }
    // Linked once the vector has stopped growing, since a reallocation would leave the next
    // pointers dangling. Returning the vector keeps its storage, so the links survive. The last
    // edge keeps the null next it was created with.
    for (size_t i = 0; i + 1 < edges.size(); ++i)
        edges[i].next = &edges[i + 1];
    return edges;
}

// Zero sides selects the full rectangle, another number a polygon with that many corners. The
// target is attached with factor 1, so edge coordinates are pixels.
void paintShape(benchmark::State& state, uint32_t format, int sides)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    BenchHost host;
    PixelBuffer buffer(size, size, format);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 1);
    raster.resetEdges();
    RColor fill;
    fill.setSolid(nullptr, 200, 100, 50, 255);
    fill.buildCache(&raster);
    std::vector<REdge> edges = sides ? polygon(&fill, size, sides) : std::vector<REdge> {};
    if (!sides) {
        // Two vertical edges are enough, drawn in opposite directions so that the winding returns
        // to zero at the right one. The list is copied into the vector, so the link is made
        // afterwards, to the element's final address.
        edges = { edgeBetween(&fill, 0, 0, 0, size), edgeBetween(&fill, size, size, size, 0) };
        edges[0].next = &edges[1];
    }
    for (auto _ : state) {
        // The shape is added again in each iteration, so the time covers taking in the edges as
        // well as painting them.
        raster.addShape(edges.data(), &fill, nullptr);
        raster.flushLayer();
        benchmark::DoNotOptimize(buffer.baseAddress());
    }
    // Counts the pixels of the whole target. The polygon covers less, about 47,400 of 65,536 at
    // size 256, so its rate is not one per painted pixel.
    state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_SolidRectangle32(benchmark::State& state) { paintShape(state, PixelBuffer::kARGB32, 0); }
void BM_SolidRectangle555(benchmark::State& state) { paintShape(state, PixelBuffer::k555, 0); }
void BM_SolidPolygon64Sides32(benchmark::State& state) { paintShape(state, PixelBuffer::kARGB32, 64); }
BENCHMARK(BM_SolidRectangle32)->Arg(256)->Arg(1024);
BENCHMARK(BM_SolidRectangle555)->Arg(256)->Arg(1024);
BENCHMARK(BM_SolidPolygon64Sides32)->Arg(256)->Arg(1024);

// The span functions on one 256-pixel row.
struct SpanSetup {
    SpanSetup(uint32_t format)
        : buffer(256, 4, format)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.setRow(1);
        // Alpha 128 makes this fill translucent, where paintShape() uses an opaque one.
        fill.setSolid(nullptr, 200, 100, 50, 128);
        fill.buildCache(&raster);
        // A ramp, so that neighbouring pixels differ: entry 10 has the lanes 10, 245, 128 and 255.
        for (int i = 0; i < 256; ++i)
            span[i] = RGBI::fromLanes(static_cast<uint32_t>(i), 255 - static_cast<uint32_t>(i), 128, 255);
    }
    // The host comes before the raster because the raster's constructor takes its address, and
    // members are built in this order.
    BenchHost host;
    PixelBuffer buffer;
    RRaster raster;
    RColor fill;
    RGBI span[256];
};

void BM_SolidRun(benchmark::State& state)
{
    SpanSetup s(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        // Covers the full row of 256 pixels. The setup stays outside the loop, so just this call
        // is timed.
        s.fill.drawRun(&s.fill, 0, 256, 1);
        benchmark::DoNotOptimize(s.buffer.baseAddress());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
// The argument is the pixel format itself, read back through state.range(0).
BENCHMARK(BM_SolidRun)->Arg(PixelBuffer::k555)->Arg(PixelBuffer::kARGB32);

void BM_PackSpan(benchmark::State& state)
{
    SpanSetup s(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        s.raster.writeSpan(&s.raster, 0, 256, s.span, 0);
        benchmark::DoNotOptimize(s.buffer.baseAddress());
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PackSpan)->Arg(PixelBuffer::k555)->Arg(PixelBuffer::kARGB32);

void BM_CompositeSolidSpan(benchmark::State& state)
{
    SpanSetup s(PixelBuffer::kARGB32);
    for (auto _ : state) {
        // The span is filled once, in the constructor, so later iterations start from what the
        // previous one left in it.
        s.fill.compositeSpan(&s.fill, 0, 256, s.span);
        benchmark::DoNotOptimize(s.span);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_CompositeSolidSpan);

} // namespace
} // namespace tapestry
