// The sampler's bookkeeping on the allocation path: the observer hook with no observer installed
// and with one, and the allocation-id table's put and remove of live objects beside
// std::unordered_map doing the same.
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/core/AllocationIdTable.h"

#include <benchmark/benchmark.h>
#include <unordered_map>
#include <vector>

namespace {

class CountingObserver final : public tbgc::GCAllocationObserver {
public:
    int32_t observerKind() override { return kTelemetrySampler; }
    void recordAllocation(const void*, size_t size) override { bytes += size; }
    void recordDeallocation(const void*, size_t size) override { bytes -= size; }
    size_t bytes = 0;
};

void ensureHeap()
{
    static const bool created = [] {
        tbgc::GCHeapConfig config;
        tbgc::GCHeap::init(config);
        return true;
    }();
    (void)created;
}

void observeAllocation(benchmark::State& state)
{
    ensureHeap();
    bool withObserver = state.range(0) != 0;
    tbgc::GCEnterFrame frame;
    auto* gc = new tbgc::GC(tbgc::GCHeap::instance());
    CountingObserver observer;
    {
        tbgc::GCEnterScope scope(gc);
        if (withObserver)
            tbgc::setAllocationObserver(&observer);
        int item = 0;
        for (auto _ : state) {
            tbgc::observeAllocation(&item, 16);
            tbgc::observeDeallocation(&item, 16);
        }
        tbgc::setAllocationObserver(nullptr);
        scope.destroy();
    }
    benchmark::DoNotOptimize(observer.bytes);
    state.SetItemsProcessed(state.iterations() * 2);
    delete gc;
}
BENCHMARK(observeAllocation)->ArgName("observer")->Arg(0)->Arg(1);

// Live objects as addresses `spacing` bytes apart, put and removed in allocation order. The table
// hashes an address shifted by 3 bits, so 16-byte spacing leaves every other home slot unused.
std::vector<const void*> addresses(size_t count, size_t spacing)
{
    std::vector<const void*> keys(count);
    for (size_t i = 0; i < count; ++i)
        keys[i] = reinterpret_cast<const void*>(0x100000 + i * spacing);
    return keys;
}

void allocationIdTable(benchmark::State& state)
{
    ensureHeap();
    std::vector<const void*> keys = addresses(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        mvmplus::AllocationIdTable table(1024);
        uint64_t id = 1;
        for (const void* key : keys)
            table.put(key, id++);
        for (const void* key : keys)
            benchmark::DoNotOptimize(table.remove(key, true));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(allocationIdTable)->ArgNames({ "objects", "spacing" })->ArgsProduct({ { 1000, 100000 }, { 8, 16 } });

void unorderedMap(benchmark::State& state)
{
    std::vector<const void*> keys = addresses(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        std::unordered_map<const void*, uint64_t> table(1024);
        uint64_t id = 1;
        for (const void* key : keys)
            table[key] = id++;
        for (const void* key : keys)
            benchmark::DoNotOptimize(table.erase(key));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(unorderedMap)->ArgNames({ "objects", "spacing" })->ArgsProduct({ { 1000, 100000 }, { 8, 16 } });

} // namespace
