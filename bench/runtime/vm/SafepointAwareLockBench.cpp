// The cost of the worker runtime's locks when uncontended: a safepoint-aware acquire is one
// try-lock (the thread-local record and the register spill are reached only when it fails), here
// beside the plain lock of the same mutex, with and without a registered safepoint record.

#include "runtime/vm/workers/SafepointManager.h"

#include <benchmark/benchmark.h>

namespace {

using tapestry::PlatformCriticalSection;
using tapestry::TMutex;

void BM_PlainLockUnlock(benchmark::State& state)
{
    TMutex lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
}
BENCHMARK(BM_PlainLockUnlock);

void BM_SafepointAwareAcquireUncontended(benchmark::State& state)
{
    TMutex lock;
    tapestry::SafepointManager manager;
    tapestry::SafepointRecord record;
    bool registered = state.range(0) != 0;
    if (registered)
        manager.registerRecord(&record);
    for (auto _ : state) {
        tapestry::safepointAwareAcquire(&lock);
        lock.unlock();
    }
    if (registered)
        manager.unregisterRecord(&record);
}
BENCHMARK(BM_SafepointAwareAcquireUncontended)->Arg(0)->Arg(1);

} // namespace
