#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace tapestry::fonts {

// The client's memory for everything the engine makes. Blocks need not be zeroed; null means failure.
// Every record keeps the allocator that made it and releases itself through it.
class FontAllocator {
public:
    virtual void* allocate(size_t size) = 0;
    virtual void* reallocate(void* block, size_t size) = 0;
    // A null block is allowed and does nothing.
    virtual void release(void* block) = 0;
    // Answers the text layout core's compatibility switches 0 to 3 (1 for on); 0 when not set.
    virtual int32_t queryOption(int32_t id);

protected:
    ~FontAllocator() = default;
};

// An allocator over the C heap.
class HeapFontAllocator final : public FontAllocator {
public:
    void* allocate(size_t size) override;
    void* reallocate(void* block, size_t size) override;
    void release(void* block) override;
};

// The process's C-heap allocator.
FontAllocator& heapFontAllocator();

// Constructs a T in memory from the allocator; null when the allocation fails.
template <typename T, typename... Args> T* fontNew(FontAllocator& memory, Args&&... args)
{
    void* block = memory.allocate(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys a T made by fontNew and gives its memory back (null allowed).
template <typename T> void fontDelete(FontAllocator& memory, T* record)
{
    if (!record)
        return;
    record->~T();
    memory.release(record);
}

} // namespace tapestry::fonts
