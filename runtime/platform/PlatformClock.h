#pragma once

#include <cstdint>

namespace mvmplus {

// Where the runtime reads time. Every clock of the runtime (the media clock, the tick counts, the
// wall clock, the performance counter) and every timed sleep goes through the installed source, so a
// test can replace the system's clocks with a virtual one.
class ClockSource {
public:
    // Nanoseconds since an arbitrary start; never goes back.
    virtual uint64_t monotonicNanos() = 0;
    // Nanoseconds since 1970-01-01 UTC.
    virtual int64_t wallClockNanos() = 0;
    // Lets the given time pass for the calling thread.
    virtual void sleepNanos(uint64_t nanos) = 0;
    // True when time passes only as the source says (not with the system's clocks).
    virtual bool isVirtual() const = 0;

protected:
    ~ClockSource() = default;
};

// Installs a source; null goes back to the system's clocks (CLOCK_MONOTONIC and CLOCK_REALTIME).
void setClockSource(ClockSource* source);
bool clockIsVirtual();

uint64_t monotonicNanos();
int64_t wallClockNanos();
void sleepNanos(uint64_t nanos);

// The system's clocks, whatever source is installed.
uint64_t systemMonotonicNanos();
int64_t systemWallClockNanos();

} // namespace mvmplus
