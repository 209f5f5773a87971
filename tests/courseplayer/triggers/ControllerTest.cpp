// Trigger events, event records and scopes, and the event controller: which entries a firing
// runs, in which scope, and the gate for inactive owners.

#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Fires events at objects built from small XML snippets and reads from the trace log which action
// groups ran, in what order and for which object. Ordinary events go through the fire helper,
// while key, link and execute events are built by hand and dispatched, since they carry extra
// fields. Reading the traces empties them, so every expectation covers just the events since the
// previous read. The last two tests look at the records themselves: event info, nested scopes and
// cloned events.
class Controller : public test::TriggerTest {
protected:
    Controller() { makeCourse(); }
    // The key text is "A" whatever the code, so an event with code 66 still carries "A"; the copy
    // check further down relies on that.
    Atom key(Atom target, bool ctrl, bool shift, bool alt, int code)
    {
        return make(N::qxKeyActionEvent,
            { stringAtom("onkeypress"), target, mvmplus::booleanAtom(ctrl), mvmplus::booleanAtom(shift),
                mvmplus::booleanAtom(alt), num(code), stringAtom("A") });
    }
};

TEST_F(Controller, EntriesOfOneNameRunInOnePassInOrder)
{
    // The two onrelease entries are kept apart by an onpress entry, so the test shows that entries
    // are gathered by name and not by being neighbours.
    Atom o = object(handler,
        "<object id='o'><events><onrelease><actions><exe_actiongroup "
        "id='show'/></actions></onrelease><onpress><actions><exe_actiongroup id='move'/></actions>"
        "</onpress><onrelease><actions><exe_actiongroup id='hide'/><exe_actiongroup "
        "id='bringtofront'/></actions></onrelease></events></object>");
    fire(o, "onrelease");
    EXPECT_EQ(traces(), (Strings { ran("show", "o"), ran("hide", "o"), ran("bringtofront", "o") }));
    // A name without an entry runs nothing and leaves no trace.
    fire(o, "onanykeypress");
    EXPECT_TRUE(traces().empty());
    // The new list replaces the old one instead of adding to it: it has just an empty onpress, so
    // the onrelease entries must be gone afterwards.
    call(get(o, "EventController"), "UpdateEvents",
        { get(hold(read(N::qdObject, "<object><events><onpress/></events></object>")), "events") });
    fire(o, "onrelease");
    EXPECT_TRUE(traces().empty()) << "the replaced entries no longer use the name";
}

TEST_F(Controller, KeyEntriesNeedEveryModifierToMatch)
{
    Atom o = object(handler,
        "<object id='o'><events><onkeypress keycode='65' shift='false'><actions><exe_actiongroup "
        "id='show'/></actions></onkeypress>"
        "<onkeypress keycode='65' shift='true'><actions><exe_actiongroup id='hide'/></actions></onkeypress>"
        "<onkeypress keycode='65'><actions><exe_actiongroup id='move'/></actions></onkeypress>"
        "<onanykeypress><actions><exe_actiongroup id='sendtoback'/></actions></onanykeypress></events></object>");
    // Shift is down, so only the entry with shift='true' runs. The third entry names no shift, and
    // that counts as "not pressed", not as "either".
    call(o, "dispatchEvent", { key(o, false, true, false, 65) });
    EXPECT_EQ(traces(), (Strings { ran("hide", "o") }));
    // With no modifier down both the shift='false' entry and the one without the attribute match,
    // and they run in data order.
    call(o, "dispatchEvent", { key(o, false, false, false, 65) });
    EXPECT_EQ(traces(), (Strings { ran("show", "o"), ran("move", "o") }));
    // Control is down and no entry asks for it, so none matches although the code is 65; the next
    // event has the modifiers right but the code wrong. One empty trace covers both.
    call(o, "dispatchEvent", { key(o, true, false, false, 65) });
    call(o, "dispatchEvent", { key(o, false, false, false, 66) });
    EXPECT_TRUE(traces().empty());
    // The copy gets a new event name but keeps code, modifiers and key text, which is how one key
    // press can be sent on under a second name.
    Atom any = call(key(o, false, true, false, 66), "copy", { stringAtom("onanykeypress") });
    EXPECT_EQ(number(any, "KeyCode"), 66);
    EXPECT_EQ(get(any, "ShiftKey"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(any, "KeyValue")), "A");
    // Code 66 with shift down still runs the onanykeypress entry, though that entry names neither;
    // the strict matching of onkeypress does not apply to it.
    call(o, "dispatchEvent", { any });
    EXPECT_EQ(traces(), (Strings { ran("sendtoback", "o") }));
}

TEST_F(Controller, AnInactiveOwnerRunsOnlyCloseWindowActions)
{
    // A slide is inactive until it is shown.
    Atom o = make(N::qxSlide,
        { handler,
            hold(read(N::qdSlide,
                "<slide id='o'><events><onrelease><actions><show/><close_window id='w'/><hide/></actions></onrelease>"
                "</events></slide>")),
            handler });
    EXPECT_EQ(get(o, "Active"), mvmplus::falseAtom);
    set(get(router, "m_oWindowManager"), "CloseWindow", recorder());
    fire(o, "onrelease");
    // The gate works on each action, not on the whole list: show and hide are skipped with a
    // trace, and the close between them still runs in its place. The "w" is the window id noted by
    // the recorder that stands in for CloseWindow.
    EXPECT_EQ(traces(),
        (Strings { "SKIP ACTION: [object qdActShow] : Object was destroyed: o", "w",
            "SKIP ACTION: [object qdActHide] : Object was destroyed: o" }))
        << "the window manager is asked to close the window";
}

TEST_F(Controller, ChildrenPassNamesToTheirParentsController)
{
    Atom group = object(handler,
        "<object id='g'><events><onrelease><actions><exe_actiongroup "
        "id='hide'/></actions></onrelease></events></object>");
    Atom child = object(group,
        "<object id='c'><events><onrelease><actions><exe_actiongroup "
        "id='show'/></actions></onrelease></events></object>");
    Atom names = make(N::qxListEvents);
    call(names, "AddEvent", { stringAtom("onrelease") });
    // Adding a name twice, or adding the list to itself, must leave one entry; the count of 1
    // checks both cases.
    call(names, "AddEvent", { stringAtom("onrelease") });
    call(names, "AddEventList", { names });
    EXPECT_EQ(number(names, "Count"), 1);
    call(child, "PassParentEvents", { names });
    fire(child, "onrelease");
    // The child's own actions come first, then the parent's, and the parent's run in the parent's
    // scope, so the second line names g and not g.c.
    EXPECT_EQ(traces(), (Strings { ran("show", "g.c"), ran("hide", "g") }));
    EXPECT_EQ(call(get(child, "m_listParentEvents"), "EventExists", { stringAtom("onrelease") }), mvmplus::trueAtom);
}

TEST_F(Controller, LinkAndExecuteEventsRunTheirOwnLists)
{
    Atom o = object(handler,
        "<object id='o'><events><onlinkpress triggerid='l1'><actions><exe_actiongroup "
        "id='show'/></actions></onlinkpress>"
        "<onlinkpress triggerid='l2'><actions><exe_actiongroup id='hide'/></actions></onlinkpress></events></object>");
    // Both entries share the event name, so the link id "l2" alone decides that hide runs and show
    // does not.
    Atom link = make(N::qxLinkActionEvent, { stringAtom("onlinkpress"), o, stringAtom("l2") });
    EXPECT_EQ(text(get(call(link, "clone"), "LinkId")), "l2");
    call(o, "dispatchEvent", { link });
    EXPECT_EQ(traces(), (Strings { ran("hide", "o") }));
    // This list is read from separate data and never attached to the object, so a later "move" can
    // only come from the actions carried by the event.
    Atom list
        = item(get(hold(read(N::qdObject,
                       "<object><events><x><actions><exe_actiongroup id='move'/></actions></x></events></object>")),
                   "events"),
            0);
    Atom actions = get(get(list, "actions"), "actions");
    call(o, "dispatchEvent", { make(N::qxExecuteActionEvent, { stringAtom("qx_executeactions"), o, actions }) });
    EXPECT_EQ(traces(), (Strings { ran("move", "o") }));
    call(o, "dispatchEvent", { make(N::qxExecuteActionEvent, { stringAtom("qx_executeactions"), o, array({}) }) });
    EXPECT_TRUE(traces().empty());
    call(get(o, "EventController"), "RemoveEvents");
    // The same event ran "move" a moment ago. Once the controller's events are removed it runs
    // nothing, even though it brings its own actions.
    call(o, "dispatchEvent", { make(N::qxExecuteActionEvent, { stringAtom("qx_executeactions"), o, actions }) });
    EXPECT_TRUE(traces().empty());
}

TEST_F(Controller, EventRecordsStartUnsetAndScopesSearchOutwards)
{
    Atom info = make(N::qxEventInfo);
    // The times start at -1, so code reading them has to treat -1 as "not set" and not as a
    // position.
    for (const char* name : { "StartTime", "CurrentTime", "SeekStartTime" })
        EXPECT_EQ(number(info, name), -1) << name;
    EXPECT_EQ(get(info, "Cancel"), mvmplus::falseAtom);
    EXPECT_EQ(get(info, "TimelineEvent"), mvmplus::falseAtom);
    call(info, "AddNameValue", { stringAtom("_ActTargetSlideId"), stringAtom("s2") });
    EXPECT_EQ(text(call(info, "GetValue", { stringAtom("_ActTargetSlideId") })), "s2");

    Atom o = object(handler, "<object id='o'/>");
    Atom outer = make(N::qxScopeInfo, { o });
    // The middle scope is given no values, so a lookup from the inner one has to pass through an
    // empty scope to get to the outer.
    Atom middle = make(N::qxScopeInfo, { o, outer });
    Atom inner = make(N::qxScopeInfo, { o, middle });
    Atom iterable = hold(read(N::qdObject,
        "<object><events><x><actions><foreach><iterables><i>"
        "<r name='n' type='string' value='outer'/><r name='m' type='number' value='7'/>"
        "</i><i><r name='n' type='string' value='inner'/></i></iterables></foreach>"
        "</actions></x></events></object>"));
    // Walks down to the first event, its first action and that action's iterables: item 0 holds
    // n='outer' and m=7, item 1 holds n='inner'.
    Atom iterables = get(item(get(get(item(get(iterable, "events"), 0), "actions"), "actions"), 0), "iterables");
    call(outer, "AddValueRefs", { get(item(iterables, 0), "namedvaluerefs") });
    EXPECT_EQ(text(call(inner, "GetValue", { stringAtom("valueref"), stringAtom("n") })), "outer");
    EXPECT_EQ(mvmplus::atomToNumber(call(inner, "GetValue", { stringAtom("valueref"), stringAtom("m") })), 7);
    // Now n exists in both the inner and the outer scope, and the nearest one wins; before this
    // the same lookup gave "outer".
    call(inner, "AddValueRefs", { get(item(iterables, 1), "namedvaluerefs") });
    EXPECT_EQ(text(call(inner, "GetValue", { stringAtom("valueref"), stringAtom("n") })), "inner");
    // A value reference found in no scope gives null and a single error, not one for each scope
    // searched.
    EXPECT_EQ(call(inner, "GetValue", { stringAtom("valueref"), stringAtom("nowhere") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(), (Strings { "ERROR: valueref 'nowhere' is not defined" }));
    EXPECT_EQ(call(inner, "GetValue", { stringAtom("param"), stringAtom("none") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(inner, "AbsoluteId")), "o");
}

TEST_F(Controller, EventsCloneWithTheirFieldsAndDescribeThemselves)
{
    Atom o = object(handler, "<object id='o'/>");
    Atom event = make(N::qxActionEvent, { stringAtom("timercomplete"), o });
    // The phase reads 2, at target, although the event has not been dispatched.
    EXPECT_EQ(
        text(call(event, "toString")), "[qxEvent type=\"timercomplete\" bubbles=false cancelable=false eventPhase=2]");
    Atom copy = call(event, "clone");
    EXPECT_EQ(get(copy, "Origin"), o);
    // The constants are read from the class object, not from an event, and are looked up by their
    // exact spelling.
    EXPECT_EQ(text(get(courseClass(N::qxActionEvent)->toAtom(), "EVT_RECIEVE_FOCUS")), "onreceivefocus");
    EXPECT_EQ(text(get(courseClass(N::qxKeyActionEvent)->toAtom(), "EVT_ANY_KEY_PRESS")), "onanykeypress");
}

} // namespace
} // namespace tapestry
