#pragma once

#include "runtime/foundation/memory/HeapStatus.h"

#include <atomic>

namespace tbgc {

class GCHeap;

// Remembers that the heap reached a status, for owners that cannot act in the heap's callback (it
// runs on whatever thread reported the status): they read the latch on their own thread. Registered
// with the process's heap while it lives (none before the heap exists).
class HeapStatusLatch final : public OOMListener {
public:
    explicit HeapStatusLatch(HeapStatus status);
    ~HeapStatusLatch();
    HeapStatusLatch(const HeapStatusLatch&) = delete;
    HeapStatusLatch& operator=(const HeapStatusLatch&) = delete;

    void statusChanged(HeapStatus from, HeapStatus to) override;
    bool reached() const { return m_reached.load(std::memory_order_acquire); }

private:
    HeapStatus m_status;
    GCHeap* m_heap;
    std::atomic<bool> m_reached { false };
};

} // namespace tbgc
