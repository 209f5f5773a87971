/*
 * Backs the engine's allocator interface with the C heap.
 */
#include "runtime/fonts/sfnt/FontAllocator.h"

#include <cstdlib>

namespace tapestry::fonts {

// A zero size becomes 1, because malloc(0) may return null and callers would take that as failure.
void* HeapFontAllocator::allocate(size_t size) { return std::malloc(size ? size : 1); }

void* HeapFontAllocator::reallocate(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void HeapFontAllocator::release(void* block) { std::free(block); }

int32_t FontAllocator::queryOption(int32_t) { return 0; }

FontAllocator& heapFontAllocator()
{
    // Constructed on the first call.
    static HeapFontAllocator allocator;
    return allocator;
}

} // namespace tapestry::fonts
