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
};

inline CollectionPolicy& GC::policy() { return m_internals->policy; }
inline const CollectionPolicy& GC::policy() const { return m_internals->policy; }
inline ZeroCountTable& GC::zeroCountTable() { return m_internals->zct; }
inline const GCPageMap& GC::pageMap() const { return m_internals->pageMap; }
inline bool GC::isReaping() const { return m_internals->zct.isReaping(); }
inline bool GC::hasProfilerHooks() const { return m_heap->profilerHooks(); }

} // namespace tbgc
