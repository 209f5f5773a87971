// The root controller's orientation policy over a fake window: the masks, the rotation checks and
// contexts, script rotations, device rotations, full screen during a rotation, and the stage's
// orientation events through the player's view.

#include "platform/ios/view/CTStandaloneViewController.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTViewRotationContext.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/stage/View.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using Controller = CTStandaloneViewController;
using Rect = CTStageView::Rect;

// A phone window of 320 x 480 points on system 9 with a 20-point status bar; animations and
// next-turn tasks wait until the test runs them.
class FakeRotationWindow final : public CTRotationWindow {
public:
    // The device and version answers come straight from the public fields below, so a test changes
    // the environment by assigning a field between two calls, without building a new window.
    bool isPadDevice() override { return pad; }
    bool hasDefaultOrientation() override { return defaultOrientation; }
    int32_t contentApiVersion() override { return apiVersion; }
    int32_t systemMajorVersion() override { return systemMajor; }
    // A fixed duration of 0.4 seconds that tests trace through the controller: a quarter turn
    // should show as 0.4 and a half turn as 0.8 in animatedSeconds.
    double statusBarOrientationAnimationDuration() override { return 0.4; }
    bool isStatusBarHidden() override { return statusBarHidden; }
    void setStatusBarHidden(bool hidden) override
    {
        // Counts calls, not changes of value, so a request repeated with the same state would
        // still show up in the count.
        ++statusBarChanges;
        statusBarHidden = hidden;
    }
    int32_t statusBarOrientation() override { return barOrientation; }
    void setStatusBarOrientation(int32_t orientation) override { barOrientation = orientation; }
    // The frame follows the current bounds: 320 x 20 at first, wider once the controller has set
    // landscape bounds. A hidden bar gives a default Rect.
    Rect statusBarFrame() override { return statusBarHidden ? Rect {} : Rect { 0, 0, bounds.width, 20 }; }
    Rect viewBounds() override { return bounds; }
    void setViewBounds(const Rect& rect) override { bounds = rect; }
    DoubleMatrix viewTransform() override { return transform; }
    void setViewTransform(const DoubleMatrix& matrix) override { transform = matrix; }
    // The end matrix is applied at once and just the completion is held back. A test therefore
    // sees the final transform while the controller still counts as rotating, until endAnimations
    // runs the callback.
    void animateViewTransform(const DoubleMatrix& matrix, double seconds, std::function<void(bool)> done) override
    {
        animatedSeconds.push_back(seconds);
        transform = matrix;
        animationEnds.push_back(std::move(done));
    }
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    View* playerView() override { return view; }
    void updateLayout(bool first) override { layouts.push_back(first); }
    void invalidateStage() override { ++invalidations; }
    void updateFullScreenRect() override { ++fullScreenRects; }
    void postNotification(const char* name) override { notifications.push_back(name); }

    // Runs the posted tasks, then ends the animations.
    void runTurn()
    {
        // The queue is emptied before any task runs. A task may post another one, which then waits
        // for the next runTurn, as a later turn of a run loop would; looping over the member
        // itself would break when push_back reallocates it.
        std::vector<std::function<void()>> tasks;
        tasks.swap(posted);
        for (auto& task : tasks)
            task();
    }
    // Animation completions run here and not in runTurn, so a test of an animated rotation calls
    // both, the turn first.
    void endAnimations()
    {
        std::vector<std::function<void(bool)>> ends;
        // Swapped out for the same reason as the tasks: a completion may start another animation
        // and append to the list.
        ends.swap(animationEnds);
        for (auto& end : ends)
            end(true);
    }

    bool pad = false;
    bool defaultOrientation = false;
    int32_t apiVersion = 25;
    int32_t systemMajor = 9;
    bool statusBarHidden = false;
    int32_t statusBarChanges = 0;
    int32_t barOrientation = 1;
    Rect bounds { 0, 0, 320, 480 };
    DoubleMatrix transform { 1, 0, 0, 1, 0, 0 };
    std::vector<double> animatedSeconds;
    std::vector<std::function<void(bool)>> animationEnds;
    std::vector<std::function<void()>> posted;
    // Not owned. The fixture points it at its own View, and it stays null in a window used without
    // one.
    View* view = nullptr;
    std::vector<bool> layouts;
    int32_t invalidations = 0;
    int32_t fullScreenRects = 0;
    std::vector<std::string> notifications;
};

TEST(CTStandaloneViewControllerPolicyTest, SupportedOrientationMasksFollowTheAspectRatioAndAutoOrientation)
{
    struct Case {
        const char* name;
        Controller::MaskInputs in;
        // Bit n stands for interface orientation n, as in the platform's masks: 1 gives 2, 2 gives
        // 4, 3 gives 8 and 4 gives 16. Both portraits make 2 + 4 = 6, both landscapes 8 + 16 = 24,
        // and all four 30.
        int32_t mask;
    };
    // The inputs are, in order: status bar turning, stage loaded, pad, aspect ratio (1 portrait, 2
    // landscape, 3 any), auto-orientation and current orientation. A loaded stage with a fixed
    // orientation gets a single bit, so orientation 2 gives 4, and landscape content with
    // orientation 0 falls back to 8. A pad before the load gets the whole family even when fixed:
    // 6 or 24.
    const Case cases[] = {
        { "portrait, fixed, upside down", { false, true, false, 1, false, 2 }, 4 },
        { "landscape, auto", { false, true, false, 2, true, 1 }, 24 },
        { "landscape, fixed, rotated left", { false, true, false, 2, false, 4 }, 16 },
        { "landscape, fixed, no orientation", { false, true, false, 2, false, 0 }, 8 },
        { "any, auto", { false, true, false, 3, true, 1 }, 30 },
        { "portrait, auto", { false, true, false, 1, true, 3 }, 6 },
        { "unset", { false, true, false, 0, true, 1 }, 0 },
        { "status bar turning", { true, true, false, 3, true, 1 }, 0 },
        { "pad before load, portrait", { false, false, true, 1, false, 1 }, 6 },
        { "pad before load, landscape", { false, false, true, 2, false, 1 }, 24 },
        { "pad before load, unset", { false, false, true, 0, true, 1 }, 0 },
        { "pad before load, any", { false, false, true, 3, true, 1 }, 30 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Controller::supportedInterfaceOrientations(c.in), c.mask) << c.name;
}

TEST(CTStandaloneViewControllerPolicyTest, AspectRatioRuleLaunchImageTurnsAndDeviceOrientations)
{
    // Landscape content refuses portrait, portrait content refuses landscape; old content on an old
    // system takes anything.
    EXPECT_FALSE(Controller::shouldAutorotateAsPerAspectRatio(25, 9, 2, 1));
    // The arguments are content version, major system version, aspect ratio and the orientation
    // asked for.
    EXPECT_TRUE(Controller::shouldAutorotateAsPerAspectRatio(25, 9, 2, 4));
    EXPECT_FALSE(Controller::shouldAutorotateAsPerAspectRatio(25, 9, 1, 3));
    // The same portrait content and orientation 3 as the refusal above; the older versions alone
    // turn the answer to true.
    EXPECT_TRUE(Controller::shouldAutorotateAsPerAspectRatio(20, 7, 1, 3));
    EXPECT_TRUE(Controller::shouldAutorotateAsPerAspectRatio(25, 9, 3, 3));
    // The pad's quarter-turn table and the phone's codes.
    EXPECT_EQ(Controller::launchImageRotationCode(true, 1, 3), 2);
    EXPECT_EQ(Controller::launchImageRotationCode(true, 3, 1), 3);
    EXPECT_EQ(Controller::launchImageRotationCode(true, 4, 2), 3);
    // An orientation of 0 has no entry in the turn table, so nothing is turned.
    EXPECT_EQ(Controller::launchImageRotationCode(true, 0, 2), 0);
    // The two devices use different codes for the same turn: 3 to 1 is 1 here but 3 on the pad, so
    // a code must not be passed from one to the other.
    EXPECT_EQ(Controller::launchImageRotationCode(false, 3, 1), 1);
    EXPECT_EQ(Controller::launchImageRotationCode(false, 1, 4), 3);
    EXPECT_EQ(Controller::launchImageRotationCode(false, 1, 1), 0);
    // Unknown, face up and face down turn nothing.
    for (int32_t device : { 0, 5, 6, 7, -1 })
        EXPECT_EQ(Controller::interfaceOrientationForDevice(device), 0) << device;
    // The numbers pass through unchanged because the platform gives device and interface
    // orientations matching values, although its names for the two landscapes are swapped between
    // them.
    for (int32_t device : { 1, 2, 3, 4 })
        EXPECT_EQ(Controller::interfaceOrientationForDevice(device), device);
}

TEST(CTViewRotationContextTest, AQuarterTurnSwapsTheBoundsAndAHalfTurnTakesTwiceTheDuration)
{
    // 1 to 3: 90 degrees, width and height exchanged, the old status bar's height added to the width.
    CTViewRotationContext quarter(
        { 0, 0, 320, 480 }, CTViewRotationContext::identity(), 1, 3, { 0, 0, 320, 20 }, { 0, 0, 0, 0 }, 0.4);
    // The delta is signed: 1 to 3 is +90 here, while 4 to 3 below is -180.
    EXPECT_EQ(quarter.rotationDelta(), 90);
    EXPECT_DOUBLE_EQ(quarter.rotationTime(), 0.4);
    EXPECT_DOUBLE_EQ(quarter.newBounds().width, 480 + 20);
    EXPECT_DOUBLE_EQ(quarter.newBounds().height, 320);
    // A status bar in landscape right is kept turned by 90 degrees: 20 wide, 320 high.
    EXPECT_DOUBLE_EQ(quarter.afterStatusBarFrame().height, 0);
    CTViewRotationContext turnedBar(
        { 0, 0, 320, 480 }, CTViewRotationContext::identity(), 1, 3, { 0, 0, 0, 0 }, { 0, 0, 320, 20 }, 0.4);
    EXPECT_DOUBLE_EQ(turnedBar.afterStatusBarFrame().height, 320);
    // The bar after the turn is taken off the new height. Its 320 x 20 frame counts as 20 x 320 in
    // landscape right, so 320 - 320 leaves 0.
    EXPECT_DOUBLE_EQ(turnedBar.newBounds().height, 0);
    CTViewRotationContext plain(
        { 0, 0, 320, 480 }, CTViewRotationContext::identity(), 1, 3, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, 0.4);
    EXPECT_DOUBLE_EQ(plain.newBounds().width, 480);
    EXPECT_DOUBLE_EQ(plain.newBounds().height, 320);
    // A 90 degree rotation has a = cos = 0, b = sin = 1 and c = -sin = -1. The cosine of a rounded
    // pi / 2 is not exactly 0, hence the tolerance.
    EXPECT_NEAR(plain.newTransform().a, 0, 1e-12);
    EXPECT_NEAR(plain.newTransform().b, 1, 1e-12);
    EXPECT_NEAR(plain.newTransform().c, -1, 1e-12);
    // 4 to 3 turns back 180 degrees: twice the duration, bounds kept, the after bar's height down.
    CTViewRotationContext half(
        { 0, 0, 480, 320 }, CTViewRotationContext::identity(), 4, 3, { 0, 0, 0, 0 }, { 0, 0, 480, 20 }, 0.4);
    EXPECT_EQ(half.rotationDelta(), -180);
    // The time goes by the size of the turn, not its sign: 180 / 90 * 0.4 = 0.8, although the
    // delta is negative.
    EXPECT_DOUBLE_EQ(half.rotationTime(), 0.8);
    EXPECT_DOUBLE_EQ(half.newBounds().width, 480);
    EXPECT_NEAR(half.newTransform().a, -1, 1e-12);
    // 3 to 4 (180) over a status bar 20 high after the turn: the translation moves down by it.
    CTViewRotationContext moved(
        { 0, 0, 480, 320 }, CTViewRotationContext::identity(), 3, 4, { 0, 0, 0, 0 }, { 0, 0, 0, 20 }, 0.4);
    // The opposite direction of the turn above costs the same 0.8.
    EXPECT_DOUBLE_EQ(moved.rotationTime(), 0.8);
    // No turn: no time.
    CTViewRotationContext none(
        { 0, 0, 320, 480 }, CTViewRotationContext::identity(), 2, 2, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, 0.4);
    EXPECT_DOUBLE_EQ(none.rotationTime(), 0);
    EXPECT_DOUBLE_EQ(none.newBounds().height, 480);
}

// A loaded stage in portrait whose player's view logs the stage's orientation and full-screen events.
class RotationEventLog final : public PlayerBroadcasts {
public:
    // Keeps a reference to the fixture's list, so a test reads the entries directly although the
    // player owns this object.
    explicit RotationEventLog(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    bool dispatchOrientationEvent(
        tbgc::RCObject*, const char* type, bool, const char* before, const char* after) override
    {
        // One entry reads type:before>after, for example "orientationChange:default>upsideDown".
        // The names stand for the orientation numbers: default is 1, upsideDown 2, rotatedRight 3
        // and rotatedLeft 4.
        m_log.push_back(std::string(type) + ":" + before + ">" + after);
        // True means that the event was prevented. The answer applies to orientationChanging
        // alone, so orientationChange is logged but can't be refused.
        return prevent && std::string(type) == "orientationChanging";
    }
    void broadcastFullScreen(tbgc::RCObject*, bool fullScreen, bool) override
    {
        m_log.push_back(fullScreen ? "fullScreen:on" : "fullScreen:off");
    }
    bool prevent = false;

private:
    std::vector<std::string>& m_log;
};

// Joins a real controller, stage view and player view to the fake window. Calls go from the
// controller to the window, and stage events go through the player's view to the log, so a test
// can check both sides of one rotation.
class CTStandaloneViewControllerTest : public DisplayNodeFixture {
protected:
    CTStandaloneViewControllerTest()
    {
        player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 10));
        auto events = std::make_unique<RotationEventLog>(log);
        // The raw pointer must be taken before the move, which leaves events empty. The player
        // owns the object from then on.
        broadcasts = events.get();
        player.setBroadcasts(std::move(events));
        stage.getRoot()->setScriptObject(new (fixture.gc) RecordingDisplayObject());
        view = std::make_unique<View>(&player, &stage);
        // The controller finds the player's view through window.playerView(), so stage events need
        // this link.
        window.view = view.get();
        // Any aspect ratio with auto-orientation refuses no turn by policy; a test that wants a
        // refusal narrows these settings itself.
        controller.setAspectRatio(3);
        controller.setAutoOrients(true);
    }
    // Releases the view ahead of all other members, so it is gone before the stage and the player
    // it was built with.
    ~CTStandaloneViewControllerTest() override { view.reset(); }

    // Hands the launch over: the stage view's load, then the next turn.
    void loadStage()
    {
        // The load runs in two steps: this call lays the view out at once and posts the rest, so
        // the stage needs the following turn before it counts as loaded.
        controller.stageViewDidLoad();
        window.runTurn();
        // A failed ASSERT leaves just this helper; the calling test would carry on.
        ASSERT_TRUE(controller.isStageLoaded());
        // Drops what the launch itself recorded, so tests compare against their own events alone.
        log.clear();
        window.notifications.clear();
    }

    std::vector<std::string> log;
    RotationEventLog* broadcasts = nullptr;
    testing::TestRasterHost rasterHost;
    // Declaration order matters from here on: the stage takes the address of rasterHost, and the
    // controller takes the window and the stage view, so each is built after what it uses and
    // destroyed before it.
    DisplayList stage { &player, &rasterHost };
    std::unique_ptr<View> view;
    FakeRotationWindow window;
    CTStageView stageView { 320, 480 };
    Controller controller { window, &stageView };
};

TEST_F(
    CTStandaloneViewControllerTest, AScriptRotationBeforeTheStageLoadedWaitsAndOneToTheCurrentOrientationIsOnlyRecorded)
{
    controller.setOrientation(3);
    EXPECT_FALSE(controller.isReorienting());
    // The request is kept as pending, since there is no loaded stage to turn yet.
    EXPECT_EQ(controller.pendingOrientation(), 3);
    // The hand-over applies it.
    controller.stageViewDidLoad();
    EXPECT_EQ(window.layouts, std::vector<bool> { true });
    // This turn finishes the load and starts the pending rotation; it takes another turn and the
    // end of the animation to complete it.
    window.runTurn();
    EXPECT_TRUE(controller.isReorienting());
    ASSERT_NE(controller.context(), nullptr);
    EXPECT_EQ(controller.context()->afterOrientation(), 3);
    window.runTurn();
    window.endAnimations();
    EXPECT_EQ(controller.orientation(), 3);
    EXPECT_FALSE(controller.isReorienting());
    EXPECT_EQ(stageView.orientation(), 3);

    // To the current orientation: recorded as pending, nothing turns.
    log.clear();
    // Cleared so that an empty list below proves that no new animation started.
    window.animatedSeconds.clear();
    controller.setOrientation(3);
    EXPECT_FALSE(controller.isReorienting());
    EXPECT_TRUE(window.animatedSeconds.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(controller.pendingOrientation(), 3);
}

TEST_F(CTStandaloneViewControllerTest, AScriptRotationAnimatesItsContextAndEndsWithTheOrientationChangeEvent)
{
    loadStage();
    controller.setOrientation(2);
    EXPECT_EQ(window.notifications, std::vector<std::string> { Controller::kWillRotateNotification });
    EXPECT_TRUE(controller.isReorienting());
    // 180 degrees: twice the status bar's duration.
    EXPECT_EQ(window.animatedSeconds, std::vector<double> { 0.8 });
    // A second request during the rotation only changes the pending orientation.
    controller.setOrientation(4);
    EXPECT_EQ(window.animatedSeconds.size(), 1u);
    // The request for 4 replaces the pending value, but the running context still ends at 2, as
    // the checks after the animation show.
    EXPECT_EQ(controller.pendingOrientation(), 4);
    window.runTurn();
    window.endAnimations();
    EXPECT_EQ(controller.orientation(), 2);
    EXPECT_EQ(stageView.orientation(), 2);
    // A rotation by script sends no orientationChanging event, so the stage gets no chance to
    // prevent it. A device rotation sends both.
    EXPECT_EQ(log, std::vector<std::string> { "orientationChange:default>upsideDown" });
    EXPECT_EQ(window.notifications.back(), Controller::kDidRotateNotification);
    EXPECT_EQ(window.invalidations, 1);
}

TEST_F(CTStandaloneViewControllerTest, AFullScreenChangeDuringARotationIsAppliedOnceAtItsEnd)
{
    loadStage();
    window.statusBarChanges = 0;
    controller.viewWillTransitionToDeviceOrientation(3, 0.3);
    EXPECT_TRUE(controller.isReorienting());
    EXPECT_EQ(log, std::vector<std::string> { "orientationChanging:default>rotatedRight" });
    // Taken after the rotation has started, so the comparisons below leave out any status bar call
    // made by the start itself.
    int32_t changesBefore = window.statusBarChanges;
    controller.setFullScreen(true);
    controller.setFullScreen(true);
    EXPECT_TRUE(controller.fullScreenChangePending());
    EXPECT_EQ(window.statusBarChanges, changesBefore);
    // One turn completes a device rotation here; unlike the script rotation, it needs no
    // endAnimations call.
    window.runTurn();
    EXPECT_FALSE(controller.isReorienting());
    EXPECT_EQ(controller.orientation(), 3);
    EXPECT_TRUE(controller.isFullScreen());
    EXPECT_EQ(window.statusBarChanges, changesBefore + 1);
    // The order is part of the check: the stage hears of the finished orientation first and of
    // full screen after it.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "orientationChanging:default>rotatedRight", "orientationChange:default>rotatedRight", "fullScreen:on" }));
    // Outside a rotation a change applies at once, and the same state again does nothing.
    controller.setFullScreen(false);
    controller.setFullScreen(false);
    // Two calls add one status bar change, bringing the total from + 1 to + 2.
    EXPECT_EQ(window.statusBarChanges, changesBefore + 2);
}

TEST_F(CTStandaloneViewControllerTest, FaceUpFaceDownAndUnknownDeviceOrientationsNeverReachTheRotation)
{
    loadStage();
    // These values map to interface orientation 0, so the controller drops them before it records
    // a pending orientation or sends an event.
    for (int32_t device : { 0, 5, 6 }) {
        controller.viewWillTransitionToDeviceOrientation(device, 0.3);
        EXPECT_FALSE(controller.isReorienting()) << device;
        EXPECT_EQ(controller.pendingOrientation(), 0) << device;
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(controller.orientation(), 1);
    // The device's turn to the current orientation ends at once: script may turn the stage afterwards.
    controller.viewWillTransitionToDeviceOrientation(1, 0.3);
    // Had the controller stayed in its rotating state, the script request below would merely have
    // changed the pending orientation.
    EXPECT_FALSE(controller.isReorienting());
    controller.setOrientation(4);
    EXPECT_TRUE(controller.isReorienting());
}

TEST_F(CTStandaloneViewControllerTest, TheWindowsRotationChecksFollowTheStateAndAPreventedChangingRefuses)
{
    // Before the load, without a default orientation: auto-orientation decides.
    EXPECT_TRUE(controller.shouldAutorotate());
    EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(3));
    // With a default orientation the aspect ratio decides before the load: landscape content (2)
    // accepts 4 and refuses 1.
    window.defaultOrientation = true;
    controller.setAspectRatio(2);
    EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(4));
    EXPECT_FALSE(controller.shouldAutorotateToInterfaceOrientation(1));
    // Back to any aspect ratio, so that the refusals after the load come from the event and from
    // the fixed orientation.
    controller.setAspectRatio(3);
    loadStage();
    // Content version 23: the changing event asks the stage, which may prevent it.
    window.apiVersion = 23;
    EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(3));
    // The accepted check already moves the stage view's current orientation to 3, while the
    // controller's own stays at 1: the next event still starts from default.
    EXPECT_EQ(stageView.currentOrientation(), 3);
    broadcasts->prevent = true;
    EXPECT_FALSE(controller.shouldAutorotateToInterfaceOrientation(4));
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "orientationChanging:default>rotatedRight", "orientationChanging:default>rotatedLeft" }));
    // Fixed orientation: only the current one.
    controller.setAutoOrients(false);
    EXPECT_FALSE(controller.shouldAutorotate());
    EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller.shouldAutorotateToInterfaceOrientation(3));
    // Fixed at orientation 1, the mask is the single bit 1 << 1 = 2.
    EXPECT_EQ(controller.supportedInterfaceOrientations(), 2);
}

} // namespace
} // namespace tapestry::test
