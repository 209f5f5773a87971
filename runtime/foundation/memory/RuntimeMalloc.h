#pragma once

#include <cstddef>

namespace tbgc {

// C-style allocation entry points over the heap's fixed allocator, for the codec libraries'
// allocation hooks. A size of 0 counts as 1; failures abort out of memory.
void* runtimeMalloc(size_t size);
// A count × size product beyond 32 bits is the too-large abort.
void* runtimeCalloc(size_t count, size_t size);
void* runtimeRealloc(void* old, size_t size);
void runtimeFree(void* item);

} // namespace tbgc
