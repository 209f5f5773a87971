// An object's triggers take the classes of the trigger map, or the plain trigger class for any other
// name, in document order, with their parameters and action lists.

#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdEvtCollisionStart.h"
#include "generated/courseplayer/model/Ids/qdEvtEndTopmostLayer.h"
#include "generated/courseplayer/model/Ids/qdEvtKeyPressed.h"
#include "generated/courseplayer/model/Ids/qdEvtLink.h"
#include "generated/courseplayer/model/Ids/qdEvtLinkRelease.h"
#include "generated/courseplayer/model/Ids/qdEvtOnClickOutsideObjects.h"
#include "generated/courseplayer/model/Ids/qdEvtRelease.h"
#include "generated/courseplayer/model/Ids/qdEvtVariableChange.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

using Triggers = test::CourseModelTest;
using test::Kinds;

// Reads `<object>` elements and checks the list of trigger records that ends up in their `events`
// property. The element name picks the class of a trigger, and a name without a mapping falls back
// to `qdEvent` but keeps its name. The first test covers that choice and the order, the second the
// attributes and nested lists, and the third the failure on stray text. Absent or empty containers
// are expected as null, not as empty lists, so code that walks them must test for null first.
TEST_F(Triggers, TriggersTakeTheirMappedClassesOrThePlainTriggerClass)
{
    Atom object = read(N::qdObject,
        "<object><events><onrelease/><onvarchanged varname='score' priority='5x'/><onrelease/></events>"
        "<events><endtopmostlayer/><onendtopmostlayer/><onlinkreleaseoutside triggerid='t'/>"
        "<onlinkrelease triggerid='t2'/></events></object>");
    Atom events = get(object, "events");
    // Both `events` elements feed one list: indexes 0 to 2 come from the first and 3 to 6 from the
    // second.
    const std::initializer_list<uint32_t> candidates
        = { N::qdEvtRelease, N::qdEvtVariableChange, N::qdEvtEndTopmostLayer, N::qdEvent, N::qdEvtLinkRelease };
    // Names are matched exactly. `endtopmostlayer` has a class of its own, while
    // `onendtopmostlayer` gets the plain one; likewise `onlinkrelease` is mapped and
    // `onlinkreleaseoutside` is not.
    EXPECT_EQ(kinds(events, candidates),
        (Kinds { { N::qdEvtRelease, "onrelease" }, { N::qdEvtVariableChange, "onvarchanged" },
            { N::qdEvtRelease, "onrelease" }, { N::qdEvtEndTopmostLayer, "endtopmostlayer" },
            { N::qdEvent, "onendtopmostlayer" }, { N::qdEvent, "onlinkreleaseoutside" },
            { N::qdEvtLinkRelease, "onlinkrelease" } }));
    // Equal elements still give separate records, so a change to one trigger cannot show up in its
    // twin.
    EXPECT_NE(item(events, 0), item(events, 2));
    EXPECT_EQ(text(get(item(events, 1), "varname")), "score");
    // The number is taken from the leading digits: '5x' reads as 5.
    EXPECT_EQ(number(item(events, 1), "priority"), 5);
    EXPECT_EQ(text(get(item(events, 6), "triggerid")), "t2");
    EXPECT_TRUE(isA(item(events, 6), N::qdEvtLink));
    EXPECT_EQ(toplevel->getPublicProperty(item(events, 5), "nodeName"), get(item(events, 5), "nodeName"));

    for (const char* empty : { "<object/>", "<object><events/></object>" })
        EXPECT_EQ(get(read(N::qdObject, empty), "events"), mvmplus::nullObjectAtom) << empty;
    EXPECT_EQ(get(read(N::qdObject, nullptr), "events"), mvmplus::nullObjectAtom);
}

TEST_F(Triggers, ParametersAndActionsAreRead)
{
    Atom object = read(N::qdObject,
        "<object><events>"
        "<onkeypress keycode='65' shift='true'><actions><show/></actions><actions><hide/></actions></onkeypress>"
        "<onkeypress shift='True' ctrl='1'/><onvarchanged/>"
        "<oncollisionstart><targets><t>box1</t><u>box<![CDATA[2]]></u></targets></oncollisionstart>"
        "<oncollisionstart><targets/></oncollisionstart>"
        "<onclickoutsideobjects><objects><a value='1'/><b/><c/></objects></onclickoutsideobjects>"
        "</events></object>");
    // Indexes below follow the document: 0 and 1 are the key presses, 2 the variable change, 3 and
    // 4 the collisions, 5 the click outside.
    Atom events = get(object, "events");
    Atom key = item(events, 0);
    ASSERT_TRUE(isA(key, N::qdEvtKeyPressed));
    EXPECT_EQ(number(key, "keycode"), 65);
    // A flag is true for the exact text 'true'. 'True' and '1', read from the second key press
    // below, give false, and so does a missing attribute such as `alt` here.
    EXPECT_EQ(get(key, "shift"), mvmplus::trueAtom);
    EXPECT_EQ(get(key, "ctrl"), mvmplus::falseAtom);
    EXPECT_EQ(get(key, "alt"), mvmplus::falseAtom);
    // The first `actions` is the record of the element, the second the list inside it.
    Atom actions = get(get(key, "actions"), "actions");
    ASSERT_EQ(length(actions), 1u) << "only the first actions child is read";
    EXPECT_TRUE(isA(item(actions, 0), N::qdActShow));
    EXPECT_EQ(get(item(events, 1), "shift"), mvmplus::falseAtom);
    EXPECT_EQ(get(item(events, 1), "ctrl"), mvmplus::falseAtom);
    EXPECT_EQ(get(item(events, 1), "actions"), mvmplus::nullObjectAtom);
    // Missing attributes have defaults: 0 for the number and an empty string, not null, for the
    // name.
    EXPECT_EQ(number(item(events, 2), "priority"), 0);
    EXPECT_EQ(text(get(item(events, 2), "varname")), "");

    Atom targets = get(item(events, 3), "targets");
    ASSERT_EQ(length(targets), 2u);
    EXPECT_EQ(text(item(targets, 0)), "box1");
    // Plain text and a CDATA section in one element are joined: "box" and "2" give "box2".
    EXPECT_EQ(text(item(targets, 1)), "box2");
    EXPECT_EQ(get(item(events, 4), "targets"), mvmplus::nullObjectAtom);
    Atom objects = get(item(events, 5), "objects");
    ASSERT_EQ(length(objects), 3u);
    // The children are named `a`, `b` and `c`, yet all three become value references; here too the
    // element name is not looked at.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(isA(item(objects, i), N::qdValueRef)) << i;
    EXPECT_EQ(text(get(item(objects, 0), "value")), "1");
}

TEST_F(Triggers, TextAmongTheTriggersFailsWith1009)
{
    // 1009 is ActionScript's type error for access through a null reference. The valid `onpress`
    // in front does not save the read: the error leaves the reading of the object as a whole.
    EXPECT_EQ(typeErrorReading(N::qdObject, "<object><events><onpress/>stray</events></object>"), 1009);
}

} // namespace
} // namespace tapestry
