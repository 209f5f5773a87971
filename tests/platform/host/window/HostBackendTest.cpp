#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "tests/platform/host/window/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

using Kind = HostInput::Kind;
using test::RecordingDelegate;

// The events a run delivers for a script of inputs, each 10 ms after the one before, then a quit.
std::vector<std::string> lifecycleOf(const std::vector<Kind>& inputs)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    RecordingDelegate delegate(backend);
    int32_t at = 0;
    for (Kind kind : inputs)
        backend.script(at += 10, HostInput::of(kind, 1));
    backend.script(at + 10, HostInput::of(Kind::Quit));
    backend.run();
    EXPECT_TRUE(backend.terminated());
    return delegate.events;
}

TEST(HostBackendLifecycle, FocusMinimiseAndQuitFollowThePhonesLifecycle)
{
    struct Case {
        const char* name;
        std::vector<Kind> inputs;
        std::vector<std::string> events;
    };
    const std::vector<std::string> launch = { "did-finish-launching", "become-active" };
    const Case cases[] = {
        { "launch and quit", {}, { "terminate" } },
        { "focus lost twice, then back", { Kind::FocusLost, Kind::FocusLost, Kind::FocusGained, Kind::FocusGained },
            { "resign-active", "become-active", "terminate" } },
        { "minimise and restore", { Kind::Minimised, Kind::Restored },
            { "resign-active", "enter-background", "enter-foreground", "become-active", "terminate" } },
        { "focus lost before minimising", { Kind::FocusLost, Kind::Minimised, Kind::Minimised, Kind::Restored },
            { "resign-active", "enter-background", "enter-foreground", "become-active", "terminate" } },
        { "the focus does not leave the background",
            { Kind::Minimised, Kind::FocusGained, Kind::FocusLost, Kind::Restored },
            { "resign-active", "enter-background", "enter-foreground", "become-active", "terminate" } },
        { "restoring an active application does nothing", { Kind::Restored }, { "terminate" } },
        { "quit in the background", { Kind::Minimised, Kind::Quit, Kind::Restored, Kind::FocusGained },
            { "resign-active", "enter-background", "terminate" } },
        { "memory warnings, in the background too", { Kind::MemoryWarning, Kind::Minimised, Kind::MemoryWarning },
            { "memory-warning", "resign-active", "enter-background", "memory-warning", "terminate" } },
        { "nothing after termination", { Kind::Quit, Kind::MemoryWarning }, { "terminate" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected = launch;
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(lifecycleOf(c.inputs), expected);
    }
}

TEST(HostBackendLifecycle, TerminatingWhileLaunchingEndsTheRunAtOnce)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    struct Quitter : RecordingDelegate {
        using RecordingDelegate::RecordingDelegate;
        HostBackend* backend = nullptr;
        void lifecycle(LifecycleEvent event) override
        {
            RecordingDelegate::lifecycle(event);
            if (event == LifecycleEvent::DidFinishLaunching)
                backend->terminate();
        }
    } delegate(backend);
    delegate.backend = &backend;
    backend.run();
    EXPECT_EQ(delegate.events, (std::vector<std::string> { "did-finish-launching", "terminate" }));
    // Nothing is delivered after the end, and no window opens.
    backend.deliver(HostInput::of(Kind::FocusLost, 1));
    EXPECT_FALSE(backend.openWindow(HostWindowOptions()).ok());
    EXPECT_EQ(delegate.events.size(), 2u);
}

TEST(HostBackendInput, TouchesKeysAndTextReachTheDelegateInOrderButNotInTheBackground)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    RecordingDelegate delegate(backend);
    HostTouch touch;
    touch.x = 10;
    touch.y = 20;
    backend.script(10, HostInput::touchInput(1, touch));
    touch.phase = HostTouch::Phase::Moved;
    touch.x = 15;
    backend.script(10, HostInput::touchInput(1, touch));
    touch.phase = HostTouch::Phase::Ended;
    touch.tapCount = 2;
    backend.script(10, HostInput::touchInput(1, touch));
    HostKey key;
    key.code = 4;
    key.modifiers = HostKey::Shift;
    backend.script(20, HostInput::keyInput(1, key));
    HostInput text = HostInput::of(Kind::Text, 1);
    text.text = "A";
    backend.script(20, text);
    // A window that is not open gets nothing.
    backend.script(25, HostInput::touchInput(7, touch));
    backend.script(30, HostInput::of(Kind::Minimised, 1));
    backend.script(40, HostInput::touchInput(1, touch));
    backend.script(40, HostInput::keyInput(1, key));
    HostInput resized = HostInput::of(Kind::Resized, 1);
    resized.width = 640;
    resized.height = 480;
    backend.script(40, resized);
    backend.script(50, HostInput::of(Kind::Quit));
    backend.run();
    EXPECT_EQ(delegate.events,
        (std::vector<std::string> { "did-finish-launching", "become-active", "touch -1 began 10,20 tap 1",
            "touch -1 moved 15,20 tap 1", "touch -1 ended 15,20 tap 2", "key down 4 mod 1", "text A", "resign-active",
            "enter-background", "resized 640x480", "terminate" }));
    ASSERT_NE(backend.windowOptions(1), nullptr);
    EXPECT_EQ(backend.windowOptions(1)->widthPoints, 640);
}

TEST(HostBackendInput, ATouchIsDownFromItsBeginToItsEndAndResigningCancelsIt)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    RecordingDelegate delegate(backend);
    auto touch = [](int64_t id, HostTouch::Phase phase, double x) {
        HostTouch made;
        made.id = id;
        made.phase = phase;
        made.x = x;
        return HostInput::touchInput(1, made);
    };
    using Phase = HostTouch::Phase;
    // Moves and ends of a touch that is not down, and a second begin, are dropped.
    backend.script(10, touch(5, Phase::Moved, 1));
    backend.script(10, touch(5, Phase::Ended, 1));
    backend.script(10, touch(5, Phase::Began, 2));
    backend.script(10, touch(5, Phase::Began, 3));
    backend.script(10, touch(6, Phase::Began, 4));
    backend.script(10, touch(6, Phase::Moved, 5));
    int downBeforeResigning = -1;
    loop.addTimer(15, 0, [&] { downBeforeResigning = backend.touchesDown(1); });
    // Losing the focus cancels both at their last points, before the application resigns.
    backend.script(20, HostInput::of(Kind::FocusLost, 1));
    backend.script(30, touch(5, Phase::Ended, 6));
    backend.script(30, HostInput::of(Kind::FocusGained, 1));
    backend.script(40, touch(5, Phase::Began, 7));
    backend.script(50, HostInput::of(Kind::CloseWindow, 1));
    backend.script(60, HostInput::of(Kind::Quit));
    backend.run();
    EXPECT_EQ(downBeforeResigning, 2);
    EXPECT_EQ(backend.touchesDown(1), 0);
    EXPECT_EQ(delegate.events,
        (std::vector<std::string> { "did-finish-launching", "become-active", "touch 5 began 2,0 tap 1",
            "touch 6 began 4,0 tap 1", "touch 6 moved 5,0 tap 1", "touch 5 cancelled 2,0 tap 1",
            "touch 6 cancelled 5,0 tap 1", "resign-active", "become-active", "touch 5 began 7,0 tap 1", "closed 1 last",
            "terminate" }));
}

TEST(HostBackendWindows, ClosingAWindowSaysWhetherOthersAreStillOpen)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    RecordingDelegate delegate(backend);
    HostWindowOptions options;
    int32_t first = backend.openWindow(options).valueOr(0);
    int32_t second = backend.openWindow(options).valueOr(0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    options.widthPoints = 0;
    Result<int32_t> refused = backend.openWindow(options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "a window needs a positive size");

    backend.script(10, HostInput::of(Kind::CloseWindow, first));
    backend.script(20, HostInput::of(Kind::CloseWindow, first));
    backend.script(30, HostInput::of(Kind::CloseWindow, 3));
    backend.script(40, HostInput::of(Kind::Quit));
    backend.run();
    EXPECT_EQ(delegate.events,
        (std::vector<std::string> {
            "did-finish-launching", "become-active", "closed 1 others open", "closed 3 others open", "terminate" }));
    EXPECT_EQ(backend.openWindowCount(), 1);
    backend.closeWindow(second);
    EXPECT_EQ(delegate.events.back(), "closed 2 last");
    EXPECT_EQ(backend.openWindowCount(), 0);
}

TEST(HostBackendDisplayLink, TicksAtItsIntervalOnTheVirtualClockUntilTheEnd)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    RecordingDelegate delegate(backend);
    int ticks = 0;
    backend.startDisplayLink(1000.0 / 60, [&] { ++ticks; });
    EXPECT_TRUE(backend.displayLinkRunning());
    backend.script(1000, HostInput::of(Kind::Quit));
    backend.run();
    // Every 17 ms: 58 ticks in the first second.
    EXPECT_EQ(ticks, 58);
    EXPECT_FALSE(backend.displayLinkRunning());
    // No link starts after the end.
    backend.startDisplayLink(10, [&] { ++ticks; });
    EXPECT_FALSE(backend.displayLinkRunning());
}

TEST(HostBackendLifecycle, DeviceTurnsReachTheDelegateAndTheIdleTimerIsKept)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    RecordingDelegate delegate(backend);
    backend.script(10, HostInput::deviceOrientation(3));
    backend.script(20, HostInput::deviceOrientation(5));
    backend.script(30, HostInput::of(Kind::Quit));
    backend.script(40, HostInput::deviceOrientation(1));
    EXPECT_FALSE(backend.idleTimerDisabled());
    backend.setIdleTimerDisabled(true);
    EXPECT_TRUE(backend.idleTimerDisabled());
    backend.run();
    EXPECT_EQ(delegate.events,
        (std::vector<std::string> {
            "did-finish-launching", "become-active", "device orientation 3", "device orientation 5", "terminate" }));
}

} // namespace
} // namespace tapestry
