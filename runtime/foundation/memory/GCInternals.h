#pragma once

// The collector's internals, for the memory library's own sources and the collector's tests: users
// of collected objects include GC.h, GCObject.h and GCMember.h instead.

#include "runtime/foundation/memory/CollectionPolicy.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBlock.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCMarkStack.h"
#include "runtime/foundation/memory/GCPageMap.h"
#include "runtime/foundation/memory/LargeObjectAllocator.h"
#include "runtime/foundation/memory/PointerHashtable.h"
#include "runtime/foundation/memory/SmallObjectAllocator.h"
#include "runtime/foundation/memory/ZeroCountTable.h"

namespace tbgc {

// The parts of a collector that only its own code reads, kept out of GC.h so that a change to
// them rebuilds the memory library alone.
struct GCInternals {
    explicit GCInternals(GC* gc)
        : largeAllocator(gc)
    {
    }

    CollectionPolicy policy;
    GCMarkStack markStack;
    GCMarkStack barrierStack;
    PointerHashtable weakRefs;
    GCPageMap pageMap;
    LargeObjectAllocator largeAllocator;
    ZeroCountTable zct;
    // Stack scans by increments after the cycle's budget was used (GC::markingWorkDone).
    uint32_t stackScansBeforeFinal = 0;
    uint32_t incrementsAtStackScan = 0; // the increment count when the last one scanned
    // An increment after the cycle's budget was used left no marking work: the next trigger
    // finishes the marking (GC::noteIncrementLeftNoWork).
    bool finalDue = false;
    // The final phase runs from the allocation trigger: the sweep leaves the blocks it found empty
    // to their allocators, which reuse them, and to the other allocators' slow paths, which
    // release them.
    bool deferBlockRelease = false;
    // Some allocator may have blocks awaiting lazy sweep or release; the slow paths take them in
    // turn from the allocator at the cursor (0 to 199 the size classes' allocators, then the
    // special ones).
    bool sweepDebt = false;
    uint32_t sweepDebtCursor = 0;
    // Small blocks awaiting classification since the last sweep, in all allocators.
    size_t unsweptBlocks = 0;
};

// Blocks of the sweep's leftovers a slow path sweeps or releases.
constexpr size_t kSweepDebtBlocksPerSlowPath = 2;

// Blocks an allocator's step of the sweep debt classifies (a classification reads only the block's
// header and marks).
constexpr size_t kClassifiedBlocksPerDebtStep = 8;

// Pages of the heap's due release an allocation slow path gives back to the system.
constexpr size_t kReleasePagesPerSlowPath = 16;

// How many increments may scan the thread's stack before the final phase.
constexpr uint32_t kStackScansBeforeFinal = 4;

// Bytes the program may allocate between the increment that left no marking work and the final
// phase, which marks what was allocated and stored in that window.
constexpr int32_t kFinalWindowBytes = 65536;

inline CollectionPolicy& GC::policy() { return m_internals->policy; }
inline const CollectionPolicy& GC::policy() const { return m_internals->policy; }
inline size_t& GC::unsweptBlocks() { return m_internals->unsweptBlocks; }
inline ZeroCountTable& GC::zeroCountTable() { return m_internals->zct; }
inline const GCPageMap& GC::pageMap() const { return m_internals->pageMap; }
inline bool GC::isReaping() const { return m_internals->zct.isReaping(); }
inline bool GC::hasProfilerHooks() const { return m_heap->profilerHooks(); }

} // namespace tbgc
