#pragma once

#include <cstdint>

namespace tbgc {

enum class HeapStatus : uint32_t {
    FreeMemoryRequest = 0, // sent to listeners, never stored
    Normal = 1,
    SoftLimit = 2, // used pages above the soft limit
    Aborting = 3, // out of memory; never left
};

// Told when the heap's status changes, and asked to free memory (from = to = FreeMemoryRequest).
// Called without the heap lock held.
class OOMListener {
public:
    virtual void statusChanged(HeapStatus from, HeapStatus to) = 0;

protected:
    ~OOMListener() = default;
};

// The heap's out-of-memory abort; without a heap it prints "error: out of memory" and ends the
// process.
[[noreturn]] void abortOutOfMemory();
// Prints "Implementation limit exceeded: attempting to allocate too-large object", then aborts
// out of memory.
[[noreturn]] void abortTooLarge();
// Prints "Inconsistent heap state: <reason>", then aborts out of memory.
[[noreturn]] void abortInconsistentHeap(const char* reason);

} // namespace tbgc
