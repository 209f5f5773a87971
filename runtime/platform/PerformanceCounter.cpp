#include "runtime/platform/PerformanceCounter.h"

#include "runtime/platform/PlatformClock.h"

#include <unistd.h>

namespace tapestry {

namespace {

// The monotonic clock counts nanoseconds: a time base of 1/1.
constexpr uint32_t kTimebaseNumer = 1;
constexpr uint32_t kTimebaseDenom = 1;

uint32_t readPageSize()
{
    long size = sysconf(_SC_PAGESIZE);
    return size == -1 ? 4096u : static_cast<uint32_t>(size);
}

// Both values are computed by a load-time initialiser, before any thread starts; later calls only read them.
const uint64_t s_frequency = performanceFrequencyFromTimebase(kTimebaseNumer, kTimebaseDenom);
const uint32_t s_pageSize = readPageSize();

} // namespace

uint64_t performanceFrequencyFromTimebase(uint32_t numer, uint32_t denom)
{
    double nanosPerTick = static_cast<double>(numer) / static_cast<double>(denom);
    return static_cast<uint64_t>(1e9 / nanosPerTick);
}

uint64_t getPerformanceFrequency() { return s_frequency; }

uint64_t getPerformanceCounter() { return mvmplus::monotonicNanos(); }

uint32_t getPageSize() { return s_pageSize; }

} // namespace tapestry
