#pragma once

#include <cstddef>

namespace tbgc {

class GC;

// Receives every allocation and free while the heap's profiler hooks are on. A collector holds
// at most one; the telemetry sampler provides it.
class MemoryProfiler {
public:
    virtual ~MemoryProfiler() = default;
    virtual void recordAllocation(const void* address, size_t size) = 0;
    virtual void recordDeallocation(const void* address, size_t size) = 0;
};

// The profiler attached to a collector, or null.
MemoryProfiler* profilerOf(GC* gc);

// Report to the profiler of the calling thread's current collector (through its registered enter
// frame); nothing happens when the heap, the frame, the collector or its profiler is missing.
void recordAllocation(const void* address, size_t size);
void recordDeallocation(const void* address, size_t size);

} // namespace tbgc
