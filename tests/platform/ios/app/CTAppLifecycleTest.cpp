// The delegate's lifecycle half over a started runtime and a recording shell: resigning, the
// background with and without audio or a background task, becoming active, the repainting machine,
// memory warnings and termination.

#include "platform/ios/app/CTAppLifecycle.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/services/NativeApplicationObject.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Turns the shell calls into lines of text, so that a test can count them or check that there were
// none. Scrolling the edit text leaves no line.
class RecordingShell final : public CTAppLifecycle::Shell {
public:
    void startRedrawTimer(uint32_t ms) override { calls.push_back("redraw " + std::to_string(ms)); }
    void stopRedrawTimer() override { calls.push_back("stop redraw"); }
    void stopPlayerTimer() override { calls.push_back("stop player timer"); }
    void restartAnimation(bool reduced) override { calls.push_back(reduced ? "reduced" : "display link"); }
    void scrollEditTextIntoViewIfKeyboardActive() override { }
    // The handler is kept and not run, so a test decides when the task's time is up. The 7 must
    // come back in endBackgroundTask, where it shows as "end task 7".
    int32_t beginBackgroundTask(std::function<void()> handler) override
    {
        calls.push_back("begin task");
        expired = std::move(handler);
        return 7;
    }
    void endBackgroundTask(int32_t task) override { calls.push_back("end task " + std::to_string(task)); }
    void setAppDidBecomeActive() override { calls.push_back("did become active"); }
    void closeMainWindow() override { calls.push_back("close window"); }
    void log(const std::string& line) override { calls.push_back(line); }

    // Compares whole lines: "redraw 250" does not count a redraw with another delay.
    size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }

    std::vector<std::string> calls;
    std::function<void()> expired;
};

// Builds a running player, its descriptor and the lifecycle under test. Tests call start first,
// because descriptor and lifecycle are null until then, and afterwards call the lifecycle's
// methods as the system would. Results are read from three places: the player's state, the shell's
// lines and the application events.
class CTAppLifecycleTest : public ::testing::Test {
protected:
    // A runtime started for a descriptor of the device whose Info.plist has the background modes.
    void start(std::vector<std::string> backgroundModes = {}, const char* machine = "iPad3,4")
    {
        InfoDictionary info;
        // Without modes the key is left out altogether, as in an application that declares none.
        if (!backgroundModes.empty()) {
            InfoValue modes;
            modes.kind = InfoValue::Kind::StringArray;
            modes.strings = std::move(backgroundModes);
            info.set("UIBackgroundModes", modes);
        }
        DeviceProfile device = DeviceProfile::pad();
        // The machine name decides whether an activation repaints: "iPad3,4" does and "iPad5,1"
        // does not.
        device.machine = machine;
        descriptor = std::make_unique<CTAppDescriptor>("/apps/My.app", "My", std::move(info), device);
        runtime.start("/", "/apps/My.app", false);
        runtime.setApplicationIdentity("com.example.my", "");
        runtime.application()->addListener("suspend", [this](ApplicationEvent&) { events.push_back("suspend"); });
        runtime.application()->addListener("exiting", [this](ApplicationEvent&) { events.push_back("exiting"); });
        // The text holds the number of arguments and marks a reason, so "invoke 0" means neither
        // arguments nor a reason.
        runtime.application()->addListener("invoke", [this](ApplicationEvent& event) {
            events.push_back("invoke " + std::to_string(event.arguments.size()) + (event.reason ? " with reason" : ""));
        });
        lifecycle = std::make_unique<CTAppLifecycle>(runtime, *descriptor, shell);
        // A stage, so that activation reaches the player.
        player()->attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 23));
        // The player starts out active, so that the first resignation has something to switch off.
        player()->setActive(true, true);
    }
    CTPlayer* player() { return runtime.player(); }

    // Members are destroyed in reverse order: the lifecycle goes before the shell, the descriptor
    // and the runtime it was built with, and the heap outlasts the runtime.
    tbgc::test::ScopedHeap heap;
    ORBRuntime runtime;
    std::unique_ptr<CTAppDescriptor> descriptor;
    RecordingShell shell;
    std::unique_ptr<CTAppLifecycle> lifecycle;
    std::vector<std::string> events;
};

TEST_F(CTAppLifecycleTest, ASecondResignDoesNothingAndTheFirstActivationRepaintsNothing)
{
    start();
    // Activation at launch: not in resignation, so nothing (no repaint on the "iPad3" machine either).
    lifecycle->applicationDidBecomeActive();
    EXPECT_TRUE(shell.calls.empty());
    lifecycle->applicationWillResignActive();
    EXPECT_TRUE(lifecycle->inResignation());
    EXPECT_FALSE(player()->isActive());
    EXPECT_FALSE(player()->applicationActive());
    // Already in resignation, so this call must not stop the redraw timer again.
    lifecycle->applicationWillResignActive();
    EXPECT_EQ(shell.count("stop redraw"), 1u);
    // Back from resignation: active again, an invoke event without arguments, the repaint after 250 ms.
    lifecycle->applicationDidBecomeActive();
    EXPECT_TRUE(player()->isActive());
    EXPECT_TRUE(player()->applicationActive());
    EXPECT_EQ(events, std::vector<std::string> { "invoke 0" });
    EXPECT_EQ(shell.count("redraw 250"), 1u);
    EXPECT_EQ(shell.count("did become active"), 1u);
    // The foreground's activation after it does nothing more.
    lifecycle->applicationWillEnterForeground();
    // The activation has ended the resignation, so entering the foreground must not send a second
    // invoke event.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(CTAppLifecycleTest, OtherMachinesAreNotRepainted)
{
    start({}, "iPad5,1");
    lifecycle->applicationWillResignActive();
    lifecycle->applicationDidBecomeActive();
    EXPECT_EQ(shell.count("redraw 250"), 0u);
}

TEST_F(CTAppLifecycleTest, TheBackgroundWithAudioWhileASoundPlaysKeepsThePlayerRunning)
{
    start({ "audio" });
    // The 1 stands for a playing sound. The audio mode alone is not enough, as the next test shows
    // by leaving the counts untouched.
    player()->setActivityCounts(0, 1);
    EXPECT_TRUE(lifecycle->isAudioAllowedInBackground());
    lifecycle->applicationDidEnterBackground();
    EXPECT_FALSE(player()->isActive());
    // Inactive but not paused is the state that lets the sound go on. No suspend event is sent,
    // and no background task is needed.
    EXPECT_FALSE(player()->isPaused());
    EXPECT_FALSE(lifecycle->playerWasPaused());
    EXPECT_FALSE(lifecycle->isBackgroundTaskRunning());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(shell.count("begin task"), 0u);
}

TEST_F(CTAppLifecycleTest, TheBackgroundWithAudioButSilenceSuspendsAndPauses)
{
    start({ "audio" });
    lifecycle->applicationDidEnterBackground();
    // With nothing to play, the suspend event and the pause come at once instead of waiting for a
    // task to expire.
    EXPECT_EQ(events, std::vector<std::string> { "suspend" });
    EXPECT_TRUE(player()->isPaused());
    lifecycle->applicationWillEnterForeground();
    EXPECT_FALSE(player()->isPaused());
    EXPECT_TRUE(player()->isActive());
}

TEST_F(CTAppLifecycleTest, ABackgroundTaskThatExpiresSuspendsAndPausesAndActivationResumes)
{
    start();
    // Asks for time in the background. The lifecycle then begins a task, and puts off the suspend
    // event and the pause until the task ends.
    player()->setBackgroundExecution(true);
    lifecycle->applicationDidEnterBackground();
    EXPECT_TRUE(lifecycle->isBackgroundTaskRunning());
    EXPECT_FALSE(player()->isPaused());
    EXPECT_TRUE(events.empty());
    // Calling an empty std::function would throw, so the test stops here if no handler was given.
    ASSERT_TRUE(shell.expired);
    // Plays the system's part when the time runs out: the handler suspends and pauses the player,
    // and also hands the task back.
    shell.expired();
    EXPECT_EQ(events, std::vector<std::string> { "suspend" });
    EXPECT_TRUE(player()->isPaused());
    EXPECT_FALSE(lifecycle->isBackgroundTaskRunning());
    EXPECT_EQ(shell.count("end task 7"), 1u);
    lifecycle->applicationWillEnterForeground();
    EXPECT_FALSE(player()->isPaused());
    EXPECT_TRUE(player()->isActive());
    // Returning to the foreground resumes the player and sends an invoke event, although no
    // resignation was reported before the background.
    EXPECT_EQ(events, (std::vector<std::string> { "suspend", "invoke 0" }));
}

TEST_F(CTAppLifecycleTest, ClearingBackgroundExecutionEndsARunningTask)
{
    start();
    // The player reaches the lifecycle through these links. Clearing background execution asks
    // whether a task is running and then ends it, so they must be connected before that.
    CTPlayer::ShellLinks links;
    links.backgroundTaskRunning = [this] { return lifecycle->isBackgroundTaskRunning(); };
    links.endBackgroundTask = [this] { lifecycle->endBackgroundTask(); };
    player()->connectShell(links);
    player()->setBackgroundExecution(true);
    lifecycle->applicationDidEnterBackground();
    ASSERT_TRUE(lifecycle->isBackgroundTaskRunning());
    player()->setBackgroundExecution(false);
    EXPECT_FALSE(lifecycle->isBackgroundTaskRunning());
    // Ending the task early leaves the player paused, just as an expired task does.
    EXPECT_TRUE(player()->isPaused());
}

TEST_F(CTAppLifecycleTest, AMemoryWarningIsLoggedAndASecondTerminateDoesNothing)
{
    start();
    lifecycle->applicationDidReceiveMemoryWarning();
    EXPECT_EQ(shell.count(CTAppLifecycle::kMemoryWarningLine), 1u);
    lifecycle->applicationWillTerminate();
    // The exit sequence has already begun, so the window is not closed again and no second
    // "exiting" event is sent.
    lifecycle->applicationWillTerminate();
    EXPECT_TRUE(runtime.inSystemInitiatedExitSequence());
    EXPECT_EQ(shell.count("close window"), 1u);
    EXPECT_EQ(shell.count("stop player timer"), 1u);
    EXPECT_EQ(events, std::vector<std::string> { "exiting" });
}

} // namespace
} // namespace tapestry
