// The stage view's touch tracking and gesture recogniser, seen through the stage's input entries.
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/view/CTGestureState.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTTouchInfo.h"
#include "runtime/player/InputEventData.h"
#include "runtime/stage/FrameClock.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/StageClient.h"
#include "tests/platform/ios/view/StageViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using Phase = HostTouch::Phase;

// A mouse entry as the stage received it. Kinds 0 to 2 are Stage::Mouse cast to a number, so they
// follow that enum's order; 3 is added by doubleClick(), which is a separate entry of the stage.
struct MouseCall {
    int32_t kind; // 0 down, 1 up, 2 move, 3 double click
    float x;
    float y;
};

// What reached the stage's input entries.
struct InputLog {
    // Double clicks go into the same list as the mouse calls, so a test can check their order
    // against the ups and downs.
    std::vector<MouseCall> mouse;
    std::vector<TouchEventData> samples;
    std::vector<GestureEventData> gestures;
    // Runs inside the player's mouse-up entry (a re-entry from the player).
    std::function<void()> onMouseUp;
};
// Shared by the recording stage and the test bodies. The fixture clears it before and after a
// test, so neither calls nor a hook left by one test reach the next.
InputLog g_log;

// A stage that writes its input down instead of handing it to its view.
class RecordingStage final : public Stage {
public:
    using Stage::Stage;
    // The base method is not called: the call ends here and goes no further into the stage. The
    // entry is logged before the hook runs, so calls caused by the hook stand after the up that
    // caused them.
    bool mouseEvent(Mouse kind, float x, float y) override
    {
        g_log.mouse.push_back({ static_cast<int32_t>(kind), x, y });
        if (kind == Mouse::Up && g_log.onMouseUp)
            g_log.onMouseUp();
        return true;
    }
    bool doubleClick(float x, float y) override
    {
        g_log.mouse.push_back({ 3, x, y });
        return true;
    }
    bool touchEvent(const TouchEventData& sample) override
    {
        g_log.samples.push_back(sample);
        return true;
    }
    // The log keeps a copy of the record, so a later change to the caller's record does not alter
    // what a test reads.
    bool gestureEvent(GestureEventData& record) override
    {
        g_log.gestures.push_back(record);
        return true;
    }
};

// The stage's shell needs a client; this one reports an empty view and drops what the stage
// presents, since these tests look at input only.
struct NoWindow final : StageClient {
    void viewSizeInPixels(int32_t& width, int32_t& height) override { width = height = 0; }
    void setContentSize(int32_t, int32_t) override { }
    void present(PixelBuffer&, const SRECT*, int32_t) override { }
};

// Coordinates are in view points, twice the player points the log shows. The timestamp matters
// only where several touches begin in one event, and the tap count only for double taps, so both
// have defaults.
CTStageView::Touch touchAt(int64_t id, Phase phase, double x, double y, double timestamp = 0, int32_t tapCount = 1)
{
    CTStageView::Touch touch;
    touch.id = id;
    touch.phase = phase;
    touch.x = x;
    touch.y = y;
    touch.timestampMs = timestamp;
    touch.tapCount = tapCount;
    return touch;
}

// A 400 x 300 stage view showing 200 x 150 points of content (player points are half the view's),
// with the test's player, on the virtual clock.
class CTStageViewInputTest : public ViewFixture {
protected:
    CTStageViewInputTest()
    {
        // Cleared first, so that anything logged while the view is being set up belongs to this
        // test.
        g_log = InputLog();
        stageView.setContentSize(200, 150);
        stageView.setStage(&recording);
        // The view gets the loop that runFor() turns, so time a test lets pass there is time for
        // the view's input as well.
        stageView.setInputRunLoop(&loop);
    }
    ~CTStageViewInputTest() override
    {
        // The stage is detached while the view, the stage and the player all still exist. Clearing
        // the log then also drops a hook that refers to a finished test's locals.
        stageView.setStage(nullptr);
        g_log = InputLog();
    }

    // `down` is the number of fingers on the view after this event, counting those that were
    // already there: a second finger landing beside a first is passed as one touch with a count of
    // 2.
    void begin(std::vector<CTStageView::Touch> touches, int32_t down)
    {
        for (CTStageView::Touch& touch : touches)
            touch.phase = Phase::Began;
        stageView.touchesBegan(touches, down);
    }
    void move(int64_t id, double x, double y) { stageView.touchesMoved({ touchAt(id, Phase::Moved, x, y) }); }
    void end(int64_t id, double x, double y, int32_t tapCount = 1)
    {
        stageView.touchesEnded({ touchAt(id, Phase::Ended, x, y, 0, tapCount) });
    }
    // Lets `ms` pass by turning the loop until a timer of its own fires. The timer writes to a
    // local by reference, so the function must not return before it has fired.
    void runFor(int32_t ms)
    {
        bool done = false;
        loop.addTimer(ms, 0, [&] { done = true; });
        while (!done)
            loop.runOnce(-1);
    }
    // The records hold their type as a C string; turned into std::string, the lists compare by
    // their text and not by pointer.
    std::vector<std::string> gestureTypes() const
    {
        std::vector<std::string> types;
        for (const GestureEventData& record : g_log.gestures)
            types.push_back(record.type);
        return types;
    }

    // The order of the members matters: the backend refers to the loop, and the stage to the
    // client and the frame clock. The view comes last, so it is destroyed before the stage it was
    // given.
    RunLoop loop;
    HeadlessBackend backend { loop };
    NoWindow client;
    FrameClock frames;
    RecordingStage recording { player, StageShell { client, frames } };
    CTStageView stageView { CTStageView::Rect { 0, 0, 400, 300 } };
};

TEST_F(CTStageViewInputTest, OfTwoFingersDownInOneEventOnlyTheEarlierIsTheMouse)
{
    // Given in the other order: tracked by their timestamps.
    begin({ touchAt(7, Phase::Began, 100, 60, 20), touchAt(8, Phase::Began, 40, 30, 10) }, 2);
    // Finger 7 stands first in the list but has timestamp 20, finger 8 has 10, so 8 must take the
    // first place and with it the mouse.
    ASSERT_EQ(stageView.touchInfos().size(), 2u);
    EXPECT_EQ(stageView.touchInfos()[0]->touch().id, 8);
    EXPECT_TRUE(stageView.touchInfos()[0]->isMouse());
    EXPECT_FALSE(stageView.touchInfos()[1]->isMouse());
    // A plain pointer to an entry that the list owns, so it must be null again once the finger is
    // gone, as checked at the end.
    EXPECT_EQ(stageView.mouseTouchInfo(), stageView.touchInfos()[0].get());
    EXPECT_EQ(stageView.activeTouchCount(), 2);
    // One mouse down at the earlier finger, in player points; a sample for each finger.
    ASSERT_EQ(g_log.mouse.size(), 1u);
    // The view's (40, 30) halves to (20, 15). Finger 7 sends no down of its own, only a sample at
    // (50, 30).
    EXPECT_EQ(g_log.mouse[0].kind, 0);
    EXPECT_EQ(g_log.mouse[0].x, 20);
    EXPECT_EQ(g_log.mouse[0].y, 15);
    ASSERT_EQ(g_log.samples.size(), 2u);
    EXPECT_TRUE(g_log.samples[0].primaryPoint);
    EXPECT_FALSE(g_log.samples[1].primaryPoint);
    EXPECT_EQ(g_log.samples[1].x, 50);
    EXPECT_EQ(g_log.samples[1].y, 30);
    EXPECT_NE(g_log.samples[0].id, g_log.samples[1].id);

    // Only the mouse finger moves the mouse and releases it.
    move(7, 110, 60);
    move(8, 44, 30);
    stageView.touchesEnded({ touchAt(7, Phase::Ended, 110, 60), touchAt(8, Phase::Ended, 44, 30) });
    std::vector<int32_t> kinds;
    for (const MouseCall& call : g_log.mouse)
        kinds.push_back(call.kind);
    // Down, move and up, all from finger 8. The move and the end of finger 7 add nothing, although
    // its end stands first in the event.
    EXPECT_EQ(kinds, (std::vector<int32_t> { 0, 2, 1 }));
    EXPECT_EQ(g_log.mouse[1].x, 22);
    EXPECT_EQ(stageView.mouseTouchInfo(), nullptr);
    EXPECT_TRUE(stageView.touchInfos().empty());
    EXPECT_EQ(stageView.activeTouchCount(), 0);
}

TEST_F(CTStageViewInputTest, AFingerThatBeginsWhileAnotherIsDownIsNeverTheMouse)
{
    begin({ touchAt(1, Phase::Began, 10, 10) }, 1);
    begin({ touchAt(2, Phase::Began, 50, 50) }, 2);
    // Finger 1, the mouse, lifts while finger 2 stays down. The mouse does not pass on to finger
    // 2, whose later move and end must stay out of the log.
    end(1, 10, 10);
    // Drops the down and the up of finger 1, so whatever is in the list afterwards could only come
    // from finger 2.
    g_log.mouse.clear();
    move(2, 80, 50);
    end(2, 80, 50);
    EXPECT_TRUE(g_log.mouse.empty());
    // A new sequence: its first finger is the mouse again.
    begin({ touchAt(3, Phase::Began, 10, 10) }, 1);
    ASSERT_EQ(g_log.mouse.size(), 1u);
    EXPECT_TRUE(stageView.touchInfos()[0]->isMouse());
}

TEST_F(CTStageViewInputTest, SamplesCarryTheStagesOfTheirPhasesAndACancelEndsLikeAnEnd)
{
    struct Case {
        const char* name;
        bool cancel;
    };
    // Both cases send the same touches and differ only in the last phase, so a single set of
    // expectations shows that a cancel is treated as an end.
    for (const Case& c : { Case { "ended", false }, Case { "cancelled", true } }) {
        SCOPED_TRACE(c.name);
        g_log.samples.clear();
        g_log.mouse.clear();
        begin({ touchAt(1, Phase::Began, 10, 10) }, 1);
        move(1, 20, 10);
        stageView.touchesMoved({ touchAt(1, Phase::Stationary, 20, 10) });
        if (c.cancel)
            stageView.touchesCancelled({ touchAt(1, Phase::Cancelled, 30, 10) });
        else
            end(1, 30, 10);
        std::vector<int32_t> stages;
        for (const TouchEventData& sample : g_log.samples) {
            stages.push_back(sample.stage);
            EXPECT_EQ(sample.contactX, 1.0f);
            EXPECT_EQ(sample.pressure, 1.0f);
            EXPECT_TRUE(sample.primaryPoint);
            EXPECT_EQ(sample.id, g_log.samples[0].id);
        }
        // Began gives 3, moved 1, stationary 0, and both ended and cancelled give 4.
        EXPECT_EQ(stages, (std::vector<int32_t> { 3, 1, 0, 4 }));
        EXPECT_EQ(g_log.samples.back().x, 15);
        ASSERT_EQ(g_log.mouse.size(), 4u);
        // The last mouse call is an up in the cancelled case too; without it the player would go
        // on seeing the button held.
        EXPECT_EQ(g_log.mouse[3].kind, 1);
        EXPECT_TRUE(stageView.touchInfos().empty());
    }
    // Moves and ends of touches that are not tracked send nothing.
    g_log.samples.clear();
    move(9, 1, 1);
    EXPECT_TRUE(g_log.samples.empty());
}

TEST_F(CTStageViewInputTest, ASecondTapSendsMouseUpThenADoubleClick)
{
    begin({ touchAt(1, Phase::Began, 10, 10) }, 1);
    end(1, 10, 10);
    begin({ touchAt(2, Phase::Began, 12, 10, 0, 2) }, 1);
    end(2, 12, 10, 2);
    std::vector<int32_t> kinds;
    for (const MouseCall& call : g_log.mouse)
        kinds.push_back(call.kind);
    // The second tap, with a tap count of 2, still sends its own down and up; the double click
    // follows the up and does not replace it.
    EXPECT_EQ(kinds, (std::vector<int32_t> { 0, 1, 0, 1, 3 }));
    EXPECT_EQ(g_log.mouse[4].x, 6);
}

TEST_F(CTStageViewInputTest, EndsThatWereNeverCountedChangeOnlyTheDepthBookkeeping)
{
    end(4, 10, 10);
    // An end for a touch that never began still moves the depth, here to -1, but sends neither a
    // sample nor a mouse call.
    EXPECT_EQ(stageView.touchesEndedRecursionDepth(), -1);
    EXPECT_TRUE(g_log.samples.empty());
    EXPECT_TRUE(g_log.mouse.empty());
}

TEST_F(CTStageViewInputTest, AnEndReenteredFromThePlayerStopsOnceNoFingerIsDown)
{
    begin({ touchAt(1, Phase::Began, 10, 10) }, 1);
    begin({ touchAt(2, Phase::Began, 50, 50) }, 2);
    g_log.samples.clear();
    // A value the check below does not accept, so the test fails if the nested cancel never runs.
    int32_t nestedDepth = -2;
    g_log.onMouseUp = [&] {
        g_log.onMouseUp = nullptr;
        stageView.touchesCancelled({ touchAt(2, Phase::Cancelled, 50, 50) });
        nestedDepth = stageView.touchesEndedRecursionDepth();
    };
    end(1, 10, 10);
    // The nested cancel returns first and leaves the depth at 0; the outer end then leaves it at
    // -1.
    EXPECT_EQ(nestedDepth, 0);
    EXPECT_EQ(stageView.touchesEndedRecursionDepth(), -1);
    EXPECT_EQ(stageView.activeTouchCount(), 0);
    EXPECT_TRUE(stageView.touchInfos().empty());
    // Both loops stopped before sending their final samples.
    EXPECT_TRUE(g_log.samples.empty());
    // The next sequence is tracked as usual.
    begin({ touchAt(3, Phase::Began, 10, 10) }, 1);
    end(3, 10, 10);
    // The begin and the end of finger 3. The list was empty before, so both samples belong to the
    // new sequence.
    EXPECT_EQ(g_log.samples.size(), 2u);
}

TEST_F(CTStageViewInputTest, FullScreenPointsAreMappedOntoTheSourceRectangle)
{
    // The 2 is the screen scale: the key window of 1024 x 768 points counts as 2048 x 1536 pixels.
    // The source rectangle is 480 wide and 320 high.
    ActiveDescriptor descriptor({}, 2);
    recording.displayList().setFullScreenSourceRect(SRECT { 0, 480, 0, 320 });
    stageView.setKeyWindowBounds(1024, 768);
    CTStageView::Point point { 1000, 600 };
    // Not in full screen: unchanged.
    CTStageView::Point same = stageView.convertPointToPlayerPoint(point);
    EXPECT_EQ(same.x, 1000);
    EXPECT_EQ(same.y, 600);
    // sx = 2048 / 480 is below sy = 1536 / 320: both divided by 2048 / 480 and rounded.
    stageView.setFullScreen(true);
    CTStageView::Point mapped = stageView.convertPointToPlayerPoint(point);
    EXPECT_EQ(mapped.x, std::lrint(1000 / (2048.0 / 480)));
    EXPECT_EQ(mapped.y, std::lrint(600 / (2048.0 / 480)));
    // 2048 / 480 is about 4.267, so 1000 gives 234.4 and 600 gives 140.6, rounded to 234 and 141.
    // Dividing y by its own ratio of 4.8 would give 125.
    EXPECT_EQ(mapped.x, 234);
    EXPECT_EQ(mapped.y, 141);
    // Through the view: times the screen scale, mapped, over the view's scale factor of 2.
    CTStageView::Point scaled = stageView._scaledPoint({ 500, 300 });
    // (500, 300) times 2 is (1000, 600), which maps to (234, 141) and halves to (117, 70.5). The
    // rounding comes before the halving, so a half can remain.
    EXPECT_EQ(scaled.x, 117);
    EXPECT_EQ(scaled.y, 70.5);

    // No source rectangle, no source area, or no stage: unchanged.
    recording.displayList().setFullScreenSourceRect(SRECT::empty());
    EXPECT_EQ(stageView.convertPointToPlayerPoint(point).x, 1000);
    // A width of 0 leaves nothing to divide the window's width by, so the point has to come back
    // as it was.
    recording.displayList().setFullScreenSourceRect(SRECT { 0, 0, 0, 320 });
    EXPECT_EQ(stageView.convertPointToPlayerPoint(point).x, 1000);
    // A usable rectangle is put back first, so that the missing stage is the only reason left for
    // an unchanged point.
    recording.displayList().setFullScreenSourceRect(SRECT { 0, 480, 0, 320 });
    stageView.setStage(nullptr);
    EXPECT_EQ(stageView.convertPointToPlayerPoint(point).x, 1000);
}

// ---- Gestures ----

TEST_F(CTStageViewInputTest, AFingerCirclingAnotherRotatesFromBeginToEnd)
{
    begin({ touchAt(1, Phase::Began, 200, 150) }, 1);
    begin({ touchAt(2, Phase::Began, 300, 150) }, 2);
    // A quarter turn and more: the line's angle wraps on the way, the turn does not.
    for (int step = 1; step <= 20; ++step) {
        // Finger 2 moves 5 degrees a step on a circle of 100 points around finger 1, so their
        // distance stays the same and no zoom arises. The sine is subtracted because y grows
        // downwards.
        double angle = CTStageView::_radiansForDegrees(5.0 * step);
        move(2, 200 + 100 * std::cos(angle), 150 - 100 * std::sin(angle));
    }
    end(2, 200, 50);
    std::vector<std::string> types = gestureTypes();
    // The line turned 15 degrees when the finger had moved more than 20 points: a begin, then an
    // update for each later move, then the end.
    ASSERT_EQ(types.size(), 19u);
    for (const std::string& type : types)
        EXPECT_EQ(type, "gestureRotate");
    EXPECT_EQ(g_log.gestures[0].phase, GestureEventData::Begin);
    EXPECT_NEAR(std::fabs(g_log.gestures[0].rotation), 15, 1e-3);
    EXPECT_TRUE(g_log.gestures[0].isTransform);
    // Where the fingers began, in player points.
    EXPECT_EQ(g_log.gestures[0].x, 125);
    EXPECT_EQ(g_log.gestures[0].y, 75);
    for (size_t i = 1; i + 1 < g_log.gestures.size(); ++i) {
        EXPECT_EQ(g_log.gestures[i].phase, GestureEventData::Update);
        // An update carries the turn since the last report, one step of 5 degrees, and not the
        // total. Only its size is checked, not its sign.
        EXPECT_NEAR(std::fabs(g_log.gestures[i].rotation), 5, 1e-3);
    }
    EXPECT_EQ(g_log.gestures.back().phase, GestureEventData::End);
    EXPECT_EQ(g_log.gestures.back().rotation, 0);
    EXPECT_EQ(stageView.currentTransformGesture(), 0);
    // Finger 1 is still down and tracked, but it no longer feeds a gesture once the other has
    // lifted.
    EXPECT_FALSE(stageView.touchInfos()[0]->isTransformGestureInput());
}

TEST_F(CTStageViewInputTest, MovingApartZoomsAndAPanFoundFirstLocksOutTheOthers)
{
    // One finger moves 30 points away from the other, 5 at a time.
    begin({ touchAt(1, Phase::Began, 100, 150) }, 1);
    begin({ touchAt(2, Phase::Began, 200, 150) }, 2);
    for (int step = 1; step <= 6; ++step)
        move(2, 200 + 5 * step, 150);
    end(1, 100, 150);
    end(2, 230, 150);
    EXPECT_EQ(gestureTypes(), (std::vector<std::string> { "gestureZoom", "gestureZoom", "gestureZoom" }));
    EXPECT_EQ(g_log.gestures[0].phase, GestureEventData::Begin);
    // The fingers start 100 points apart. At step 4 the change is 20, not yet enough; at step 5 it
    // is 25, and 125 / 100 gives 1.25.
    EXPECT_FLOAT_EQ(g_log.gestures[0].scaleX, 1.25f);
    EXPECT_FLOAT_EQ(g_log.gestures[0].scaleY, 1.25f);
    EXPECT_EQ(g_log.gestures[1].phase, GestureEventData::Update);
    // The update is 1 plus the change in scale since the last report: 1.30 - 1.25 gives 1.05. The
    // quotient 130 / 125 would be 1.04.
    EXPECT_NEAR(g_log.gestures[1].scaleX, 1.05f, 1e-5);
    EXPECT_EQ(g_log.gestures[2].phase, GestureEventData::End);
    EXPECT_EQ(g_log.gestures[2].scaleX, 1.0f);

    // Both fingers move 25 points to the right: a pan; pinching and turning afterwards add nothing.
    g_log.gestures.clear();
    begin({ touchAt(3, Phase::Began, 100, 150) }, 1);
    begin({ touchAt(4, Phase::Began, 200, 150) }, 2);
    for (int step = 1; step <= 5; ++step)
        stageView.touchesMoved(
            { touchAt(3, Phase::Moved, 100 + 5 * step, 150), touchAt(4, Phase::Moved, 200 + 5 * step, 150) });
    ASSERT_EQ(gestureTypes(), (std::vector<std::string> { "gesturePan" }));
    EXPECT_EQ(g_log.gestures[0].phase, GestureEventData::Begin);
    // The offset is the 25 view points the fingers moved; it is not halved as positions are.
    EXPECT_EQ(g_log.gestures[0].offsetX, 25);
    EXPECT_EQ(g_log.gestures[0].offsetY, 0);
    // Still: no report.
    move(4, 225, 150);
    EXPECT_EQ(g_log.gestures.size(), 1u);
    // Finger 4 alone moves 40 points away and then 60 down, which would zoom and rotate had the
    // pan not come first. The pan reports that finger's whole move, not a mean of the two.
    move(4, 265, 150);
    move(4, 265, 210);
    end(3, 125, 150);
    EXPECT_EQ(gestureTypes(), (std::vector<std::string> { "gesturePan", "gesturePan", "gesturePan", "gesturePan" }));
    EXPECT_EQ(g_log.gestures[1].offsetX, 40);
    EXPECT_EQ(g_log.gestures[2].offsetY, 60);
    EXPECT_EQ(g_log.gestures[3].phase, GestureEventData::End);
    // The end carries the last delta: nothing moved since.
    EXPECT_EQ(g_log.gestures[3].offsetX, 0);
    EXPECT_EQ(g_log.gestures[3].offsetY, 0);
}

TEST_F(CTStageViewInputTest, AStraightSingleFingerMoveIsASwipeOnlyWithinTheCrossLimit)
{
    struct Case {
        const char* name;
        double dy;
        size_t swipes;
    };
    // The move along x is the same in both cases; only the drift across it differs, with one value
    // on either side of the limit.
    const Case cases[] = { { "70 right, 10 down", 10, 1 }, { "70 right, 40 down", 40, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.gestures.clear();
        begin({ touchAt(1, Phase::Began, 100, 100) }, 1);
        for (int step = 1; step <= 7; ++step)
            move(1, 100 + 10 * step, 100 + c.dy * step / 7);
        // Further moves report no second swipe.
        move(1, 190, 100 + c.dy);
        end(1, 190, 100 + c.dy);
        ASSERT_EQ(g_log.gestures.size(), c.swipes);
        if (c.swipes) {
            const GestureEventData& swipe = g_log.gestures[0];
            EXPECT_STREQ(swipe.type, "gestureSwipe");
            EXPECT_EQ(swipe.phase, GestureEventData::All);
            EXPECT_TRUE(swipe.isTransform);
            // The offset of a swipe is a direction, 1 for right, and not the 70 points travelled.
            // It comes as a single record with phase All, without a begin or an end.
            EXPECT_EQ(swipe.offsetX, 1);
            EXPECT_EQ(swipe.offsetY, 0);
            EXPECT_EQ(swipe.scaleX, 1);
            // Where the finger began.
            EXPECT_EQ(swipe.x, 50);
            EXPECT_EQ(swipe.y, 50);
        }
        EXPECT_EQ(stageView.currentTransformGesture(), 0);
    }
    // Vertically, upwards.
    g_log.gestures.clear();
    begin({ touchAt(1, Phase::Began, 100, 200) }, 1);
    move(1, 105, 130);
    end(1, 105, 130);
    ASSERT_EQ(g_log.gestures.size(), 1u);
    EXPECT_EQ(g_log.gestures[0].offsetX, 0);
    // y falls from 200 to 130, so upwards is -1. The 5 points of drift to the right leave offsetX
    // at 0.
    EXPECT_EQ(g_log.gestures[0].offsetY, -1);
}

TEST_F(CTStageViewInputTest, TwoFingersDownAndUpWithinTheWindowAreATwoFingerTap)
{
    struct Case {
        const char* name;
        int32_t heldAfterFirstLiftMs;
        size_t taps;
    };
    const Case cases[] = { { "quick", 100, 1 }, { "held past the window", 600, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.gestures.clear();
        begin({ touchAt(1, Phase::Began, 100, 100) }, 1);
        runFor(100);
        begin({ touchAt(2, Phase::Began, 200, 140) }, 2);
        EXPECT_TRUE(stageView.couldBeTwoFingerTapEnd());
        end(1, 100, 100);
        // The wait lies between the two lifts, so the second lift decides: it comes 200 ms after
        // the first touch in the quick case and 700 ms after it in the other.
        runFor(c.heldAfterFirstLiftMs);
        end(2, 200, 140);
        ASSERT_EQ(g_log.gestures.size(), c.taps);
        if (c.taps) {
            EXPECT_STREQ(g_log.gestures[0].type, "gestureTwoFingerTap");
            EXPECT_EQ(g_log.gestures[0].phase, GestureEventData::All);
            EXPECT_FALSE(g_log.gestures[0].isTransform);
            // The midpoint of where they began, in player points.
            EXPECT_EQ(g_log.gestures[0].x, 75);
            EXPECT_EQ(g_log.gestures[0].y, 60);
        }
    }
    // A third finger cancels it.
    g_log.gestures.clear();
    begin({ touchAt(1, Phase::Began, 100, 100) }, 1);
    begin({ touchAt(2, Phase::Began, 200, 140) }, 2);
    begin({ touchAt(3, Phase::Began, 150, 140) }, 3);
    // No time passes and no finger moves before they all lift together, so only the third finger
    // can be what prevents the tap.
    stageView.touchesEnded(
        { touchAt(1, Phase::Ended, 100, 100), touchAt(2, Phase::Ended, 200, 140), touchAt(3, Phase::Ended, 150, 140) });
    EXPECT_TRUE(g_log.gestures.empty());
}

TEST(CTGestureStateTest, TheGestureNamesAndTheNeutralTransform)
{
    EXPECT_STREQ(CTStageView::_stringForTransformGesture(0), "CTTransformGestureNull");
    EXPECT_STREQ(CTStageView::_stringForTransformGesture(4), "CTTransformGesturePan");
    // 3 and 8 stand for no single gesture, so they get the placeholder text; the lookup has an
    // answer for numbers it does not know.
    EXPECT_STREQ(CTStageView::_stringForTransformGesture(3), "CTTransformGesture<?>");
    EXPECT_STREQ(CTStageView::_stringForTransformGesture(8), "CTTransformGesture<?>");
    CTTransform neutral;
    EXPECT_EQ(neutral.rotation(), 0);
    // Scale is neutral at 1 because it is a factor, while rotation and translation are neutral at
    // 0.
    EXPECT_EQ(neutral.scale(), 1);
    EXPECT_EQ(neutral.absoluteTranslation(), 0);
    CTGestureState state;
    // A null transform changes nothing; a begun state reports nothing.
    state.addTransform(nullptr);
    float value = 0;
    uint8_t stage = 0;
    EXPECT_FALSE(state.hasZoom(value, stage));
    EXPECT_FALSE(state.hasRotation(value, stage));
    CTStageView::Point offset;
    EXPECT_FALSE(state.hasPan(offset, stage));
}

} // namespace
} // namespace tapestry::test
