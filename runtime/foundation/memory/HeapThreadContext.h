#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

class FixedMalloc;

// A thread's deferred frees. While a thread holds one, fixed-allocator frees are queued and
// released in sorted batches; a block that the thread's stack still refers to stays queued.
class HeapThreadContext {
public:
    static constexpr int32_t kInitialCapacity = 128;
    static constexpr size_t kFlushBytes = 99999;

    explicit HeapThreadContext(uintptr_t stackBase);
    ~HeapThreadContext();
    HeapThreadContext(const HeapThreadContext&) = delete;
    HeapThreadContext& operator=(const HeapThreadContext&) = delete;

    void queueFree(void* item, FixedMalloc* owner);
    // Frees every queued block that the stack does not refer to.
    void flush();
    // Frees every queued block.
    void freeAll();

    int32_t nesting() const { return m_nesting; }
    int32_t queuedCount() const { return m_count; }
    size_t queuedBytes() const { return m_queuedBytes; }

private:
    friend void retainHeapThreadContext(uintptr_t);
    friend void releaseHeapThreadContext();
    struct Entry {
        uintptr_t address;
        size_t size;
        FixedMalloc* owner;
        bool marked;
    };
    static void markReferencedFromStack(void* stackPosition, void* context);
    void sortAndDropDuplicates();

    uintptr_t m_stackBase;
    int32_t m_nesting = 0;
    int32_t m_count = 0;
    size_t m_queuedBytes = 0;
    int32_t m_capacity = kInitialCapacity;
    Entry* m_items = nullptr;
};

// Nesting of the calling thread's context: the first retain creates it (stack base 0 means the
// thread's own), the last release frees everything still queued and the context.
void retainHeapThreadContext(uintptr_t stackBase);
void releaseHeapThreadContext();

} // namespace tbgc
