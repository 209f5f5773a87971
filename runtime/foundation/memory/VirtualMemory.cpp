#include "runtime/foundation/memory/VirtualMemory.h"

#include "runtime/platform/PerformanceCounter.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

namespace tbgc {

namespace {

// Asks the system to back a committed range with large pages where it can: a first touch then
// maps a whole large page instead of faulting each small page in (a hint; failure changes nothing).
void adviseLargePages(void* address, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    madvise(address, bytes, MADV_HUGEPAGE);
#else
    (void)address;
    (void)bytes;
#endif
}

} // namespace

void* reserveAddressRange(void* address, size_t bytes)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (address)
        flags |= MAP_FIXED_NOREPLACE;
    void* result = mmap(address, bytes, PROT_NONE, flags, -1, 0);
    if (result == MAP_FAILED)
        return nullptr;
    // Kernels without MAP_FIXED_NOREPLACE treat the address as a hint.
    if (address && result != address) {
        munmap(result, bytes);
        return nullptr;
    }
    return result;
}

bool releaseAddressRange(void* address, size_t bytes) { return munmap(address, bytes) == 0; }

bool commitAddressRange(void* address, size_t bytes)
{
    void* result = mmap(address, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (result != address)
        return false;
    if (bytes >= kLargePageBytes)
        adviseLargePages(address, bytes);
    return true;
}

bool decommitAddressRange(void* address, size_t bytes)
{
    void* result = mmap(address, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    return result == address;
}

void* allocAlignedPages(size_t bytes)
{
    void* result = nullptr;
    if (posix_memalign(&result, 4096, bytes) != 0)
        return nullptr;
    return result;
}

void freeAlignedPages(void* address) { std::free(address); }

size_t residentProcessBytes()
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    unsigned long total = 0;
    unsigned long resident = 0;
    int fields = std::fscanf(file, "%lu %lu", &total, &resident);
    std::fclose(file);
    if (fields != 2)
        return 0;
    return resident * tapestry::getPageSize();
}

} // namespace tbgc
