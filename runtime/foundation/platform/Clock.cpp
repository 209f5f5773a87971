#include "runtime/foundation/platform/Clock.h"

#include "runtime/foundation/memory/VirtualMemory.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tapestry {

namespace {

constexpr uint64_t kTimerWrapMs = uint64_t { 1 } << 31;
// How long a wait under a virtual clock sleeps in real time before it looks at the clock again, and
// how long a virtual sleep lets the other threads run.
constexpr uint64_t kVirtualWaitSliceNanos = 1000000;
constexpr long kVirtualSleepPauseNanos = 50000;

std::atomic<uint64_t> s_timeBase { 0 };
std::atomic<int32_t> s_cpuCount { 0 };

timespec toTimespec(uint64_t nanos)
{
    return { static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000) };
}

// The local calendar fields at a time in ms since 1970; false where the C library's calendar ends.
bool localCalendarAt(double timeMs, tm& local)
{
    double seconds = std::floor(timeMs / 1000.0);
    if (!(std::fabs(seconds) < 1e15))
        return false;
    time_t when = static_cast<time_t>(seconds);
    return localtime_r(&when, &local);
}

} // namespace

uint64_t mediaTimeMicros() { return mvmplus::monotonicNanos() / 1000; }

uint64_t initTimeBase()
{
    uint64_t base = s_timeBase.load();
    if (base)
        return base;
    uint64_t now = mediaTimeMicros();
    // Another thread may have set it meanwhile; the first value stays.
    return s_timeBase.compare_exchange_strong(base, now) ? now : base;
}

int32_t getTimerMs()
{
    // To the nearest millisecond with halves up, in integers: each millisecond the clock moves moves
    // the timer by one at any phase of the microseconds (rounding halves to even would step it by 0
    // and 2 where the phase is half a millisecond).
    uint64_t elapsedMicros = mediaTimeMicros() - s_timeBase.load();
    uint64_t ms = elapsedMicros / 1000 + (elapsedMicros % 1000 >= 500 ? 1 : 0);
    return static_cast<int32_t>(ms % kTimerWrapMs);
}

double currentTimeMs() { return static_cast<double>(mvmplus::wallClockNanos()) / 1e6; }

double machTicksPerNanosecond() { return 1.0; }

uint32_t tickCount60()
{
    static const double lowFactor = 6e-8 / machTicksPerNanosecond();
    static const double highFactor = 257.69803776 / machTicksPerNanosecond(); // 2^32 x 6e-8
    uint64_t ticks = mvmplus::monotonicNanos();
    uint32_t low = static_cast<uint32_t>(ticks);
    uint32_t high = static_cast<uint32_t>(ticks >> 32);
    double sixtieths = high ? high * highFactor + low * lowFactor : low * lowFactor;
    return static_cast<uint32_t>(static_cast<uint64_t>(sixtieths));
}

double daylightSavingOffsetMs(double timeMs)
{
    tm local {};
    if (!localCalendarAt(timeMs, local))
        return 0;
    return local.tm_isdst > 0 ? 3600000.0 : 0.0;
}

double localTimeZoneOffsetMs(double timeMs)
{
    tm local {};
    if (!localCalendarAt(timeMs, local))
        return 0;
    return static_cast<double>(local.tm_gmtoff) * 1000.0 - daylightSavingOffsetMs(timeMs);
}

int32_t cpuCount()
{
    int32_t count = s_cpuCount.load(std::memory_order_relaxed);
    if (count)
        return count;
    // The processors the process may run on (its CPU affinity, as under taskset or a container's
    // CPU set), which can be fewer than the machine's online processors.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        count = CPU_COUNT(&allowed);
    } else {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online <= 0 ? 1 : static_cast<int32_t>(online);
    }
    count = count < 1 ? 1 : count;
    s_cpuCount.store(count, std::memory_order_relaxed);
    return count;
}

double processCpuSecondsPerCore()
{
    rusage usage {};
    double micros = 0;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        micros = static_cast<double>(usage.ru_utime.tv_sec) * 1e6 + static_cast<double>(usage.ru_utime.tv_usec)
            + static_cast<double>(usage.ru_stime.tv_sec) * 1e6 + static_cast<double>(usage.ru_stime.tv_usec);
    }
    return micros * (1e-6 / cpuCount());
}

uint64_t memoryPages() { return uint64_t(tbgc::residentProcessBytes()) / 4096; }

void sleepMs(int32_t ms)
{
    if (ms > 0)
        mvmplus::sleepNanos(static_cast<uint64_t>(ms) * 1000000);
}

void threadYield() { sched_yield(); }

void notifyPlayerActivity(int32_t) { }

uint64_t deadlineAfterMs(int32_t timeoutMs)
{
    return mvmplus::monotonicNanos() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0) * 1000000;
}

bool waitConditionUntil(pthread_cond_t* condition, pthread_mutex_t* mutex, uint64_t deadlineNanos)
{
    if (!mvmplus::clockIsVirtual()) {
        timespec deadline = toTimespec(deadlineNanos);
        return pthread_cond_clockwait(condition, mutex, CLOCK_MONOTONIC, &deadline) != ETIMEDOUT;
    }
    if (mvmplus::monotonicNanos() >= deadlineNanos)
        return false;
    timespec slice = toTimespec(mvmplus::systemMonotonicNanos() + kVirtualWaitSliceNanos);
    pthread_cond_clockwait(condition, mutex, CLOCK_MONOTONIC, &slice);
    return true;
}

VirtualClock::VirtualClock()
    : VirtualClock(mvmplus::systemMonotonicNanos() / 1000, static_cast<double>(mvmplus::systemWallClockNanos()) / 1e6)
{
}

VirtualClock::VirtualClock(uint64_t monotonicMicros, double wallTimeMs)
    : m_monotonicNanos(monotonicMicros * 1000)
    , m_wallClockNanos(static_cast<int64_t>(wallTimeMs * 1e6))
{
    mvmplus::setClockSource(this);
}

VirtualClock::~VirtualClock() { mvmplus::setClockSource(nullptr); }

void VirtualClock::advanceNanos(uint64_t nanos)
{
    m_monotonicNanos.fetch_add(nanos);
    m_wallClockNanos.fetch_add(static_cast<int64_t>(nanos));
}

void VirtualClock::advanceMs(double ms) { advanceNanos(static_cast<uint64_t>(ms * 1e6)); }

void VirtualClock::advanceMicros(uint64_t micros) { advanceNanos(micros * 1000); }

void VirtualClock::setMonotonicMicros(uint64_t micros) { m_monotonicNanos.store(micros * 1000); }

void VirtualClock::setWallTimeMs(double ms) { m_wallClockNanos.store(static_cast<int64_t>(ms * 1e6)); }

void VirtualClock::sleepNanos(uint64_t nanos)
{
    advanceNanos(nanos);
    timespec pause { 0, kVirtualSleepPauseNanos };
    nanosleep(&pause, nullptr);
}

} // namespace tapestry
