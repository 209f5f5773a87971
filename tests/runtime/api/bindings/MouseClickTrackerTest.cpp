// The pointer's button memory: clicks, double clicks by time, a move between releases,
// releaseOutside by content version, the other buttons, objects that die, and the roll-over and
// roll-out chains of moves.

#include "runtime/player/MouseClickTracker.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::BaseObject;
using Tracker = MouseClickTracker;

class MouseClicks : public test::PlayerCoreTest {
protected:
    MouseClicks()
        : trackerHolder(std::make_unique<Tracker>(core->gc()))
        , tracker(*trackerHolder)
    {
        a = newObject();
        b = newObject();
        c = newObject();
        p = newObject();
        root = newObject();
    }
    BaseObject* newObject() { return newHeldDispatcher(); }
    std::string name(tbgc::RCObject* object) const
    {
        return object == a   ? "a"
            : object == b    ? "b"
            : object == c    ? "c"
            : object == p    ? "p"
            : object == root ? "root"
                             : "?";
    }
    // The roll chain of an object: a and c are children of p, p and b of the stage root.
    std::vector<tbgc::RCObject*> chainOf(BaseObject* object) const
    {
        if (object == a || object == c)
            return { object, p, root };
        if (object == p || object == b)
            return { object, root };
        return { root };
    }
    // A move to the object (null: nothing, the stage root is the target); overOnStage says whether
    // the object the pointer was over is still on the stage. "type@target<related" per roll event.
    std::string moveTo(BaseObject* object, bool overOnStage = true, int32_t version = 10)
    {
        Tracker::Hit hit = plainHit(object ? object : root, false, false);
        hit.hitSomething = object != nullptr;
        hit.chain = chainOf(object);
        if (auto* over = static_cast<BaseObject*>(tracker.mouseOver()); over && overOnStage)
            hit.overChain = chainOf(over);
        std::string text;
        for (const Tracker::Event& event : tracker.handle(Tracker::Move, hit, 0, 0, version)) {
            if (std::string(event.type) == "mouseMove")
                continue;
            if (!text.empty())
                text += " ";
            text += std::string(event.type) + "@" + name(event.target);
            if (event.related)
                text += "<" + name(event.related);
        }
        return text;
    }
    // A hit on the object that rolls nothing over or out.
    static Tracker::Hit plainHit(BaseObject* target, bool doubleClickEnabled, bool trackAsMenu)
    {
        Tracker::Hit hit;
        hit.target = target;
        hit.doubleClickEnabled = doubleClickEnabled;
        hit.trackAsMenu = trackAsMenu;
        return hit;
    }
    // "type@target#clickCount" per event.
    std::string run(int32_t kind, BaseObject* target, int32_t clickCount, int32_t now, int32_t version = 16,
        bool doubleClickEnabled = true)
    {
        std::string text;
        for (const Tracker::Event& event :
            tracker.handle(kind, plainHit(target, doubleClickEnabled, false), clickCount, now, version)) {
            if (!text.empty())
                text += " ";
            text += std::string(event.type) + "@" + name(event.target);
            if (event.clickCount >= 0)
                text += "#" + std::to_string(event.clickCount);
        }
        return text;
    }
    // A press and a release on the object at now.
    std::string clickAt(BaseObject* target, int32_t now, bool doubleClickEnabled = true)
    {
        run(Tracker::LeftDown, target, 1, now);
        return run(Tracker::LeftUp, target, -1, now, 16, doubleClickEnabled);
    }

    // Roots live in the collector's fixed memory.
    std::unique_ptr<Tracker> trackerHolder;
    Tracker& tracker;
    BaseObject* a = nullptr;
    BaseObject* b = nullptr;
    BaseObject* c = nullptr;
    BaseObject* p = nullptr;
    BaseObject* root = nullptr;
};

TEST_F(MouseClicks, ASecondReleaseWithinTheDoubleClickTimeIsADoubleClick)
{
    struct Case {
        int32_t gap;
        bool enabled;
        const char* second;
    } cases[] = {
        { 499, true, "mouseUp@a#2 doubleClick@a" },
        { 500, true, "mouseUp@a#0 click@a" },
        { 100, false, "mouseUp@a#0 click@a" },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.gap);
        tracker.reset();
        EXPECT_EQ(clickAt(a, 10000, each.enabled), "mouseUp@a#0 click@a");
        EXPECT_EQ(clickAt(a, 10000 + each.gap, each.enabled), each.second);
    }
    // After a double click the next quick release starts over.
    tracker.reset();
    clickAt(a, 10000);
    clickAt(a, 10200);
    EXPECT_EQ(clickAt(a, 10300), "mouseUp@a#0 click@a");
}

TEST_F(MouseClicks, AMoveBetweenTheReleasesResetsTheClickTime)
{
    clickAt(a, 10000);
    EXPECT_EQ(run(Tracker::Move, a, 0, 10100), "mouseMove@a");
    EXPECT_EQ(tracker.lastLeftClickTime(), 0);
    EXPECT_EQ(clickAt(a, 10200), "mouseUp@a#0 click@a");
    // A move seen after the double-click time forgets the clicked object too.
    run(Tracker::StillPointer, a, 0, 10800);
    EXPECT_EQ(tracker.lastLeftClick(), nullptr);
}

TEST_F(MouseClicks, AReleaseElsewhereIsReleaseOutsideFromVersion16)
{
    run(Tracker::LeftDown, a, 1, 1000);
    EXPECT_EQ(run(Tracker::LeftUp, b, -1, 1100, 16), "mouseUp@b#0 releaseOutside@a");
    EXPECT_EQ(tracker.leftDownTarget(), nullptr);
    run(Tracker::LeftDown, a, 1, 2000);
    EXPECT_EQ(run(Tracker::LeftUp, b, -1, 2100, 15), "mouseUp@b#0");
    // A given click count of 1 becomes whether the release is on the pressed object.
    run(Tracker::LeftDown, a, 1, 3000);
    EXPECT_EQ(run(Tracker::LeftUp, a, 1, 3100), "mouseUp@a#1 click@a");
}

TEST_F(MouseClicks, TrackAsMenuButtonsTakeAReleaseStartedElsewhere)
{
    run(Tracker::LeftDown, a, 1, 1000);
    auto events = tracker.handle(Tracker::LeftUp, plainHit(b, false, true), -1, 1100, 16);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_STREQ(events[1].type, "releaseOutside");
    EXPECT_STREQ(events[2].type, "click");
    EXPECT_EQ(events[2].target, b);
}

TEST_F(MouseClicks, TheOtherButtonsAndTheDoubleClickKind)
{
    run(Tracker::RightDown, a, 1, 0);
    EXPECT_EQ(run(Tracker::RightUp, a, 1, 0), "rightMouseUp@a#1 rightClick@a");
    EXPECT_EQ(run(Tracker::RightDown, b, 2, 0), "rightMouseDown@b#1");
    EXPECT_EQ(run(Tracker::RightUp, a, 2, 0), "rightMouseUp@a#0");
    run(Tracker::MiddleDown, b, 1, 0);
    EXPECT_EQ(run(Tracker::MiddleUp, b, 1, 0), "middleMouseUp@b#1 middleClick@b");
    EXPECT_EQ(run(Tracker::MiddleUp, b, 1, 0), "middleMouseUp@b#0");
    clickAt(a, 5000);
    EXPECT_EQ(run(Tracker::DoubleClick, a, 2, 5100), "doubleClick@a#2");
    EXPECT_EQ(tracker.lastLeftClick(), nullptr);
    EXPECT_EQ(run(42, a, 0, 0), "");
}

TEST_F(MouseClicks, AReleaseOverNothingCountsNoClick)
{
    run(Tracker::LeftDown, a, 1, 0);
    EXPECT_EQ(run(Tracker::LeftUp, nullptr, -1, 0), "mouseUp@?#0 releaseOutside@a");
}

TEST_F(MouseClicks, MovesRollOverAndOutBelowTheAncestorsBothObjectsShare)
{
    // From nothing the stage root stays out of it; newer content rolls from the object up.
    EXPECT_EQ(moveTo(a), "rollOver@a rollOver@p mouseOver@a");
    EXPECT_EQ(moveTo(a), "");
    EXPECT_EQ(moveTo(c), "mouseOut@a<c rollOut@a<c rollOver@c<a mouseOver@c<a");
    // Into the parent: the child rolls out, the parent was rolled over already.
    EXPECT_EQ(moveTo(p), "mouseOut@c<p rollOut@c<p mouseOver@p<c");
    EXPECT_EQ(moveTo(nullptr), "mouseOut@p rollOut@p");
    EXPECT_EQ(tracker.mouseOver(), nullptr);
    EXPECT_EQ(moveTo(nullptr), "");
    // Older content rolls from the root-most object down.
    EXPECT_EQ(moveTo(a, true, 9), "rollOver@p rollOver@a mouseOver@a");
    EXPECT_EQ(moveTo(nullptr, true, 9), "mouseOut@a rollOut@p rollOut@a");
}

TEST_F(MouseClicks, AnOverObjectTakenOffTheStageRollsOutAlongTheChainItHad)
{
    moveTo(a);
    EXPECT_EQ(moveTo(b, false), "mouseOut@a<b rollOut@a<b rollOut@p<b rollOver@b<a mouseOver@b<a");
    tracker.reset();
    EXPECT_EQ(moveTo(b), "rollOver@b mouseOver@b");
}

// The tracker is a collector root before it has made its lists: a collection that one of those
// allocations starts (here every allocation collects) traces it while the others do not exist yet.
TEST(MouseClickTrackerRoot, ACollectionWhileItMakesItsListsTracesWhatExists)
{
    tbgc::test::GCFixture greedy { tbgc::GCConfig { .mode = 2 } };
    Tracker tracker(greedy.gc);
    EXPECT_EQ(tracker.mouseOver(), nullptr);
    EXPECT_EQ(tracker.lastLeftClick(), nullptr);
}

} // namespace
} // namespace tapestry
