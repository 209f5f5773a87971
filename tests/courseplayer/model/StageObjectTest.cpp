// A stage object list makes each child the class its element name maps to, depth-first in document
// order, and fails with 1007 on a name it does not know; stage objects, their kinds and their drag
// settings read attributes by the model's reading rules.

#include "generated/courseplayer/model/Ids/qdDragDropProperties.h"
#include "generated/courseplayer/model/Ids/qdDragPathProperties.h"
#include "generated/courseplayer/model/Ids/qdObjButton.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Ids/qdObjTextInput.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "generated/courseplayer/model/Ids/qdObjectState.h"
#include "generated/courseplayer/model/Ids/qdStageObjectList.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

#include <cmath>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

using StageObjects = test::CourseModelTest;
using test::Kinds;

TEST_F(StageObjects, AListMakesEachChildTheClassItsNameMapsToAndFailsOnAnUnknownName)
{
    Atom list = read(N::qdStageObjectList, "<objects><vectorshape/><textfield/><vectorshape/></objects>");
    // A repeated name makes a new object each time, and the items keep the order of the document;
    // they are not grouped by class.
    EXPECT_EQ(kinds(get(list, "stageobjects"), { N::qdVectorShape, N::qdObjText }),
        (Kinds {
            { N::qdVectorShape, "vectorshape" }, { N::qdObjText, "textfield" }, { N::qdVectorShape, "vectorshape" } }));
    // A list without children leaves the field null and not an empty vector, so callers have to
    // test for null first.
    EXPECT_EQ(get(read(N::qdStageObjectList, "<objects/>"), "stageobjects"), mvmplus::nullObjectAtom);
    // One unknown name fails the whole list, although the child before it is valid.
    EXPECT_EQ(typeErrorReading(N::qdStageObjectList, "<objects><vectorshape/><nosuchkind/></objects>"), 1007);
    // Stray text is taken as a child too, and it has no name that the map knows.
    EXPECT_EQ(typeErrorReading(N::qdStageObjectList, "<objects>stray text</objects>"), 1007);
    // The failure leaves every enclosing object's constructor too.
    EXPECT_EQ(typeErrorReading(N::qdObjGroup, "<objgroup><objects><stageobject/></objects></objgroup>"), 1007);
}

TEST_F(StageObjects, NestedGroupsAreReadDepthFirstInDocumentOrder)
{
    Atom list = read(N::qdStageObjectList,
        "<objects><objgroup id='outer'><objects><objgroup id='inner'><objects><textfield id='deep'/></objects>"
        "</objgroup></objects></objgroup><textfield id='after'/></objects>");
    // Going down one level takes two steps: the group's "objects" is a list object, and that
    // object's "stageobjects" is the vector.
    Atom outer = item(get(list, "stageobjects"), 0);
    Atom inner = item(get(get(outer, "objects"), "stageobjects"), 0);
    EXPECT_TRUE(isA(inner, N::qdObjGroup));
    EXPECT_EQ(text(get(item(get(get(inner, "objects"), "stageobjects"), 0), "id")), "deep");
    // The second item of the outer vector is the one after the group, so nested objects stay
    // inside their group and are not flattened into the outer list.
    EXPECT_EQ(text(get(item(get(list, "stageobjects"), 1), "id")), "after");
}

TEST_F(StageObjects, StatesAndContentBlocks)
{
    // An empty container gives null, the same as no container at all.
    EXPECT_EQ(get(read(N::qdVectorShape, "<vectorshape><states/></vectorshape>"), "states"), mvmplus::nullObjectAtom);
    Atom shape = read(N::qdVectorShape,
        "<vectorshape><states><up name='a'/><over name='b'/><x name='c'><data hotlinkid='s'/></x></states>"
        "<data hotlinkid='first'/><data hotlinkid='second'/></vectorshape>");
    // Each child of states becomes a qdObjectState whatever its name, so "x" is accepted here,
    // while a stage object list would fail on it.
    EXPECT_EQ(kinds(get(shape, "states"), { N::qdObjectState }),
        (Kinds { { N::qdObjectState, "up" }, { N::qdObjectState, "over" }, { N::qdObjectState, "x" } }));
    // The data child inside a state belongs to that state and is not taken for the shape's own,
    // which is checked next.
    EXPECT_EQ(text(get(get(item(get(shape, "states"), 2), "data"), "hotlinkid")), "s");
    // With two data children the first one is kept.
    EXPECT_EQ(text(get(get(shape, "data"), "hotlinkid")), "first");
}

TEST_F(StageObjects, AttributesFollowTheReadingRules)
{
    struct Case {
        const char* attributes;
        const char* field;
        double value;
    };
    // Each field has its own rule: rotatexpos and fontsize keep their fraction, while maxchars
    // cuts 11.5 to 11 and xpos cuts 12.9 to 12. Hex text is accepted, and empty or absent text
    // gives 0.
    const Case cases[] = {
        { "xpos='0x10'", "xpos", 16 },
        { "xpos='12.9'", "xpos", 12 },
        { "xpos=''", "xpos", 0 },
        { "rotatexpos='12.5'", "rotatexpos", 12.5 },
        { "", "rotatexpos", 0 },
        { "fontsize='11.5'", "fontsize", 11.5 },
        { "maxchars='11.5'", "maxchars", 11 },
    };
    for (const Case& c : cases) {
        // The case "xpos='0x10'" builds <textinput xpos='0x10'/>, and the case without attributes
        // builds <textinput />.
        std::string element = std::string("<textinput ") + c.attributes + "/>";
        EXPECT_EQ(number(read(N::qdObjTextInput, element.c_str()), c.field), c.value) << element;
    }
    // Kept out of the table because its equality check can't match NaN.
    EXPECT_TRUE(std::isnan(number(read(N::qdObjTextInput, "<textinput rotatexpos='abc'/>"), "rotatexpos")));
    EXPECT_EQ(get(read(N::qdObjTextInput, "<textinput tabenabled='True'/>"), "tabenabled"), mvmplus::falseAtom);
    // The exact text "true" would set a flag that is read from its attribute, so the false result
    // shows that modified is not taken from the element.
    EXPECT_EQ(get(read(N::qdObjButton, "<button modified='true'/>"), "modified"), mvmplus::falseAtom);
    // The two kinds of nothing differ: an element without the attribute gives empty text, while no
    // element leaves the field at its declared null.
    EXPECT_EQ(text(get(read(N::qdObjVideo, "<video/>"), "defaultaction")), "");
    EXPECT_EQ(get(read(N::qdObjVideo, nullptr), "defaultaction"), mvmplus::nullStringAtom);
}

TEST_F(StageObjects, DragSettings)
{
    // The children are taken by position whatever their names, so the one called "other" counts as
    // an id as well.
    Atom dragdrop = read(N::qdDragDropProperties,
        "<dragdrop><dragdropids><id>a</id><other>b</other><id>c</id></dragdropids><dragoverids/></dragdrop>");
    Atom ids = get(dragdrop, "dragdropids");
    ASSERT_EQ(length(ids), 3u);
    // Joining the three texts checks their values and their order at once.
    EXPECT_EQ(text(item(ids, 0)) + text(item(ids, 1)) + text(item(ids, 2)), "abc");
    EXPECT_EQ(get(dragdrop, "dragoverids"), mvmplus::nullObjectAtom);

    // An element without the attribute gives the rule's 0, while no element leaves the field at
    // its declared NaN, so the two cases must not be treated alike.
    EXPECT_EQ(number(read(N::qdDragPathProperties, "<dragpath/>"), "startvalue"), 0);
    EXPECT_TRUE(std::isnan(number(read(N::qdDragPathProperties, nullptr), "startvalue")));
    EXPECT_EQ(number(read(N::qdDragPathProperties, "<dragpath increment='0.5'/>"), "increment"), 0.5);
    // The Number rule needs the whole text to be a number, so "1/2" gives NaN; the integer rule
    // would have stopped at the slash and given 1.
    EXPECT_TRUE(std::isnan(number(read(N::qdDragPathProperties, "<dragpath increment='1/2'/>"), "increment")));
    EXPECT_EQ(get(read(N::qdDragPathProperties, "<dragpath snap='yes'/>"), "snap"), mvmplus::falseAtom);
}

} // namespace
} // namespace tapestry
