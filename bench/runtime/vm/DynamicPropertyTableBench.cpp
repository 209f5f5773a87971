// The dynamic property table: lookups of present keys, and a whole enumeration loop (nextIndex,
// keyAt, valueAt) whose cost per entry should stay flat as the table grows, thanks to the
// enumeration cache. Half the keys are integers, half strings.
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/HeapHashtable.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace mvmplus {
namespace {

void ensureHeap()
{
    static const bool created = [] {
        tbgc::GCHeap::init(tbgc::GCHeapConfig());
        return true;
    }();
    (void)created;
}

// A collector with a table of `count` entries; the keys stay on the stack of the caller.
struct Fixture {
    explicit Fixture(int64_t count)
        : gc(new tbgc::GC(tbgc::GCHeap::instance()))
        , scope(gc)
    {
        table = HeapHashtable::create(gc);
        for (int64_t i = 0; i < count; ++i) {
            Atom key = i % 2 ? stringAtom(newStringLatin1(gc, std::to_string(-i).c_str()))
                             : integerAtom(static_cast<int32_t>(i));
            keys.push_back(key);
            table->put(key, integerAtom(static_cast<int32_t>(i)));
        }
    }
    ~Fixture()
    {
        scope.destroy();
        delete gc;
    }

    tbgc::GCEnterFrame frame;
    tbgc::GC* gc;
    tbgc::GCEnterScope scope;
    HeapHashtable* table = nullptr;
    std::vector<Atom> keys;
};

void lookup(benchmark::State& state)
{
    ensureHeap();
    Fixture fixture(state.range(0));
    for (auto _ : state) {
        for (Atom key : fixture.keys)
            benchmark::DoNotOptimize(fixture.table->get(key));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void enumeration(benchmark::State& state)
{
    ensureHeap();
    Fixture fixture(state.range(0));
    HeapHashtable* table = fixture.table;
    for (auto _ : state) {
        for (uint32_t index = table->nextIndex(0); index; index = table->nextIndex(index)) {
            benchmark::DoNotOptimize(table->keyAt(index));
            benchmark::DoNotOptimize(table->valueAt(index));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(lookup)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(enumeration)->RangeMultiplier(16)->Range(16, 65536);

} // namespace
} // namespace mvmplus
