// The geometry primitives on the rasterizer's hot paths: mapping points and rectangles through
// fixed and float matrices, concatenation and inversion.
#include "runtime/render/raster/MATRIX.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace tapestry {
namespace {

// Times point and rectangle mapping, concatenation and inversion on matrices built by
// makeMatrix(). The fixed and float forms hold the same values, 0x14000 being 1.25 in 16.16 and
// 0x8000 being 0.5, so their timings compare like with like. The rotated argument fills the
// off-diagonal terms, which are zero otherwise. isFloat must match the member that was written, as
// it tells which form is in use.
MATRIX makeMatrix(bool isFloat, bool rotated)
{
    MATRIX m;
    if (isFloat) {
        m._fp = { 1.25f, rotated ? 0.5f : 0.0f, rotated ? -0.5f : 0.0f, 0.75f };
        m.isFloat = 1;
    } else {
        m._fixed = { 0x14000, rotated ? 0x8000 : 0, rotated ? -0x8000 : 0, 0xc000 };
        m.isFloat = 0;
    }
    m.tx = 1234;
    m.ty = -567;
    return m;
}

std::vector<SPOINT> makePoints()
{
    // The points are the same in each run and lie between -10000 and 9999 on both axes. Point 600
    // is (-7800, 4600): 22200 and 54600 modulo 20000, less 10000.
    std::vector<SPOINT> points(1024);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = { static_cast<int32_t>(i * 37 % 20000) - 10000, static_cast<int32_t>(i * 91 % 20000) - 10000 };
    return points;
}

// Arguments: float form (0 or 1), rotated (0 or 1).
void transformPoint(benchmark::State& state)
{
    MATRIX m = makeMatrix(state.range(0), state.range(1));
    std::vector<SPOINT> points = makePoints();
    for (auto _ : state) {
        for (SPOINT& p : points) {
            SPOINT out;
            m.transformPoint(p, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(transformPoint)->ArgsProduct({ { 0, 1 }, { 0, 1 } });

void transformRect(benchmark::State& state)
{
    MATRIX m = makeMatrix(state.range(0), state.range(1));
    std::vector<SPOINT> points = makePoints();
    for (auto _ : state) {
        for (const SPOINT& p : points) {
            SRECT out;
            // Each point becomes the low corner of a rectangle 200 wide and 100 high.
            m.transformRect({ p.x, p.x + 200, p.y, p.y + 100 }, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(transformRect)->ArgsProduct({ { 0, 1 }, { 0, 1 } });

void concat(benchmark::State& state)
{
    for (auto _ : state) {
        // Both operands are built inside the loop, so their construction is part of the measured
        // time.
        MATRIX first = makeMatrix(state.range(0), true);
        MATRIX second = makeMatrix(state.range(0), true);
        MATRIX out;
        MATRIX::concat(first, second, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(concat)->Arg(0)->Arg(1);

void invert(benchmark::State& state)
{
    // The determinant is 0.9375, or 1.1875 when rotated, so the matrix always has an inverse.
    MATRIX m = makeMatrix(state.range(0), state.range(1));
    for (auto _ : state) {
        MATRIX out;
        benchmark::DoNotOptimize(MATRIX::invert(m, out, nullptr));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(invert)->ArgsProduct({ { 0, 1 }, { 0, 1 } });

} // namespace
} // namespace tapestry
