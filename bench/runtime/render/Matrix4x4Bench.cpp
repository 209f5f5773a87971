// The 4x4 single-precision matrix product and inversion beside Eigen's 4x4 float matrix in the same
// run, over a ring of 64 well-conditioned matrices so that no result is computed once and reused.
#include "runtime/render/bitmaps/Matrix4x4.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace tapestry {
namespace {

// Times our matrix product and inverse and Eigen's on equal values. An index walks round the ring,
// so successive iterations take different operands, and a product pairs each matrix with its
// successor, the last with the first. The building of the ring stays outside the loops.
constexpr int kRing = 64;

std::vector<Matrix4x4> ring()
{
    std::vector<Matrix4x4> matrices(kRing);
    for (int n = 0; n < kRing; ++n) {
        for (int i = 0; i < 16; ++i)
            matrices[n].m[i] = static_cast<float>(std::sin(n * 7.0 + i * 1.3) * 3.0);
        // The sines stay within -3 to 3, so the diagonal lands between 5 and 11.
        for (int i = 0; i < 4; ++i)
            matrices[n].at(i, i) += 8.0f;
    }
    return matrices;
}

std::vector<Eigen::Matrix4f> eigenRing()
{
    std::vector<Eigen::Matrix4f> matrices;
    // The map reads m as rows, while Matrix4f stores columns; the conversion keeps each element at
    // its row and column.
    for (const Matrix4x4& m : ring())
        matrices.push_back(Eigen::Map<const Eigen::Matrix<float, 4, 4, Eigen::RowMajor>>(m.m));
    return matrices;
}

void BM_Matrix4x4Multiply(benchmark::State& state)
{
    std::vector<Matrix4x4> matrices = ring();
    Matrix4x4 out;
    int n = 0;
    for (auto _ : state) {
        multiplyMatrix4x4(out, matrices[n], matrices[(n + 1) % kRing]);
        benchmark::DoNotOptimize(out);
        n = (n + 1) % kRing;
    }
}
BENCHMARK(BM_Matrix4x4Multiply);

void BM_EigenMultiply(benchmark::State& state)
{
    std::vector<Eigen::Matrix4f> matrices = eigenRing();
    Eigen::Matrix4f out;
    int n = 0;
    for (auto _ : state) {
        // noalias lets Eigen write straight into out without a temporary, which is valid because
        // out is not an operand.
        out.noalias() = matrices[n] * matrices[(n + 1) % kRing];
        benchmark::DoNotOptimize(out);
        n = (n + 1) % kRing;
    }
}
BENCHMARK(BM_EigenMultiply);

void BM_Matrix4x4Invert(benchmark::State& state)
{
    std::vector<Matrix4x4> matrices = ring();
    int n = 0;
    for (auto _ : state) {
        // Inverting a copy leaves the ring unchanged for later laps.
        Matrix4x4 m = matrices[n];
        benchmark::DoNotOptimize(Matrix4x4::invert(m));
        benchmark::DoNotOptimize(m);
        n = (n + 1) % kRing;
    }
}
BENCHMARK(BM_Matrix4x4Invert);

void BM_EigenInvert(benchmark::State& state)
{
    std::vector<Eigen::Matrix4f> matrices = eigenRing();
    Eigen::Matrix4f out;
    int n = 0;
    for (auto _ : state) {
        out = matrices[n].inverse();
        benchmark::DoNotOptimize(out);
        n = (n + 1) % kRing;
    }
}
BENCHMARK(BM_EigenInvert);

} // namespace
} // namespace tapestry
