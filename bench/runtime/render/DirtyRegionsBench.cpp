// The invalidation path of a surface: each request widens, clips and merges into a list of at most
// four rectangles with no allocation, so its cost stays flat however many requests a frame brings.
// Also the split of a list into disjoint rectangles before a paint.
#include "runtime/render/bitmaps/DirtyRects.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/support/TestRasterHost.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace tapestry {
namespace {

// Small rectangles scattered over a 1024 x 768 stage at factor 4 (raster units).
std::vector<SRECT> makeRequests()
{
    std::vector<SRECT> rects(1024);
    for (size_t i = 0; i < rects.size(); ++i) {
        int32_t x = static_cast<int32_t>(i * 977 % 4000);
        int32_t y = static_cast<int32_t>(i * 613 % 3000);
        int32_t size = 40 + static_cast<int32_t>(i * 31 % 400);
        rects[i] = { x, x + size, y, y + size };
    }
    return rects;
}

// Argument: requests per frame; the list is emptied between frames, as a paint does.
void invalidateRect(benchmark::State& state)
{
    testing::TestRasterHost host;
    PixelBuffer screen(1024, 768, PixelBuffer::kXRGB32);
    FixedHeapRef<DisplaySurface> surface(new DisplaySurface(nullptr, nullptr, &host));
    surface->raster().factor = 4;
    surface->setPixelBuffer(&screen);
    std::vector<SRECT> requests = makeRequests();
    const size_t perFrame = static_cast<size_t>(state.range(0));
    size_t next = 0;
    for (auto _ : state) {
        surface->forgetDirtyRects();
        for (size_t i = 0; i < perFrame; ++i) {
            InvalidateRect(*surface.get(), requests[next], 1);
            next = (next + 1) % requests.size();
        }
        benchmark::DoNotOptimize(surface->dirtyCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perFrame));
}
BENCHMARK(invalidateRect)->Arg(4)->Arg(64)->Arg(1024);

// Four overlapping rectangles made disjoint.
void optimizeDirtyRects(benchmark::State& state)
{
    const SRECT input[4]
        = { { 0, 400, 0, 40 }, { 160, 200, -200, 200 }, { 300, 340, 20, 400 }, { 380, 800, 390, 420 } };
    for (auto _ : state) {
        SRECT rects[4];
        int32_t areas[4];
        int32_t count = 4;
        for (int32_t i = 0; i < 4; ++i) {
            rects[i] = input[i];
            areas[i] = DirtyRectArea(input[i]);
        }
        OptimizeDirtyRects(count, rects, areas);
        benchmark::DoNotOptimize(rects);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(optimizeDirtyRects);

} // namespace
} // namespace tapestry
