/*
 * Forwards C-style allocation calls to the fixed allocator of the heap instance, which each call
 * looks up afresh.
 */
#include "runtime/foundation/memory/RuntimeMalloc.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tbgc {

namespace {

FixedMalloc& sliceZero() { return GCHeap::instance()->fixedMalloc(); }

} // namespace

void* runtimeMalloc(size_t size) { return sliceZero().alloc(size ? size : 1); }

void* runtimeCalloc(size_t count, size_t size)
{
    uint64_t product = 0;
    // 65536 × 65536 is 2^32, one past the limit, and aborts; a zero product passes and yields a
    // one-byte block that is left uncleared.
    if (__builtin_mul_overflow(static_cast<uint64_t>(count), static_cast<uint64_t>(size), &product)
        || product > UINT32_MAX)
        abortTooLarge();
    void* block = runtimeMalloc(static_cast<size_t>(product));
    std::memset(block, 0, static_cast<size_t>(product));
    return block;
}

void* runtimeRealloc(void* old, size_t size)
{
    // Size 0 is not a plain free: the caller gets a one-byte block back and must free it.
    size = size ? size : 1;
    FixedMalloc& allocator = sliceZero();
    void* block = allocator.alloc(size);
    if (old) {
        // The contents move to a new block even when shrinking, so the smaller size bounds the
        // copy and the old block is freed only afterwards.
        std::memcpy(block, old, std::min(size, allocator.size(old)));
        allocator.free(old);
    }
    return block;
}

void runtimeFree(void* item) { sliceZero().free(item); }

} // namespace tbgc
