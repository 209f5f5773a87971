#include "runtime/platform/PlatformClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace mvmplus {

namespace {

std::atomic<ClockSource*> s_source { nullptr };

int64_t readClock(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

void setClockSource(ClockSource* source) { s_source.store(source); }

bool clockIsVirtual()
{
    ClockSource* source = s_source.load();
    return source && source->isVirtual();
}

uint64_t systemMonotonicNanos() { return static_cast<uint64_t>(readClock(CLOCK_MONOTONIC)); }

int64_t systemWallClockNanos() { return readClock(CLOCK_REALTIME); }

uint64_t monotonicNanos()
{
    if (ClockSource* source = s_source.load())
        return source->monotonicNanos();
    return systemMonotonicNanos();
}

int64_t wallClockNanos()
{
    if (ClockSource* source = s_source.load())
        return source->wallClockNanos();
    return systemWallClockNanos();
}

void sleepNanos(uint64_t nanos)
{
    if (ClockSource* source = s_source.load()) {
        source->sleepNanos(nanos);
        return;
    }
    timespec remaining { static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000) };
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) { }
}

} // namespace mvmplus
