#pragma once

#include "HeapTestSupport.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <cstring>

namespace tbgc::test {

// A heap, a registered frame, a collector entered on this thread, and a root of 64 slots.
class GCFixture {
public:
    explicit GCFixture(const GCConfig& config = GCConfig(), const GCHeapConfig& heapConfig = testConfig())
        : m_heap(heapConfig)
        , gc(new GC(GCHeap::instance(), config))
        , root(gc, rooted, sizeof(rooted))
    {
        // Reaps pin what the slots hold, as they pin the stack: a reference-counted object kept
        // only here is not reaped while its count is zero.
        gc->addStackRoot(&root);
        scope.create(gc);
    }
    ~GCFixture()
    {
        scope.unlockWithoutEdgeWork();
        root.unregister();
        delete gc;
    }

    // Collects without looking at the stack, so objects held only by locals die.
    void collectWithoutStack() { gc->collect(false, true); }

    ScopedHeap m_heap;
    GCEnterFrame frame;
    GC* gc;
    void* rooted[64] = {};
    GCRoot root;
    GCEnterScope scope;
};

// A conservatively scanned node.
struct Node : GCObject {
    GCMember<Node> left;
    GCMember<Node> right;
    uintptr_t value = 0;
};

// A finalized object that counts its destructions.
struct Finalized : GCVirtualObject {
    static inline int destroyed = 0;
    ~Finalized() override { ++destroyed; }
    GCMember<Finalized> next;
    uintptr_t payload[3] = {};
};

// A reference-counted object that counts its destructions.
struct Counted : RCObject {
    static inline int destroyed = 0;
    ~Counted() override { ++destroyed; }
    GCMember<Counted> next;
    uintptr_t value = 0;
};

// Overwrites the stack below the caller so that stale pointers do not keep objects alive.
__attribute__((noinline)) inline void clearStackBelow()
{
    volatile char buffer[16384];
    std::memset(const_cast<char*>(buffer), 0, sizeof(buffer));
}

} // namespace tbgc::test
