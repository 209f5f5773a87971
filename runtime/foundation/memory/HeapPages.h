#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

// Every size inside the heap is counted in pages of this many bytes.
constexpr size_t kPageSize = 4096;
constexpr uintptr_t kPageMask = kPageSize - 1;

constexpr size_t pagesForBytes(size_t bytes) { return (bytes + kPageSize - 1) / kPageSize; }
constexpr bool isPageAligned(uintptr_t address) { return (address & kPageMask) == 0; }

} // namespace tbgc
