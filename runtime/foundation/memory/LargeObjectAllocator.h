#pragma once

#include "runtime/foundation/memory/GCBlock.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;

// Collected objects above the largest size class: each is a run of pages with its header in
// the first page.
class LargeObjectAllocator {
public:
    // Requests from this size on are the too-large abort.
    static constexpr uint64_t kTooLarge = 0x100000000ull - 4128;

    explicit LargeObjectAllocator(GC* gc)
        : m_gc(gc)
    {
    }
    virtual ~LargeObjectAllocator() = default;
    LargeObjectAllocator(const LargeObjectAllocator&) = delete;
    LargeObjectAllocator& operator=(const LargeObjectAllocator&) = delete;

    void* alloc(size_t size, uint32_t flags);
    virtual void free(void* object);
    // First step of the sweep: runs the destructors of the dead finalized objects.
    void finalizeDeadObjects();
    // Second step: queues the dead objects for release; adds the live bytes.
    void sweep(size_t& live);
    void releaseQueued(GCLargeBlock* block);
    // Frees every object's pages (collector teardown).
    void releaseAll();
    void clearMarks();
    void clearSweptFlag() { m_sweptThisCycle = false; }

    template <class Fn> void forEachObject(Fn&& fn)
    {
        for (GCLargeBlock* block = m_blocks; block;) {
            auto* next = static_cast<GCLargeBlock*>(block->next);
            fn(block);
            block = next;
        }
    }
    size_t bytesInUse() const { return m_bytesInUse; }
    bool isSweeping() const { return m_sweeping; }

private:
    void unlink(GCLargeBlock* block);

    GC* m_gc;
    bool m_sweeping = false;
    bool m_sweptThisCycle = false;
    size_t m_bytesInUse = 0;
    GCLargeBlock* m_blocks = nullptr;
};

} // namespace tbgc
