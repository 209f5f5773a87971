// The action router: flow control, action groups, the "_children" broadcast and "adjustvar",
// run through the objects' controllers.

#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxAction.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <algorithm>
#include <tuple>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;

class Router : public test::TriggerTest {
protected:
    Router() { makeCourse(); }
};

// Two statements sit side by side in one condition, and the result must follow the first alone.
TEST_F(Router, AConditionalEvaluatesOnlyItsFirstStatement)
{
    const char* compare = "<compare operator='eq' typea='number' valuea='1' typeb='number' valueb='%s'/>";
    // Both rows are needed. With 1 = 1 then 1 = 2, requiring both statements would choose "hide";
    // with 1 = 2 then 1 = 1, accepting either would choose "show". Only going by the first gives
    // the expected groups.
    for (auto [first, second, expected] : { std::tuple { "1", "2", "show" }, std::tuple { "2", "1", "hide" } }) {
        // The filled-in statement is under 80 characters, so 128 is enough; a longer one would be
        // cut by snprintf and leave broken XML.
        char a[128], b[128];
        snprintf(a, sizeof a, compare, first);
        snprintf(b, sizeof b, compare, second);
        std::string xml = std::string("<object id='o'><events><onrelease><actions><if_action><condition>") + a + b
            + "</condition><then_actions><exe_actiongroup id='show'/></then_actions><else_actions><exe_actiongroup "
              "id='hide'/></else_actions></if_action>"
              "</actions></onrelease></events></object>";
        Atom o = object(handler, xml.c_str());
        fire(o, "onrelease");
        EXPECT_EQ(traces(), (Strings { ran(expected, "o") })) << first;
        // The next round creates another object with the id 'o' under the same handler, so this
        // one has to go first.
        call(o, "Destroy");
    }
}

TEST_F(Router, ForEachRunsOncePerIterableAndInnerLoopsSeeOuterValues)
{
    // The outer loop sets x to a, b and c, and the inner one sets y to 1 and 2. The inner body
    // reads x as well, so it only works if the outer value stays visible there.
    Atom o = object(handler,
        "<object id='o'><variables><v name='log' type='string' value=''/></variables><events><onrelease><actions>"
        "<foreach><iterables><i><r name='x' type='string' value='a'/></i><i><r name='x' type='string' value='b'/></i>"
        "<i><r name='x' type='string' value='c'/></i></iterables><actions>"
        "<adjustvar variable='log' operator='add'><value type='valueref' value='x'/></adjustvar>"
        "<foreach><iterables><i><r name='y' type='number' value='1'/></i><i><r name='y' type='number' value='2'/></i>"
        "</iterables><actions><adjustvar variable='log' operator='add'><value type='valueref' value='x'/></adjustvar>"
        "<adjustvar variable='log' operator='add'><value type='valueref' value='y'/></adjustvar></actions></foreach>"
        "</actions></foreach><foreach/></actions></onrelease></events></object>");
    fire(o, "onrelease");
    // Each outer round adds x once and then x and y for each inner round: "a", "a1", "a2" make
    // "aa1a2", and b and c follow the same pattern.
    EXPECT_EQ(valueOf(o, "log"), "aa1a2bb1b2cc1c2");
    // The line comes from the final empty foreach, which is reported and runs nothing.
    EXPECT_EQ(traces(), (Strings { "ERROR: No iterations defined for foreach loop." }));
}

TEST_F(Router, AnActionGroupRunsOnItsOwnerOrItsScopeTarget)
{
    // In 'a.g1' the part before the last dot finds the object and the rest names the group. A
    // plain 'g0' is looked up on the object whose event fired.
    Atom root = object(handler,
        "<object id='root'><events><onrelease><actions><exe_actiongroup id='a.g1'/><exe_actiongroup id='g0'/>"
        "<exe_actiongroup id='a.g1'><scoperef type='string' value='b'/></exe_actiongroup>"
        "<exe_actiongroup id='a.nosuch'/><exe_actiongroup id='nobody.g1'/></actions></onrelease></events>"
        "<actiongroups><g id='g0'><actions><exe_actiongroup id='hide'/></actions></g></actiongroups></object>");
    object(root,
        "<object id='a'><actiongroups><g id='g1'><actions><exe_actiongroup "
        "id='show'/></actions></g></actiongroups></object>");
    // This object has no g1 of its own. The scoperef changes only the object the actions run on,
    // while the group still comes from a.
    object(root, "<object id='b'/>");
    fire(root, "onrelease");
    // The two failures differ: for 'a.nosuch' the object is found and the group is missing there,
    // while for 'nobody.g1' the lookup of the object fails and no group is searched for.
    EXPECT_EQ(traces(),
        (Strings { ran("show", "root.a"), ran("hide", "root"), ran("show", "root.b"),
            "ERROR: The actiongroup 'nosuch' does not exist in this scope: root.a",
            "ERROR: The object 'nobody' does not exist in this scope: root" }));
}

TEST_F(Router, ParametersAreEvaluatedInTheCallingScopeWhenTheGroupReadsThem)
{
    // The parameter is passed as a reference to the variable n, which only root has, so it can be
    // resolved only in the caller's scope.
    Atom root = object(handler,
        "<object id='root'><variables><v name='n' type='number' value='1'/></variables><events><onrelease><actions>"
        "<exe_actiongroup id='a.copy'><params><p name='amount' type='var' value='n'/></params></exe_actiongroup>"
        "</actions></onrelease></events></object>");
    // The order of the two actions is the point. The first raises root's n from 1 to 5, and the
    // second then reads the parameter, giving 10 + 5 = 15. Had the parameter been fixed at the
    // call, total would be 11.
    Atom a = object(root,
        "<object id='a'><variables><v name='total' type='number' value='10'/></variables><actiongroups><g id='copy'>"
        "<actions><adjustvar variable='_parent.n' operator='add'><value type='number' value='4'/></adjustvar>"
        "<adjustvar variable='total' operator='add'><value type='param' value='amount'/></adjustvar></actions></g>"
        "</actiongroups></object>");
    fire(root, "onrelease");
    EXPECT_EQ(valueOf(a, "total"), "15") << "the parameter reads the caller's variable as it is then";
}

TEST_F(Router, ChildrenBroadcastsReachEveryDescendantWithTheGroupOrVariable)
{
    // No object here is named x; in '_children.x.score' the last segment is the variable sought in
    // each descendant. The value to add is a variable too, so every receiver can supply its own.
    Atom root = group(handler,
        "<objgroup id='root'><events><onrelease><actions><exe_actiongroup id='_children.group1'/>"
        "<adjustvar variable='_children.x.score' operator='add'><value type='var' value='step'/></adjustvar>"
        "</actions></onrelease></events></objgroup>");
    // Both receivers start with a score of 0 but have different steps, 2 and 5, so the totals tell
    // whose step was used.
    const char* scored = "<variables><v name='score' type='number' value='0'/><v name='step' type='number' value='%s'/>"
                         "</variables>";
    char a[256], c[256];
    snprintf(a, sizeof a, scored, "2");
    snprintf(c, sizeof c, scored, "5");
    Atom A = object(root,
        (std::string("<object id='A'>") + a
            + "<actiongroups><g id='group1'><actions><exe_actiongroup id='show'/></actions></g>"
              "</actiongroups></object>")
            .c_str());
    // B has neither the group nor the variable. The broadcast has to pass through it to reach C,
    // and B itself adds no line to the log.
    Atom B = group(root, "<objgroup id='B'/>");
    Atom C = object(B,
        (std::string("<object id='C'>") + c
            + "<actiongroups><g id='group1'><actions><exe_actiongroup id='hide'/></actions></g>"
              "</actiongroups></object>")
            .c_str());
    fire(root, "onrelease");
    Strings lines = traces();
    // Sorting keeps the check independent of the order in which the descendants are visited.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Strings { ran("hide", "root.B.C"), ran("show", "root.A") }));
    EXPECT_EQ(valueOf(A, "score"), "2") << "each value is evaluated in the child's own scope";
    EXPECT_EQ(valueOf(C, "score"), "5");
}

TEST_F(Router, AdjustVarHandsOnTheValuesTextFormAndNoValueForNothing)
{
    // The variable 'missing' is defined nowhere, so its value resolves to null. The set must then
    // be skipped, or s would lose "ab".
    Atom o = object(handler,
        "<object id='o'><variables><v name='s' type='string' value='ab'/><v name='t' type='string' value='x'/>"
        "</variables><events><onrelease><actions>"
        "<adjustvar variable='s' operator='set'><value type='var' value='missing'/></adjustvar>"
        "<adjustvar variable='t' operator='add'><value type='number' value='2.50'/></adjustvar>"
        "</actions></onrelease></events></object>");
    fire(o, "onrelease");
    EXPECT_EQ(valueOf(o, "s"), "ab") << "a value that resolves to nothing sets nothing";
    // "2.50" is turned into a number before it becomes text again, which drops the trailing zero;
    // adding to a string variable then appends it.
    EXPECT_EQ(valueOf(o, "t"), "x2.5") << "a number value arrives in its text form";
}

TEST_F(Router, LookupsOfSlidesQuizzesAndObjectsByValueReference)
{
    namespace N = mvmplus::courseplayer::ClassNumber;
    Atom o = object(handler, "<object id='o'/>");
    Atom scope = make(N::qxScopeInfo, { o });
    // The slide and the window point at each other, since the router goes from the current window
    // to its slide and a slide knows its window.
    Atom windows = plainObject();
    Atom window = plainObject();
    Atom slide = plainObject();
    set(slide, "Window", window);
    set(window, "CurrentSlide", slide);
    set(window, "WaitingLoad", mvmplus::trueAtom);
    set(windows, "CurrentWindow", window);
    Atom withWindows = make(N::qxActionRouter, { handler, windows });
    EXPECT_EQ(call(withWindows, "GetCurrentSlide", { scope }), slide);
    EXPECT_EQ(call(withWindows, "WaitingSlideLoad", { scope }), mvmplus::trueAtom);
    set(window, "CurrentSlide", mvmplus::nullObjectAtom);
    // WaitingLoad is still true on the window, so the false answer comes only from the slide being
    // gone.
    EXPECT_EQ(call(withWindows, "WaitingSlideLoad", { scope }), mvmplus::falseAtom) << "no slide: not waiting";

    Atom ref = hold(read(N::qdValueRef, "<ref type='string' value='o'/>"));
    // The scope here is the handler, whose child is o, so the plain name 'o' resolves.
    EXPECT_EQ(call(router, "GetObjectByValueRef", { make(N::qxScopeInfo, { handler }), ref }), o);
    // A null reference gives null without logging, as the list at the end of the test shows.
    EXPECT_EQ(call(router, "GetObjectByValueRef", { scope, mvmplus::nullObjectAtom }), mvmplus::nullObjectAtom);
    Atom quizRef = hold(read(N::qdValueRef, "<ref type='string' value='quiz1'/>"));
    // The quiz is looked for twice: first in the given scope, where a miss is only a warning, and
    // then from the player, where it is an error. After both fail the result is null.
    EXPECT_EQ(call(router, "GetQuizByValueRef", { scope, quizRef }), mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(),
        (Strings { "WARNING: The object 'quiz1' does not exist in this scope: o",
            "ERROR: The object 'quiz1' does not exist in this scope: _player : qxObject::GetObjectByReference" }));
}

TEST_F(Router, EveryActionNameHasAnEntryAndUnknownNamesAreReported)
{
    Atom map = get(router, "m_oActionMethodMap");
    // Each name must map to an object, which here means something that can handle the action; a
    // name missing from the map would fail the check.
    for (const char* name :
        { "if_action", "move", "closewndgotoslide", "set_frame_color_scheme", "restart_global_video" })
        EXPECT_TRUE(mvmplus::atomIsObject(get(map, name))) << name;
    // The constant is read from the class, not from an instance, and its text has to equal one of
    // the names looked up in the map above.
    EXPECT_EQ(text(get(courseClass(mvmplus::courseplayer::ClassNumber::qxAction)->toAtom(), "ACT_SET_COLOR_SCHEME")),
        "set_frame_color_scheme");
    // A record with nothing but a nodeName is enough, because that name alone selects the action.
    // An unknown one is logged and goes no further.
    Atom record = plainObject();
    set(record, "nodeName", stringAtom("nosuchaction"));
    call(router, "RouteAction", { record, plainObject(), mvmplus::nullObjectAtom });
    EXPECT_EQ(traces(), (Strings { "ERROR: There is no action named 'nosuchaction'" }));
}

} // namespace
} // namespace tapestry
