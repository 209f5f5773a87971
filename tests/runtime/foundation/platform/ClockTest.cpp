#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/PerformanceCounter.h"
#include "runtime/platform/VmPlatform.h"
#include "tests/support/ScopedTimeZone.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <sched.h>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using test::ScopedTimeZone;

TEST(Clock, MillisecondTimerWrapsToZeroAndIsNeverNegative)
{
    VirtualClock clock;
    uint64_t base = initTimeBase();
    struct Case {
        uint64_t elapsedMicros;
        int32_t expected;
    };
    const Case cases[] = {
        { 0, 0 },
        { 1499, 1 },
        { 1500, 2 }, // to nearest, halves up
        { 2500, 3 },
        { 2147483647000ull, 2147483647 },
        { 2147483647400ull, 2147483647 },
        { 2147483647600ull, 0 }, // the last half millisecond before the wrap rounds to the wrap
        { 2147483648000ull, 0 },
        { 2147483648000ull + 5000, 5 },
        { 3 * 2147483648000ull + 7000, 7 },
    };
    for (const Case& c : cases) {
        clock.setMonotonicMicros(base + c.elapsedMicros);
        EXPECT_EQ(getTimerMs(), c.expected) << c.elapsedMicros;
    }
    // A clock set before the time base does not make the timer negative either.
    clock.setMonotonicMicros(base - 1000);
    EXPECT_GE(getTimerMs(), 0);
    // At every phase of the microseconds, half a millisecond included, each millisecond the clock
    // moves moves the timer by one.
    for (const uint64_t phase : { 0u, 499u, 500u, 501u, 999u }) {
        clock.setMonotonicMicros(base + 4000000 + phase);
        const int32_t from = getTimerMs();
        for (int32_t ms = 1; ms <= 20; ++ms) {
            clock.advanceMs(1);
            ASSERT_EQ(getTimerMs(), from + ms) << "phase " << phase;
        }
    }
}

TEST(Clock, EveryClockReadsTheVirtualClock)
{
    VirtualClock clock(5000000, 1700000000000.0);
    EXPECT_EQ(mediaTimeMicros(), 5000000u);
    EXPECT_EQ(currentTimeMs(), 1700000000000.0);
    EXPECT_EQ(mvmplus::platformGetDate(), 1700000000000.0);
    EXPECT_EQ(tickCount60(), 300u); // 5 s
    uint64_t counter = getPerformanceCounter();

    clock.advanceMs(1000);
    EXPECT_EQ(mediaTimeMicros(), 6000000u);
    EXPECT_EQ(currentTimeMs(), 1700000001000.0);
    EXPECT_EQ(tickCount60(), 360u);
    EXPECT_EQ(getPerformanceCounter() - counter, 1000000000u);

    // Sleeping lets the virtual time pass at once.
    sleepMs(60000);
    EXPECT_EQ(mediaTimeMicros(), 66000000u);
}

TEST(Clock, TickCountUsesBothWordsOfTheMonotonicClock)
{
    VirtualClock clock;
    const uint64_t nanos = (uint64_t(5) << 32) + 123456789; // above 2^32 ns
    clock.setMonotonicMicros(nanos / 1000);
    double seconds = static_cast<double>(nanos / 1000) / 1e6;
    EXPECT_NEAR(tickCount60(), seconds * 60, 1.0);
}

TEST(Clock, TimeZoneOffsetsSplitStandardTimeAndDaylightSaving)
{
    ScopedTimeZone zone("Europe/Berlin");
    const double july2024 = 1720000000000.0;
    const double january2024 = 1705000000000.0;
    EXPECT_EQ(daylightSavingOffsetMs(july2024), 3600000.0);
    EXPECT_EQ(localTimeZoneOffsetMs(july2024), 3600000.0);
    EXPECT_EQ(daylightSavingOffsetMs(january2024), 0.0);
    EXPECT_EQ(localTimeZoneOffsetMs(january2024), 3600000.0);
    EXPECT_EQ(localTimeZoneOffsetMs(1e300), 0.0);
    EXPECT_EQ(daylightSavingOffsetMs(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(Clock, ProcessorCountAndCpuTime)
{
    EXPECT_GE(cpuCount(), 1);
    EXPECT_EQ(cpuCount(), cpuCount());
    EXPECT_GE(processCpuSecondsPerCore(), 0.0);
}

// The process's memory in 4096-byte pages follows what it touches.
TEST(Clock, MemoryPagesFollowTheResidentMemory)
{
    const uint64_t before = memoryPages();
    EXPECT_GT(before, 0u);
    constexpr size_t kBytes = size_t(32) << 20;
    std::vector<uint8_t> touched(kBytes, 1);
    const uint64_t after = memoryPages();
    EXPECT_GE(after, before + kBytes / 4096 / 2) << "32 MB touched";
    EXPECT_EQ(touched[kBytes - 1], 1);
}

// The count follows the process's CPU affinity, not the machine: a process bound to one processor
// (as under `taskset -c 0`) counts one. The check runs in a fresh process, where nothing has read
// the count yet.
TEST(Clock, ProcessorCountFollowsTheProcessAffinity)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(cpuCount() == 1 ? 0 : 1), testing::ExitedWithCode(0), "");
    sched_setaffinity(0, sizeof(saved), &saved);
}

TEST(Clock, TimedWaitUnderAVirtualClockEndsWhenTheVirtualDeadlinePasses)
{
    VirtualClock clock;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    std::atomic<bool> timedOut { false };
    std::thread waiter([&] {
        pthread_mutex_lock(&mutex);
        uint64_t deadline = deadlineAfterMs(15000);
        while (waitConditionUntil(&condition, &mutex, deadline)) { }
        pthread_mutex_unlock(&mutex);
        timedOut.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(timedOut.load()) << "real time does not end a wait on the virtual clock";
    // The waiter reads its deadline when it starts, so time moves on until it has passed.
    while (!timedOut.load()) {
        clock.advanceMs(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
}

} // namespace
} // namespace tapestry
