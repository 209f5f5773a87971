// The display's clock of the shell on a headless host (virtual clock): the display link at the
// refresh, a timer without one or while reduced.
#include "platform/ios/view/DisplayLinkClock.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tapestry::test {
namespace {

class DisplayLinkClockTest : public ::testing::Test {
protected:
    void TearDown() override { CTAppDescriptor::setActiveDescriptor(nullptr); }

    // Runs the host's loop for ms of virtual time.
    void runFor(int32_t ms)
    {
        bool done = false;
        loop.addTimer(ms, 0, [&] { done = true; });
        while (!done)
            loop.runOnce(-1);
    }
    // A clock on a device of the system version; its ticks are counted.
    std::unique_ptr<DisplayLinkClock> makeClock(const char* systemVersion)
    {
        DeviceProfile device = DeviceProfile::pad();
        device.systemVersion = systemVersion;
        CTAppDescriptor::setActiveDescriptor(
            std::make_unique<CTAppDescriptor>("/apps/My.app", "My", InfoDictionary(), device));
        auto clock = std::make_unique<DisplayLinkClock>(&backend);
        clock->subscribe([this] { ++ticks; });
        return clock;
    }

    size_t ticks = 0;
    RunLoop loop;
    HeadlessBackend backend { loop };
};

TEST_F(DisplayLinkClockTest, TheTickRunsOnTheDisplayLinkAndRestartsReducedOnATimer)
{
    auto clock = makeClock("9.3");
    EXPECT_TRUE(clock->displayLinkSupported());
    EXPECT_FALSE(clock->displayLinkRunning()) << "nothing ticks before the shell starts the clock";
    clock->start(false);
    EXPECT_TRUE(clock->displayLinkRunning());
    EXPECT_TRUE(backend.displayLinkRunning());
    EXPECT_FALSE(clock->timerRunning());
    // The display link runs at the refresh: every 17 ms, 58 ticks in a second.
    runFor(1000);
    EXPECT_EQ(ticks, 58u);

    // Starting again while the link runs changes nothing.
    clock->start(true);
    EXPECT_TRUE(clock->displayLinkRunning());
    EXPECT_FALSE(clock->timerRunning());

    // Reduced: the link stops and a timer ticks every 0.25 s.
    clock->restart(true);
    EXPECT_FALSE(clock->displayLinkRunning());
    EXPECT_FALSE(backend.displayLinkRunning());
    EXPECT_TRUE(clock->timerRunning());
    EXPECT_EQ(clock->timerIntervalMs(), 250);
    ticks = 0;
    runFor(1010);
    EXPECT_EQ(ticks, 4u);
    clock->start(false);
    EXPECT_FALSE(clock->displayLinkRunning());

    // Back to the display link at the refresh.
    clock->restart(false);
    EXPECT_TRUE(clock->displayLinkRunning());
    EXPECT_FALSE(clock->timerRunning());
    ticks = 0;
    runFor(1000);
    EXPECT_EQ(ticks, 58u);

    // Destroying the clock stops its tick.
    clock.reset();
    EXPECT_FALSE(backend.displayLinkRunning());
}

TEST_F(DisplayLinkClockTest, WithoutADisplayLinkTheTickIsATimerAndWithoutAHostThereIsNone)
{
    struct Case {
        const char* systemVersion;
        bool reduced;
        bool link;
        int32_t timerMs;
    };
    const Case cases[] = {
        { "3.1", false, true, 0 },
        { "10.0", false, true, 0 },
        { "3.0", false, false, 17 },
        { "2.2.1", false, false, 17 },
        { "3.0", true, false, 250 },
        { "9.3", true, false, 250 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.systemVersion) + (c.reduced ? " reduced" : ""));
        auto clock = makeClock(c.systemVersion);
        clock->restart(c.reduced);
        EXPECT_EQ(clock->displayLinkRunning(), c.link);
        EXPECT_EQ(backend.displayLinkRunning(), c.link);
        EXPECT_EQ(clock->timerIntervalMs(), c.timerMs);
        ticks = 0;
        runFor(1010);
        EXPECT_EQ(ticks, c.reduced ? 4u : 59u);
        clock.reset();
        EXPECT_FALSE(backend.displayLinkRunning());
    }

    // A clock without a host never ticks by itself; whoever keeps it may tick it.
    DisplayLinkClock idle(nullptr);
    idle.restart(true);
    EXPECT_FALSE(idle.displayLinkSupported());
    EXPECT_FALSE(idle.displayLinkRunning());
    EXPECT_FALSE(idle.timerRunning());
    int32_t heard = 0;
    idle.subscribe([&] { ++heard; });
    idle.tick();
    EXPECT_EQ(heard, 1);
}

TEST(FrameClockTest, ListenersHearEachTickInOrderUntilTheyUnsubscribe)
{
    FrameClock clock;
    std::string heard;
    FrameClock::Subscription a = clock.subscribe([&] { heard += 'a'; });
    FrameClock::Subscription b = 0;
    b = clock.subscribe([&] {
        heard += 'b';
        // A listener may leave while it hears the tick, and take another with it.
        clock.unsubscribe(b);
        clock.unsubscribe(a);
    });
    clock.subscribe([&] { heard += 'c'; });
    clock.tick();
    clock.tick();
    EXPECT_EQ(heard, "abcc");
    EXPECT_EQ(clock.ticks(), 2u);
}

} // namespace
} // namespace tapestry::test
