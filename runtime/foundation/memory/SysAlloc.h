#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

// Flags of sysAlloc.
enum SysAllocFlags : uint32_t {
    kSysAllocZero = 1, // clear the block
    kSysAllocCanFail = 2, // null instead of the out-of-memory abort
};

// The system allocator with the heap's out-of-memory policy: a failed request asks the heap's
// listeners to free memory once and tries again, then aborts out of memory.
void* sysAlloc(size_t size, uint32_t flags = 0);
// Null for size 0; any non-zero flag makes the request one that may fail.
void* sysAllocNullForZero(size_t size, uint32_t flags);
// One attempt; aborts out of memory on failure unless mayFail.
void* sysAllocOnce(size_t size, bool mayFail);

void sysFree(void* block);
void sysFreeAlias(void* block);
// Ignores null.
void sysFreeIfSet(void* block);

} // namespace tbgc
