// Engine objects read their id, variables, action groups and triggers in that order; displayed
// objects add size, flags and background; variables keep their values as text; a timer's triggers
// are all timer-complete triggers, whatever their names.

#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActionGroup.h"
#include "generated/courseplayer/model/Ids/qdBackground.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdEvtPress.h"
#include "generated/courseplayer/model/Ids/qdEvtTimerComplete.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdPreview.h"
#include "generated/courseplayer/model/Ids/qdString.h"
#include "generated/courseplayer/model/Ids/qdTimer.h"
#include "generated/courseplayer/model/Ids/qdVariable.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

using EngineObjects = test::CourseModelTest;
using test::Kinds;

TEST_F(EngineObjects, ADisplayedObjectReadsTheEngineObjectPartThenItsOwn)
{
    // The fixture puts edge cases beside plain values: a fractional width, a flag with the wrong
    // case, a trigger name with no class of its own, a variable without a value and two background
    // children.
    Atom object = read(N::qdDisplayObject,
        "<box id='box1' width='120.7' usehandcursor='true' resume='True'>"
        "<events><onpress><actions><show/></actions></onpress><oncustom/></events>"
        "<variables><v name='count' type='number' value='007' resume='true'/><v name='label' "
        "type='string'/></variables>"
        "<actiongroups><g id='reset'><actions><show/><show/></actions></g></actiongroups>"
        "<background type='fill' url='bg.png'/><background type='emf'/></box>");
    EXPECT_TRUE(isA(object, N::qdObject));
    EXPECT_EQ(text(get(object, "nodeName")), "box");
    EXPECT_EQ(text(get(object, "id")), "box1");
    // The integer rule cuts at the dot, so 120.7 gives 120 and not the rounded 121.
    EXPECT_EQ(number(object, "width"), 120);
    EXPECT_EQ(number(object, "height"), 0) << "absent";
    EXPECT_EQ(get(object, "usehandcursor"), mvmplus::trueAtom);
    EXPECT_EQ(get(object, "resume"), mvmplus::falseAtom) << "only the exact text true sets a flag";

    Atom variables = get(object, "variables");
    // Each pair holds an item's class and its element name, so one comparison checks the classes,
    // the names, the count and the order.
    EXPECT_EQ(kinds(variables, { N::qdVariable }), (Kinds { { N::qdVariable, "v" }, { N::qdVariable, "v" } }));
    Atom count = item(variables, 0);
    EXPECT_EQ(text(get(count, "name")), "count");
    EXPECT_EQ(text(get(count, "type")), "number");
    // The type is checked before the text, because a value turned into a number would have lost
    // the zeros of "007".
    EXPECT_TRUE(mvmplus::atomIsString(get(count, "value")));
    EXPECT_EQ(text(get(count, "value")), "007") << "the value stays text; converting it is the engine's";
    EXPECT_EQ(get(count, "resume"), mvmplus::trueAtom);
    // A missing value attribute gives empty text and not null.
    EXPECT_EQ(text(get(item(variables, 1), "value")), "");

    Atom group = item(get(object, "actiongroups"), 0);
    EXPECT_TRUE(isA(group, N::qdActionGroup));
    EXPECT_EQ(text(get(group, "id")), "reset");
    // The outer property is the action list object and the inner one is the vector that it holds.
    EXPECT_EQ(length(get(get(group, "actions"), "actions")), 2u);

    // An unmapped trigger name falls back to the base class qdEvent and keeps its own name, unlike
    // a stage object list, where an unknown name fails.
    EXPECT_EQ(kinds(get(object, "events"), { N::qdEvtPress, N::qdEvent }),
        (Kinds { { N::qdEvtPress, "onpress" }, { N::qdEvent, "oncustom" } }));

    // The field holds a single object, so the second background child is dropped and not joined to
    // the first.
    Atom background = get(object, "background");
    EXPECT_TRUE(isA(background, N::qdBackground));
    EXPECT_EQ(text(get(background, "type")), "fill") << "the first background child";
    EXPECT_EQ(text(get(background, "url")), "bg.png");
}

TEST_F(EngineObjects, ADisplayedObjectWithoutAttributesHasZeroSizeAndNoLists)
{
    // The cast gives both entries one type; without it the list of a text and a nullptr would not
    // compile. Null stands for reading with no element.
    for (const char* source : { "<box/>", static_cast<const char*>(nullptr) }) {
        Atom object = read(N::qdDisplayObject, source);
        EXPECT_EQ(number(object, "width"), 0);
        EXPECT_EQ(number(object, "height"), 0);
        EXPECT_EQ(text(get(object, "id")), "");
        // These fields are null and not empty vectors, so code that walks them has to test for
        // null before it asks for a length.
        for (const char* list : { "variables", "actiongroups", "events", "background" })
            EXPECT_EQ(get(object, list), mvmplus::nullObjectAtom) << list;
    }
}

TEST_F(EngineObjects, EveryTimerTriggerIsATimerCompleteTriggerWhateverItsName)
{
    // The two events containers join into one vector of 2 + 1 triggers in document order. The
    // duration is read up to its first letter, so "3000ms" gives 3000.
    Atom timer = read(N::qdTimer,
        "<timer id='t1' duration='3000ms'><events><onpress/><ontimercomplete/></events>"
        "<events><anything><actions><show/></actions></anything></events></timer>");
    EXPECT_EQ(text(get(timer, "id")), "t1");
    EXPECT_EQ(number(timer, "duration"), 3000);
    Atom events = get(timer, "events");
    // qdEvtPress is among the candidates so that an onpress built by its name would show up as
    // that class and fail the comparison.
    EXPECT_EQ(kinds(events, { N::qdEvtTimerComplete, N::qdEvtPress }),
        (Kinds { { N::qdEvtTimerComplete, "onpress" }, { N::qdEvtTimerComplete, "ontimercomplete" },
            { N::qdEvtTimerComplete, "anything" } }));
    // The class is fixed only for the trigger itself; the actions below it still get their classes
    // by name.
    EXPECT_TRUE(isA(item(get(get(item(events, 2), "actions"), "actions"), 0), N::qdActShow));
    // A timer has no trigger map, so no name can fail.
    EXPECT_EQ(typeErrorReading(N::qdTimer, "<timer><events><notatrigger/></events></timer>"), -1);
}

TEST_F(EngineObjects, PreviewStringsJoinTheirContainers)
{
    // Each container holds one string, so the vector has two items only if both containers are
    // read.
    Atom preview = read(N::qdPreview,
        "<preview enabled='true'><strings><s id='a'>one</s></strings><strings><s id='b'>two</s></strings></preview>");
    EXPECT_EQ(get(preview, "enabled"), mvmplus::trueAtom);
    Atom strings = get(preview, "strings");
    EXPECT_EQ(kinds(strings, { N::qdString }), (Kinds { { N::qdString, "s" }, { N::qdString, "s" } }));
    EXPECT_EQ(text(get(item(strings, 1), "id")), "b");
    // The id comes from an attribute, while the value is the text inside the element.
    EXPECT_EQ(text(get(item(strings, 1), "value")), "two");
}

} // namespace
} // namespace tapestry
