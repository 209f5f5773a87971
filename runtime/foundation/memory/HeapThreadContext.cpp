/*
 * Holds back a thread's frees and carries them out in batches, once the thread's own stack no
 * longer refers to the blocks. queueFree fills an array; flush sorts it, scans the stack against
 * it and hands unreferenced blocks to their owner's freeNow. The retain and release functions
 * share one context by a nesting count, and the outermost release empties the queue without a
 * scan.
 */
#include "runtime/foundation/memory/HeapThreadContext.h"

#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/platform/RegisterSpill.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tbgc {

HeapThreadContext::HeapThreadContext(uintptr_t stackBase)
    : m_stackBase(stackBase ? stackBase : mvmplus::currentThreadStackBase())
    , m_items(static_cast<Entry*>(sysAlloc(kInitialCapacity * sizeof(Entry))))
{
}

HeapThreadContext::~HeapThreadContext() { sysFree(m_items); }

void HeapThreadContext::queueFree(void* item, FixedMalloc* owner)
{
    // A flush keeps every entry the stack refers to, so room is checked again below and the array
    // doubles if it is still full, for instance from 128 to 256 entries.
    if (m_count >= m_capacity || m_queuedBytes > kFlushBytes)
        flush();
    if (m_count == m_capacity) {
        auto* grown = static_cast<Entry*>(sysAlloc(2 * m_capacity * sizeof(Entry)));
        std::memcpy(grown, m_items, m_count * sizeof(Entry));
        sysFree(m_items);
        m_items = grown;
        m_capacity *= 2;
    }
    size_t size = owner->size(item);
    m_items[m_count++] = { reinterpret_cast<uintptr_t>(item), size, owner, false };
    m_queuedBytes += size;
}

void HeapThreadContext::sortAndDropDuplicates()
{
    // The stack scan's binary search needs this order, and std::unique only drops equal addresses
    // that are neighbours.
    std::stable_sort(m_items, m_items + m_count, [](const Entry& a, const Entry& b) { return a.address < b.address; });
    Entry* end = std::unique(
        m_items, m_items + m_count, [](const Entry& a, const Entry& b) { return a.address == b.address; });
    m_count = static_cast<int32_t>(end - m_items);
}

// Reads the thread's stack as raw words: a conservative scan, so it must not be instrumented.
__attribute__((no_sanitize_address)) void HeapThreadContext::markReferencedFromStack(
    void* stackPosition, void* argument)
{
    auto* context = static_cast<HeapThreadContext*>(argument);
    Entry* items = context->m_items;
    int32_t count = context->m_count;
    auto* word = static_cast<uintptr_t*>(stackPosition);
    auto* base = reinterpret_cast<uintptr_t*>(context->m_stackBase);
    for (; word < base; ++word) {
        uintptr_t value = *word;
        int32_t low = 0;
        int32_t high = count - 1;
        while (low <= high) {
            int32_t middle = (low + high) / 2;
            Entry& entry = items[middle];
            // An address inside the block counts as a reference too: with address 0x1000 and size
            // 64, 0x103f marks the entry and 0x1040 searches higher.
            if (value < entry.address) {
                high = middle - 1;
            } else if (value >= entry.address + entry.size) {
                low = middle + 1;
            } else {
                entry.marked = true;
                break;
            }
        }
    }
}

void HeapThreadContext::flush()
{
    sortAndDropDuplicates();
    mvmplus::callWithRegistersSaved(markReferencedFromStack, this);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        Entry entry = m_items[i];
        if (entry.marked) {
            // The mark is cleared so that the next flush decides afresh. kept never exceeds i, so
            // no entry is overwritten before it is read.
            entry.marked = false;
            m_items[kept++] = entry;
        } else {
            entry.owner->freeNow(reinterpret_cast<void*>(entry.address));
        }
    }
    m_count = kept;
    // Kept blocks no longer count, so they cannot push each later queueFree into a flush through
    // the byte limit.
    m_queuedBytes = 0;
}

void HeapThreadContext::freeAll()
{
    // The same block queued twice is freed once.
    sortAndDropDuplicates();
    int32_t count = m_count;
    m_count = 0;
    m_queuedBytes = 0;
    for (int32_t i = 0; i < count; ++i)
        m_items[i].owner->freeNow(reinterpret_cast<void*>(m_items[i].address));
}

void retainHeapThreadContext(uintptr_t stackBase)
{
    GCHeap* heap = GCHeap::instance();
    if (!heap)
        return;
    HeapThreadContext* context = heap->threadContext();
    if (!context) {
        context = new (sysAlloc(sizeof(HeapThreadContext))) HeapThreadContext(stackBase);
        heap->setThreadContext(context);
    }
    ++context->m_nesting;
}

void releaseHeapThreadContext()
{
    GCHeap* heap = GCHeap::instance();
    if (!heap)
        return;
    HeapThreadContext* context = heap->threadContext();
    if (!context)
        return;
    // A count of 2 drops to 1 and returns; a count of 1 goes on to the teardown.
    if (context->m_nesting-- > 1)
        return;
    // Detached first, so that heap->threadContext() does not return a context that is being
    // emptied.
    heap->setThreadContext(nullptr);
    context->freeAll();
    context->~HeapThreadContext();
    sysFree(context);
}

} // namespace tbgc
