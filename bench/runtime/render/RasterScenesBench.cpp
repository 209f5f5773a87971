// Whole scenes through the rasterizer at 1024x768 in 32-bit premultiplied ARGB with factor-4
// anti-aliasing, painted in one pass and banded over the worker pool: 1,000 random triangles, 200
// overlapping circles of quadratic curves, and a full-screen rectangle. Counters give megapixels
// (of the target) per second.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"
#include "tests/support/TestShapes.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <random>

namespace tapestry {
namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kFactor = 4;

class ScenesHost final : public RasterHost {
public:
    int32_t contentVersion() const override { return 10; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
    BackgroundThreadManager* backgroundThreads() const override { return pool; }
    BackgroundThreadManager* pool = nullptr;
};

// The worker pool enters the runtime, which needs the heap.
BackgroundThreadManager* workerPool()
{
    static BackgroundThreadManager* pool = [] {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
        return new BackgroundThreadManager;
    }();
    return pool;
}

enum Scene { kTriangles, kCircles, kRectangle };

struct SceneShapes {
    explicit SceneShapes(Scene scene)
    {
        std::mt19937 random(42);
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        auto addFill = [&] {
            fills.push_back(std::make_unique<RColor>());
            uint8_t alpha = static_cast<uint8_t>(128 + coord(128));
            fills.back()->setSolid(nullptr, static_cast<uint8_t>(coord(alpha)), static_cast<uint8_t>(coord(alpha)),
                static_cast<uint8_t>(coord(alpha)), alpha);
            shapes.emplace_back(fills.back().get(), REdge::kNonZero, nullptr, kFactor);
            return &shapes.back();
        };
        if (scene == kTriangles) {
            for (int i = 0; i < 1000; ++i)
                addFill()->polygon({ { coord(kWidth), coord(kHeight) }, { coord(kWidth), coord(kHeight) },
                    { coord(kWidth), coord(kHeight) } });
        } else if (scene == kCircles) {
            for (int i = 0; i < 200; ++i) {
                int32_t cx = coord(kWidth);
                int32_t cy = coord(kHeight);
                int32_t r = 10 + coord(120);
                addFill()
                    ->curve(cx - r, cy, cx - r, cy - r, cx, cy - r)
                    .curve(cx, cy - r, cx + r, cy - r, cx + r, cy)
                    .curve(cx + r, cy, cx + r, cy + r, cx, cy + r)
                    .curve(cx, cy + r, cx - r, cy + r, cx - r, cy);
            }
        } else {
            addFill()->polygon({ { 0, 0 }, { kWidth, 0 }, { kWidth, kHeight }, { 0, kHeight } });
        }
    }
    std::vector<std::unique_ptr<RColor>> fills;
    std::deque<testing::TestShape> shapes;
};

void paintScene(benchmark::State& state, Scene scene, bool banded)
{
    ScenesHost host;
    host.pool = banded ? workerPool() : nullptr;
    PixelBuffer buffer(kWidth, kHeight, PixelBuffer::kARGB32);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, kFactor);
    SceneShapes shapes(scene);
    for (auto _ : state) {
        raster.resetEdges();
        for (size_t i = 0; i < shapes.shapes.size(); ++i) {
            shapes.fills[i]->freeCache();
            shapes.fills[i]->buildCache(&raster);
            raster.addShape(shapes.shapes[i].edges(), shapes.fills[i].get(), nullptr);
        }
        raster.flushLayer();
        benchmark::DoNotOptimize(buffer.pixelAt(1, 1));
    }
    state.counters["MPixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_Triangles(benchmark::State& state) { paintScene(state, kTriangles, false); }
void BM_TrianglesBanded(benchmark::State& state) { paintScene(state, kTriangles, true); }
void BM_Circles(benchmark::State& state) { paintScene(state, kCircles, false); }
void BM_CirclesBanded(benchmark::State& state) { paintScene(state, kCircles, true); }
void BM_FullScreenRect(benchmark::State& state) { paintScene(state, kRectangle, false); }
void BM_FullScreenRectBanded(benchmark::State& state) { paintScene(state, kRectangle, true); }

BENCHMARK(BM_Triangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesBanded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Circles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CirclesBanded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullScreenRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenRectBanded)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tapestry
