#pragma once

#include <cstddef>

#if defined(TAPESTRY_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tbgc {

// Under AddressSanitizer free items of the collector are poisoned, so that a use of a freed
// collected object is reported. Without it these do nothing.
#if defined(TAPESTRY_ASAN)
inline void poisonItem(const void* address, size_t size) { ASAN_POISON_MEMORY_REGION(address, size); }
inline void unpoisonItem(const void* address, size_t size) { ASAN_UNPOISON_MEMORY_REGION(address, size); }
#else
inline void poisonItem(const void*, size_t) { }
inline void unpoisonItem(const void*, size_t) { }
#endif

// The link word of a free item (its first word).
inline void* freeItemLink(void* item)
{
    unpoisonItem(item, sizeof(void*));
    void* next = *static_cast<void**>(item);
    poisonItem(item, sizeof(void*));
    return next;
}
inline void setFreeItemLink(void* item, void* next)
{
    unpoisonItem(item, sizeof(void*));
    *static_cast<void**>(item) = next;
    poisonItem(item, sizeof(void*));
}

} // namespace tbgc
