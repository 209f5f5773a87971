// Arrays of the booted builtin library: dense appends and indexed reads (one bounds check and one
// load per element), and sort by its three main comparators, by array length. Sorting permutes an
// index array (on the native stack up to 1000 elements, in the collector's scratch memory beyond).
#include "bench/runtime/vm/BenchLibrary.h"
#include "generated/builtin/BuiltinLibrary/Array.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/library/BootedArrayClass.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace mvmplus {
namespace {

// The library started with Function's pending bodies stood in for, and Array made on Object in the
// entry script's scope.
class BootedLibrary : public bench::BenchLibrary {
public:
    BootedLibrary()
        : BenchLibrary(test::BootedArrayClass::installStandIns)
    {
        arrays = test::BootedArrayClass::define(toplevel());
    }

    ArrayClass* arrays = nullptr;
};

BootedLibrary& library()
{
    static BootedLibrary booted;
    return booted;
}

// Pseudo-random values without a library generator (the same sequence every run).
uint32_t nextValue(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

void denseAppendAndRead(benchmark::State& state)
{
    ArrayClass* arrays = library().arrays;
    uint32_t count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        ArrayObject* array = arrays->newArrayWithCapacity(0);
        for (uint32_t i = 0; i < count; ++i)
            array->push(integerAtom(static_cast<int32_t>(i)));
        for (uint32_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(array->getUintProperty(i));
        benchmark::DoNotOptimize(array);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(denseAppendAndRead)->Arg(100)->Arg(10000);

// options -1: no argument (string order); else the option bits.
void sortBy(benchmark::State& state, int32_t options, bool strings)
{
    BootedLibrary& booted = library();
    uint32_t count = static_cast<uint32_t>(state.range(0));
    // The values live in an array the stack refers to, so the collector keeps the strings.
    ArrayObject* values = booted.arrays->newArrayWithCapacity(count);
    uint32_t seed = 1;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t value = static_cast<int32_t>(nextValue(seed) % 1000000);
        values->push(strings ? stringAtom(booted.core()->internInt(value)) : integerAtom(value));
    }
    Atom option = integerAtom(options);
    for (auto _ : state) {
        state.PauseTiming();
        ArrayObject* array = booted.arrays->newArrayFromAtoms(count, values->atoms());
        ArrayObject* args = booted.arrays->newArrayFromAtoms(options < 0 ? 0 : 1, &option);
        state.ResumeTiming();
        benchmark::DoNotOptimize(builtin::native::Array_static__sort(booted.toplevel(), array->toAtom(), args));
    }
    benchmark::DoNotOptimize(values);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
void sortNumbers(benchmark::State& state) { sortBy(state, 16, false); }
void sortNumbersAsStrings(benchmark::State& state) { sortBy(state, -1, false); }
void sortStrings(benchmark::State& state) { sortBy(state, -1, true); }
BENCHMARK(sortNumbers)->Arg(1000)->Arg(100000);
BENCHMARK(sortNumbersAsStrings)->Arg(1000)->Arg(100000);
BENCHMARK(sortStrings)->Arg(1000)->Arg(100000);

} // namespace
} // namespace mvmplus
