// The frame's sprite base: one redraw on the next frame tick however many changes, the stored size,
// the stage state, suspended rendering, the managers' change events and the listener registry.

#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

// Drives the frame's sprite through script calls and reads its state back, partly through
// properties and partly straight from its instance slots. Most tests dispatch the stage and frame
// events to the sprite themselves, so no display list or running movie is needed; one test uses a
// real stage. The state followed throughout is the dirty flag together with the enterFrame
// listener, since a queued redraw on the stage needs both. Getters such as width redraw a dirty
// control, so the order of the checks inside a test matters.
class FrameSpriteTest : public FrameTest {
protected:
    // With the default null frame the control has no managers to follow. The two booleans choose
    // separately whether layout changes and option changes mark its controls dirty.
    Atom control(Atom frame = mvmplus::nullObjectAtom, bool listenLayout = false, bool listenOptions = false)
    {
        return makeCourse(
            N::iosSprite, { frame, mvmplus::booleanAtom(listenLayout), mvmplus::booleanAtom(listenOptions) });
    }
    // Reaches this one sprite only; a redraw pending in another control stays pending.
    void tick(Atom s) { dispatch(s, "enterFrame"); }
    // The sprite need not have a parent: the event alone sets OnStage and redraws a dirty control.
    void onStage(Atom s) { dispatch(s, "addedToStage"); }
};

TEST_F(FrameSpriteTest, ManyChangesInOneFrameMakeOneRedrawOnTheNextTick)
{
    Atom s = control();
    onStage(s);
    EXPECT_FALSE(flag(s, "Dirty")) << "a dirty control redraws as it comes onto the stage";
    // Ten requests collapse into one flag, so the single tick below is enough to clear it and to
    // detach the listener.
    for (int i = 0; i < 10; ++i)
        callProtected(s, "QueueRedraw");
    EXPECT_TRUE(flag(s, "Dirty"));
    EXPECT_TRUE(listens(s, "enterFrame"));
    tick(s);
    EXPECT_FALSE(flag(s, "Dirty"));
    EXPECT_FALSE(listens(s, "enterFrame")) << "the redraw detaches its frame listener";
    // A later tick redraws nothing: marked dirty without a queued redraw, it stays dirty.
    frameSprite(s)->m_bDirty = true;
    // The flag was written directly into the slot, which attaches no enterFrame listener, so
    // nothing in the control reacts to this event.
    tick(s);
    EXPECT_TRUE(flag(s, "Dirty"));
}

// Over a real stage: the stage's own "addedToStage" reaches the control inside addChild.
TEST_F(FrameSpriteTest, ADirtyControlAddedToTheStageRedrawsBeforeAddChildReturns)
{
    // Declared before the display list, which keeps a pointer to it, so that it is destroyed after
    // the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    Atom stage = StageObject::create(toplevel, &displayList)->toAtom();
    Atom s = control();
    set(s, "width", num(30));
    // The control has to be dirty here, or the clean flag after addChild would prove nothing.
    ASSERT_TRUE(flag(s, "Dirty"));
    call(stage, "addChild", { s });
    EXPECT_FALSE(flag(s, "Dirty"));
    EXPECT_TRUE(flag(s, "OnStage"));
    EXPECT_FALSE(listens(s, "enterFrame")) << "nothing is left for the next tick";
    call(stage, "removeChild", { s });
    EXPECT_FALSE(flag(s, "OnStage"));
}

TEST_F(FrameSpriteTest, TheStoredSizeQueuesARedrawOnlyWhenItChangesAndIsReadAfterARedraw)
{
    Atom s = control();
    // Must be checked before the width is read, because that read redraws and clears the flag.
    EXPECT_TRUE(flag(s, "Dirty"));
    EXPECT_EQ(number(s, "width"), 0);
    EXPECT_FALSE(flag(s, "Dirty")) << "reading the width of a fresh control redraws it first";
    set(s, "width", num(0));
    EXPECT_FALSE(flag(s, "Dirty")) << "the current value changes nothing";
    set(s, "width", num(120.5));
    set(s, "height", num(40));
    // Both setters changed a value, 0 to 120.5 and 0 to 40. Check the flag before the getters
    // below, which clear it.
    EXPECT_TRUE(flag(s, "Dirty"));
    EXPECT_FALSE(listens(s, "enterFrame")) << "off the stage nothing waits for the frame tick";
    EXPECT_EQ(number(s, "height"), 40);
    EXPECT_EQ(number(s, "width"), 120.5) << "the logical size, not the drawn bounds";
    EXPECT_FALSE(flag(s, "Dirty"));
}

TEST_F(FrameSpriteTest, LeavingTheStageKeepsAPendingRedrawForTheReturn)
{
    Atom s = control();
    onStage(s);
    set(s, "width", num(10));
    // Without a listener attached at this point, its absence after removal would not show that
    // leaving the stage detaches it.
    ASSERT_TRUE(listens(s, "enterFrame"));
    dispatch(s, "removedFromStage");
    EXPECT_FALSE(flag(s, "OnStage"));
    EXPECT_FALSE(listens(s, "enterFrame"));
    EXPECT_TRUE(flag(s, "Dirty"));
    // This subscription has to survive the removal; through it the control hears of its return and
    // catches up on the pending redraw.
    EXPECT_TRUE(listens(s, "addedToStage"));
    onStage(s);
    EXPECT_FALSE(flag(s, "Dirty")) << "back on the stage it redraws at once";
    EXPECT_TRUE(listens(s, "removedFromStage"));
}

TEST_F(FrameSpriteTest, SuspendedRenderingHoldsRedrawsUntilItResumes)
{
    // On the stage a held redraw keeps waiting on enterFrame; off the stage there is no listener,
    // and only the resume can bring the redraw about.
    for (bool staged : { true, false }) {
        SCOPED_TRACE(staged ? "on the stage" : "off the stage");
        Atom s = control();
        if (staged)
            onStage(s);
        call(s, "SuspendRender");
        set(s, "width", num(5));
        call(s, "Redraw");
        EXPECT_TRUE(flag(s, "Dirty")) << "a redraw asked for while suspended draws nothing";
        // Several ticks, because a listener that detached itself on the first held redraw would
        // pass a check made after just one.
        for (int i = 0; i < 3; ++i)
            tick(s);
        EXPECT_TRUE(flag(s, "Dirty"));
        EXPECT_EQ(listens(s, "enterFrame"), staged) << "the tick keeps testing while suspended";
        call(s, "ResumeRender");
        EXPECT_FALSE(flag(s, "Dirty")) << "resuming redraws at once";
    }
}

TEST_F(FrameSpriteTest, OnlyControlsBuiltToFollowLayoutsRedrawAfterALayoutChange)
{
    Atom frame = newFrame();
    // Each control follows one kind of change and shares the frame with the other, so a change
    // delivered to the wrong one shows up in its flag.
    Atom follower = control(frame, true, false);
    Atom other = control(frame, false, true);
    for (Atom s : { follower, other }) {
        onStage(s);
        EXPECT_EQ(get(s, "m_oControlManager"), get(frame, "ControlManager"));
        EXPECT_EQ(get(s, "m_oOptionManager"), get(frame, "OptionManager"));
        EXPECT_EQ(get(s, "m_oStringManager"), get(frame, "StringManager"));
    }
    call(get(frame, "ControlManager"), "SetControlState", { stringAtom("next"), mvmplus::intAtom(core.get(), 3) });
    EXPECT_TRUE(frameSprite(follower)->m_bControlsDirty);
    EXPECT_TRUE(listens(follower, "enterFrame"));
    EXPECT_FALSE(frameSprite(other)->m_bControlsDirty);
    EXPECT_FALSE(listens(other, "enterFrame"));
    // The option manager's change reaches the control built to follow options.
    call(get(frame, "OptionManager"), "UpdateOptions", { stringAtom("<optiongroups/>") });
    EXPECT_TRUE(frameSprite(other)->m_bControlsDirty);
    // Only the follower is ticked; the other control's flag has already been checked.
    tick(follower);
    EXPECT_FALSE(frameSprite(follower)->m_bControlsDirty) << "the redraw clears the flag";

    Atom alone = control();
    EXPECT_TRUE(mvmplus::atomIsNull(get(alone, "m_oControlManager")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(alone, "m_oOptionManager")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(alone, "m_oStringManager")));
}

TEST_F(FrameSpriteTest, TheRegistrySubscribesATripleOnceAndDestroyRemovesEveryListener)
{
    Atom s = control();
    Atom other = hold(construct(mvmplus::api::ClassNumber::Sprite));
    // Read once and reused, so that every call below passes the same listener value and the
    // triples differ only in target or type.
    Atom listener = get(s, "Redraw");
    Atom type = stringAtom("custom");
    EXPECT_EQ(frameSprite(s)->m_nListenerCount, 1) << "its own arrival on the stage";
    // A triple is target, type and listener. The repeated call finds it registered, so the count
    // goes from 1 to 2 and not to 3.
    call(s, "AddListener", { other, type, listener });
    call(s, "AddListener", { other, type, listener });
    EXPECT_EQ(frameSprite(s)->m_nListenerCount, 2);
    EXPECT_TRUE(listens(other, "custom"));
    call(s, "RemoveListener", { other, type, listener });
    // Neither removing an absent triple nor adding one with a null target touches the count, which
    // stays at 1.
    call(s, "RemoveListener", { other, type, listener });
    call(s, "AddListener", { mvmplus::nullObjectAtom, type, listener });
    EXPECT_EQ(frameSprite(s)->m_nListenerCount, 1);
    EXPECT_FALSE(listens(other, "custom"));
    call(s, "AddListener", { other, type, listener });
    // The same target and listener under another type is a separate triple, so the count goes 1,
    // 2, 3.
    call(s, "AddListener", { other, stringAtom("second"), listener });
    EXPECT_EQ(frameSprite(s)->m_nListenerCount, 3) << "removed and added again counts again";

    call(s, "DestroyAllListeners");
    EXPECT_FALSE(listens(other, "custom"));
    EXPECT_FALSE(listens(other, "second"));
    EXPECT_EQ(frameSprite(s)->m_nListenerCount, 3) << "the count keeps its value";

    Atom parent = hold(construct(mvmplus::api::ClassNumber::Sprite));
    Atom child = hold(construct(mvmplus::api::ClassNumber::Sprite));
    call(parent, "addChild", { s });
    call(s, "addChild", { child });
    // Gives Destroy a listener on a foreign object to take off, besides the parent and the child
    // it has to let go.
    call(s, "AddListener", { other, type, listener });
    call(s, "Destroy");
    EXPECT_TRUE(mvmplus::atomIsNull(get(s, "parent")));
    EXPECT_EQ(number(s, "numChildren"), 0);
    EXPECT_FALSE(listens(other, "custom"));
    EXPECT_FALSE(listens(s, "addedToStage"));
}

TEST_F(FrameSpriteTest, TheFocusContractAnswersAreFixed)
{
    Atom s = control();
    onStage(s);
    EXPECT_FALSE(boolean(call(s, "IsFocusEnabled")));
    EXPECT_FALSE(boolean(call(s, "HasFocus")));
    EXPECT_FALSE(boolean(call(s, "HasFocusChildren")));
    // These answer true although the control takes no focus, so a caller can't read the result as
    // focus gained.
    for (const char* name : { "SetFocus", "SetNextChildFocus", "SetPreviousChildFocus", "SetLastFocus" })
        EXPECT_TRUE(boolean(call(s, name, { mvmplus::falseAtom }))) << name;
    Atom parent = control();
    // The parent is only remembered and handed back; setting it gives the control no focus.
    call(s, "SetFocusParent", { parent });
    EXPECT_EQ(call(s, "GetFocusParent"), parent);
    EXPECT_FALSE(boolean(call(s, "HasFocus")));
}

} // namespace
} // namespace tapestry::test
