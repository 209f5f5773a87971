// The player's event broadcasts: each goes to a snapshot of its listeners, one at a time, and an
// error in one listener is reported without stopping the others.

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerConstantStrings.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/BaseObject.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/RecordingEventDispatch.h"

namespace tapestry {
namespace {

using mvmplus::BaseObject;
using Listeners = PlayerEventDispatch::Listeners;

// The fixture gives the core a recording event dispatch in place of its own. A test fills that
// dispatch's listener lists, and where needed its actions and security contexts, calls a broadcast
// method on the core, and then compares the journal, which has one "event to listener" line per
// delivery in order. Listeners are plain script objects, and the journal uses the names given to
// them in listener().
class CoreBroadcastTest : public test::PlayerCoreTest {
protected:
    CoreBroadcastTest()
    {
        // The raw pointer is taken before the move, because owned is null afterwards. From then on
        // the core holds the dispatch, so this pointer is good only while the core keeps it.
        auto owned = std::make_unique<test::RecordingEventDispatch>();
        dispatch = owned.get();
        core->setEventDispatch(std::move(owned));
        stage = listener("stage");
    }

    // A script object known to the journal by name (kept alive by the test's root).
    BaseObject* listener(const char* name)
    {
        BaseObject* object = mvmplus::atomObject(toplevel->objectClass()->newInstance());
        // Each object takes the next root slot and no slot is reused: the stage gets 40, a test's
        // first listener 41.
        f.rooted[m_kept++] = object;
        dispatch->names[object] = name;
        return object;
    }
    mvmplus::String* type(int32_t index) { return core->getConstantString(index); }

    test::RecordingEventDispatch* dispatch = nullptr;
    BaseObject* stage = nullptr;

private:
    // Default member initializers run before the constructor body, so the listener("stage") call
    // there already sees 40.
    int m_kept = 40;
};

TEST_F(CoreBroadcastTest, ResumeIsBroadcastOnceUntilTheNextThrottle)
{
    BaseObject* watcher = listener("watcher");
    dispatch->lists[Listeners::Throttle] = { watcher };
    mvmplus::String* resume = string("resume");
    // Six calls give five journal lines. The second resume is dropped; the throttle event in
    // between lets the third one through. Only resume is collapsed this way: the two pauses in a
    // row are both delivered.
    core->broadcastThrottle(resume, 24);
    core->broadcastThrottle(resume, 24);
    core->broadcastThrottle(string("throttle"), 4);
    core->broadcastThrottle(resume, 24);
    core->broadcastThrottle(string("pause"), 0);
    core->broadcastThrottle(string("pause"), 0);
    EXPECT_EQ(dispatch->journal,
        (std::vector<std::string> { "throttle:resume to watcher", "throttle:throttle to watcher",
            "throttle:resume to watcher", "throttle:pause to watcher", "throttle:pause to watcher" }));
}

TEST_F(CoreBroadcastTest, ActivationFromThePlatformIsBroadcastByTheCore)
{
    BaseObject* watcher = listener("watcher");
    dispatch->lists[Listeners::Throttle] = { watcher };
    dispatch->lists[Listeners::Deactivate] = { watcher };
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 12));
    // The watcher is on the Throttle list too, so a throttle event sent along with the
    // deactivation would show up as an extra journal line.
    player.setActive(false, false);
    EXPECT_EQ(dispatch->journal, (std::vector<std::string> { "deactivate to watcher" }));
}

TEST_F(CoreBroadcastTest, AListenerErrorIsReportedAndTheBroadcastGoesOn)
{
    BaseObject* first = listener("first");
    BaseObject* second = listener("second");
    BaseObject* late = listener("late");
    dispatch->lists[Listeners::EnterFrame] = { first, second };
    // The list grows while it is being broadcast, which is why the core must walk a snapshot and
    // not the live list. The push comes before the throw, so late is already listed when the error
    // leaves this listener.
    dispatch->actions[first] = [&] {
        // Added during the broadcast: heard from the next frame on.
        dispatch->lists[Listeners::EnterFrame].push_back(late);
        core->throwAtom(stringAtom("listener failed"));
    };
    core->broadcastEnterFrame(stage);
    EXPECT_EQ(dispatch->journal, (std::vector<std::string> { "enterFrame to first", "enterFrame to second" }));
    EXPECT_EQ(player.traceLines, (std::vector<std::string> { "listener failed" }));
    // With the action still in place, the second frame would add late to the list again and raise
    // the error again.
    dispatch->actions.clear();
    dispatch->journal.clear();
    core->broadcastEnterFrame(stage);
    EXPECT_EQ(dispatch->journal,
        (std::vector<std::string> { "enterFrame to first", "enterFrame to second", "enterFrame to late" }));
}

TEST_F(CoreBroadcastTest, FrameBroadcastsMakeTheStageTheDispatchTarget)
{
    BaseObject* watcher = listener("watcher");
    BaseObject* label = listener("label");
    BaseObject* otherLabel = listener("other label");
    dispatch->lists[Listeners::FrameConstructed] = { watcher };
    dispatch->lists[Listeners::ExitFrame] = { watcher };
    dispatch->lists[Listeners::FrameLabel] = { label, otherLabel };
    // otherLabel gets no entry here, so it is on the FrameLabel list yet hears nothing.
    dispatch->currentLabels[label] = true;
    BaseObject* seen = nullptr;
    // The target is read from inside the listener because it is set only during the broadcast; the
    // checks below find the stage here and null once the call has returned.
    dispatch->actions[watcher] = [&] { seen = core->currentDispatchTarget(); };
    core->broadcastFrameConstructed(stage);
    EXPECT_EQ(seen, stage);
    EXPECT_EQ(core->currentDispatchTarget(), nullptr);
    core->broadcastFrameLabel(stage);
    core->broadcastExitFrame(stage);
    EXPECT_EQ(dispatch->journal,
        (std::vector<std::string> { "frameConstructed to watcher", "frameLabel to label", "exitFrame to watcher" }));
}

TEST_F(CoreBroadcastTest, RenderGoesOnlyToContentThatCanAccessTheInvalidatingContent)
{
    SecurityOrigin mine;
    mine.kind = 2;
    mine.url.set("http://a.example/");
    SecurityOrigin theirs;
    theirs.kind = 2;
    theirs.url.set("http://b.example/");
    // own stands for the content that invalidates. sibling shares its origin and foreign has the
    // other one, so near hears the render and far does not. The origins are passed by address and
    // declared first, so they outlive the contexts.
    SecurityContext own(&player.securityContexts(), nullptr, "http://a.example/a.mov", 10, 1, false, &mine, &mine);
    SecurityContext sibling(&player.securityContexts(), nullptr, "http://a.example/s.mov", 10, 1, false, &mine, &mine);
    SecurityContext foreign(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 10, 1, false, &theirs, &theirs);
    BaseObject* near = listener("near");
    BaseObject* far = listener("far");
    dispatch->contexts[near] = &sibling;
    dispatch->contexts[far] = &foreign;
    dispatch->lists[Listeners::Render] = { near, far };

    // Nothing invalidated: no render.
    core->broadcastRender(stage);
    EXPECT_TRUE(dispatch->journal.empty());

    dispatch->invalidating = { &own };
    // A render listener that invalidates again and asks for a render does not re-enter it.
    dispatch->actions[near] = [&] {
        // Invalidating again first matters: with nothing invalidated the nested call would do
        // nothing anyway and prove nothing. If it did re-enter, near would run this action again
        // without end.
        dispatch->invalidating = { &own };
        core->broadcastRender(stage);
    };
    core->broadcastRender(stage);
    EXPECT_EQ(dispatch->journal, (std::vector<std::string> { "render to near" }));
    // The invalidation made during the render was dropped with it.
    EXPECT_TRUE(dispatch->invalidating.empty());
}

TEST_F(CoreBroadcastTest, ResizeRendersForVersion12AndLater)
{
    BaseObject* near = listener("near");
    dispatch->lists[Listeners::Render] = { near };
    SecurityOrigin mine;
    mine.kind = 2;
    mine.url.set("http://a.example/");
    SecurityContext own(&player.securityContexts(), nullptr, "http://a.example/a.mov", 11, 1, false, &mine, &mine);
    dispatch->contexts[near] = &own;

    // Only the movie's version differs between the two halves, 11 here and 12 below. The listener,
    // its context and the invalidation stay the same, so the added render comes from the version.
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 11));
    dispatch->invalidating = { &own };
    core->broadcastResize(stage);
    EXPECT_EQ(dispatch->journal, (std::vector<std::string> { "resize to stage" }));

    dispatch->journal.clear();
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 12));
    // The invalidating list is not refilled. The first resize ran no render, so own is still
    // waiting, and without it this resize would bring no render either.
    core->broadcastResize(stage);
    EXPECT_EQ(dispatch->journal, (std::vector<std::string> { "resize to stage", "render to near" }));
}

TEST_F(CoreBroadcastTest, StageActivationFullScreenAndAllComplete)
{
    BaseObject* watcher = listener("watcher");
    BaseObject* loader = listener("loader");
    dispatch->lists[Listeners::Activate] = { watcher };
    core->broadcastActivation(true);
    // loader is on no list: dispatchActivation addresses one object directly, where
    // broadcastActivation goes through the Activate or Deactivate list.
    core->dispatchActivation(loader, false);
    core->broadcastFullScreen(stage, true, false);
    // A null stage is accepted and leaves no journal line.
    core->broadcastStageEvent(nullptr, type(tapestry::kStrResize));
    // Builtin code runs under the newest flags, which ask for "allComplete".
    core->addAllCompleteTarget(loader);
    core->broadcastAllComplete(watcher->toAtom());
    EXPECT_EQ(dispatch->journal,
        (std::vector<std::string> {
            "activate to watcher", "deactivate to loader", "fullScreen:on to stage", "allComplete to loader" }));
    // Just one related object is recorded, the atom handed to broadcastAllComplete.
    EXPECT_EQ(dispatch->relatedObjects, (std::vector<mvmplus::Atom> { watcher->toAtom() }));
}

} // namespace
} // namespace tapestry
