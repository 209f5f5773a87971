// The dial of a stage object: snapping and the trimmed limits, the pointer's turns, the value
// mapping both ways, the arrow keys and the bound variable.

#include "generated/courseplayer/controls/Ids/qxDragRotation.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>
#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class DragRotationTest : public SlideTest {
protected:
    DragRotationTest() { base = slideBase("<slide id='s1' width='720' height='540'/>"); }
    // The dial of a stage object at the origin whose pivot is its own origin.
    Atom dial(const std::string& attributes)
    {
        Atom record = data(N::qdObjText,
            "<textfield id='o" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' width='40' height='40'><dragrotation rotatexpos='0' "
                  "rotateypos='0' "
                + attributes + "/><variables><variable name='dial' type='number' value='0'/></variables></textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, base, record, base });
        Atom d = get(o, "m_oDragRotation");
        EXPECT_TRUE(courseClass(N::qxDragRotation)->isInstance(d));
        return d;
    }
    // A stage point at `degrees` about the origin.
    Atom pointAt(double degrees)
    {
        double radians = degrees * 3.141592653589793 / 180;
        return makePoint(100 * std::cos(radians), 100 * std::sin(radians));
    }
    Atom makePoint(double x, double y) { return hold(construct(mvmplus::api::ClassNumber::Point, { num(x), num(y) })); }
    double value(Atom d) { return number(d, "Value"); }
    double adjusted(Atom d, double r) { return mvmplus::atomToNumber(call(d, "AdjustRotation", { num(r) })); }
    double rotation(Atom d) { return number(d, "CurrentRotation"); }
    void press(Atom d, int code)
    {
        Atom e = plainObject();
        set(e, "KeyCode", num(code));
        call(d, "OnTargetKeyPress", { e });
    }

    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(DragRotationTest, SnappingStopsAtEveryStepAndTrimsTheLimitsToWholeSteps)
{
    struct Case {
        int increment;
        double interval;
        double maxRotation;
        double valueAtMax;
    } cases[] = { { 10, 27, 270, 100 }, { 30, 81, 243, 90 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.increment);
        Atom d = dial("startvalue='0' endvalue='100' startrotation='0' endrotation='270' snap='true' increment='"
            + std::to_string(c.increment) + "'");
        EXPECT_EQ(number(d, "m_nSnapInterval"), c.interval);
        EXPECT_EQ(number(d, "m_nMaxRotation"), c.maxRotation);
        EXPECT_EQ(adjusted(d, c.interval * 1.4), c.interval) << "the nearest step";
        EXPECT_EQ(adjusted(d, c.interval * 1.6), 2 * c.interval);
        call(d, "RotateTarget", { num(c.maxRotation) });
        EXPECT_EQ(value(d), c.valueAtMax);
        EXPECT_EQ(adjusted(d, 400), c.maxRotation);
    }
    Atom down = dial("startvalue='0' endvalue='100' startrotation='0' endrotation='-270' snap='true' increment='30'");
    EXPECT_EQ(number(down, "m_nSnapInterval"), -81);
    EXPECT_EQ(number(down, "m_nMinRotation"), -243);
}

TEST_F(DragRotationTest, ThePointersTurnIsTakenTheShortWayAndCountedOverWholeTurns)
{
    Atom d = dial("startvalue='0' endvalue='360' startrotation='0' endrotation='360'");
    call(d, "StartDrag", { pointAt(170) });
    call(d, "UpdateTargetRotation", { pointAt(-175), mvmplus::falseAtom });
    EXPECT_EQ(rotation(d), 15) << "170 then -175 degrees turn it by +15";
    call(d, "UpdateTargetRotation", { pointAt(-170), mvmplus::falseAtom });
    EXPECT_EQ(rotation(d), 20);

    // Past the limit the pointer has to come back as far before the dial moves again.
    Atom limited = dial("startvalue='0' endvalue='90' startrotation='0' endrotation='90'");
    call(limited, "StartDrag", { pointAt(0) });
    for (int angle : { 60, 120, 180, -120, -60 })
        call(limited, "UpdateTargetRotation", { pointAt(angle), mvmplus::falseAtom });
    EXPECT_EQ(rotation(limited), 90);
    EXPECT_EQ(number(limited, "m_nAccumulatedRotation"), 300);
    for (int angle : { -120, 180, 120 })
        call(limited, "UpdateTargetRotation", { pointAt(angle), mvmplus::falseAtom });
    EXPECT_EQ(rotation(limited), 90) << "still beyond the limit";
    call(limited, "UpdateTargetRotation", { pointAt(60), mvmplus::falseAtom });
    EXPECT_EQ(rotation(limited), 60);
}

TEST_F(DragRotationTest, ValuesMapOntoRotationsBothWays)
{
    Atom d = dial("startvalue='10' endvalue='20' startrotation='0' endrotation='180'");
    set(d, "Value", num(15));
    EXPECT_EQ(rotation(d), 90);
    EXPECT_EQ(value(d), 15);
    set(d, "Value", num(50));
    EXPECT_EQ(rotation(d), 180) << "clamped to the limits";
    EXPECT_EQ(get(d, "TransformMatrix"), mvmplus::nullObjectAtom);
    set(d, "Value", num(12.5));
    EXPECT_EQ(value(d), 12.5) << "no increment: continuous (the data gives 0 for a missing one)";

    // Data whose start and end value are equal has no mapping: the dial stays where it is.
    Atom open = dial("startvalue='10' endvalue='10' startrotation='0' endrotation='180'");
    call(open, "RotateTarget", { num(30) });
    set(open, "Value", num(15));
    EXPECT_EQ(rotation(open), 30);
}

TEST_F(DragRotationTest, ArrowKeysStepTheValueInTheDirectionOfTheRange)
{
    struct Case {
        const char* values;
        int left;
        int right;
    } cases[] = { { "startvalue='0' endvalue='100'", 15, 25 }, { "startvalue='100' endvalue='0'", 25, 15 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        Atom d = dial(std::string(c.values) + " startrotation='0' endrotation='100' increment='5'");
        set(d, "Value", num(20));
        press(d, 39);
        EXPECT_EQ(value(d), c.right);
        set(d, "Value", num(20));
        press(d, 37);
        EXPECT_EQ(value(d), c.left);
        press(d, 65);
        EXPECT_EQ(value(d), c.left) << "any other key changes nothing";
    }
}

TEST_F(DragRotationTest, TheBoundVariableHearsOneNoticePerNewValue)
{
    Atom d = dial("startvalue='0' endvalue='100' startrotation='0' endrotation='100' increment='10' bindto='dial'");
    Atom variable = get(d, "m_oVariable");
    ASSERT_NE(variable, mvmplus::nullObjectAtom);
    EXPECT_EQ(variable, call(get(d, "m_oTarget"), "GetVariable", { stringAtom("dial"), mvmplus::falseAtom }));
    Atom keeper = eventKeeper();
    call(variable, "addEventListener", { stringAtom("qx_evt_var_changed"), get(keeper, "listener") });

    set(d, "Value", num(30));
    call(d, "UpdateVariableValue");
    EXPECT_EQ(number(variable, "Value"), 30);
    EXPECT_EQ(kept(keeper).size(), 1u);
    call(d, "UpdateVariableValue");
    EXPECT_EQ(kept(keeper).size(), 1u) << "an equal value sends no notice";
    press(d, 39);
    EXPECT_EQ(number(variable, "Value"), 40);
    EXPECT_EQ(kept(keeper).size(), 2u);

    // The control does not hear its own write, but a change from elsewhere moves it.
    set(variable, "Value", num(70));
    call(variable, "NotifyValueChanged");
    EXPECT_EQ(value(d), 40) << "not on the stage: the variable waits";
}

TEST_F(DragRotationTest, ComingOntoTheStageResumeDataAndTheRelease)
{
    struct Case {
        const char* limits;
        double rotation;
    } cases[] = { { "startrotation='30' endrotation='120'", 30 }, { "startrotation='-90' endrotation='90'", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limits);
        Atom d = dial(std::string("startvalue='0' endvalue='10' ") + c.limits);
        call(d, "RotateTarget", { num(45) });
        dispatch(get(d, "m_oTarget"), "addedToStage");
        EXPECT_EQ(rotation(d), c.rotation) << "without a variable";
    }

    Atom d = dial("startvalue='0' endvalue='100' startrotation='0' endrotation='100'");
    call(d, "RotateTarget", { num(45) });
    std::string saved = text(call(d, "GetResumeData"));
    EXPECT_EQ(saved.size(), 2u);
    Atom other = dial("startvalue='0' endvalue='100' startrotation='0' endrotation='100'");
    EXPECT_EQ(text(call(other, "SetResumeData", { stringAtom((saved + "rest").c_str()) })), "rest");
    EXPECT_EQ(rotation(other), 45);

    Atom o = get(d, "m_oTarget");
    Atom keeper = eventKeeper();
    call(o, "addEventListener", { stringAtom("ondragpathmouseend"), get(keeper, "listener") });
    call(d, "StopDrag", { mvmplus::nullObjectAtom });
    ASSERT_EQ(kept(keeper).size(), 1u);
    Atom e = kept(keeper)[0];
    EXPECT_EQ(get(e, "Origin"), o);
    EXPECT_FALSE(flag(e, "bubbles"));
}

} // namespace
} // namespace tapestry::test
