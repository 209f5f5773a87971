/*
 * Looks the profiler up anew for each report, going from the thread's current enter frame to its
 * collector and on to profilerOf; a null frame or profiler drops the report.
 */
#include "runtime/foundation/memory/MemoryProfiler.h"

#include "runtime/foundation/memory/GCEnterFrame.h"

namespace tbgc {

namespace {

MemoryProfiler* currentProfiler()
{
    GCEnterFrame* frame = GCEnterFrame::current();
    return frame ? profilerOf(frame->gc()) : nullptr;
}

} // namespace

void recordAllocation(const void* address, size_t size)
{
    if (MemoryProfiler* profiler = currentProfiler())
        profiler->recordAllocation(address, size);
}

void recordDeallocation(const void* address, size_t size)
{
    if (MemoryProfiler* profiler = currentProfiler())
        profiler->recordDeallocation(address, size);
}

} // namespace tbgc
