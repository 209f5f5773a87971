#pragma once

#include <cstddef>

namespace tbgc {

// The operating system's address-space primitives under the page allocator. Sizes are in bytes
// and multiples of the page size; every function reports failure by its result.

// Reserves an inaccessible range. With an address, the range must land exactly there (null when
// it cannot); without one the system places it.
void* reserveAddressRange(void* address, size_t bytes);
bool releaseAddressRange(void* address, size_t bytes);
// The size of the system's large pages on the usual processors.
constexpr size_t kLargePageBytes = size_t(2) << 20;

// Makes a reserved range readable and writable (its contents read as zero). A range of
// kLargePageBytes or more is advised for large pages: the heap commits such ranges to fill them.
bool commitAddressRange(void* address, size_t bytes);
// Gives the memory of a committed range back to the system and leaves it reserved.
bool decommitAddressRange(void* address, size_t bytes);

// Page-aligned system memory, for heaps that do not reserve address space.
void* allocAlignedPages(size_t bytes);
void freeAlignedPages(void* address);

// Resident memory of the process, in bytes.
size_t residentProcessBytes();

} // namespace tbgc
