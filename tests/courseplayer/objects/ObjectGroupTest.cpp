// The object group: its members in depth order in its own display container, hidden members kept
// off the display, input and hit tests through the members, "_children." variables that the group
// itself never answers but that reach every member at every depth, and the members' resume strings
// kept in one variable, nested groups included.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdActAdjustVar.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

// Builds groups and text members from small XML records beneath a slide base that stands on a real
// stage, then reads the results back through script properties, method calls and trace lines. The
// constructor puts the base on the stage first, and group, member and showAndDraw then act on
// objects beneath it. Creating an object doesn't show it: the hit and resume tests run showAndDraw
// before they read anything. Pointer checks write the player's mouse position directly and then
// ask the group, so no event is involved.
class ObjectGroupTest : public SlideTest {
protected:
    ObjectGroupTest()
    {
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { base });
    }
    // MouseDown is a static and belongs to none of the objects a test makes, so it is put back to
    // false here whatever the test did with it.
    ~ObjectGroupTest() override { setStatic("MouseDown", mvmplus::falseAtom); }

    // Adds scale and alpha of 100 unless the caller names them: "depth='1'" gains all three, while
    // "alpha='50'" gains the two scales. The search is for the plain text "alpha=", so a longer
    // attribute name ending that way would also count as given.
    static std::string look(const std::string& attributes)
    {
        std::string out = attributes;
        for (const char* name : { "xscale", "yscale", "alpha" }) {
            if (attributes.find(std::string(name) + "=") == std::string::npos)
                out += std::string(" ") + name + "='100'";
        }
        return out;
    }
    // The size 300 by 200 is written before the caller's attributes, so passing width or height
    // here would repeat an attribute in one tag. Unlike member, this makes no AddToStage call; the
    // nested tests rely on the owner passed to the constructor for reaching the inner group.
    Atom group(Atom owner, const char* id, const std::string& inner = "", const std::string& attributes = "")
    {
        Atom record = data(N::qdObjGroup,
            std::string("<objgroup id='") + id + "' " + look("width='300' height='200' " + attributes) + ">" + inner
                + "</objgroup>");
        return makeCourse(N::qxObjectGroup, { handler, owner, record, base });
    }
    // The owner is named twice, once to the constructor as the scope the id belongs to and once
    // through AddToStage, which decides whether and where the member is displayed.
    Atom member(Atom owner, const char* id, const std::string& attributes, const std::string& inner = "")
    {
        Atom record = data(
            N::qdObjText, std::string("<textfield id='") + id + "' " + look(attributes) + ">" + inner + "</textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, owner, record, base });
        call(owner, "AddToStage", { o });
        return o;
    }
    void showAndDraw(Atom o)
    {
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
    }
    // The player keeps the position in twips, twenty to a pixel, so 30 is stored as 600. The cast
    // drops anything finer than a twip.
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    bool truth(Atom value) { return mvmplus::atomToBoolean(value); }
    // For objects that declare Score. Where the variable should be absent the test asks
    // VariableExists instead, since there would be no object to read Value from.
    double score(Atom o)
    {
        return mvmplus::atomToNumber(get(call(o, "GetVariable", { stringAtom("Score"), mvmplus::falseAtom }), "Value"));
    }

    // Declared ahead of displayList, which holds its address: members are built in this order and
    // destroyed in reverse, so the host outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
};

// Score starts at 1, so one adjustment that adds 1 gives 2 and a second gives 3.
const std::string kScore = "<variables><variable name='Score' type='number' value='1'/></variables>";

TEST_F(ObjectGroupTest, MembersStandInDepthOrderAndAHiddenMemberIsNotDisplayed)
{
    Atom g = group(base, "g");
    // Compared from the last slash on, so whatever stands before it in the type does not matter
    // here.
    EXPECT_EQ(text(get(g, "ObjectType")).substr(text(get(g, "ObjectType")).rfind('/')), "/objgroup");
    Atom container = call(g, "GetContainer", { mvmplus::trueAtom });
    EXPECT_EQ(get(container, "parent"), g);
    Atom probe = member(g, "p", "depth='0'");
    // Taken off the display so that the probe never counts among the children when its own
    // position is asked for below.
    call(container, "removeChild", { probe });
    EXPECT_EQ(mvmplus::atomToInt32(call(g, "GetObjectPosition", { probe, container })), 0) << "an empty container";
    // Added in the order 1, 5, 3, so a container that merely kept the order of adding would not
    // match the positions expected below.
    Atom d1 = member(g, "d1", "depth='1'");
    member(g, "d5", "depth='5'");
    member(g, "d3", "depth='3'");
    EXPECT_EQ(mvmplus::atomToInt32(call(container, "getChildIndex", { d1 })), 0);
    struct Case {
        int depth, position;
    };
    // With depths 1, 3 and 5 displayed, the position is the number of children whose depth is not
    // above the probe's. Depth 4 follows 1 and 3 and gives 2, depth 6 goes to the end at 3, and an
    // equal depth 3 goes behind its equal, also 2.
    for (Case k : { Case { 4, 2 }, Case { 0, 0 }, Case { 6, 3 }, Case { 3, 2 } }) {
        set(probe, "Depth", num(k.depth));
        EXPECT_EQ(mvmplus::atomToInt32(call(g, "GetObjectPosition", { probe, container })), k.position)
            << "depth " << k.depth;
    }
    // Built by hand rather than with member, because the hidden state has to be set between
    // creating the object and adding it.
    Atom hidden = makeCourse(
        N::qxStageObject, { handler, g, data(N::qdObjText, "<textfield id='h' " + look("depth='2'") + "/>"), base });
    set(hidden, "ObjectState", stringAtom("_hidden"));
    call(g, "AddToStage", { hidden });
    EXPECT_EQ(get(hidden, "parent"), mvmplus::nullObjectAtom) << "a hidden member stays off the display";
    // The three are d1, d3 and d5; the probe was removed and the hidden member never entered.
    EXPECT_EQ(mvmplus::atomToInt32(get(container, "numChildren")), 3);

    // Reading the traces also empties them, so the count below covers the duplicate alone.
    // Creating it and adding it must give a single line between them.
    traces();
    member(g, "d1", "");
    Strings lines = traces();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: An object with id 'd1' already exists in the scope " + text(get(g, "AbsoluteId")));
}

TEST_F(ObjectGroupTest, TheGroupsTriggersAreServedByItsMembersAndItsHitTestIsTheirs)
{
    // The members' places are relative to the group at 10, 10. On the stage a covers x from 10 to
    // 60 and b from 110 to 160, while the group's own rectangle runs from 10 to 310.
    Atom g = group(base, "g", "<events><onrelease/><onrollover/></events>", "xpos='10' ypos='10'");
    Atom a = member(g, "a", "width='50' height='50'");
    Atom b = member(g, "b", "xpos='100' width='50' height='50'");
    for (Atom o : { g, a, b })
        showAndDraw(o);
    // The group's triggers are found on the member, in its list of parent events. No record
    // declares onpress, so its absence shows that the list holds what the group declared and not a
    // fixed set.
    Atom events = get(get(a, "m_listParentEvents"), "List");
    EXPECT_TRUE(truth(call(events, "hasOwnProperty", { stringAtom("onrelease") })));
    EXPECT_TRUE(truth(call(events, "hasOwnProperty", { stringAtom("onrollover") })));
    EXPECT_FALSE(truth(call(events, "hasOwnProperty", { stringAtom("onpress") })));
    EXPECT_EQ(get(get(g, "ClickArea"), "parent"), mvmplus::nullObjectAtom) << "no hot area of its own on display";
    EXPECT_EQ(length(call(g, "GetClickAreas")), 2u);

    pointer(30, 30);
    EXPECT_TRUE(truth(call(g, "CheckHitArea"))) << "over a";
    // At x 90 the pointer is 80 into the group, past the end of a at 50 and short of b at 100.
    pointer(90, 30);
    EXPECT_FALSE(truth(call(g, "CheckHitArea"))) << "inside the group's rectangle between its members";
    // The rectangle still comes from the group's record: the members span just 150 pixels, yet the
    // width is 300.
    Atom rect = call(g, "GetRect");
    EXPECT_EQ(mvmplus::atomToNumber(get(rect, "width")), 300);
    EXPECT_EQ(mvmplus::atomToNumber(get(rect, "x")), 10);
}

TEST_F(ObjectGroupTest, ChildrenVariablesAreNotTheGroupsButAnAdjustmentReachesEveryDepth)
{
    Atom g = group(base, "g");
    Atom a = member(g, "a", "", kScore);
    // Has no Score, to show that an adjustment passes such a member by without creating the
    // variable on it.
    Atom plain = member(g, "plain", "");
    Atom inner = group(g, "inner");
    Atom b = member(inner, "b", "", kScore);
    traces();
    EXPECT_EQ(call(g, "GetVariable", { stringAtom("_children.Score"), mvmplus::trueAtom }), mvmplus::nullObjectAtom);
    EXPECT_TRUE(traces().empty()) << "asked of a group, a children's variable is no error";

    Atom adjust = data(N::qdActAdjustVar,
        "<adjustvar variable='_children.Score' operator='add'><value type='number' value='1'/></adjustvar>");
    call(g, "AdjustVarTemp", { adjust });
    EXPECT_EQ(score(a), 2);
    EXPECT_EQ(score(b), 2) << "a member of the member group";
    EXPECT_FALSE(truth(call(plain, "VariableExists", { stringAtom("Score") })));

    // Just the flag is set and nothing is torn down, so the members are still there to receive the
    // second adjustment.
    spriteFields(g)->m_bObjectDestroyed = true;
    call(g, "AdjustVarTemp", { adjust });
    Strings lines = traces();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
        "ERROR: The objectgroup has already been destroyed: " + text(get(g, "AbsoluteId"))
            + " - qxObjectGroup::AdjustVar");
    EXPECT_EQ(score(a), 3) << "applied after the line";
}

// The members' places and states written to one variable and read back, through a member group
// that holds two members of its own: a reader that took one chunk for that group's members would
// lose the second.
TEST_F(ObjectGroupTest, AGroupHoldingAGroupRestoresEveryMembersResumeData)
{
    // The variable has to be declared beforehand; storing fills an existing one.
    Atom g = group(base, "g", "<variables><variable name='saved' type='string' value=''/></variables>");
    Atom a = member(g, "a", "xpos='5'");
    Atom inner = group(g, "inner");
    Atom b = member(inner, "b", "xpos='7'");
    Atom c = member(inner, "c", "xpos='9'");
    Atom d = member(g, "d", "xpos='11'");
    // The inner group comes before its own members, and the indexes matter later: before[3] is the
    // string of c.
    std::vector<Atom> all { a, inner, b, c, d };
    showAndDraw(g);
    for (Atom o : all)
        showAndDraw(o);
    set(a, "x", num(50));
    set(b, "x", num(70));
    set(c, "x", num(90));
    set(c, "ObjectState", stringAtom("_hidden"));
    set(d, "x", num(110));
    // Taken after the changes above, so these strings describe the state that the restore has to
    // bring back.
    std::vector<std::string> before;
    for (Atom o : all)
        before.push_back(text(call(o, "GetResumeData", { mvmplus::trueAtom })));

    Atom scope = makeCourse(N::qxScopeInfo, { base });
    call(g, "StoreVarResumeData", { scope, stringAtom("saved"), mvmplus::trueAtom });
    Atom saved = call(g, "GetVariable", { stringAtom("saved"), mvmplus::falseAtom });
    ASSERT_NE(saved, mvmplus::nullObjectAtom);
    // Four chunks: a, the member group, its two members as one chunk, d.
    Atom reader = get(saved, "Value");
    // Three steps pass a, the inner group and the chunk shared by b and c, which leaves d. One
    // further step must leave nothing; had b and c been written as separate chunks, there would be
    // five and text would remain.
    for (int i = 0; i < 3; ++i)
        reader = get(makeCourse(N::qxChunk, { reader }), "Remainder");
    EXPECT_NE(text(reader), "");
    EXPECT_EQ(text(get(makeCourse(N::qxChunk, { reader }), "Remainder")), "");

    for (Atom o : all)
        call(o, "ResetObject", { mvmplus::falseAtom });
    // Proves that the reset really changed c. Without it, a restore that did nothing could pass
    // the comparison that follows.
    EXPECT_NE(text(call(c, "GetResumeData", { mvmplus::trueAtom })), before[3]);
    call(g, "RestoreVarResumeData", { scope, stringAtom("saved"), mvmplus::falseAtom, mvmplus::trueAtom });
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(text(call(all[i], "GetResumeData", { mvmplus::trueAtom })), before[i]) << "member " << i;
    EXPECT_EQ(mvmplus::atomToNumber(get(c, "x")), 90);
    EXPECT_EQ(text(get(c, "ObjectState")), "_hidden");
    EXPECT_EQ(mvmplus::atomToNumber(get(d, "x")), 110) << "the member after the member group";

    Atom empty = group(base, "empty", "<variables><variable name='saved' type='string' value='kept'/></variables>");
    call(empty, "StoreVarResumeData", { scope, stringAtom("saved"), mvmplus::trueAtom });
    EXPECT_EQ(text(get(call(empty, "GetVariable", { stringAtom("saved"), mvmplus::falseAtom }), "Value")), "kept")
        << "no members: the variable is not touched";
    call(g, "RestoreVarResumeData", { scope, stringAtom("missing"), mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_EQ(mvmplus::atomToNumber(get(a, "x")), 50) << "a variable that does not exist restores nothing";
}

} // namespace
} // namespace tapestry::test
