// The touch memory: the phase order of one sample, over and out processing along the ancestor
// chains, taps only on the object a touch began on, samples without a state, the proximity point,
// and the gesture target kept while a gesture continues.

#include "runtime/player/TouchPointTracker.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::BaseObject;
using Points = TouchPointTracker;

class TouchPoints : public test::PlayerCoreTest {
protected:
    TouchPoints()
        : trackerHolder(std::make_unique<Points>(core->gc()))
        , tracker(*trackerHolder)
    {
        root = newObject();
        parent = newObject();
        a = newObject();
        b = newObject();
    }
    BaseObject* newObject() { return newHeldDispatcher(); }
    std::string name(tbgc::RCObject* object) const
    {
        return object == a ? "a" : object == b ? "b" : object == parent ? "p" : object == root ? "root" : "?";
    }
    // The hit: "a" (inside p), "b" (on the stage root) or "" (nothing: the stage root).
    Points::Hit hitOf(const std::string& what, bool trackAsMenu = false) const
    {
        if (what == "a")
            return { a, true, trackAsMenu, { a, parent, root } };
        if (what == "b")
            return { b, true, trackAsMenu, { b, root } };
        return { root, false, trackAsMenu, { root } };
    }
    // "type@target" per event, "<related" when it has a related object, "~" when it does not bubble;
    // "!" at the end when the sample ended early.
    std::string run(int32_t id, uint8_t stage, const std::string& hit, bool primary = true, bool trackAsMenu = false)
    {
        TouchEventData sample;
        sample.id = id;
        sample.stage = stage;
        sample.primaryPoint = primary;
        Points::Outcome outcome = tracker.handle(sample, hitOf(hit, trackAsMenu));
        std::string text;
        for (const Points::Event& event : outcome.events) {
            if (!text.empty())
                text += " ";
            text += std::string(event.type) + "@" + name(event.target);
            if (event.related)
                text += "<" + name(event.related);
            if (!event.bubbles)
                text += "~";
        }
        return outcome.endedEarly ? text + "!" : text;
    }

    // Roots live in the collector's fixed memory.
    std::unique_ptr<Points> trackerHolder;
    Points& tracker;
    BaseObject* root = nullptr;
    BaseObject* parent = nullptr;
    BaseObject* a = nullptr;
    BaseObject* b = nullptr;
};

constexpr uint8_t kBegin = TouchEventData::Begin;
constexpr uint8_t kMove = TouchEventData::Move;
constexpr uint8_t kEnd = TouchEventData::End;

TEST_F(TouchPoints, ABeginWithAMoveBitGoesOverWithoutAMoveAndATouchEndingWhereItBeganTaps)
{
    // Coming from nothing, the stage root does not roll over.
    EXPECT_EQ(run(1, kBegin | kMove, "a"), "touchBegin@a touchRollOver@p~ touchRollOver@a~ touchOver@a");
    EXPECT_TRUE(tracker.hasPoint(1));
    // Still over a: a move sends touchMove only.
    EXPECT_EQ(run(1, kMove, "a"), "touchMove@a");
    EXPECT_EQ(run(1, kEnd, "a"),
        "touchEnd@a touchTap@a touchOut@a touchRollOut@a<a~ touchRollOut@p<a~ "
        "touchRollOut@root<a~");
    EXPECT_FALSE(tracker.hasPoint(1));
}

TEST_F(TouchPoints, MovingToAnotherObjectLeavesOnlyTheBranchesTheyDoNotShare)
{
    run(1, kBegin | kMove, "a");
    EXPECT_EQ(run(1, kMove, "b"),
        "touchMove@b touchOut@a<b touchRollOut@a<b~ touchRollOut@p<b~ touchRollOver@b<a~ touchOver@b<a");
    // Off every object: the out sequence without a related object.
    EXPECT_EQ(run(1, kMove, ""), "touchMove@root touchOut@b touchRollOut@b~");
    // Ending somewhere else than it began: no tap, and nothing is over it any more.
    EXPECT_EQ(run(1, kEnd, "b"), "touchEnd@b");
}

TEST_F(TouchPoints, SamplesWithoutAStateEndEarlyAndTwoPointsAreKeptApart)
{
    EXPECT_EQ(run(4, kEnd, "a"), "!");
    EXPECT_EQ(run(4, kMove, "a"), "!");
    EXPECT_EQ(run(TouchEventData::ProximityMove, TouchEventData::ProximityMove, "a"), "!");
    run(1, kBegin, "a");
    run(2, kBegin, "b", false);
    EXPECT_EQ(tracker.pointCount(), 2u);
    // A begin for a known id replaces its state: the new begin target decides the tap.
    run(1, kBegin, "b");
    EXPECT_EQ(run(1, kEnd, "b"), "touchEnd@b touchTap@b");
    // A button tracking as a menu taps wherever the touch began.
    EXPECT_EQ(run(2, kEnd, "a", false, true), "touchEnd@a touchTap@a");
    EXPECT_EQ(tracker.pointCount(), 0u);
}

TEST_F(TouchPoints, ThePrimaryPointTakesTheProximityOverAlongWhenItLeaves)
{
    EXPECT_EQ(run(0, TouchEventData::ProximityBegin | TouchEventData::ProximityMove, "a"),
        "proximityBegin@a proximityMove@a proximityRollOver@p~ proximityRollOver@a~ "
        "proximityOver@a");
    run(1, kBegin | kMove, "a");
    EXPECT_EQ(run(1, kMove, "b"),
        "touchMove@b proximityOut@a<b touchOut@a<b proximityRollOut@a<b~ touchRollOut@a<b~ proximityRollOut@p<b~ "
        "touchRollOut@p<b~ touchRollOver@b<a~ touchOver@b<a");
    // The proximity point is over nothing now: its end sends no out.
    EXPECT_EQ(run(0, TouchEventData::ProximityEnd, "b"), "proximityEnd@b");
    EXPECT_FALSE(tracker.hasProximity());
}

TEST_F(TouchPoints, AGestureThatContinuesKeepsTheTargetItsBeginFound)
{
    GestureEventData begin;
    begin.phase = GestureEventData::Begin;
    EXPECT_EQ(tracker.gestureTarget(begin, a), a);
    GestureEventData update;
    update.phase = GestureEventData::Update;
    update.continuesGesture = true;
    EXPECT_EQ(tracker.gestureTarget(update, b), a);
    // A record that does not continue forgets it.
    EXPECT_EQ(tracker.gestureTarget(begin, b), b);
    tracker.reset();
    EXPECT_EQ(tracker.gestureTarget(update, root), root);
}

// The tracker is a collector root before it has made its gesture list: a collection that the list's
// allocation starts (here every allocation collects) traces it while the list does not exist yet.
TEST(TouchPointTrackerRoot, ACollectionWhileItMakesItsListTracesWhatExists)
{
    tbgc::test::GCFixture greedy { tbgc::GCConfig { .mode = 2 } };
    Points tracker(greedy.gc);
    EXPECT_EQ(tracker.pointCount(), 0u);
}

} // namespace
} // namespace tapestry
