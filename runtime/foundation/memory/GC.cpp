#include "runtime/foundation/memory/GC.h"

#include "runtime/foundation/memory/MemoryProfiler.h"

namespace tbgc {

MemoryProfiler* profilerOf(GC* gc) { return gc ? gc->profiler() : nullptr; }

CollectorMemory printCollectorStats(GC*) { return {}; }

} // namespace tbgc
