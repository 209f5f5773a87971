// Action lists read their children through their own element-name maps, in document order, and an
// unmapped name is traced and left out; the control-flow actions carry nested lists, iteration
// sources and parameters.

#include "generated/courseplayer/model/Ids/qdActAdjustVar.h"
#include "generated/courseplayer/model/Ids/qdActCancelEvent.h"
#include "generated/courseplayer/model/Ids/qdActDisplay.h"
#include "generated/courseplayer/model/Ids/qdActExeActionGroup.h"
#include "generated/courseplayer/model/Ids/qdActForEach.h"
#include "generated/courseplayer/model/Ids/qdActIfThen.h"
#include "generated/courseplayer/model/Ids/qdActMoveTo.h"
#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdIterable.h"
#include "generated/courseplayer/model/Ids/qdNamedValueRef.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdSingleAction.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cp = mvmplus::courseplayer;
namespace N = mvmplus::courseplayer::ClassNumber;

using ActionLists = test::CourseModelTest;
using test::Kinds;

// The Order values 3, 1, 2 differ from the document order on purpose of the check: the list keeps
// the elements as written and only stores the number. Code that needs them sorted has to do so
// itself.
TEST_F(ActionLists, ActionsTakeTheirMappedClassesInDocumentOrder)
{
    Atom list = read(N::qdActionList, "<actions><show Order='3'/><adjustvar Order='1'/><show Order='2'/></actions>");
    Atom actions = get(list, "actions");
    EXPECT_EQ(kinds(actions, { N::qdActShow, N::qdActAdjustVar }),
        (Kinds { { N::qdActShow, "show" }, { N::qdActAdjustVar, "adjustvar" }, { N::qdActShow, "show" } }));
    EXPECT_EQ(number(item(actions, 0), "Order"), 3);
    EXPECT_EQ(number(item(actions, 1), "Order"), 1);
    EXPECT_EQ(number(item(actions, 2), "Order"), 2);
    // Two elements of the same name give two separate objects, so changing one action cannot alter
    // the other.
    EXPECT_NE(item(actions, 0), item(actions, 2));
    EXPECT_EQ(text(get(list, "nodeName")), "actions");

    // An empty element and no element at all both leave the field null, not an empty array. The
    // list object itself still exists, so its field can be read in either case.
    EXPECT_EQ(get(read(N::qdActionList, "<actions/>"), "actions"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(read(N::qdActionList, nullptr), "actions"), mvmplus::nullObjectAtom);
}

// An action the player does not know (a newer authoring tool's, say) is named in one trace line
// and left out: the list, and the slide that holds it, go on with the others.
TEST_F(ActionLists, AnUnmappedNameIsTracedAndLeftOut)
{
    // One row runs the XML through the given reader class, then compares both what stayed in the
    // list and the exact trace lines, in order. An empty kept means that nothing is left.
    struct Case {
        uint32_t reader;
        const char* xml;
        Kinds kept;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        { N::qdActionList, "<actions><show/><pause/><adjustvar/></actions>",
            { { N::qdActShow, "show" }, { N::qdActAdjustVar, "adjustvar" } },
            { "WARNING: unknown element <pause> skipped" } },
        // A text node is looked up under the name "null".
        { N::qdActionList, "<actions><show/>stray text</actions>", { { N::qdActShow, "show" } },
            { "WARNING: unknown element <null> skipped" } },
        { N::qdActionList, "<actions><pause/><bogus/></actions>", {},
            { "WARNING: unknown element <pause> skipped", "WARNING: unknown element <bogus> skipped" } },
        { N::qdSingleAction, "<exitaction><moveto/><show/></exitaction>", { { N::qdActShow, "show" } },
            { "WARNING: unknown element <moveto> skipped" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.xml);
        // The capture is made anew for each row, so its lines come from this row's read alone.
        test::TraceCapture trace;
        Atom actions = get(read(test.reader, test.xml), "actions");
        // When every child was skipped the field is null, as for an empty element, so there is no
        // list to hand to kinds().
        if (test.kept.empty())
            EXPECT_EQ(actions, mvmplus::nullObjectAtom);
        else
            EXPECT_EQ(kinds(actions, { N::qdActShow, N::qdActAdjustVar }), test.kept);
        EXPECT_EQ(trace.lines, test.traced);
    }
    // Deep inside an object's trigger, inside an if-then action's list: the object is read.
    test::TraceCapture trace;
    // The unknown name sits several levels down, beside a show that is known. The object must
    // still come back, with exactly one warning, which shows that neither the inner list nor its
    // parents give up.
    Atom object = read(N::qdObject,
        "<object><events><onpress><actions><if_action><then_actions><show/><bogus/>"
        "</then_actions></if_action></actions></onpress></events></object>");
    EXPECT_NE(object, mvmplus::nullObjectAtom);
    EXPECT_EQ(trace.lines, std::vector<std::string> { "WARNING: unknown element <bogus> skipped" });
}

// The two readers keep separate maps, so an action that works in an action list may be skipped as
// a single action. A new name has to be added to each map that should know it.
TEST_F(ActionLists, TheSingleActionMapLacksSixNames)
{
    for (const char* name :
        { "debug_error", "get_mouse_position", "hidetimer", "moveto", "save_resume_data", "showtimer" }) {
        test::TraceCapture trace;
        std::string xmlText = std::string("<exitaction><") + name + "/></exitaction>";
        EXPECT_EQ(get(read(N::qdSingleAction, xmlText.c_str()), "actions"), mvmplus::nullObjectAtom) << name;
        // One line is the warning from the single-action read. The count is checked again after
        // the action-list read below and must still be 1, since that read knows the name and
        // traces nothing.
        EXPECT_EQ(trace.lines.size(), 1u) << name;
        xmlText = std::string("<actions><") + name + "/></actions>";
        EXPECT_NE(get(read(N::qdActionList, xmlText.c_str()), "actions"), mvmplus::nullObjectAtom) << name;
        EXPECT_EQ(trace.lines.size(), 1u) << name;
    }
    // Not only is the name accepted here, it also gets its own class. The show that follows is a
    // name that both maps share.
    Atom list = read(N::qdActionList, "<actions><moveto/></actions>");
    EXPECT_TRUE(isA(item(get(list, "actions"), 0), N::qdActMoveTo));
    Atom single = read(N::qdSingleAction, "<exitaction><show duration='5'/></exitaction>");
    EXPECT_TRUE(isA(item(get(single, "actions"), 0), N::qdActShow));
}

TEST_F(ActionLists, IfThenActionsNestListsAndConditions)
{
    // The outer action has two then_actions children, one with an if_action and one with an
    // adjustvar. If they were merged, the length checked below would be 2.
    Atom list = read(N::qdActionList,
        "<actions><if_action><condition><compare/></condition>"
        "<then_actions><if_action><then_actions><show/></then_actions></if_action></then_actions>"
        "<then_actions><adjustvar/></then_actions></if_action></actions>");
    Atom outer = item(get(list, "actions"), 0);
    ASSERT_TRUE(isA(outer, N::qdActIfThen));
    EXPECT_NE(get(outer, "condition"), mvmplus::nullObjectAtom);
    // A branch that is not written is null, so whoever runs the action must check before entering
    // it.
    EXPECT_EQ(get(outer, "else_actions"), mvmplus::nullObjectAtom);
    // Two reads are needed: the first gives the nested list object, the second the array of
    // actions inside it.
    Atom thenActions = get(get(outer, "then_actions"), "actions");
    ASSERT_EQ(length(thenActions), 1u) << "only the first then_actions is read";
    Atom inner = item(thenActions, 0);
    EXPECT_TRUE(isA(inner, N::qdActIfThen));
    // An if_action without a condition is still read, with a null condition.
    EXPECT_EQ(get(inner, "condition"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(isA(item(get(get(inner, "then_actions"), "actions"), 0), N::qdActShow));
}

TEST_F(ActionLists, ForEachMergesItsIterablesAndExecuteGroupReadsItsParameters)
{
    // The first foreach has its iterables in two groups with the actions between them, the second
    // has an empty group. The two action groups differ in that one gives a scope and the other an
    // id with parameters.
    Atom list = read(N::qdActionList,
        "<actions><foreach>"
        "<iterables><a><v name='x' type='number' value='1'/></a><b/></iterables>"
        "<actions><show/></actions>"
        "<iterables><c/><d/><e><v/><w name='y'/></e></iterables>"
        "</foreach><foreach><iterables/></foreach>"
        "<exe_actiongroup><scoperef type='var' value='target'/></exe_actiongroup>"
        "<exe_actiongroup id='g1'><params><p name='n' type='string' value='v'/><q/></params></exe_actiongroup>"
        "</actions>");
    Atom actions = get(list, "actions");
    Atom iterables = get(item(actions, 0), "iterables");
    // Two from the first group and three from the second, 2 + 3 = 5. The ASSERT guards the indexed
    // reads that follow.
    ASSERT_EQ(length(iterables), 5u);
    const char* names[] = { "a", "b", "c", "d", "e" };
    // The order runs on from one group into the next. The element names are free: each child
    // becomes the same class and keeps its name only as the node name.
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(isA(item(iterables, i), N::qdIterable)) << i;
        EXPECT_EQ(text(get(item(iterables, i), "nodeName")), names[i]);
    }
    Atom values = get(item(iterables, 0), "namedvaluerefs");
    ASSERT_EQ(length(values), 1u);
    EXPECT_TRUE(isA(item(values, 0), N::qdNamedValueRef));
    EXPECT_EQ(text(get(item(values, 0), "name")), "x");
    EXPECT_EQ(text(get(item(values, 0), "type")), "number");
    EXPECT_EQ(text(get(item(values, 0), "value")), "1");
    // An iterable without children has a null list of values, while the one at index 4 has two
    // entries, even though its first child carries no attributes.
    EXPECT_EQ(get(item(iterables, 1), "namedvaluerefs"), mvmplus::nullObjectAtom);
    EXPECT_EQ(length(get(item(iterables, 4), "namedvaluerefs")), 2u);
    EXPECT_TRUE(isA(item(get(get(item(actions, 0), "actions"), "actions"), 0), N::qdActShow));
    // An empty group adds nothing, and with no other group the field stays null.
    EXPECT_EQ(get(item(actions, 1), "iterables"), mvmplus::nullObjectAtom);

    Atom group = item(actions, 2);
    // The defaults differ by kind: missing parameters are null, a missing id is empty text.
    EXPECT_EQ(get(group, "params"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(group, "id")), "");
    EXPECT_EQ(text(get(get(group, "scoperef"), "value")), "target");
    Atom params = get(item(actions, 3), "params");
    // A parameter without attributes still takes its place in the list, with an empty name, so
    // positions match the document.
    ASSERT_EQ(length(params), 2u);
    EXPECT_EQ(text(get(item(params, 0), "value")), "v");
    EXPECT_EQ(text(get(item(params, 1), "name")), "");
}

TEST_F(ActionLists, DisplayActionsReadTheirTransitionAndOtherActionsOnlyTheBase)
{
    // cancel_event is given a duration that belongs to display actions, to set it against an
    // action whose class is not one of them.
    Atom list = read(N::qdActionList,
        "<actions><show duration='500' reverse='true' transition='fade' direction='2'>"
        "<objref type='string' value='box'/></show><hide/><cancel_event Order='4' duration='9'/></actions>");
    Atom actions = get(list, "actions");
    Atom show = item(actions, 0);
    EXPECT_TRUE(isA(show, N::qdActDisplay));
    EXPECT_EQ(number(show, "duration"), 500);
    EXPECT_EQ(get(show, "reverse"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(show, "transition")), "fade");
    EXPECT_EQ(number(show, "direction"), 2);
    EXPECT_EQ(text(get(get(show, "objref"), "value")), "box");
    // The hide element says nothing, so it shows the defaults: 0, empty text, false, and null for
    // the reference.
    Atom hide = item(actions, 1);
    EXPECT_EQ(number(hide, "duration"), 0);
    EXPECT_EQ(text(get(hide, "transition")), "");
    EXPECT_EQ(get(hide, "reverse"), mvmplus::falseAtom);
    EXPECT_EQ(get(hide, "objref"), mvmplus::nullObjectAtom);
    Atom cancel = item(actions, 2);
    EXPECT_TRUE(isA(cancel, N::qdActCancelEvent));
    EXPECT_EQ(number(cancel, "Order"), 4);
    // Order comes from the base that the actions share, but this one is no display action, so code
    // must check the class before it reads a transition.
    EXPECT_FALSE(isA(cancel, N::qdActDisplay));
}

} // namespace
} // namespace tapestry
