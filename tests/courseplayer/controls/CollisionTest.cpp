// Collision triggers of a slide: the start trigger fires once per entry into contact and the end
// trigger once per loss of it, only for pairs in which something moved, and drawn shapes decide,
// not their boxes.

#include "generated/courseplayer/controls/Ids/qxCollisionManager.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class CollisionTest : public SlideTest {
protected:
    CollisionTest()
    {
        s = slide("<slide id='s1' width='720' height='540'/>");
        manager = makeCourse(N::qxCollisionManager, { s });
        set(s, "m_oCollisionManager", manager);
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { s });
    }

    Atom object(const std::string& id, int x, int y, int size, const std::string& events = "")
    {
        Atom record = data(N::qdObjText,
            "<textfield id='" + id + "' xscale='100' yscale='100' alpha='100' xpos='" + std::to_string(x) + "' ypos='"
                + std::to_string(y) + "' width='" + std::to_string(size) + "' height='" + std::to_string(size)
                + "'><events>" + events + "</events></textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, s, record, s });
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        call(o, "Redraw");
        return o;
    }
    static std::string trigger(const char* kind, const std::string& targets)
    {
        return std::string("<") + kind + "><targets>" + targets + "</targets></" + kind + ">";
    }
    // One frame of the slide; the number of triggers the source fired so far.
    void frame() { dispatch(s, "enterFrame"); }
    void moveTo(Atom o, double x) { set(o, "x", num(x)); }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom s = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
};

TEST_F(CollisionTest, AStartTriggerFiresOncePerEntryAndNeverOnSeparation)
{
    Atom target = object("t", 200, 200, 40);
    Atom source = object(
        "src", 0, 200, 40, trigger("oncollisionstart", "<id>_parent.t</id><id>_this</id><id>_parent.none</id>"));
    Atom fired = keep(source, "qx_executeactions");
    ASSERT_EQ(number(get(manager, "m_vectCollisionSets"), "length"), 1);
    EXPECT_EQ(number(get(get(get(manager, "m_vectCollisionSets"), "0"), "m_vectTargets"), "length"), 1)
        << "the source itself and an unknown name are left out";
    call(source, "RemoveFromStage");
    call(s, "AddToStage", { source });
    EXPECT_EQ(number(get(manager, "m_vectCollisionSets"), "length"), 1) << "handed over once";
    frame();
    EXPECT_EQ(kept(fired).size(), 0u);
    moveTo(source, 180);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u) << "the first frame of overlap";
    frame();
    moveTo(source, 185);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u) << "still touching";
    moveTo(source, 0);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u) << "separating fires no start";
    moveTo(source, 190);
    frame();
    EXPECT_EQ(kept(fired).size(), 2u) << "touching again";
    (void)target;
}

TEST_F(CollisionTest, AnEndTriggerFiresWhenContactIsLost)
{
    object("t", 200, 200, 40);
    Atom source = object("src", 180, 200, 40, trigger("oncollisionend", "<id>_parent.t</id>"));
    Atom fired = keep(source, "qx_executeactions");
    frame();
    EXPECT_EQ(kept(fired).size(), 0u) << "contact is no end";
    moveTo(source, 0);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u);
}

TEST_F(CollisionTest, DrawnShapesDecideNotTheirBoxes)
{
    // Two thin parallel diagonals of 60 x 60 boxes.
    Atom target = object("t", 100, 100, 0);
    Atom source = object("src", 300, 100, 0, trigger("oncollisionstart", "<id>_parent.t</id>"));
    for (Atom o : { target, source }) {
        Atom g = get(o, "graphics");
        call(g, "lineStyle", { num(1), num(0x000000), num(1) });
        call(g, "moveTo", { num(0), num(60) });
        call(g, "lineTo", { num(60), num(0) });
    }
    Atom fired = keep(source, "qx_executeactions");
    frame();
    moveTo(source, 140); // the boxes share x 140 to 160; the strokes stay about 28 pixels apart
    frame();
    EXPECT_EQ(kept(fired).size(), 0u);
    moveTo(source, 101);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u) << "the strokes lie on each other now";
}

TEST_F(CollisionTest, ChecksRunOnlyWhileTheSlideIsOnTheStageAndEndWithTheManager)
{
    object("t", 200, 200, 40);
    Atom source = object("src", 0, 200, 40, trigger("oncollisionstart", "<id>_parent.t</id>"));
    Atom fired = keep(source, "qx_executeactions");
    frame();
    call(stageNode->toAtom(), "removeChild", { s });
    moveTo(source, 190);
    frame();
    EXPECT_EQ(kept(fired).size(), 0u) << "off the stage";
    call(stageNode->toAtom(), "addChild", { s });
    frame();
    EXPECT_EQ(kept(fired).size(), 1u);
    moveTo(source, 0);
    frame();
    call(manager, "Destroy");
    moveTo(source, 190);
    frame();
    EXPECT_EQ(kept(fired).size(), 1u) << "the manager is gone";
}

} // namespace
} // namespace tapestry::test
