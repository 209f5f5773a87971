// The slider of a stage object: the value mapping along its path both ways, snapping while it is
// dragged, the bound variable, resume data and the segment walk.

#include "generated/courseplayer/controls/Ids/qxDragPath.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>
#include <set>
#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class DragPathTest : public SlideTest {
protected:
    DragPathTest() { base = slideBase("<slide id='s1' width='720' height='540'/>"); }
    static std::string line(int x1, int y1, int x2, int y2, const char* type = "line")
    {
        return std::string("<segment type='") + type + "'><anchora x='" + std::to_string(x1) + "' y='"
            + std::to_string(y1) + "'/><anchorb x='" + std::to_string(x2) + "' y='" + std::to_string(y2)
            + "'/></segment>";
    }
    // The slider of an object at the origin whose rotation centre is its own origin.
    Atom slider(const std::string& attributes, const std::string& segments = line(0, 0, 200, 0))
    {
        Atom record = data(N::qdObjText,
            "<textfield id='o" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' rotatexpos='0' rotateypos='0' width='20' height='20'>"
                  "<dragpath "
                + attributes + "><path>" + segments
                + "</path></dragpath><variables><variable name='level' type='number' value='0'/></variables>"
                  "</textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, base, record, base });
        Atom d = get(o, "m_oDragPath");
        EXPECT_TRUE(courseClass(N::qxDragPath)->isInstance(d));
        return d;
    }
    Atom point(double x, double y) { return hold(construct(mvmplus::api::ClassNumber::Point, { num(x), num(y) })); }
    double value(Atom d) { return number(d, "Value"); }
    double along(Atom d) { return number(d, "m_nCurrentLength"); }
    double targetX(Atom d) { return number(get(d, "m_oTarget"), "x"); }

    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(DragPathTest, ValuesMapOntoDistancesAlongThePathBothWays)
{
    struct Case {
        const char* values;
        double written;
        double x;
    } cases[] = {
        { "startvalue='10' endvalue='20' increment='1'", 15, 100 },
        { "startvalue='100' endvalue='0'", 25, 150 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        Atom d = slider(c.values);
        EXPECT_EQ(number(d, "m_nTotalLength"), 200);
        set(d, "Value", num(c.written));
        EXPECT_EQ(along(d), c.x);
        EXPECT_EQ(targetX(d), c.x) << "the object moves with its point on the path";
        EXPECT_EQ(value(d), c.written);
        set(d, "Value", num(c.written));
        EXPECT_EQ(targetX(d), c.x) << "an unchanged value moves nothing";
    }
    Atom down = slider("startvalue='100' endvalue='0'");
    EXPECT_EQ(mvmplus::atomToNumber(call(down, "AdjustValue", { num(130) })), 100);
    EXPECT_EQ(mvmplus::atomToNumber(call(down, "AdjustValue", { num(-5) })), 0);

    // A segment of another kind is skipped and does not count.
    Atom mixed = slider("startvalue='0' endvalue='10'", line(0, 0, 50, 0) + line(0, 0, 9, 9, "spiral"));
    EXPECT_EQ(number(mixed, "m_nTotalLength"), 50);
    EXPECT_EQ(length(get(mixed, "m_vecPath")), 1u);
}

TEST_F(DragPathTest, DraggingWithSnapStopsOnlyAtTheSteps)
{
    Atom d = slider("startvalue='0' endvalue='100' increment='25' snap='true'");
    EXPECT_EQ(number(d, "m_nSnapInterval"), 50);
    call(d, "StartDrag", { point(0, 0) });
    std::set<double> stops;
    for (int x = -30; x <= 240; x += 7) {
        call(d, "UpdateTargetPosition", { point(x, 3), mvmplus::falseAtom });
        stops.insert(along(d));
        EXPECT_EQ(targetX(d), along(d));
    }
    EXPECT_EQ(stops, (std::set<double> { 0, 50, 100, 150, 200 }));
}

TEST_F(DragPathTest, TheBoundVariablePlacesTheSliderAndHearsOfItsMoves)
{
    Atom d = slider("startvalue='0' endvalue='100' increment='25' bindto='level'");
    Atom variable = get(d, "m_oVariable");
    ASSERT_NE(variable, mvmplus::nullObjectAtom);
    Atom keeper = eventKeeper();
    call(variable, "addEventListener", { stringAtom("qx_evt_var_changed"), get(keeper, "listener") });
    // Off the stage with a hiding place, as after leaving it.
    set(d, "m_ptHidingPos", point(0, 0));
    set(variable, "Value", num(40));
    call(variable, "NotifyValueChanged");
    EXPECT_EQ(value(d), 50) << "a value between the steps snaps to the nearest";
    EXPECT_EQ(along(d), 100);
    EXPECT_EQ(number(variable, "Value"), 50) << "and the adjusted value is written back";
    size_t notices = kept(keeper).size();

    // Live updating off: a drag changes the variable only at the release.
    call(d, "StartDrag", { point(100, 0) });
    call(d, "UpdateTargetPosition", { point(150, 0), mvmplus::falseAtom });
    EXPECT_EQ(value(d), 75);
    EXPECT_EQ(number(variable, "Value"), 50);
    call(d, "StopDrag", { point(150, 0) });
    EXPECT_EQ(number(variable, "Value"), 75);
    EXPECT_EQ(kept(keeper).size(), notices + 1);
}

TEST_F(DragPathTest, ResumeDataKeepsTheRawOffsetAndTheWalkFindsTheSegment)
{
    Atom d = slider("startvalue='0' endvalue='100'", line(0, 0, 30, 0) + line(30, 0, 30, 40));
    set(d, "Value", num(60));
    std::string saved = text(call(d, "GetResumeData"));
    EXPECT_EQ(saved.size(), 4u);
    Atom other = slider("startvalue='0' endvalue='100'");
    EXPECT_EQ(text(call(other, "SetResumeData", { stringAtom((saved + "rest").c_str()) })), "rest");
    EXPECT_TRUE(flag(other, "m_bResumed"));
    EXPECT_EQ(number(get(other, "m_ptRawOffset"), "x"), number(get(d, "m_ptRawOffset"), "x"));

    Atom found = call(d, "GetSegmentAndPositionAtLength", { num(45) });
    EXPECT_EQ(get(found, "segment"), mvmplus::atomObject(get(d, "m_vecPath"))->getUintProperty(1));
    EXPECT_EQ(number(found, "position"), 15);
    EXPECT_EQ(mvmplus::atomToNumber(call(d, "GetAngleAtLength", { num(45) })), 90);
    Atom p = call(d, "GetPointAtLength", { num(45) });
    EXPECT_NEAR(number(p, "x"), 30, 1e-9);
    EXPECT_NEAR(number(p, "y"), 15, 1e-9);
}

} // namespace
} // namespace tapestry::test
