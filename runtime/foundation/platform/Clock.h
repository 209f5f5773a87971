#pragma once

#include "runtime/platform/PlatformClock.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace tapestry {

// The runtime's clocks. All of them read the clock source of the platform layer, so that a
// VirtualClock can stand in for the system's clocks in tests.

// The time base in microseconds of the media clock: read once, at the first call.
uint64_t initTimeBase();
// Milliseconds since the time base, in [0, 2^31): wraps to 0 after about 24.8 days.
int32_t getTimerMs();
// Milliseconds since 1970-01-01 UTC (wall clock).
double currentTimeMs();
// The media clock in microseconds, not rebased.
uint64_t mediaTimeMicros();
// Sixtieths of a second of the monotonic clock, truncated to 32 bits.
uint32_t tickCount60();
// Monotonic clock ticks per nanosecond (the monotonic clock counts nanoseconds: 1).
double machTicksPerNanosecond();

// The local zone's standard-time offset from UTC at the given time (ms since 1970), in ms.
double localTimeZoneOffsetMs(double timeMs);
// 3,600,000 when daylight saving time is in effect locally at the given time, else 0.
double daylightSavingOffsetMs(double timeMs);

// Processors the process may run on (its CPU affinity), at least 1; read once.
int32_t cpuCount();
// User and system CPU time of the process divided by the processor count, in seconds.
double processCpuSecondsPerCore();
// The memory the player's process holds (its resident set) in pages of 4096 bytes; 0 when the
// system does not tell.
uint64_t memoryPages();

// Lets ms milliseconds pass (nothing for 0 or less).
void sleepMs(int32_t ms);
void threadYield();
// The player core's report of its activity state (0, 1 or 2); this platform does nothing with it.
void notifyPlayerActivity(int32_t state);

// A deadline this many milliseconds from now on the monotonic clock (in nanoseconds).
uint64_t deadlineAfterMs(int32_t timeoutMs);
// Waits on the condition (mutex held) until it is signalled or the deadline of the monotonic clock
// has passed. Returns false only when the deadline has passed; true may be spurious, so callers test
// their predicate and call again. Under a virtual clock the wait lasts until the virtual time reaches
// the deadline.
bool waitConditionUntil(pthread_cond_t* condition, pthread_mutex_t* mutex, uint64_t deadlineNanos);

// Stands in for the system's clocks while it lives (one at a time). Time moves only when a test
// advances it or when a thread sleeps through the runtime's sleepMs, which advances it by the sleep
// and lets the other threads run for a moment.
class VirtualClock final : private mvmplus::ClockSource {
public:
    // Starts where the system's clocks are now.
    VirtualClock();
    VirtualClock(uint64_t monotonicMicros, double wallTimeMs);
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void advanceMs(double ms);
    void advanceMicros(uint64_t micros);
    void setMonotonicMicros(uint64_t micros);
    void setWallTimeMs(double ms);
    uint64_t monotonicMicros() const { return m_monotonicNanos.load() / 1000; }

private:
    uint64_t monotonicNanos() override { return m_monotonicNanos.load(); }
    int64_t wallClockNanos() override { return m_wallClockNanos.load(); }
    void sleepNanos(uint64_t nanos) override;
    bool isVirtual() const override { return true; }
    void advanceNanos(uint64_t nanos);

    std::atomic<uint64_t> m_monotonicNanos;
    std::atomic<int64_t> m_wallClockNanos;
};

} // namespace tapestry
