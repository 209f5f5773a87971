#include "runtime/foundation/memory/HeapStatusLatch.h"

#include "runtime/foundation/memory/GCHeap.h"

namespace tbgc {

HeapStatusLatch::HeapStatusLatch(HeapStatus status)
    : m_status(status)
    , m_heap(GCHeap::instance())
{
    if (m_heap)
        m_heap->addOOMListener(this);
}

HeapStatusLatch::~HeapStatusLatch()
{
    // A heap torn down first took its listener list with it.
    if (m_heap && GCHeap::instance() == m_heap)
        m_heap->removeOOMListener(this);
}

void HeapStatusLatch::statusChanged(HeapStatus, HeapStatus to)
{
    if (to == m_status)
        m_reached.store(true, std::memory_order_release);
}

} // namespace tbgc
