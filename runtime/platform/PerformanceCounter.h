#pragma once

#include <cstdint>

namespace tapestry {

// Ticks per second of the monotonic counter; computed once when the program loads.
uint64_t getPerformanceFrequency();
// The monotonic counter, in ticks of getPerformanceFrequency().
uint64_t getPerformanceCounter();
// The system's page size (4096 when the system does not report one); cached at load time.
uint32_t getPageSize();

// The frequency for a time base whose ticks last numer/denom nanoseconds.
uint64_t performanceFrequencyFromTimebase(uint32_t numer, uint32_t denom);

} // namespace tapestry
