// FixedMalloc beside the system allocator, by request size: batches of allocations freed
// together, and single allocate/free pairs in a size class that already has a block.
#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GCHeap.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

using tbgc::FixedMalloc;
using tbgc::GCHeap;

// Compares two allocators under two patterns, each run over the same list of request sizes. The
// batch pattern keeps 1000 allocations live before freeing them in the order they were made, while
// the pair pattern frees each allocation at once. The heap behind FixedMalloc is created on first
// use, ahead of the timed loop.
constexpr int kBatch = 1000;

// The static initialiser runs the heap's init once per process, however many benchmarks and sizes
// call this. It must come before instance() is used.
FixedMalloc& sliceZero()
{
    static const bool created = [] {
        tbgc::GCHeapConfig config;
        GCHeap::init(config);
        return true;
    }();
    (void)created;
    return GCHeap::instance()->fixedMalloc();
}

void fixedMallocBatch(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    FixedMalloc& allocator = sliceZero();
    // The vector is sized before timing starts, so its own allocation is not measured.
    std::vector<void*> items(kBatch);
    for (auto _ : state) {
        for (void*& item : items) {
            item = allocator.alloc(size);
            benchmark::DoNotOptimize(item);
        }
        for (void* item : items)
            allocator.free(item);
    }
    // One item is an allocation together with its free.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void systemMallocBatch(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<void*> items(kBatch);
    for (auto _ : state) {
        for (void*& item : items) {
            item = std::malloc(size);
            benchmark::DoNotOptimize(item);
        }
        for (void* item : items)
            std::free(item);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void fixedMallocPair(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    FixedMalloc& allocator = sliceZero();
    // Keeps the class's block alive, as in a running program.
    void* resident = allocator.alloc(size);
    for (auto _ : state) {
        void* item = allocator.alloc(size);
        benchmark::DoNotOptimize(item);
        allocator.free(item);
    }
    // Released only after the loop, so every timed pair runs while this allocation is still live.
    allocator.free(resident);
    state.SetItemsProcessed(state.iterations());
}

void systemMallocPair(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* item = std::malloc(size);
        // Passing the pointer here keeps the compiler from removing the malloc and free as an
        // unused pair, which it is allowed to do.
        benchmark::DoNotOptimize(item);
        std::free(item);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each size reaches the benchmarks as state.range(0). Sharing one list gives every FixedMalloc row
// a system row of the same size to read against.
void sizes(benchmark::internal::Benchmark* benchmark)
{
    for (int size : { 4, 16, 64, 256, 1016, 2032, 8192 })
        benchmark->Arg(size);
}

BENCHMARK(fixedMallocBatch)->Apply(sizes);
BENCHMARK(systemMallocBatch)->Apply(sizes);
BENCHMARK(fixedMallocPair)->Apply(sizes);
BENCHMARK(systemMallocPair)->Apply(sizes);

} // namespace
