#pragma once

#include <cstddef>

namespace tbgc {

class MemoryProfiler;

// Stand-in for the garbage collector: only what the page heap reaches of it. The collector
// replaces it with the real class.
class GC {
public:
    MemoryProfiler* profiler() const { return m_profiler; }
    void setProfiler(MemoryProfiler* profiler) { m_profiler = profiler; }

private:
    MemoryProfiler* m_profiler = nullptr;
};

// What the heap's statistics dump reads of a collector: pages it holds and bytes in use. Prints
// the collector's own statistics lines.
struct CollectorMemory {
    size_t pagesHeld = 0;
    size_t bytesInUse = 0;
};
CollectorMemory printCollectorStats(GC* gc);

} // namespace tbgc
