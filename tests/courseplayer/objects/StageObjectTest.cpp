// The stage object base as a slide uses it: built from its record, ready when its parts are,
// states, depth among its container's children, screen checks, showing and hiding with the
// built-in effects, and its resume string written and applied back.

#include "runtime/api/natives/StageObject.h"
#include "courseplayer/engine/objects/StageObjectResume.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/Stage.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdActMove.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdSegment.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using stream::narrow;

// Builds stage objects from small XML records on one slide base and checks what their properties,
// events and traces show after a call. The base starts off the stage, so cases whose result
// depends on being displayed call onStage before they show an object. Nothing moves by itself:
// frame delivers the next frame to the objects passed to it, and advance with StepAnimations
// drives the animations. Listeners have to be attached through record or keep before the call that
// is meant to raise the event.
class StageObjectTest : public SlideTest {
protected:
    StageObjectTest()
    {
        // The slide size is part of later expectations: the fly-out ends at 720, and the screen
        // check changes its answer between x 719 and x 720.
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
    }

    // A stage object of the record (a text element's attributes and children) on the slide base.
    Atom object(const std::string& attributes, const std::string& children = "")
    {
        // Fills in 100 for a scale or alpha the case leaves out, so a record that says nothing
        // about its look is full size and opaque. A name already given is not added again, because
        // an XML tag may not repeat an attribute: alpha='40' stays and just the two scales are
        // added.
        std::string look;
        for (const char* name : { "xscale", "yscale", "alpha" }) {
            if (attributes.find(std::string(name) + "=") == std::string::npos)
                look += std::string(name) + "='100' ";
        }
        // The counter is raised before use, giving o1, o2 and so on, so the objects of one case
        // never share an id.
        Atom record = data(N::qdObjText,
            "<textfield id='o" + std::to_string(++made) + "' " + look + attributes + ">" + children + "</textfield>");
        // The base is passed twice, first as the owner of the object and then as its slide; for an
        // object directly on the slide the two are the same.
        return makeCourse(N::qxStageObject, { handler, base, record, base });
    }
    // The slide base on the stage, so that its objects are too.
    void onStage() { call(stageNode->toAtom(), "addChild", { base }); }
    // Describes what triggered a call: whether the timeline did, the time the trigger was due, the
    // time now, and the seek time. With start 400 and current 900 the effect is already 500 ms old
    // when it begins.
    Atom info(bool timeline, int start, int current, int seek = -1)
    {
        return makeCourse(N::qxEventInfo, { mvmplus::booleanAtom(timeline), num(start), num(current), num(seek) });
    }
    // Leaving out the last argument passes null event info, and the object then counts as shown by
    // an action (ActionControlled is true). Passing info with timeline set to true makes it a
    // timeline show.
    void show(Atom o, const char* transition, int duration = 0, int direction = 0, Atom at = mvmplus::nullObjectAtom)
    {
        call(o, "ShowObject",
            { stringAtom(transition), num(duration), num(direction), stringAtom(""), mvmplus::falseAtom, at });
    }
    // Null event info is fixed here, so a hide in these cases comes from an action and not from
    // the timeline.
    void hide(Atom o, const char* transition, int duration = 0, int direction = 0)
    {
        call(o, "HideObject",
            { stringAtom(transition), num(duration), num(direction), stringAtom(""), mvmplus::falseAtom,
                mvmplus::nullObjectAtom });
    }
    std::string resume(Atom o, bool force = false)
    {
        return text(call(o, "GetResumeData", { mvmplus::booleanAtom(force) }));
    }

    // The display list takes the address of the raster host, so the host has to be declared first:
    // members are built in this order and destroyed in reverse.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    // Read by object at the time of the call, so a case may assign another slide base and build
    // its later objects on that one.
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

// Percent values of the record become factors in the Init properties, 50 to 0.5 and 200 to 2,
// while ScaleX and ScaleY go on speaking percent.
TEST_F(StageObjectTest, TheRecordGivesTheAuthoredAndCurrentValues)
{
    Atom o = object("xpos='30' ypos='40' xscale='50' yscale='200' alpha='40' rotation='0' depth='7' resume='true'");
    EXPECT_DOUBLE_EQ(number(o, "InitXScale"), 0.5);
    EXPECT_DOUBLE_EQ(number(o, "InitYScale"), 2);
    EXPECT_DOUBLE_EQ(number(o, "InitAlpha"), 0.4);
    EXPECT_DOUBLE_EQ(number(o, "ScaleX"), 50) << "current scale in percent";
    EXPECT_DOUBLE_EQ(number(o, "ScaleY"), 200);
    // Reads the native field and not the alpha property, since the display holds alpha in 256
    // steps and could not give back exactly 0.4.
    EXPECT_DOUBLE_EQ(spriteFields(o)->m_nAlpha, 0.4);
    EXPECT_EQ(number(o, "XPos"), 30);
    EXPECT_EQ(number(o, "ShuffleYPos"), 40);
    EXPECT_EQ(number(o, "Depth"), 7);
    EXPECT_TRUE(flag(o, "ResumeEnabled"));
    EXPECT_TRUE(flag(o, "ObjectReady"));
    EXPECT_EQ(text(get(o, "ObjectType")), "qxsprite/stageobject");
    EXPECT_EQ(number(o, "ParentGlobalInitRotation"), 0);
    EXPECT_TRUE(courseClass(mvmplus::courseplayer::ClassNumber::qxIAnimateObject)->isInstance(o))
        << "what the animation engine moves";
}

TEST_F(StageObjectTest, DragSwitchesPathsAndTabFlagsFollowTheRecord)
{
    // The record carries both kinds of drag restriction on purpose, to fix which one is taken when
    // they compete.
    Atom both = object("tabenabled='true'", "<dragpath/><dragrotation/>");
    EXPECT_NE(get(both, "m_oDragPath"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(both, "m_oDragRotation"), mvmplus::nullObjectAtom) << "a drag path wins";
    EXPECT_TRUE(flag(both, "tabEnabled"));
    // The dragdrop element alone switches nothing on: without an enabling attribute the id list
    // stays null and the authored snap of 5 and 6 is not taken over.
    Atom off = object("", "<dragdrop snapx='5' snapy='6'/>");
    EXPECT_EQ(get(off, "m_listDragDropIds"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(off, "m_nSnapX"), -1);
    EXPECT_FALSE(flag(off, "tabEnabled"));
    // Being a drop target creates the list of connected drags, yet the authored offset 9 is still
    // read as 0 because multidrop is absent.
    Atom target = object("", "<dragdrop dropenabled='true' dropoffsetx='9'/>");
    EXPECT_EQ(number(target, "m_nDropOffsetX"), 0) << "offsets only with multidrop";
    EXPECT_NE(get(target, "m_arrDragConnected"), mvmplus::nullObjectAtom);
}

TEST_F(StageObjectTest, ReadinessWaitsForTheBackgroundAndEveryCountedPart)
{
    // A count of zero is not the same as being ready: this background has no image to load, so
    // nothing is counted, and the object still reports not ready.
    Atom swf = object("", "<background type='swf'/>");
    EXPECT_FALSE(flag(swf, "ObjectReady")) << "not ready although the background reports ready";
    EXPECT_EQ(number(swf, "m_nReadyCount"), 0);

    // With the load manager in use the image stays pending until loaded is called, which holds the
    // count at 1 and leaves time to attach the listener.
    useLoadManager();
    Atom waiting = object("", "<background type='swf'><imagedata url='bg.png'/></background>");
    EXPECT_EQ(number(waiting, "m_nReadyCount"), 1);
    Atom ready = record(waiting, "qx_object_ready");
    loaded(get(waiting, "m_spBg"));
    EXPECT_EQ(count(ready), 1u);
    EXPECT_TRUE(flag(waiting, "ObjectReady"));

    // An empty record has no parts to wait for, so the count is set by hand. Going from 2 to 1
    // must stay silent and going from 1 to 0 must raise the event once.
    Atom two = object("");
    set(two, "m_nReadyCount", num(2));
    Atom events = record(two, "qx_object_ready");
    call(two, "DecrementReadyCount");
    EXPECT_EQ(count(events), 0u);
    call(two, "DecrementReadyCount");
    EXPECT_EQ(count(events), 1u);
}

TEST_F(StageObjectTest, ResetPutsTheAuthoredStateBackAndALimitedResetKeepsInputState)
{
    // The values written after the show all differ from the record, so a value that comes back can
    // only have come from the reset.
    Atom o = object("xpos='10' ypos='20' depth='3'");
    show(o, "appear");
    set(o, "m_bEnabled", mvmplus::falseAtom);
    set(o, "m_bReviewMode", mvmplus::trueAtom);
    set(o, "Depth", num(1024));
    set(o, "x", num(300));
    // True asks for the limited reset. It takes the object off its parent and restores depth 1024
    // to 3 and x 300 to 10, but leaves m_bEnabled as it was set.
    call(o, "ResetObject", { mvmplus::trueAtom });
    EXPECT_FALSE(flag(o, "m_bEnabled")) << "limited";
    EXPECT_EQ(number(o, "Depth"), 3);
    EXPECT_EQ(number(o, "x"), 10);
    EXPECT_EQ(get(o, "parent"), mvmplus::nullObjectAtom);
    // The full reset also restores the input state the limited one skipped.
    call(o, "ResetObject");
    EXPECT_TRUE(flag(o, "m_bEnabled"));
    EXPECT_FALSE(flag(o, "m_bReviewMode"));

    // A layer that hides an object must be able to show it again unchanged, so removal skips the
    // reset while HiddenByLayer is set: the depth stays 50 and does not return to the authored
    // value.
    Atom layered = object("");
    show(layered, "appear");
    set(layered, "HiddenByLayer", mvmplus::trueAtom);
    set(layered, "Depth", num(50));
    call(layered, "RemoveFromStage");
    EXPECT_EQ(get(layered, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(layered, "Depth"), 50) << "hidden by a layer: removed without reset";

    call(o, "Destroy");
    // The first Destroy is silent and a repeated one is reported as an error line without failing.
    // Reading traces also empties it, so the second check sees just the second call.
    EXPECT_EQ(traces(), std::vector<std::string> {});
    call(o, "Destroy");
    EXPECT_EQ(traces(),
        std::vector<std::string> { "ERROR: The object has already been destroyed: " + text(get(o, "AbsoluteId")) });
}

TEST_F(StageObjectTest, StatesByNameAndIndex)
{
    // The list gives sel index 0, off index 1 and the second sel index 2. The reserved states lie
    // below the list: _default is -1 and _hidden is -2.
    Atom o = object("",
        "<data/><states><state name='sel'><data/></state><state name='off'><data/></state>"
        "<state name='sel'/></states>");
    // Showing the object gives it a parent, which the case needs later to prove that leaving
    // _hidden puts it back in the same container.
    show(o, "appear");
    Atom parent = get(o, "parent");
    ASSERT_NE(parent, mvmplus::nullObjectAtom);
    set(o, "m_bStateDirty", mvmplus::falseAtom);
    set(o, "ObjectState", stringAtom("_default"));
    EXPECT_FALSE(flag(o, "m_bStateDirty")) << "the same state again changes nothing";

    set(o, "x", num(44));
    set(o, "ObjectState", stringAtom("_hidden"));
    // Entering _hidden takes the object off its parent but keeps the x of 44, unlike
    // RemoveFromStage, which puts the authored values back.
    EXPECT_EQ(get(o, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(o, "StateIndex"), -2);
    EXPECT_EQ(number(o, "x"), 44) << "hidden without a reset";
    set(o, "ObjectState", stringAtom("_default"));
    EXPECT_EQ(get(o, "parent"), parent);
    EXPECT_EQ(number(o, "StateIndex"), -1);

    set(o, "StateIndex", num(1));
    // Writing the index and writing the name are two ways to the same state, and both properties
    // follow whichever was written.
    EXPECT_EQ(text(get(o, "ObjectState")), "off");
    EXPECT_EQ(number(o, "StateIndex"), 1);
    set(o, "ObjectState", stringAtom("sel"));
    EXPECT_EQ(number(o, "StateIndex"), 0) << "the first of two states of one name";
    set(o, "StateIndex", num(9));
    EXPECT_EQ(text(get(o, "ObjectState")), "sel") << "an index outside the list changes nothing";
    // _default counts as a state without being in the record, while _hidden is refused here
    // although ObjectState accepts it.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(o, "ContainsState", { stringAtom("_default") })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(o, "ContainsState", { stringAtom("_hidden") })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(o, "ContainsState", { stringAtom("none") })));
}

TEST_F(StageObjectTest, BringToFrontAndSendToBackTakeDepthsFromTheNeighbours)
{
    onStage();
    struct Case {
        int neighbour;
        bool front;
        int expected;
    };
    // With a neighbour n these results equal the larger of 1024 and n + 1 for the front, and the
    // smaller of -1 and n - 1 for the back. So 5 gives 1024, 1030 gives 1031, 3 gives -1 and -4
    // gives -5. Authored depths between those limits are thereby left clear.
    for (Case c :
        { Case { 5, true, 1024 }, Case { 1030, true, 1031 }, Case { 3, false, -1 }, Case { -4, false, -5 } }) {
        Atom other = object("depth='" + std::to_string(c.neighbour) + "'");
        Atom o = object("depth='0'");
        show(other, "appear");
        show(o, "appear");
        // The opposite move comes first so that the tested one has work to do, since an object
        // already at that end of the container is left alone.
        if (c.front) {
            call(o, "SendToBack");
            call(o, "BringToFront");
        } else {
            call(o, "BringToFront");
            call(o, "SendToBack");
        }
        EXPECT_EQ(number(o, "Depth"), c.expected) << c.neighbour << (c.front ? " front" : " back");
        // Both leave the stage, because a leftover child would be a neighbour in the next round
        // and change its expected depth.
        call(other, "RemoveFromStage");
        call(o, "RemoveFromStage");
    }
    Atom alone = object("depth='2'");
    show(alone, "appear");
    // Without neighbours the authored 2 becomes -2. Bringing it to the front then changes nothing,
    // and ResetDepth returns it to 2 without taking it out of its container.
    call(alone, "SendToBack");
    EXPECT_EQ(number(alone, "Depth"), -2);
    call(alone, "BringToFront");
    EXPECT_EQ(number(alone, "Depth"), -2) << "already the last child";
    call(alone, "ResetDepth");
    EXPECT_EQ(number(alone, "Depth"), 2);
    EXPECT_NE(get(alone, "parent"), mvmplus::nullObjectAtom);
}

TEST_F(StageObjectTest, TheScreenCheckRunsOnceOnTheNextFrameAndAlternates)
{
    onStage();
    const std::string events = "<events><ononscreen/><onoffscreen/></events>";
    // The object covers 10 to 30 both ways, well inside the slide, so its first check has to find
    // it on screen.
    Atom o = object("xpos='10' ypos='10' width='20' height='20'", events);
    Atom on = record(o, "ononscreen");
    Atom off = record(o, "onoffscreen");
    // The show and the two moves that follow each call for a check, yet they must share one: a
    // single event after the next frame.
    show(o, "appear");
    set(o, "x", num(12));
    set(o, "x", num(14));
    EXPECT_EQ(count(on), 0u) << "the check waits for the next frame";
    frame({ o });
    EXPECT_EQ(count(on), 1u);
    // The frame listener is dropped once the check has run, so a resting object costs nothing per
    // frame and the second frame raises no second event.
    EXPECT_FALSE(listens(o, "enterFrame"));
    frame({ o });
    EXPECT_EQ(count(on), 1u);
    // Removal asks for another check. The frame is delivered to the object directly, so it can
    // still find itself off screen after leaving its parent.
    call(o, "RemoveFromStage");
    frame({ o });
    EXPECT_EQ(count(off), 1u);

    // Overlapping the slide's edge by one pixel is on the slide; sharing the edge is not.
    struct Case {
        int x;
        bool onScreen;
    };
    // The object is 20 wide: at -19 it ends at 1 and overlaps by one pixel, at -20 it ends at 0
    // and only touches. On the right, 719 is the last column of the slide and 720 is its edge.
    for (Case c : { Case { -19, true }, Case { -20, false }, Case { 719, true }, Case { 720, false } }) {
        Atom edge = object("xpos='" + std::to_string(c.x) + "' ypos='0' width='20' height='20'", events);
        show(edge, "appear");
        frame({ edge });
        EXPECT_EQ(flag(edge, "m_bOnScreen"), c.onScreen) << c.x;
    }
}

TEST_F(StageObjectTest, ShowingAndHidingWithTheBuiltInEffects)
{
    Atom o = object("xpos='100' ypos='50' width='40' height='30' alpha='80'");
    Atom in = record(o, "ontransitionin");
    Atom done = record(o, "ontransitionincomplete");
    // Appear has no duration, so the start and the completion event are both raised inside this
    // call and no animation is left running.
    show(o, "appear");
    EXPECT_EQ(count(in), 1u);
    EXPECT_EQ(count(done), 1u);
    EXPECT_TRUE(flag(o, "OnStage"));
    EXPECT_FALSE(flag(o, "m_bAnimating"));
    EXPECT_TRUE(flag(o, "ActionControlled"));

    // This local hides the fixture's own player. It is fetched before the hide further down, which
    // then shows that hiding works on the same animation object as showing did.
    Atom player = get(o, "AnimationObject");
    Atom fly = object("xpos='100' ypos='50' width='40' height='30'");
    // Direction 1 enters from the left: the start is 0 minus the width of 40, and the end is the
    // authored x of 100.
    show(fly, "fly", 500, 1, info(true, 0, 0));
    Atom flyPlayer = get(fly, "AnimationObject");
    EXPECT_EQ(number(flyPlayer, "StartXPos"), -40) << "from the left of a plain slide";
    EXPECT_EQ(number(flyPlayer, "EndXPos"), 100);
    EXPECT_FALSE(flag(fly, "ActionControlled")) << "from the timeline";
    EXPECT_TRUE(flag(fly, "m_bAnimating"));

    Atom out = record(o, "ontransitionout");
    // Direction 2 leaves to the right. The end is 720, where the object's left edge meets the
    // slide's right edge and none of it is visible.
    hide(o, "fly", 300, 2);
    EXPECT_EQ(count(out), 1u);
    EXPECT_EQ(number(player, "EndXPos"), 720) << "to the container's width";
    EXPECT_FALSE(flag(player, "TransitionIn"));

    Atom both = object("");
    // The combined effect starts from zero in alpha and in both scales at once; the end values are
    // the authored look.
    show(both, "fadegrow", 400);
    Atom p = get(both, "AnimationObject");
    EXPECT_EQ(number(p, "StartAlpha"), 0);
    EXPECT_EQ(number(p, "StartXScale"), 0);
    EXPECT_EQ(number(p, "StartYScale"), 0);

    Atom hidden = object("");
    Atom outDone = record(hidden, "ontransitionoutcomplete");
    hide(hidden, "appear");
    EXPECT_EQ(count(outDone), 0u) << "a hide of an object that is not shown does nothing";
}

TEST_F(StageObjectTest, TimelineShowsSkipWhatAnActionHasDecided)
{
    Atom o = object("");
    // This show carries no event info, which puts the object under an action's control and gives
    // the timeline shows below something to respect or override.
    show(o, "appear");
    EXPECT_TRUE(flag(o, "ActionControlled"));
    set(base, "m_bSeeking", mvmplus::trueAtom);
    // Due at 100, before the seek start of 400, this show belongs to the part of the timeline the
    // action has already overruled.
    show(o, "appear", 0, 0, info(true, 100, 500, 400));
    EXPECT_TRUE(flag(o, "ActionControlled")) << "shown already: the timeline's earlier show changes nothing";
    // Due at 500, past the seek start of 400, this show is newer than the action's decision and
    // takes control back.
    show(o, "appear", 0, 0, info(true, 500, 600, 400));
    EXPECT_FALSE(flag(o, "ActionControlled")) << "a show at or after the seek start hands it back to the timeline";
}

TEST_F(StageObjectTest, TheResumeStringIsWrittenAndAppliedBack)
{
    // Without resume='true' the string is three zero digits: no flag set and nothing following.
    EXPECT_EQ(resume(object("")), "000");
    Atom hidden = object("resume='true'");
    set(hidden, "ObjectState", stringAtom("_hidden"));
    std::string written = resume(hidden);
    EXPECT_EQ(written.substr(0, 3), "500") << "FLAG_STATE + FLAG_ON_STAGE";
    EXPECT_EQ(written.substr(3, 2), narrow(triggers::signedDigits(-2, 2))) << "-2 in two signed digits";
    // Three flag digits and two for the state make five. A part whose flag is not set takes no
    // room, so a reader must go by the flags to know what follows.
    EXPECT_EQ(written.size(), 5u);

    // Two different kinds of transform are used so that a lost or swapped entry shows: a half red
    // tint and a brightness of 0.2.
    Atom coloured = object("resume='true'");
    Atom first = makeCourse(N::qxColorTransform);
    set(first, "TintColor", num(0xFF0000));
    set(first, "TintPercent", num(50));
    Atom second = makeCourse(N::qxColorTransform);
    set(second, "Brightness", num(0.2));
    set(coloured, "ColorTransforms", array({ first, second }));
    std::string saved = resume(coloured);
    objects::ResumeFields fields = objects::readResumeFields(std::u16string(saved.begin(), saved.end()), 2);
    objects::AnimationBlock block = objects::readAnimationBlock(fields.rest);
    ASSERT_TRUE(block.colorTransforms.has_value());
    ASSERT_EQ(block.colorTransforms->size(), 2u) << "the count digit";
    // The second entry read from the list must equal what that transform writes alone, which
    // proves that the reader finds the border between the first and the second.
    EXPECT_EQ(narrow(triggers::createChunk((*block.colorTransforms)[1])), text(call(second, "GetResumeData")));
    Atom back = object("resume='true'");
    call(back, "SetResumeData", { stringAtom(saved.c_str()) });
    Atom restored = get(back, "ColorTransforms");
    ASSERT_EQ(length(restored), 2u);
    // Half tint leaves half of the original red, so the multiplier is 0.5. Brightness 0.2 adds 0.2
    // of 255 to the colour channels, which is 51.
    EXPECT_DOUBLE_EQ(number(item(restored, 0), "redMultiplier"), 0.5);
    EXPECT_DOUBLE_EQ(number(item(restored, 1), "blueOffset"), 51);
    EXPECT_EQ(resume(back), saved) << "reads back to the same string";

    // Depth and state differ from the record while the position does not. The two objects restored
    // below use the same record, so any difference between them comes from the kind of restore.
    Atom moved = object("resume='true' xpos='5' ypos='6' depth='2'");
    show(moved, "appear");
    set(moved, "Depth", num(1030));
    set(moved, "ObjectState", stringAtom("_hidden"));
    std::string movedText = resume(moved);
    Atom again = object("resume='true' xpos='5' ypos='6' depth='2'");
    call(again, "SetResumeData", { stringAtom(movedText.c_str()) });
    EXPECT_EQ(number(again, "Depth"), 1030);
    EXPECT_EQ(number(again, "StateIndex"), -2);
    Atom limited = object("resume='true' xpos='5' ypos='6' depth='2'");
    call(limited, "SetResumeDataLimited", { stringAtom(movedText.c_str()) });
    EXPECT_EQ(number(limited, "StateIndex"), -2);
    EXPECT_EQ(number(limited, "Depth"), 2) << "the limited restore takes the state and variables only";
}

TEST_F(StageObjectTest, AnObjectKeepsItsStringInACourseVariable)
{
    // Replaces the fixture's base with one that declares the variable; the object built next
    // belongs to this slide.
    base = slideBase("<slide id='s2'><variables><variable name='saved' type='string' value=''/></variables></slide>");
    // The record does not enable resume, so GetResumeData would give "000" for it; storing into a
    // variable has to write the data regardless.
    Atom o = object("xpos='5' ypos='6'");
    show(o, "appear");
    set(o, "HiddenByLayer", mvmplus::trueAtom);
    set(o, "ObjectState", stringAtom("_hidden"));
    // The scope is what the variable name is looked up in, so it wraps the slide that declares the
    // variable.
    Atom scope = makeCourse(N::qxScopeInfo, { base });
    call(o, "StoreVarResumeData", { scope, stringAtom("saved") });
    Atom variable = call(base, "GetVariable", { stringAtom("saved"), mvmplus::falseAtom });
    ASSERT_NE(variable, mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(variable, "Value")).substr(0, 1), "5") << "written as if resume were on";
    set(o, "HiddenByLayer", mvmplus::falseAtom);
    set(o, "ObjectState", stringAtom("_default"));
    // State and layer flag were both changed after storing. The state has to return to -2 from the
    // string, while the layer flag has to keep its present value of false.
    call(o, "RestoreVarResumeData", { scope, stringAtom("saved"), mvmplus::falseAtom });
    EXPECT_EQ(number(o, "StateIndex"), -2);
    EXPECT_FALSE(flag(o, "HiddenByLayer")) << "kept as it was before the restore";
}

// A custom animation of the record that moves the object 100 pixels right in a second.
constexpr const char* kSlideRight = "<animations><animation id='a1' duration='1000'><tweens>"
                                    "<tween time='0' duration='1000'><position duration='1000' easing='linear' "
                                    "easingdir='easein'><path><s type='line'><anchora x='0' y='0'/>"
                                    "<anchorb x='100' y='0'/></s></path></position></tween></tweens></animation>"
                                    "</animations>";

TEST_F(StageObjectTest, ACustomAnimationIsReversedInPlaceOrStartedAnewAndReportsItsCompletion)
{
    Atom o = object("xpos='10' ypos='20' width='40' height='30'", kSlideRight);
    onStage();
    show(o, "appear");
    Atom created = record(o, "animationcreated");
    // Keep holds the event objects themselves, where record gives a count; the id and direction of
    // the completion are read from them below.
    Atom done = keep(o, "onanimationcomplete");
    auto execute = [&](const char* id, bool reverse, Atom at = mvmplus::nullObjectAtom) {
        call(o, "ExecuteAnimation", { stringAtom(id), mvmplus::booleanAtom(reverse), at });
    };
    // Animations started by an action are stepped by this manager of the slide base, so advancing
    // the clock shows no effect until StepAnimations is called.
    Atom manager = get(base, "m_oActionAnimationManager");
    advance(100);
    execute("a1", false);
    Atom first = get(o, "Animation");
    EXPECT_EQ(count(created), 1u);
    EXPECT_TRUE(flag(first, "Animating"));
    EXPECT_TRUE(flag(o, "ActionControlled"));

    advance(500);
    // Stepped before its 1000 ms are over, so the animation is still running; turning round in
    // place applies to a running one.
    call(manager, "StepAnimations");
    execute("a1", true);
    EXPECT_EQ(get(o, "Animation"), first) << "the other direction turns the running animation round";
    EXPECT_TRUE(flag(first, "Reverse"));
    EXPECT_EQ(count(created), 1u);

    execute("a1", true);
    Atom second = get(o, "Animation");
    EXPECT_NE(second, first) << "the same direction completes it and starts it anew";
    EXPECT_FALSE(flag(first, "Animating"));
    EXPECT_EQ(count(created), 2u);
    EXPECT_TRUE(kept(done).empty()) << "the replaced animation reports nothing";

    // The first step falls inside the new animation's 1000 ms and the second past them. One
    // completion in total shows that it is reported at the end and not on each step.
    advance(700);
    call(manager, "StepAnimations");
    advance(1800);
    call(manager, "StepAnimations");
    std::vector<Atom> completions = kept(done);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(text(get(completions[0], "AnimationId")), "a1");
    EXPECT_TRUE(flag(completions[0], "Reverse"));
    EXPECT_FALSE(flag(o, "m_bAnimating"));
    EXPECT_EQ(get(o, "Animation"), second) << "a completed animation stays until the next request";

    // Gives the object a fresh animation and empties the traces, so that the failing request has
    // something to replace and its error line stands alone.
    execute("a1", false);
    traces();
    // The old animation is given up before the id is looked up, so an unknown id leaves the object
    // with none. The count stays at three: the first start, the restart and the one just above.
    execute("zz", false);
    std::vector<std::string> lines = traces();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0], "ERROR: The animation with id 'zz' does not exist in this scope: " + text(get(o, "AbsoluteId")));
    EXPECT_EQ(get(o, "Animation"), mvmplus::nullObjectAtom) << "no reference to the animation just destroyed";
    EXPECT_EQ(count(created), 3u);
}

TEST_F(StageObjectTest, ATimelineAnimationStartsInThePastAndCountsAsUnderWayOnlyWithinItsLength)
{
    Atom o = object("", kSlideRight);
    struct Case {
        int start, current;
        bool underWay;
    };
    // An animation is under way while current minus start is at least 0 and below its length of
    // 1000. The four cases give 0, 500, 1000 and -100, so the end itself no longer counts and
    // neither does a start still to come.
    for (Case c : { Case { 0, 0, true }, Case { 400, 900, true }, Case { 0, 1000, false }, Case { 500, 400, false } }) {
        // Clears the flag the previous round may have left set, so the value checked is the one
        // this call produces.
        call(o, "UpdateAnimating", { mvmplus::falseAtom });
        call(o, "ExecuteAnimation", { stringAtom("a1"), mvmplus::falseAtom, info(true, c.start, c.current) });
        Atom a = get(o, "Animation");
        EXPECT_EQ(flag(o, "m_bAnimating"), c.underWay) << c.start << " " << c.current;
        // The trigger time is the time the animation was due and not the time now, which is what
        // lets a late start join in the middle.
        EXPECT_EQ(number(a, "TriggerTime"), c.start);
        EXPECT_FALSE(flag(o, "ActionControlled"));
    }
}

TEST_F(StageObjectTest, ASecondMoveReplacesTheFirstPathAndAnActionMoveNeedsTheObjectShown)
{
    Atom o = object("xpos='0' ypos='0' width='10' height='10'");
    // MoveObject takes the path segments and not the whole action, so the record is built just to
    // have its path read.
    Atom segments
        = get(data(N::qdActMove,
                  "<action><path><s type='line'><anchora x='0' y='0'/><anchorb x='100' y='0'/></s></path></action>"),
            "path");
    // Returns the motion path the object holds after the request, which is null when the move was
    // refused.
    auto move = [&](int duration, Atom at = mvmplus::nullObjectAtom) {
        call(o, "MoveObject", { segments, num(duration), stringAtom("linear"), stringAtom("easein"), at });
        return get(o, "m_oCurrentMotionPath");
    };
    EXPECT_EQ(move(1000), mvmplus::nullObjectAtom) << "an action move of an object not shown";
    EXPECT_NE(move(1000, info(true, 0, 0)), mvmplus::nullObjectAtom) << "a timeline move of it runs";

    onStage();
    show(o, "appear");
    Atom manager = get(base, "m_oActionAnimationManager");
    Atom moved = record(o, "onmovecomplete");
    advance(100);
    // Both moves start at the same moment, with 1000 ms and 500 ms. The first step comes when the
    // second is over and the first would still be running.
    Atom first = move(1000);
    Atom second = move(500);
    EXPECT_NE(first, second);
    EXPECT_TRUE(flag(o, "m_bActionMoved"));
    advance(700);
    call(manager, "StepAnimations");
    EXPECT_EQ(count(moved), 1u) << "the second path is done";
    EXPECT_EQ(get(o, "m_oCurrentMotionPath"), mvmplus::nullObjectAtom);
    // Now the first path's length has passed as well, so a path that was replaced but not stopped
    // would report here and raise the count to 2.
    advance(1300);
    call(manager, "StepAnimations");
    EXPECT_EQ(count(moved), 1u) << "the first path reports nothing";
    EXPECT_EQ(number(o, "RawXPos"), 100);
}

TEST_F(StageObjectTest, MoveToChangesWhereARunningAnimationEndsOrPlacesTheObject)
{
    Atom o = object("xpos='100' ypos='50' width='40' height='30'", kSlideRight);
    onStage();
    // The entrance lasts 500 ms and is never stepped in this case, so it is still running when
    // MoveTo is called.
    show(o, "fly", 500, 1, info(false, 0, 0));
    Atom player = get(o, "AnimationObject");
    ASSERT_TRUE(flag(player, "Animating"));
    // During an entrance MoveTo changes the target of the effect. Setting x directly would be
    // overwritten by the next step.
    call(o, "MoveTo", { num(300), num(200) });
    EXPECT_EQ(number(player, "EndXPos"), 300);
    EXPECT_EQ(number(player, "EndYPos"), 200);
    EXPECT_NE(number(o, "x"), 300) << "the entrance ends there; the object is not put there now";

    Atom still = object("xpos='100' ypos='50' width='40' height='30'", kSlideRight);
    show(still, "appear");
    // Appear is already over, so here the custom animation is the one MoveTo finds, and its start
    // position is moved in place of an end.
    call(still, "ExecuteAnimation", { stringAtom("a1"), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    call(still, "MoveTo", { num(7), num(8) });
    Atom start = get(get(still, "Animation"), "StartPos");
    EXPECT_EQ(number(start, "x"), 7) << "the custom animation goes on from the new place";
    EXPECT_EQ(number(start, "y"), 8);

    // With nothing running there is no start or end to adjust, so the position is written at once.
    Atom plain = object("xpos='100' ypos='50' width='40' height='30'");
    call(plain, "MoveTo", { num(11), num(12) });
    EXPECT_EQ(number(plain, "x"), 11);
    EXPECT_EQ(number(plain, "y"), 12);
}

TEST_F(StageObjectTest, TheAnimationStateGivesTheLookBackAndClearsColourEffects)
{
    Atom o = object("xpos='30' ypos='40' width='40' height='30' alpha='80' xscale='50' yscale='100'");
    // Taken before any change, this is the state to return to. Its two colour lists are null,
    // which makes restoring it clear the effects applied later.
    Atom state = call(o, "GetCurrentAnimationState");
    EXPECT_EQ(number(state, "RawXPos"), 30);
    EXPECT_EQ(number(state, "ScaleX"), 50);
    EXPECT_DOUBLE_EQ(number(state, "Alpha"), 0.8);
    EXPECT_EQ(get(state, "ColorTransforms"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(state, "ColorMatrices"), mvmplus::nullObjectAtom);

    Atom tint = makeCourse(N::qxColorTransform);
    set(tint, "TintColor", num(0xFF0000));
    set(tint, "TintPercent", num(50));
    set(o, "ColorTransforms", array({ tint }));
    // Reads the multiplier from the display object's own transform, to show that an effect was
    // really applied and removed and not merely listed.
    auto redMultiplier = [&] { return number(get(get(o, "transform"), "colorTransform"), "redMultiplier"); };
    EXPECT_DOUBLE_EQ(redMultiplier(), 0.5);
    // Changes the position and the alpha as well, so that the restore has more to undo than the
    // tint.
    call(o, "OffsetCenter", { num(90), num(10), num(1), num(1), num(0), mvmplus::trueAtom });
    call(o, "UpdateAlpha", { num(20) });
    Atom coloured = call(o, "GetCurrentAnimationState");
    EXPECT_EQ(length(get(coloured, "ColorTransforms")), 1u);
    // A shared list would let a later change of the object's effects alter a state captured
    // earlier.
    EXPECT_NE(get(coloured, "ColorTransforms"), get(o, "ColorTransforms")) << "a copy of the list";

    // A display object's colour transform also carries its alpha, so clearing the tint could reset
    // alpha to 1; the last check guards against that.
    call(o, "SetAnimationState", { state });
    EXPECT_DOUBLE_EQ(redMultiplier(), 1) << "the colour effects are gone";
    EXPECT_EQ(number(o, "RawXPos"), 30);
    EXPECT_EQ(number(o, "ScaleX"), 50);
    EXPECT_NEAR(number(o, "alpha"), 0.8, 1.0 / 256) << "kept through the colour reset (the display keeps 256 steps)";
}

} // namespace
} // namespace tapestry::test
