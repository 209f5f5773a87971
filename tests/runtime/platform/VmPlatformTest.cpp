/*
 * Covers the platform services of the VM: local time, output, fatal stops, the stack position
 * handed to a callee, and the two sampler threads. The time tests set their own zone for a scope,
 * so they do not depend on the machine's. The thread tests start a thread, wait for a number of
 * ticks with a deadline, stop it, and then check that nothing more arrives.
 */
#include "runtime/platform/VmPlatform.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/SamplerThread.h"
#include "tests/support/ScopedTimeZone.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace mvmplus {
namespace {

using tapestry::test::ScopedTimeZone;

TEST(VmPlatform, DaylightSavingAdjustmentFollowsTheLocalCalendar)
{
    ScopedTimeZone zone("Europe/Berlin");
    const double july2024 = 1720000000000.0; // 2024-07-03
    const double january2024 = 1705000000000.0; // 2024-01-11
    // Berlin is on summer time in July, which adds one hour, 3600000 ms; in January nothing is
    // added.
    EXPECT_EQ(daylightSavingAdjustment(july2024), 3600000.0);
    EXPECT_EQ(daylightSavingAdjustment(january2024), 0.0);
}

TEST(VmPlatform, TimeZoneOffsetIsTheStandardOffset)
{
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(localTimeZoneOffset(), 0.0);
    }
    {
        ScopedTimeZone zone("Asia/Kolkata"); // no daylight saving
        // Five and a half hours are 19800000 ms, so an offset cut to whole hours would fail here.
        EXPECT_EQ(localTimeZoneOffset(), 5.5 * 3600000.0);
    }
}

TEST(VmPlatform, DateAndMillisecondClockAgree)
{
    double date = platformGetDate();
    int64_t millis = platformGetTimeMillis();
    // The date is a double but holds whole milliseconds, so a trip through int64_t does not change
    // it.
    EXPECT_EQ(date, static_cast<double>(static_cast<int64_t>(date)));
    // The clocks are read one after the other, so they may differ a little; a second is allowed.
    EXPECT_LT(std::abs(static_cast<double>(millis) - date), 1000.0);
}

// At namespace scope because the hook is a lambda without captures, which can still name this
// string.
std::string s_captured;

TEST(VmPlatform, PrintGoesToTheHookWhenOneIsInstalled)
{
    setPlatformOutputHook([](const char* text) { s_captured += text; });
    platformPrint("hello ");
    platformPrint("world");
    // The hook is process-wide state; taking it out lets later tests print normally.
    setPlatformOutputHook(nullptr);
    EXPECT_EQ(s_captured, "hello world");
    EXPECT_EQ(platformGetenv("TAPESTRY_SURELY_NOT_SET"), nullptr);
}

TEST(VmPlatformDeathTest, FatalStopEndsTheProcessWithTheReason)
{
    EXPECT_DEATH(fatalStop("guard mismatch"), "guard mismatch");
    EXPECT_DEATH(vmAbort(), "");
}

// Carries what the callback sees back to the test through its untyped argument.
struct SpillProbe {
    uintptr_t position = 0;
    uintptr_t base = 0;
};

TEST(RegisterSpill, CalleeSeesAStackPositionBelowTheCaller)
{
    SpillProbe probe;
    int local = 0;
    callWithRegistersSaved(
        [](void* position, void* argument) {
            auto* p = static_cast<SpillProbe*>(argument);
            p->position = reinterpret_cast<uintptr_t>(position);
            p->base = currentThreadStackBase();
        },
        &probe);
    // The stack grows downwards, so the order is limit, saved position, the caller's local, base.
    // The position is also a multiple of 8.
    EXPECT_EQ(probe.position % 8, 0u);
    EXPECT_LT(probe.position, reinterpret_cast<uintptr_t>(&local));
    EXPECT_GT(probe.base, reinterpret_cast<uintptr_t>(&local));
    EXPECT_LT(currentThreadStackLimit(), probe.position);
}

// The count is atomic because the sampler thread raises it while the test thread reads it.
class CountingTarget final : public SamplerTickTarget {
public:
    void tick() override { ticks.fetch_add(1); }
    std::atomic<int> ticks { 0 };
};

TEST(SamplerThread, TicksAfterEachIntervalAndStopsAfterOneMoreTick)
{
    CountingTarget target;
    SamplerThread* record = startTelemetrySamplerThread(1000, &target);
    ASSERT_NE(record, nullptr);
    // The deadline keeps a sampler that never ticks from hanging the test; the count check below
    // then fails instead.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (target.ticks.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stopTelemetrySamplerThread(record);
    // Read after the stop has returned, since one more tick may come while stopping. From here on
    // the count must stand still.
    int afterStop = target.ticks.load();
    EXPECT_GE(afterStop, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(target.ticks.load(), afterStop);
}

// The VM sampler's tick thread: with an interval of 1 ms it sets the flag again and again (the test
// takes it as the VM does and counts the takes); once the stop returns, the flag stays clear. A
// null flag ends the thread at once.
TEST(SamplerThread, TheTickThreadSetsTheFlagEachMillisecondUntilItsStopReturns)
{
    std::atomic<uint32_t> flag { 0 };
    SamplerThread* record = startSamplerTickThread(1, &flag);
    ASSERT_NE(record, nullptr);
    int taken = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (taken < 5 && std::chrono::steady_clock::now() < deadline) {
        // Reading and clearing are one atomic step, so a tick that arrives in between is not lost.
        if (flag.exchange(0))
            ++taken;
        std::this_thread::yield();
    }
    stopSamplerTickThread(record);
    EXPECT_EQ(taken, 5);
    // A tick may have set the flag between the last take and the stop. Clearing it makes sure that
    // a set flag below could only come from a later tick.
    flag.store(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(flag.load(), 0u) << "no tick after the stop returned";

    SamplerThread* idle = startSamplerTickThread(1, nullptr);
    ASSERT_NE(idle, nullptr);
    stopSamplerTickThread(idle);
    // Stopping a null record is allowed and does nothing.
    stopSamplerTickThread(nullptr);
}

} // namespace
} // namespace mvmplus
