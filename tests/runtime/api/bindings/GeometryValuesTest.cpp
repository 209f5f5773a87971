// The geometry value classes run from script calls: Point, Rectangle, Matrix, Vector3D and
// ColorTransform. Expected doubles that need more than one rounding step come from
// tests/fixtures/geometry/geometryValues.tsv, written by the committed node script beside it.

#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Matrix3D.h"
#include "generated/api/ApiLibrary/Ids/PerspectiveProjection.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Utils3D.h"
#include "generated/api/ApiLibrary/Ids/Vector3D.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/PerspectiveProjectionObject.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/PlayerCompatibilityFlags.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ClassNumber = mvmplus::api::ClassNumber;

// The fixture's "name<TAB>value" lines.
std::map<std::string, double> loadExpected()
{
    // operator[] on the resulting map creates missing entries as 0, so a name absent from the
    // fixture, or a file that did not open, is compared as 0 instead of being reported as missing.
    std::ifstream in(TAPESTRY_GEOMETRY_VALUES);
    std::map<std::string, double> values;
    std::string name;
    std::string value;
    // The name runs up to the tab and the value takes the rest of the line. The loop ends at the
    // first read that fails, so a last name without a value is dropped.
    while (std::getline(in, name, '\t') && std::getline(in, value))
        values[name] = std::strtod(value.c_str(), nullptr);
    return values;
}

// Shared base of the value tests. Objects are built by running the real class constructors, and
// results are read back through public properties, so getters and setters take part in what is
// checked. Matrix3DNatives and TransformRecords extend it.
class GeometryValues : public test::PlayerCoreTest {
protected:
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // Slot 0 of the arguments holds the class itself and the numbers follow. Passing fewer values
    // than the constructor takes leaves the rest to its defaults, so an empty list gives the
    // default object.
    Atom make(uint32_t number, std::initializer_list<double> values)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        test::StackArguments arguments(cls->toAtom());
        for (double value : values)
            arguments.add(num(value));
        return cls->construct(arguments.argc(), arguments.argv());
    }
    // Goes through the property setter, so setting a computed property such as left or bottom
    // changes the stored fields behind it.
    void set(Atom object, const char* name, double value) { toplevel->setPublicProperty(object, name, num(value)); }
    // Values come back in the order of the names, so an expected list has to follow the same
    // order.
    std::vector<double> fields(Atom object, std::initializer_list<const char*> names)
    {
        std::vector<double> values;
        for (const char* name : names)
            values.push_back(number(object, name));
        return values;
    }
    // The order equals the Matrix constructor's argument order, so a matrix can be compared with
    // the list it was made from.
    std::vector<double> matrixOf(Atom m) { return fields(m, { "a", "b", "c", "d", "tx", "ty" }); }
    // Gives the id of the error the action raises, or -1 when it raises nothing. The tests use -1
    // to state that a call is accepted.
    int32_t errorOf(const std::function<void()>& action) { return errorIdOf(thrownBy(action)); }

    // Loaded anew for each test object. It cannot be const, because operator[] may insert.
    std::map<std::string, double> expected = loadExpected();
};

// Bitwise equality, so that -0 and +0 differ and NaN equals NaN.
void expectSame(const std::vector<double>& expected, const std::vector<double>& actual)
{
    // A size mismatch has to leave here, since the loop indexes both lists by the expected size.
    // ASSERT_EQ returns from this helper and not from the calling test, which goes on.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // memcmp tells -0 from +0, which == would not. The isnan pair is needed because two NaNs
        // may carry different bits.
        EXPECT_TRUE(std::memcmp(&expected[i], &actual[i], sizeof(double)) == 0
            || (std::isnan(expected[i]) && std::isnan(actual[i])))
            << "element " << i << ": expected " << expected[i] << ", got " << actual[i];
    }
}

// Point's methods must round in the same steps as the expected values: a mathematically equal
// formula with another order of operations can differ in the last bit and fail here.
TEST_F(GeometryValues, PointArithmeticRoundsEachStep)
{
    // The length is 5, so the factor 1 / 5 is rounded first and 3 * 0.2 gives 0.6000000000000001.
    // Dividing directly, 3 / 5, would give 0.6.
    Atom p = make(ClassNumber::Point, { 3, 4 });
    callMethod(p, "normalize", { num(1) });
    expectSame({ expected["normalize.x"], expected["normalize.y"] }, fields(p, { "x", "y" }));
    EXPECT_EQ(0.6000000000000001, number(p, "x"));

    // A zero length has to be left alone: 1 / 0 is infinite and infinity times 0 would turn both
    // coordinates into NaN.
    Atom origin = make(ClassNumber::Point, {});
    callMethod(origin, "normalize", { num(1) });
    expectSame({ 0, 0 }, fields(origin, { "x", "y" }));

    // Factor 1 stands for the first point but does not return it exactly. The result is p2 + f *
    // (p1 - p2), and near 386 doubles are about 5.7e-14 apart, so the low digits of the small x
    // are lost: ...4296387 becomes ...4138718.
    Atom p1 = make(ClassNumber::Point, { -0.0008001500414296387, 20 });
    Atom p2 = make(ClassNumber::Point, { -386.20087721343714, 0 });
    Atom mid = callStatic(ClassNumber::Point, "interpolate", { p1, p2, num(1) });
    EXPECT_EQ(expected["interpolate.x"], number(mid, "x"));
    EXPECT_EQ(-0.0008001500414138718, number(mid, "x"));
    // Factor 0 adds nothing to the second point, so here the result is exact.
    Atom start = callStatic(ClassNumber::Point, "interpolate", { p1, p2, num(0) });
    expectSame(fields(p2, { "x", "y" }), fields(start, { "x", "y" }));

    // The arguments are the length and then the angle in radians: x is 2 * cos(1) and y is 2 *
    // sin(1).
    Atom polar = callStatic(ClassNumber::Point, "polar", { num(2), num(1) });
    expectSame({ expected["polar.x"], expected["polar.y"] }, fields(polar, { "x", "y" }));
    // This relies on origin still being (0, 0) after the normalize call above; the 3-4-5 triangle
    // then gives an exact 5.
    EXPECT_EQ(5,
        mvmplus::atomToNumber(
            callStatic(ClassNumber::Point, "distance", { origin, make(ClassNumber::Point, { 3, 4 }) })));
    EXPECT_EQ("(x=1.5, y=-2)", text(callMethod(make(ClassNumber::Point, { 1.5, -2 }), "toString")));
    // Script equality follows the number rule that NaN differs from itself, unlike expectSame,
    // which accepts a pair of NaNs.
    EXPECT_EQ(mvmplus::falseAtom,
        callMethod(make(ClassNumber::Point, { NAN, 0 }), "equals", { make(ClassNumber::Point, { NAN, 0 }) }));
}

TEST_F(GeometryValues, NullArgumentsRaise1009BeforeAnyChange)
{
    // One receiver of each class serves all the failing calls, so the three comparisons after them
    // catch a partial write left by any one of them.
    Atom p = make(ClassNumber::Point, { 1, 2 });
    Atom r = make(ClassNumber::Rectangle, { 1, 2, 3, 4 });
    Atom m = make(ClassNumber::Matrix, { 1, 2, 3, 4, 5, 6 });
    Atom null = mvmplus::nullObjectAtom;
    EXPECT_EQ(1009, errorOf([&] { callMethod(p, "copyFrom", { null }); }));
    EXPECT_EQ(1009, errorOf([&] { callStatic(ClassNumber::Point, "interpolate", { p, null, num(0.5) }); }));
    // A null second point fails inside subtract.
    EXPECT_EQ(1009, errorOf([&] { callStatic(ClassNumber::Point, "distance", { p, null }); }));
    EXPECT_EQ(1009, errorOf([&] { callMethod(r, "inflatePoint", { null }); }));
    EXPECT_EQ(1009, errorOf([&] { callMethod(r, "union", { null }); }));
    EXPECT_EQ(1009, errorOf([&] { callMethod(m, "concat", { null }); }));
    // Row 1 is a row the copy handles, so the null vector is reached and raises. Compare the call
    // with row 3 below.
    EXPECT_EQ(1009, errorOf([&] { callMethod(m, "copyRowTo", { num(1), null }); }));
    expectSame({ 1, 2 }, fields(p, { "x", "y" }));
    expectSame({ 1, 2, 3, 4 }, fields(r, { "x", "y", "width", "height" }));
    expectSame({ 1, 2, 3, 4, 5, 6 }, matrixOf(m));
    // An index the copies do not handle raises nothing, even with a null vector.
    EXPECT_EQ(-1, errorOf([&] { callMethod(m, "copyRowTo", { num(3), null }); }));
    // The limits differ by method: copyRowTo still answers for index 2, with the constant row 0,
    // 0, 1, while copyColumnFrom already ignores it.
    EXPECT_EQ(-1, errorOf([&] { callMethod(m, "copyColumnFrom", { num(2), null }); }));
    // An empty receiver answers before the argument is looked at.
    Atom empty = make(ClassNumber::Rectangle, { 0, 0, -5, 10 });
    // The width of -5 makes the receiver empty. An implementation that read the argument first
    // would raise 1009 here.
    EXPECT_EQ(mvmplus::falseAtom, callMethod(empty, "intersects", { null }));
    expectSame({ 0, 0, 0, 0 }, fields(callMethod(empty, "intersection", { null }), { "x", "y", "width", "height" }));
}

TEST_F(GeometryValues, RectangleEdgesAndOverlaps)
{
    auto rect = [&](double x, double y, double w, double h) { return make(ClassNumber::Rectangle, { x, y, w, h }); };
    auto box = [&](Atom r) { return fields(r, { "x", "y", "width", "height" }); };
    // A width or height of zero or below counts as empty. A comparison with NaN is false, so a NaN
    // width does not, as the next check shows.
    EXPECT_EQ(mvmplus::trueAtom, callMethod(rect(0, 0, -5, 10), "isEmpty"));
    EXPECT_EQ(mvmplus::falseAtom, callMethod(rect(0, 0, NAN, 10), "isEmpty"));

    Atom a = rect(0, 0, 10, 10);
    Atom b = rect(10, 0, 10, 10);
    // The rectangles share the edge x = 10 and the overlap would be 0 wide, which counts as no
    // overlap; intersection then gives the all-zero rectangle.
    EXPECT_EQ(mvmplus::falseAtom, callMethod(a, "intersects", { b }));
    expectSame({ 0, 0, 0, 0 }, box(callMethod(a, "intersection", { b })));
    // The right edge NaN + 10 is NaN too, and comparisons with it are false. The result has to be
    // true, so overlap is ruled out by comparisons that hold, not confirmed by them. Rewriting the
    // condition the other way round would change this answer.
    EXPECT_EQ(mvmplus::trueAtom, callMethod(rect(NAN, 0, 10, 10), "intersects", { rect(100, 0, 10, 10) }));
    expectSame({ 0, 0, 20, 10 }, box(callMethod(a, "union", { b })));
    // An empty receiver returns a copy of the argument, empty or not.
    expectSame({ 5, 5, 0, 0 }, box(callMethod(rect(0, 0, 0, 0), "union", { rect(5, 5, 0, 0) })));
    // The argument has width -1 and is empty, so a non-empty receiver comes back with its own
    // bounds.
    expectSame({ 0, 0, 10, 10 }, box(callMethod(a, "union", { rect(3, 3, -1, 1) })));

    // For a contained rectangle the far edges may coincide, so a rectangle contains itself. An
    // empty one is refused even when its edges lie inside, as the zero-width case shows.
    EXPECT_EQ(mvmplus::trueAtom, callMethod(a, "containsRect", { a }));
    EXPECT_EQ(mvmplus::falseAtom, callMethod(a, "containsRect", { rect(0, 0, 0, 5) }));
    // For a point the range is half open: x = 0 is inside and x = 10 is outside. This differs from
    // containsRect, where the far edge at 10 is accepted.
    EXPECT_EQ(mvmplus::falseAtom, callMethod(a, "contains", { num(10), num(0) }));
    EXPECT_EQ(mvmplus::trueAtom, callMethod(a, "contains", { num(0), num(0) }));

    // Setting an edge keeps the opposite one. The right edge stays at 40, so left = 5 makes the
    // width 35; the top stays at 20, so bottom = 100 makes the height 80.
    Atom r = rect(10, 20, 30, 40);
    set(r, "left", 5);
    set(r, "bottom", 100);
    expectSame({ 5, 20, 35, 80 }, box(r));
    expectSame({ 40, 100 }, fields(toplevel->getPublicProperty(r, "bottomRight"), { "x", "y" }));
    // Inflating moves both sides: x drops by 1 and the width grows by 2, y drops by 2 and the
    // height grows by 4.
    callMethod(r, "inflate", { num(1), num(2) });
    expectSame({ 4, 18, 37, 84 }, box(r));
    EXPECT_EQ("(x=4, y=18, w=37, h=84)", text(callMethod(r, "toString")));
}

TEST_F(GeometryValues, MatrixOperations)
{
    Atom m = make(ClassNumber::Matrix, {});
    // The scale is the size divided by 1638.4, so this size gives 1, and the translation is half
    // the size, 819.2. With no rotation c is the negated zero sine, hence -0.0, which expectSame
    // tells from +0.
    callMethod(m, "createGradientBox", { num(1638.4), num(1638.4) });
    expectSame({ 1, 0, -0.0, 1, 819.2, 819.2 }, matrixOf(m));

    struct Inversion {
        std::vector<double> in;
        std::vector<double> out;
    };
    // The first row has b and c at 0, so the scales invert separately: tx is -10 * 0.5 and ty is
    // -20 * 0.25, both -5. The second has determinant 1 * 4 - 2 * 2 = 0 and becomes the identity.
    // The third takes the general path with determinant -2, where the rounding comes from the
    // fixture.
    const Inversion inversions[] = {
        { { 2, 0, 0, 4, 10, 20 }, { 0.5, 0, 0, 0.25, -5, -5 } },
        { { 1, 2, 2, 4, 0, 0 }, { 1, 0, 0, 1, 0, 0 } },
        { { 1, 2, 3, 4, 5, 6 },
            { expected["invert.a"], expected["invert.b"], expected["invert.c"], expected["invert.d"],
                expected["invert.tx"], expected["invert.ty"] } },
    };
    for (const Inversion& row : inversions) {
        Atom inverted = make(ClassNumber::Matrix, { row.in[0], row.in[1], row.in[2], row.in[3], row.in[4], row.in[5] });
        callMethod(inverted, "invert");
        expectSame(row.out, matrixOf(inverted));
    }
    // The determinant is 0 here as well, but with b and c at 0 the scales are inverted without a
    // determinant test, so a becomes 1 / 0 = infinity and not the identity.
    Atom scaleOnly = make(ClassNumber::Matrix, { 0, 0, 0, 1, 0, 0 });
    callMethod(scaleOnly, "invert");
    EXPECT_EQ(INFINITY, number(scaleOnly, "a"));

    // concat leaves b and c at +0 on the general path.
    Atom first = make(ClassNumber::Matrix, { 1, -0.0, 0.5, 1, 3, 4 });
    // b is 1 * 0 + -0.0 * 2, and +0 plus -0 is +0; merely scaling b would keep the -0 and fail.
    // The translation is scaled before it is moved: 3 * 2 + 1 = 7 and 4 * 2 + 1 = 9.
    callMethod(first, "concat", { make(ClassNumber::Matrix, { 2, 0, 0, 2, 1, 1 }) });
    expectSame({ 2, 0, 1, 2, 7, 9 }, matrixOf(first));

    Atom rotated = make(ClassNumber::Matrix, { 1, 2, 3, 4, 5, 6 });
    // The rotation is applied after the matrix, so tx and ty turn as well as the other four
    // values.
    callMethod(rotated, "rotate", { num(0.5) });
    expectSame({ expected["rotate.a"], expected["rotate.b"], expected["rotate.c"], expected["rotate.d"],
                   expected["rotate.tx"], expected["rotate.ty"] },
        matrixOf(rotated));

    // The translation takes part: x is about 1 * 0.1 + 3 * 0.2 + 5 = 5.7, with the exact double
    // taken from the fixture.
    Atom point = callMethod(
        make(ClassNumber::Matrix, { 1, 2, 3, 4, 5, 6 }), "transformPoint", { make(ClassNumber::Point, { 0.1, 0.2 }) });
    expectSame({ expected["transformPoint.x"], expected["transformPoint.y"] }, fields(point, { "x", "y" }));
    // m still holds the gradient box, whose c is -0.0, and the text shows it as plain 0.
    EXPECT_EQ("(a=1, b=0, c=0, d=1, tx=819.2, ty=819.2)", text(callMethod(m, "toString")));
}

TEST_F(GeometryValues, MatrixRowAndColumnCopies)
{
    // The six values differ from those in v, so the expected lists show which fields a copy wrote.
    // The 42 in w reveals whether a copy touches the vector's fourth component.
    Atom m = make(ClassNumber::Matrix, { 1, 2, 3, 4, 5, 6 });
    Atom v = make(ClassNumber::Vector3D, { 7, 8, 9, 10 });
    Atom w = make(ClassNumber::Vector3D, { 0, 0, 0, 42 });
    // copyColumnFrom(0) writes a, c and tx (the row copy): content relies on it.
    callMethod(m, "copyColumnFrom", { num(0), v });
    expectSame({ 7, 2, 8, 4, 9, 6 }, matrixOf(m));
    // Unlike copyColumnFrom(0), this is a real column copy: a and b go to x and y, 0 goes to z,
    // and w stays 42.
    callMethod(m, "copyColumnTo", { num(0), w });
    expectSame({ 7, 2, 0, 42 }, fields(w, { "x", "y", "z", "w" }));
    callMethod(m, "copyRowTo", { num(2), w });
    expectSame({ 0, 0, 1, 42 }, fields(w, { "x", "y", "z", "w" }));
    // The third row of a 2-D matrix is fixed at 0, 0, 1, so writing to it is accepted and has no
    // effect.
    callMethod(m, "copyRowFrom", { num(2), v });
    expectSame({ 7, 2, 8, 4, 9, 6 }, matrixOf(m));
}

TEST_F(GeometryValues, Vector3DOperations)
{
    Atom v = make(ClassNumber::Vector3D, { 3, 4, 0 });
    // normalize returns the length from before the change. As with Point, the factor 1 / 5 is
    // rounded first, which explains 0.6000000000000001.
    EXPECT_EQ(5, mvmplus::atomToNumber(callMethod(v, "normalize")));
    expectSame({ 0.6000000000000001, 0.8, 0, 0 }, fields(v, { "x", "y", "z", "w" }));
    Atom zero = make(ClassNumber::Vector3D, {});
    EXPECT_EQ(0, mvmplus::atomToNumber(callMethod(zero, "normalize")));
    expectSame({ 0, 0, 0 }, fields(zero, { "x", "y", "z" }));
    // The factor is 1 / infinity = 0, so x becomes infinity * 0 = NaN while y becomes 0. Just a
    // length of zero is exempt from scaling.
    Atom infinite = make(ClassNumber::Vector3D, { INFINITY, 1, 0 });
    EXPECT_EQ(INFINITY, mvmplus::atomToNumber(callMethod(infinite, "normalize")));
    expectSame({ NAN, 0, 0 }, fields(infinite, { "x", "y", "z" }));

    Atom four = make(ClassNumber::Vector3D, { 1, 2, 3, 4 });
    // The fourth component depends on the method: add gives 0 although the receiver has 4, clone
    // keeps 4 and crossProduct sets 1.
    EXPECT_EQ(0, number(callMethod(four, "add", { make(ClassNumber::Vector3D, {}) }), "w"));
    EXPECT_EQ(4, number(callMethod(four, "clone"), "w"));
    EXPECT_EQ(1, number(callMethod(four, "crossProduct", { make(ClassNumber::Vector3D, { 0, 1, 0 }) }), "w"));
    // The difference has to be strictly below the tolerance, so with tolerance 0 a vector is not
    // near itself.
    EXPECT_EQ(mvmplus::falseAtom, callMethod(four, "nearEquals", { four, num(0) }));
    // The third argument brings w into the comparison: 4 against 5 exceeds 0.1. Without it, as in
    // the next check, w is ignored and the vectors match.
    EXPECT_EQ(mvmplus::falseAtom,
        callMethod(four, "nearEquals", { make(ClassNumber::Vector3D, { 1, 2, 3, 5 }), num(0.1), mvmplus::trueAtom }));
    EXPECT_EQ(
        mvmplus::trueAtom, callMethod(four, "nearEquals", { make(ClassNumber::Vector3D, { 1, 2, 3, 5 }), num(0.1) }));
    EXPECT_EQ("Vector3D(1, 2, 3)", text(callMethod(four, "toString")));

    // Rounding pushes the cosine of parallel vectors past 1: content of version 7 and later has it
    // clamped (watson 3109405), older content gets NaN.
    Atom ones = make(ClassNumber::Vector3D, { 1, 1, 1 });
    auto angleUnder = [&](int32_t version) {
        // The frame makes code of the given version the running caller. It has to stay in scope
        // until callStatic returns, since the version in force decides on the clamp.
        mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), version));
        Atom watson = callStatic(ClassNumber::Vector3D, "angleBetween", { ones, ones });
        return mvmplus::atomToNumber(watson);
    };
    EXPECT_TRUE(std::isnan(angleUnder(6)));
    EXPECT_EQ(0, angleUnder(7));
    EXPECT_TRUE(watsonSwitch(playerCompatibilityFlags(7), kWatsonClampAngleCosine));
    // The neighbouring switch has to be off at version 7, which shows that the check above tests a
    // particular switch and not a mask with everything set.
    EXPECT_FALSE(watsonSwitch(playerCompatibilityFlags(7), kWatsonClampAngleCosine + 1));

    // The axis constants are shared mutable objects.
    Atom cls = toplevel->apiClass(ClassNumber::Vector3D)->toAtom();
    Atom xAxis = get(cls, "X_AXIS");
    // Equal atoms mean the same object, not an equal copy. A test that changed an axis here would
    // change it for later readers of the constant.
    EXPECT_EQ(xAxis, get(cls, "X_AXIS"));
    expectSame({ 1, 0, 0, 0 }, fields(xAxis, { "x", "y", "z", "w" }));
    expectSame({ 0, 0, 1, 0 }, fields(get(cls, "Z_AXIS"), { "x", "y", "z", "w" }));
    EXPECT_EQ(1009, errorOf([&] {
        callStatic(ClassNumber::Vector3D, "angleBetween", { ones, mvmplus::nullObjectAtom });
    }));
}

TEST_F(GeometryValues, ColorTransformColourAndConcat)
{
    Atom c = make(ClassNumber::ColorTransform, { 1, 1, 1, 0.5, 0, 0, 0, 7 });
    // 1193046 is 0x123456, so the offsets become 0x12 = 18, 0x34 = 52 and 0x56 = 86. The setter
    // clears the three colour multipliers and leaves both alpha values, 0.5 and 7, alone.
    toplevel->setPublicProperty(c, "color", mvmplus::numberAtom(core.get(), 1193046));
    expectSame({ 0, 0, 0, 0.5, 18, 52, 86, 7 },
        fields(c,
            { "redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset", "greenOffset",
                "blueOffset", "alphaOffset" }));
    EXPECT_EQ(1193046, number(c, "color"));
    set(c, "redOffset", -1);
    set(c, "greenOffset", 0);
    set(c, "blueOffset", 0);
    // The offsets are shifted and combined without being limited to 0..255. -1 shifted by 16 bits
    // and read as unsigned is 0xFFFF0000, that is 4294901760.
    EXPECT_EQ(4294901760.0, number(c, "color"));
    set(c, "redOffset", 300);
    // 300 * 65536 = 19660800: the red offset runs past its eight bits and is not cut off.
    EXPECT_EQ(19660800, number(c, "color"));

    Atom t = make(ClassNumber::ColorTransform, { 2, 3, 4, 0.5, 10, 20, 30, 40 });
    // The argument is the receiver itself, so the offsets have to use the multipliers from before
    // the change: red is 10 + 2 * 10 = 30. Had the multiplier become 4 first, it would be 50.
    callMethod(t, "concat", { t });
    expectSame({ 4, 9, 16, 0.25, 30, 80, 150, 60 },
        fields(t,
            { "redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset", "greenOffset",
                "blueOffset", "alphaOffset" }));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Adds vectors of numbers, 3-D matrices and a display node to the value fixture. Matrices are
// exchanged as flat lists of 16 numbers, with the translation at indexes 12 to 14.
class Matrix3DNatives : public GeometryValues {
protected:
    ~Matrix3DNatives() override
    {
        // Many of the tests never create a node. One that does stores it in this member, so that
        // it is destroyed even when an assertion ends the test early.
        if (node)
            node->destroy();
    }
    Atom numbers(std::vector<double> values)
    {
        auto* cls = static_cast<mvmplus::TypedVectorClass*>(toplevel->builtinClass(mvmplus::kClassVectorDouble));
        // The vector gets its full length before it is filled, so the setItem calls below stay
        // within range.
        auto* vector = static_cast<mvmplus::DoubleVectorObject*>(cls->newVector(static_cast<uint32_t>(values.size())));
        for (uint32_t i = 0; i < values.size(); ++i)
            vector->setItem(i, values[i]);
        return vector->toAtom();
    }
    // Reads the rawData property as a script would, and copies the numbers out so that later
    // changes to the matrix do not alter the result.
    std::vector<double> raw(Atom matrix)
    {
        auto* vector = static_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(get(matrix, "rawData")));
        std::vector<double> values;
        for (uint32_t i = 0; i < vector->length(); ++i)
            values.push_back(vector->item(i));
        return values;
    }
    Atom matrix3D(std::vector<double> values)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(ClassNumber::Matrix3D);
        // Slot 0 is the class and slot 1 the vector; the count given to construct leaves slot 0
        // out. An empty list leads to the identity, which many tests use as their start.
        Atom argv[2] = { cls->toAtom(), numbers(std::move(values)) };
        return cls->construct(1, argv);
    }
    // A display node in 3-D whose Matrix3D the matrix becomes.
    ProjectedSurfaceRecord* bind(Atom matrix)
    {
        // The node goes into the member for the destructor to clean up. There is room for one, so
        // a test calls bind once.
        node = SObject::create(&player);
        auto* surface = new DisplaySurface(nullptr, &player, nullptr);
        surface->addRef();
        node->setFilterSurface(surface);
        // The surface is switched to 3-D before its record is created, and the matrix is bound
        // last, when the record it writes to exists. The returned pointer refers to that record,
        // so use it only while the node's surface exists.
        surface->set3DMode(true);
        ProjectedSurfaceRecord& record = surface->create3DRecord();
        static_cast<Matrix3DObject*>(mvmplus::atomObject(matrix))->bindNode(node);
        return &record;
    }
    std::vector<double> components(Atom v) { return fields(v, { "x", "y", "z", "w" }); }

    static inline const std::vector<double> kIdentity { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    SObject* node = nullptr;
};

TEST_F(Matrix3DNatives, ConstructionAndRawData)
{
    // Fifteen values are not a full matrix, so the constructor ignores them and leaves the
    // identity.
    expectSame(kIdentity, raw(matrix3D({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 })));
    std::vector<double> values { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0.1, 20, 30, 1 };
    Atom m = matrix3D(values);
    // Elements are stored as floats, so 0.1 comes back as the double nearest to no decimal but
    // equal to the float 0.1f. The other values are exact in a float and need no such step.
    values[12] = static_cast<float>(0.1);
    expectSame(values, raw(m));
    // The upper 3x3 part is diagonal, so the determinant is 2 * 3 * 4; the translation has no
    // influence.
    EXPECT_EQ(24, number(m, "determinant"));

    // Unbound, a singular value is accepted; bound it is refused and undone.
    Atom loose = matrix3D({});
    toplevel->setPublicProperty(loose, "rawData", numbers(std::vector<double>(16, 0)));
    expectSame(std::vector<double>(16, 0), raw(loose));
    // A zero determinant makes invert return false and leave the values as they were.
    EXPECT_EQ(mvmplus::falseAtom, callMethod(loose, "invert"));
    expectSame(std::vector<double>(16, 0), raw(loose));

    ProjectedSurfaceRecord* record = bind(m);
    EXPECT_EQ(2188, errorOf([&] { toplevel->setPublicProperty(m, "rawData", numbers(std::vector<double>(16, 0))); }));
    // The refused assignment has to restore the previous values, not leave the zeros or fall back
    // to the identity.
    expectSame(values, raw(m));

    // Changes reach the node's record, the translation in twips.
    callMethod(m, "appendTranslation", { num(1), num(2), num(3) });
    // The sum is rounded to float first and then multiplied by 20, which repeats the steps of the
    // record. Likewise y is (20 + 2) * 20 = 440, while the scale at index 0 stays 2, because twips
    // apply to the translation.
    EXPECT_EQ(static_cast<float>(0.1 + 1) * 20, record->matrix.m[12]);
    EXPECT_EQ(440, record->matrix.m[13]);
    EXPECT_EQ(2, record->matrix.m[0]);
}

TEST_F(Matrix3DNatives, ScalesRotationsAndTransforms)
{
    Atom m = matrix3D({});
    // A zero factor would make the matrix singular, so the call is refused before anything is
    // written, as the identity check confirms.
    EXPECT_EQ(2183, errorOf([&] { callMethod(m, "appendScale", { num(1), num(0), num(1) }); }));
    expectSame(kIdentity, raw(m));
    callMethod(m, "appendScale", { num(2), num(3), num(4) });
    callMethod(m, "appendTranslation", { num(10), num(0), num(0) });
    // The scale was appended first: x is 1 * 2 + 10 = 12. The input's w of 9 is not used;
    // otherwise the translation would add 90.
    Atom moved = callMethod(m, "transformVector", { make(ClassNumber::Vector3D, { 1, 1, 1, 9 }) });
    expectSame({ 12, 3, 4, 1 }, components(moved));
    // The delta form leaves out the translation, so x is 2 and not 12, and the resulting w is 0.
    Atom delta = callMethod(m, "deltaTransformVector", { make(ClassNumber::Vector3D, { 1, 1, 1 }) });
    expectSame({ 2, 3, 4, 0 }, components(delta));

    // A quarter turn about z applied after the matrix maps x onto y.
    Atom turn = matrix3D({});
    // The angle is in degrees, and the results are compared with a tolerance because the rotation
    // is held in floats.
    callMethod(turn, "appendRotation", { num(90), make(ClassNumber::Vector3D, { 0, 0, 1 }) });
    Atom turned = callMethod(turn, "transformVector", { make(ClassNumber::Vector3D, { 1, 0, 0 }) });
    EXPECT_NEAR(0, number(turned, "x"), 1e-7);
    EXPECT_NEAR(1, number(turned, "y"), 1e-7);
    EXPECT_EQ(2007, errorOf([&] { callMethod(turn, "appendRotation", { num(90), mvmplus::nullObjectAtom }); }));
    // Rows run from 0 to 3. Unlike the 2-D Matrix, which ignores an index it does not handle, this
    // class raises an error.
    EXPECT_EQ(2004, errorOf([&] { callMethod(turn, "copyRowTo", { num(4), make(ClassNumber::Vector3D, {}) }); }));
}

TEST_F(Matrix3DNatives, RecompositionAndVectorCopies)
{
    auto vector3D = [&](double x, double y, double z, double w) { return make(ClassNumber::Vector3D, { x, y, z, w }); };
    // Builds the three-vector argument of recompose in its fixed order: translation, rotation,
    // scale. The name hides the fixture's components method within this test.
    auto components = [&](Atom rotation, Atom scale) {
        mvmplus::ClassClosure* cls = toplevel->apiClass(ClassNumber::Vector3D);
        mvmplus::TypedVectorObject* list = mvmplus::newVectorOfLength(toplevel, cls, 3);
        list->storeElement(0, vector3D(5, 6, 7, 0));
        list->storeElement(1, rotation);
        list->storeElement(2, scale);
        return list->toAtom();
    };
    Atom m = matrix3D({});
    // With x, y and z at 0 the squared length of the quaternion is w * w. A value of 0.9999, off
    // by 1e-4, is refused, while 0.99999, off by 1e-5, is accepted below; the limit lies between
    // them.
    double w = std::sqrt(0.9999);
    EXPECT_EQ(2004, errorOf([&] {
        callMethod(
            m, "recompose", { components(vector3D(0, 0, 0, w), vector3D(1, 1, 1, 0)), stringAtom("quaternion") });
    }));
    expectSame(kIdentity, raw(m));
    // A scale of 0 on y is allowed here, although appendScale refuses a zero factor on an unbound
    // matrix.
    EXPECT_EQ(mvmplus::trueAtom,
        callMethod(m, "recompose",
            { components(vector3D(0, 0, 0, std::sqrt(0.99999)), vector3D(2, 0, 1, 0)), stringAtom("quaternion") }));
    std::vector<double> scaled = raw(m);
    EXPECT_NEAR(2, scaled[0], 1e-5);
    EXPECT_EQ(0, scaled[5]);
    EXPECT_EQ(5, scaled[12]);
    EXPECT_EQ(7, scaled[14]);

    Atom empty = numbers({});
    // Sixteen values written from index 4 need 20 elements, so the empty target is grown.
    callMethod(m, "copyRawDataTo", { empty, num(4) });
    EXPECT_EQ(20u, static_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(empty))->length());
    // Starting at index 1 leaves 15 of the 16 values, too few for a matrix. The source of a copy
    // is not extended.
    EXPECT_EQ(2004, errorOf([&] {
        callMethod(m, "copyRawDataFrom", { numbers(std::vector<double>(16, 1)), num(1) });
    }));

    Atom shift = matrix3D({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1 });
    Atom out = numbers({ 0, 0, 0, 0, 0, 0, 99 });
    // Seven numbers hold two whole triples. The leftover 7 is not transformed and the 99 in the
    // output's seventh element survives.
    callMethod(shift, "transformVectors", { numbers({ 1, 2, 3, 4, 5, 6, 7 }), out });
    auto* result = static_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(out));
    expectSame({ 11, 22, 33, 14, 25, 36, 99 },
        { result->item(0), result->item(1), result->item(2), result->item(3), result->item(4), result->item(5),
            result->item(6) });
}

TEST_F(Matrix3DNatives, PointAtKeepsThePositionOrChangesNothing)
{
    std::vector<double> placed { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1 };
    Atom m = matrix3D(placed);
    // The target equals the matrix's own position, so there is no direction to turn to and the
    // values have to stay the same bit for bit.
    callMethod(m, "pointAt", { make(ClassNumber::Vector3D, { 5, 6, 7 }) });
    expectSame(placed, raw(m));
    EXPECT_EQ(2007, errorOf([&] { callMethod(m, "pointAt", { mvmplus::nullObjectAtom }); }));
    callMethod(m, "pointAt", { make(ClassNumber::Vector3D, { 5, 6, 100 }) });
    std::vector<double> turned = raw(m);
    // Turning may change the upper 3x3 part but not the translation, which is compared exactly.
    expectSame({ 5, 6, 7 }, { turned[12], turned[13], turned[14] });
    EXPECT_NE(placed, turned);
    // The turned matrix stays a rotation: its determinant is still 1.
    EXPECT_NEAR(1, number(m, "determinant"), 1e-5);
}

TEST_F(Matrix3DNatives, Decomposition)
{
    // Returns translation, rotation and scale in that order, reading the list by the property
    // names "0" to "2". The vectors are compared with ==, so -0 passes as 0 and a NaN in any
    // component fails.
    auto parts = [&](Atom m, const char* style) {
        Atom list = callMethod(m, "decompose", { stringAtom(style) });
        std::vector<std::vector<double>> out;
        for (uint32_t i = 0; i < 3; ++i)
            out.push_back(components(toplevel->getPublicProperty(list, std::to_string(i).c_str())));
        return out;
    };
    Atom identity = matrix3D({});
    auto quaternion = parts(identity, "quaternion");
    EXPECT_EQ((std::vector<double> { 0, 0, 0, 0 }), quaternion[0]);
    // No rotation is written 0, 0, 0, 1 as a quaternion but as zeros in Euler angles, so the
    // expected second part depends on the style.
    EXPECT_EQ((std::vector<double> { 0, 0, 0, 1 }), quaternion[1]);
    EXPECT_EQ((std::vector<double> { 1, 1, 1, 0 }), quaternion[2]);
    EXPECT_EQ((std::vector<double> { 0, 0, 0, 0 }), parts(identity, "eulerAngles")[1]);
    EXPECT_EQ(2187, errorOf([&] { callMethod(identity, "decompose", { stringAtom("sideways") }); }));

    // A singular 3x3 part: the translation, zero scale on the flat axis, no rotation, no NaN.
    Atom flat = matrix3D({ 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1 });
    // The third axis is all zeros, so normalizing it would divide by zero. The scales 2 and 3 of
    // the other two axes still have to come out exactly.
    auto flatParts = parts(flat, "eulerAngles");
    EXPECT_EQ((std::vector<double> { 5, 6, 7, 0 }), flatParts[0]);
    EXPECT_EQ((std::vector<double> { 0, 0, 0, 0 }), flatParts[1]);
    EXPECT_EQ((std::vector<double> { 2, 3, 0, 0 }), flatParts[2]);
    auto flatQuaternion = parts(flat, "quaternion");
    EXPECT_EQ((std::vector<double> { 0, 0, 0, 1 }), flatQuaternion[1]);
}

TEST_F(Matrix3DNatives, Utils3DProjectsVectorsAndPointsTowards)
{
    auto numbersOf = [](Atom vector) {
        auto* v = static_cast<mvmplus::DoubleVectorObject*>(mvmplus::atomObject(vector));
        std::vector<double> values;
        for (uint32_t i = 0; i < v->length(); ++i)
            values.push_back(v->item(i));
        return values;
    };
    // w' = z + 1: the perspective division shows in every result.
    Atom m = matrix3D({ 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 4, 0, 0, 1 });
    // For (1, 2, 3) the matrix gives x' = 2 * 1 + 4 = 6, y' = 4, z' = 3 and w' = 4, and division
    // by w' gives 1.5, 1 and 0.75. The returned w is w' itself, undivided.
    Atom projected = callStatic(ClassNumber::Utils3D, "projectVector", { m, make(ClassNumber::Vector3D, { 1, 2, 3 }) });
    expectSame({ 1.5, 1, 0.75, 4 }, components(projected));
    EXPECT_EQ(2007, errorOf([&] {
        callStatic(ClassNumber::Utils3D, "projectVector", { mvmplus::nullObjectAtom, make(ClassNumber::Vector3D, {}) });
    }));

    // Six vertex values, uvts of length 3: uvts grows to 6 and both vertices are projected.
    Atom out = numbers({});
    Atom uvts = numbers({ 9, 8, 7 });
    callStatic(ClassNumber::Utils3D, "projectVectors", { m, numbers({ 1, 2, 3, 0, 0, 1 }), out, uvts });
    // There are two output numbers for each vertex. The second vertex (0, 0, 1) has x' = 4 and w'
    // = 2, which gives 2 and 0.
    expectSame({ 1.5, 1, 2, 0 }, numbersOf(out));
    // The third number of each uvts triple becomes 1 / w', 0.25 and 0.5. The 9 and 8 are kept and
    // the 7 is overwritten; the added u and v are 0.
    expectSame({ 9, 8, 0.25, 0, 0, 0.5 }, numbersOf(uvts));
    // Seven vertex values need a uvts as long as the vertices: nothing is projected.
    Atom untouched = numbers({});
    Atom shortUvts = numbers({ 0, 0, 0, 0, 0, 0 });
    callStatic(ClassNumber::Utils3D, "projectVectors", { m, numbers({ 1, 2, 3, 0, 0, 1, 5 }), untouched, shortUvts });
    // The output has already been grown to two vertices before the projection is declined, so it
    // holds four zeros and is not empty.
    expectSame({ 0, 0, 0, 0 }, numbersOf(untouched));
    expectSame({ 0, 0, 0, 0, 0, 0 }, numbersOf(shortUvts));
    // The null output raises even though there are no vertices to project.
    EXPECT_EQ(2007, errorOf([&] {
        callStatic(ClassNumber::Utils3D, "projectVectors", { m, numbers({}), mvmplus::nullObjectAtom, numbers({}) });
    }));

    // Turning all the way towards a target ahead on x: the z axis points along x, the position stays;
    // at 0 percent the copy is unchanged, and a target at the position leaves a plain copy.
    std::vector<double> placed { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1 };
    Atom from = matrix3D(placed);
    Atom ahead = make(ClassNumber::Vector3D, { 50, 6, 7 });
    std::vector<double> turned = raw(callStatic(ClassNumber::Utils3D, "pointTowards", { num(1), from, ahead }));
    // pointAt on an equal matrix serves as the reference for a full turn. This local name hides
    // the fixture's map of expected values.
    Atom expected = matrix3D(placed);
    callMethod(expected, "pointAt", { ahead });
    std::vector<double> pointed = raw(expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(pointed[i], turned[i], 1e-5) << "element " << i;
    expectSame({ 5, 6, 7 }, { turned[12], turned[13], turned[14] });
    // from was passed to a full turn above and still yields the placed values here, so
    // pointTowards works on a copy and leaves its argument unchanged.
    expectSame(placed, raw(callStatic(ClassNumber::Utils3D, "pointTowards", { num(0), from, ahead })));
    expectSame(placed,
        raw(callStatic(
            ClassNumber::Utils3D, "pointTowards", { num(0.5), from, make(ClassNumber::Vector3D, { 5, 6, 7 }) })));
    EXPECT_EQ(2007, errorOf([&] {
        callStatic(ClassNumber::Utils3D, "pointTowards", { num(1), from, mvmplus::nullObjectAtom });
    }));
}

TEST_F(Matrix3DNatives, AProjectionBoundToANodeShowsTheNodesRecord)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(ClassNumber::PerspectiveProjection);
    Atom argv[1] = { cls->toAtom() };
    Atom projection = cls->construct(0, argv);
    // The device projection scaled back to pixels: the focal length on x and y, w' = z.
    std::vector<double> matrix = raw(callMethod(projection, "toMatrix3D"));
    double focal = number(projection, "focalLength");
    // At the default 55 degrees the focal length is 250 / tan(27.5 degrees), about 480.25.
    EXPECT_NEAR(480.25, focal, 0.01);
    expectSame({ focal, 0, 0, 0, 0, focal, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0 }, matrix);

    // The projection reaches the node through its display object.
    mvmplus::ClassClosure* containerClass = toplevel->apiClass(ClassNumber::DisplayObjectContainer);
    auto* owner = static_cast<DisplayObjectContainer*>(
        mvmplus::ClassClosure::createNativeInstance<DisplayObjectContainer>(containerClass));
    // The test takes its own reference to the container, since it was created natively and no
    // script variable holds it.
    owner->incrementRef();
    // Stored in the fixture's member, so the destructor destroys this node as it does one made by
    // bind.
    node = owner->createNode();
    auto* record = new PerspectiveRecord(PerspectiveRecord::makeDefault());
    node->setPerspectiveProjection(record);
    auto* object = static_cast<PerspectiveProjectionObject*>(mvmplus::atomObject(projection));
    object->bindDisplayObject(owner);
    set(projection, "fieldOfView", 90);
    // Scripts see the field of view in degrees while the record keeps radians, so 90 arrives as pi
    // / 2.
    EXPECT_DOUBLE_EQ(std::numbers::pi / 2, record->fieldOfView);
    EXPECT_DOUBLE_EQ(90, number(projection, "fieldOfView"));
    // The object's own record follows the node's.
    EXPECT_DOUBLE_EQ(std::numbers::pi / 2, object->record.fieldOfView);
    toplevel->setPublicProperty(projection, "projectionCenter", make(ClassNumber::Point, { 10, 20 }));
    EXPECT_EQ(10, record->centerX);
    // Outside a display list the node's factor is 2.
    EXPECT_EQ(20, record->deviceCenterX);
    // Without its record the node leaves the object on its own record.
    node->setPerspectiveProjection(nullptr);
    // The object still answers 90 because its own record was kept in step while the node had one.
    // The checks from here on read object->record, not the pointer given to the node.
    EXPECT_DOUBLE_EQ(90, number(projection, "fieldOfView"));
    set(projection, "fieldOfView", 60);
    // With no record on the node the setter writes to the object's own: 60 degrees is pi / 3.
    EXPECT_DOUBLE_EQ(std::numbers::pi / 3, object->record.fieldOfView);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Tests the conversions between the script objects' stored doubles and the integer or float
// records on a display node, in both directions.
class TransformRecords : public GeometryValues {
protected:
    ~TransformRecords() override
    {
        // The node is destroyed while the root still holds it, and the root is cleared afterwards
        // so that it does not point at a destroyed node.
        node->destroy();
        f.rooted[0] = nullptr;
    }
    // The fixture lives on the heap, which the collector does not scan: the node is held in a root.
    SObject* rootedNode()
    {
        SObject* made = SObject::create(&player);
        f.rooted[0] = made;
        return made;
    }
    // Gives the stored doubles directly, without the script getters. The cast is unchecked, so the
    // atom has to be a Matrix.
    static const mvmplus::api::MatrixInstanceSlots& matrixSlots(Atom m)
    {
        return static_cast<tapestry::MatrixObject*>(mvmplus::atomObject(m))->m_slots;
    }
    static const mvmplus::api::ColorTransformInstanceSlots& colorSlots(Atom c)
    {
        return static_cast<tapestry::ColorTransformObject*>(mvmplus::atomObject(c))->m_slots;
    }

    // Set up by a member initializer, which runs after the base fixture is constructed; rootedNode
    // needs the player from there.
    SObject* node = rootedNode();
};

TEST_F(TransformRecords, MatricesTruncateToTwipsAndFixedPoint)
{
    // A pixel is 20 twips and the fraction is cut towards zero: 10.07 * 20 = 201.4 becomes 201,
    // and -3.99 * 20 = -79.8 becomes -79, where rounding down would give -80.
    TransformConversions::setNodeMatrix(node, matrixSlots(make(ClassNumber::Matrix, { 1, 0, 0, 1, 10.07, -3.99 })));
    EXPECT_EQ(201, node->matrix().tx);
    EXPECT_EQ(-79, node->matrix().ty);
    // The lost fractions do not come back: 201 / 20 is 10.05 and -79 / 20 is -3.95.
    Atom back = TransformConversions::nodeMatrix(toplevel, node);
    EXPECT_EQ(10.05, number(back, "tx"));
    EXPECT_EQ(-3.95, number(back, "ty"));

    Atom scaled = make(ClassNumber::Matrix, { 1.5, 0, 0, 1, NAN, 1e12 });
    // Fixed point has 16 fraction bits, so 1.5 becomes 1.5 * 65536 = 98304. NaN has no integer
    // value and becomes 0, and 1e12 pixels exceed the range and stop at the largest 32-bit
    // integer.
    MATRIX fixed = TransformConversions::toMATRIX(matrixSlots(scaled), false);
    EXPECT_FALSE(fixed.isFloatForm());
    EXPECT_EQ(98304, fixed._fixed.a);
    EXPECT_EQ(65536, fixed._fixed.d);
    EXPECT_EQ(0, fixed.tx);
    EXPECT_EQ(2147483647, fixed.ty);
    // The second argument selects the float form, in which the scale is kept as 1.5f and not
    // multiplied by 65536.
    MATRIX floating = TransformConversions::toMATRIX(matrixSlots(scaled), true);
    EXPECT_TRUE(floating.isFloatForm());
    EXPECT_EQ(1.5f, floating._fp.a);
}

TEST_F(TransformRecords, ColourMultipliersKeepTheirLow16Bits)
{
    TransformConversions::setNodeColorTransform(
        node, colorSlots(make(ClassNumber::ColorTransform, { 0.5, 1, 1, 1, 10.9, 0, 0, 0 })));
    // Multipliers are stored in units of 1/256, so 0.5 becomes 128. The offset 10.9 loses its
    // fraction. Each flag is set because one multiplier differs from 1 and one offset from 0.
    EXPECT_EQ(128, node->colorTransform().redMultiplier);
    EXPECT_EQ(10, node->colorTransform().redOffset);
    EXPECT_EQ(uint32_t(ColorTransform::kHasMultipliers | ColorTransform::kHasOffsets), node->colorTransform().flags);
    Atom back = TransformConversions::nodeColorTransform(toplevel, node);
    EXPECT_EQ(0.5, number(back, "redMultiplier"));
    EXPECT_EQ(10, number(back, "redOffset"));

    ColorTransform wrapped
        = TransformConversions::toColorTransform(colorSlots(make(ClassNumber::ColorTransform, { 128, 1, 1, 1 })));
    // 128 * 256 = 32768 does not fit a signed 16-bit value and wraps to -32768 instead of being
    // limited. Reading it back divides by 256, so the script sees -128.
    EXPECT_EQ(-32768, wrapped.redMultiplier);
    EXPECT_EQ(uint32_t(ColorTransform::kHasMultipliers), wrapped.flags);
    TransformConversions::setNodeColorTransform(node, colorSlots(make(ClassNumber::ColorTransform, { 128, 1, 1, 1 })));
    EXPECT_EQ(-128, number(TransformConversions::nodeColorTransform(toplevel, node), "redMultiplier"));
    EXPECT_EQ(uint32_t(ColorTransform::kIdentity),
        TransformConversions::toColorTransform(colorSlots(make(ClassNumber::ColorTransform, {}))).flags);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(GeometryValues, PerspectiveProjectionFieldOfViewAndFocalLength)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(ClassNumber::PerspectiveProjection);
    Atom argv[1] = { cls->toAtom() };
    Atom projection = cls->construct(0, argv);
    // No arguments are passed, so this is the default angle. The projection is not bound to a
    // display object and works on its own record.
    EXPECT_DOUBLE_EQ(55, number(projection, "fieldOfView"));
    set(projection, "focalLength", 250);
    // The focal length is 250 / tan(angle / 2), so a length of 250 means a tangent of 1, a half
    // angle of 45 degrees and a field of view of 90.
    EXPECT_DOUBLE_EQ(90, number(projection, "fieldOfView"));
    EXPECT_FLOAT_EQ(250, number(projection, "focalLength"));
    EXPECT_EQ(2182, errorOf([&] { set(projection, "fieldOfView", 180); }));
    EXPECT_EQ(2186, errorOf([&] { set(projection, "focalLength", 0); }));
    // Both refused values, an angle of 180 and a length of 0, have to leave the earlier setting in
    // place.
    EXPECT_DOUBLE_EQ(90, number(projection, "fieldOfView"));
    expectSame({ 250, 250 }, fields(get(projection, "projectionCenter"), { "x", "y" }));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A rectangle's edges are summed before the 2^30 - 1 clamp and rounded halves to even, never
// reordered.
TEST(RectangleToIntRect, SumsThenClampsThenRoundsHalvesToEven)
{
    // The expected edges are listed as xmin, xmax, ymin, ymax. In the first row 10.5 rounds to 10,
    // 11.5 to 12 and 2.5 to 2. In the second the right edge is 2000000000 - 1500000000 =
    // 500000000; clamping x before the sum would make it negative. The third has a height of -3,
    // so ymin 2 stays above ymax -2.
    const struct {
        double x, y, width, height;
        SRECT expected;
    } cases[] = {
        { 10.5, 0, 1, 2.5, { 10, 12, 0, 2 } },
        { 2000000000, 0, -1500000000, 0, { 1073741823, 500000000, 0, 0 } },
        { -0.5, 1.5, 10, -3, { 0, 10, 2, -2 } },
        { -2e9, -INFINITY, 0, 1, { -1073741823, -1073741823, -1073741823, -1073741823 } },
    };
    for (const auto& c : cases) {
        // Takes the position and size as plain doubles, so neither a player nor a script object is
        // needed. The x or y printed with a failure identifies the row.
        SRECT r = TransformConversions::rectangleToIntRect(c.x, c.y, c.width, c.height);
        EXPECT_EQ(r.xmin, c.expected.xmin) << c.x;
        EXPECT_EQ(r.xmax, c.expected.xmax) << c.x;
        EXPECT_EQ(r.ymin, c.expected.ymin) << c.y;
        EXPECT_EQ(r.ymax, c.expected.ymax) << c.y;
    }
}

} // namespace
} // namespace tapestry
