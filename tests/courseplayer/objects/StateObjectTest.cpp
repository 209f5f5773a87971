// The state group: its action states by name and index, the actions a state runs once on entry,
// the hot areas its states name and the one press and release they give the group, hover over the
// group's whole display tree, and its children kept in depth order.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdCondition.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdStateGroup.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

// Two states: "up" names hot area a and runs one action, "down" names a and b and runs two; a
// third state "up" later in the list is never the one used.
constexpr const char* kStates
    = "<actionstates>"
      "<actionstate name='up'><actions><show/></actions><clickdef><ref type='string' value='a'/></clickdef>"
      "</actionstate>"
      "<actionstate name='down'><actions><show/><hide/></actions><clickdef><ref type='string' value='a'/>"
      "<ref type='string' value='b'/></clickdef></actionstate>"
      "<actionstate name='up'><actions><show/><show/><show/></actions></actionstate>"
      "<actionstate name='none'><actions/></actionstate>"
      "</actionstates>";

// Drives a state group and its child objects by hand: states are written to its properties, Redraw
// makes them take effect, and mouse events are sent straight to the children's click areas or to
// the stage. Pointer position and events are separate, so a case sets the pointer first and then
// sends the event, because the group judges by where the pointer is. The events the group raises
// are gathered in keepers and compared in order.
class StateObjectTest : public SlideTest {
protected:
    StateObjectTest()
    {
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        // The base goes on the stage at once, since the group listens to the stage for mouse-up
        // and mouse-move.
        call(stageNode->toAtom(), "addChild", { base });
    }
    // The pressed state is a static of the class and outlives the objects of a case, so it is put
    // back for the next one.
    ~StateObjectTest() override { setStatic("MouseDown", mvmplus::falseAtom); }

    static std::string look(const std::string& attributes)
    {
        std::string out = attributes;
        for (const char* name : { "xscale", "yscale", "alpha" }) {
            if (attributes.find(std::string(name) + "=") == std::string::npos)
                out += std::string(" ") + name + "='100'";
        }
        return out;
    }
    // The id is fixed to g, by which the state condition finds the group. A case that passes no
    // states gets the four of kStates: up is 0, down 1, the second up 2 and none 3.
    Atom group(const std::string& events, const std::string& states = kStates)
    {
        Atom record = data(N::qdStateGroup,
            "<stategroup id='g' " + look("width='200' height='100'") + "><events>" + events + "</events>" + states
                + "</stategroup>");
        return makeCourse(N::qxStateObject, { handler, base, record, base });
    }
    // The owner and the slide base differ here: the child belongs to the group, while its record
    // is run on the slide.
    Atom child(Atom owner, const char* id, const std::string& attributes)
    {
        Atom record = data(N::qdObjText, std::string("<textfield id='") + id + "' " + look(attributes) + "/>");
        return makeCourse(N::qxStageObject, { handler, owner, record, base });
    }
    // A state takes effect at the redraw, which is called directly because no frame runs in these
    // cases.
    void showAndDraw(Atom o)
    {
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
    }
    // A group on the stage with hot areas a (at 0, 0) and b (at 100, 0), both 50 x 50, and a
    // plain child c (at 0, 60).
    Atom button(const std::string& events)
    {
        // The group is made first because the children need it as their owner, and they need the
        // ids its click definitions refer to.
        Atom g = group(events);
        a = child(g, "a", "width='50' height='50'");
        b = child(g, "b", "xpos='100' width='50' height='50'");
        c = child(g, "c", "ypos='60' width='50' height='30'");
        showAndDraw(g);
        for (Atom o : { a, b, c })
            showAndDraw(o);
        return g;
    }
    Atom stage() { return stageNode->toAtom(); }
    void pointer(double x, double y)
    {
        // The player keeps the pointer in twips, 20 to a pixel, so x 110 is stored as 2200.
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void send(Atom target, const char* type)
    {
        // The event does not bubble, so what is sent to a click area does not reach the stage's
        // listeners; a mouse-up for the stage has to be sent there separately.
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    Atom click(Atom o) { return get(o, "ClickArea"); }
    // One keeper listens for all five types, so the list it holds also shows their order among
    // each other.
    Atom triggers(Atom o)
    {
        Atom keeper = eventKeeper();
        for (const char* type : { "onpress", "onrelease", "onreleaseoutside", "onrollover", "onrollout" })
            call(o, "addEventListener", { stringAtom(type), get(keeper, "listener") });
        return keeper;
    }
    Strings names(Atom keeper)
    {
        Strings out;
        for (Atom e : kept(keeper))
            out.push_back(text(get(e, "type")));
        return out;
    }
    // The number of actions of every "qx_executeactions" the group dispatched, in order.
    std::vector<uint32_t> actionCounts(Atom keeper)
    {
        // The number of actions tells which state ran: 1 for the first up, 2 for down, 3 for the
        // second up.
        std::vector<uint32_t> out;
        for (Atom e : kept(keeper))
            out.push_back(length(get(e, "ActionList")));
        return out;
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    Atom a = mvmplus::nullObjectAtom, b = mvmplus::nullObjectAtom, c = mvmplus::nullObjectAtom;
};

TEST_F(StateObjectTest, StatesAreTheActionStatesByNameWithTheTwoReservedOnes)
{
    Atom g = group("");
    // Both reserved states work without being in the list, as -1 for _default and -2 for _hidden.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(g, "ContainsActionState", { stringAtom("_default") })))
        << "without an action state of that name";
    EXPECT_EQ(number(g, "StateIndex"), -1);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(g, "ContainsActionState", { stringAtom("down") })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(g, "ContainsActionState", { stringAtom("left") })));

    set(g, "ObjectState", stringAtom("up"));
    EXPECT_EQ(number(g, "StateIndex"), 0) << "of two states of one name the first counts";
    set(g, "StateIndex", num(-2));
    EXPECT_EQ(text(get(g, "ObjectState")), "_hidden");
    EXPECT_EQ(number(g, "StateIndex"), -2);
    set(g, "StateIndex", num(1));
    EXPECT_EQ(text(get(g, "ObjectState")), "down");
    set(g, "StateIndex", num(9));
    EXPECT_EQ(text(get(g, "ObjectState")), "down") << "an index outside the list changes nothing";

    // An empty list of states still leaves _default, so a group is never without a state to be in.
    Atom bare = group("", "");
    EXPECT_TRUE(mvmplus::atomToBoolean(call(bare, "ContainsActionState", { stringAtom("_default") })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(bare, "ContainsActionState", { stringAtom("up") })));
}

// The condition that asks whether an object has a state asks the group for its action states.
TEST_F(StateObjectTest, TheStateConditionAsksTheGroup)
{
    // The result is not needed: building the group makes it known to the slide base, where the
    // condition looks it up by its id.
    group("");
    Atom scope = makeCourse(N::qxScopeInfo, { base });
    auto has = [&](const char* state) {
        Atom condition = data(N::qdCondition,
            std::string("<condition><stateexists><objref type='string' value='g'/><stateref type='string' value='")
                + state + "'/></stateexists></condition>");
        Atom statement = item(get(condition, "conditionstatements"), 0);
        // Compared with the true atom itself, so a result that merely converts to true would not
        // pass.
        return call(courseClass(N::qxCondition)->toAtom(), "EvaluateStatement",
                   { statement, scope, mvmplus::nullObjectAtom })
            == mvmplus::trueAtom;
    };
    EXPECT_TRUE(has("down"));
    EXPECT_TRUE(has("_default"));
    EXPECT_FALSE(has("left"));
}

TEST_F(StateObjectTest, AStateRunsItsActionsOnceAtTheRedrawAfterItIsEntered)
{
    Atom g = button("<onrelease/>");
    Atom ran = keep(g, "qx_executeactions");
    set(g, "StateIndex", num(-2));
    // Starting from hidden makes the entry into state 0 a real change and also shows that leaving
    // _hidden brings the group back on stage.
    EXPECT_FALSE(flag(g, "OnStage")) << "hidden";
    set(g, "StateIndex", num(0));
    EXPECT_TRUE(actionCounts(ran).empty()) << "not before the redraw";
    call(g, "Redraw");
    call(g, "Redraw");
    // Two redraws and one run: entering the state arms the actions and the first redraw uses them
    // up.
    EXPECT_EQ(actionCounts(ran), (std::vector<uint32_t> { 1 })) << "the first state of the name, once";
    EXPECT_NE(get(g, "parent"), mvmplus::nullObjectAtom) << "shown again";
    set(g, "ObjectState", stringAtom("up"));
    call(g, "Redraw");
    EXPECT_EQ(actionCounts(ran).size(), 1u) << "writing the current state again does nothing";
    set(g, "ObjectState", stringAtom("down"));
    // No redraw is called here. Writing the resume data has to do it, or the actions of down would
    // be lost from what is saved.
    call(g, "GetResumeData");
    EXPECT_EQ(actionCounts(ran), (std::vector<uint32_t> { 1, 2 })) << "the resume data redraws a dirty group first";
}

TEST_F(StateObjectTest, PressAndReleaseOnTheHotAreasGiveOneReleasePerPress)
{
    Atom g = button("<onrelease/>");
    // Only a release is authored, yet mouseDown is listened to as well, because a release counts
    // just when the press began on a hot area.
    EXPECT_EQ(texts(get(g, "m_arrEvents")), (Strings { "click", "mouseDown" })) << "a release needs the press";
    set(g, "ObjectState", stringAtom("down"));
    call(g, "Redraw");
    Atom fired = triggers(g);

    // Without a press before it the click is dropped, so a button pressed elsewhere and let go
    // here does not fire.
    send(click(a), "click");
    EXPECT_TRUE(names(fired).empty()) << "a click without a press on a hot area";

    // Pressed on a, released on b: the stage's mouse-up comes first, then the runtime's click.
    pointer(10, 10);
    send(click(a), "mouseDown");
    // Area b spans 100 to 150, so x 110 is on it. The mouse-up gives the release, and the click
    // that follows must not give a second one.
    pointer(110, 10);
    send(stage(), "mouseUp");
    send(click(b), "click");
    EXPECT_EQ(names(fired), (Strings { "onpress", "onrelease" }));

    // The runtime's click first, then the stage's mouse-up.
    pointer(10, 10);
    send(click(a), "mouseDown");
    // In this order the click gives the release and the mouse-up finds the press already used up,
    // so the outcome is the same.
    send(click(a), "click");
    send(stage(), "mouseUp");
    EXPECT_EQ(names(fired), (Strings { "onpress", "onrelease", "onpress", "onrelease" }));

    // Released outside every hot area, even over another child of the group.
    send(click(a), "mouseDown");
    // The point lies on c, which spans y 60 to 90. It is inside the group but c is not named by
    // the state, so the release counts as outside.
    pointer(10, 70);
    send(stage(), "mouseUp");
    EXPECT_EQ(names(fired).back(), "onreleaseoutside");
    EXPECT_EQ(names(fired).size(), 6u);

    // In a state without click definitions the former hot areas stop taking the mouse.
    set(g, "ObjectState", stringAtom("none"));
    // The new state has to undo what down set up: listeners and mouse handling are taken off the
    // areas it no longer names.
    call(g, "Redraw");
    EXPECT_FALSE(listens(click(a), "mouseDown"));
    EXPECT_FALSE(flag(click(b), "mouseEnabled"));
    EXPECT_EQ(length(call(g, "GetClickAreas")), 0u);
}

TEST_F(StateObjectTest, HoverLastsWhileThePointerIsAnywhereInTheGroup)
{
    Atom g = button("<onrollover/><onrollout/>");
    set(g, "ObjectState", stringAtom("down"));
    call(g, "Redraw");
    Atom fired = triggers(g);
    pointer(10, 10);
    send(click(a), "rollOver");
    // From a onto the plain child c: the group is still under the pointer.
    pointer(10, 70);
    // Leaving a hot area is not yet leaving the group. As no hot area is under the pointer now,
    // the group follows the stage's mouse-move to notice when it goes.
    send(click(a), "rollOut");
    EXPECT_EQ(names(fired), (Strings { "onrollover" }));
    EXPECT_TRUE(listens(stage(), "mouseMove"));
    // Straight onto b.
    pointer(110, 10);
    send(click(b), "rollOver");
    EXPECT_EQ(names(fired), (Strings { "onrollover" })) << "no second roll-over";
    // Off the group.
    pointer(400, 400);
    // At 400, 400 the pointer is far outside the group's 200 by 100, so this move ends the hover
    // and the stage listener is dropped with it.
    send(stage(), "mouseMove");
    EXPECT_EQ(names(fired), (Strings { "onrollover", "onrollout" }));
    EXPECT_FALSE(listens(stage(), "mouseMove"));
}

TEST_F(StateObjectTest, ChildrenGoInDepthOrderAfterThoseOfEqualDepth)
{
    Atom g = group("");
    Atom container = call(g, "GetContainer", { mvmplus::trueAtom });
    // The probe is never added to the container; it is used just to ask where an object of its
    // depth would go.
    Atom probe = child(g, "p", "depth='0'");
    EXPECT_EQ(mvmplus::atomToInt32(call(g, "GetObjectPosition", { probe, container })), 0) << "an empty container";
    for (const char* id : { "d1", "d3", "d5" }) {
        // Stepping one character into the id leaves its digit, so d3 gets depth 3.
        Atom o = child(g, id, std::string("depth='") + (id + 1) + "'");
        call(g, "AddToStage", { o });
    }
    struct Case {
        int depth, position;
    };
    // The container holds depths 1, 3 and 5. Depth 4 goes before the 5 at position 2, depth 0 to
    // the start and depth 6 to the end at 3. Depth 3 also gives 2, behind the child of equal
    // depth.
    for (Case k : { Case { 4, 2 }, Case { 0, 0 }, Case { 6, 3 }, Case { 3, 2 } }) {
        set(probe, "Depth", num(k.depth));
        EXPECT_EQ(mvmplus::atomToInt32(call(g, "GetObjectPosition", { probe, container })), k.position)
            << "depth " << k.depth;
    }
    traces();
    // Building the second child is enough to raise the error, before it is shown or added, so ids
    // are checked at construction within the group's scope.
    child(g, "d1", "");
    Strings lines = traces();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: An object with id 'd1 already exists in the scope " + text(get(g, "AbsoluteId")));
    EXPECT_EQ(get(child(g, "q", ""), "StateOwner"), g);
}

} // namespace
} // namespace tapestry::test
