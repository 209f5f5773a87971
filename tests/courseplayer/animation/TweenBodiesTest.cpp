// The tween side as scripts reach it: value expressions read against an object's GetProperty and
// GetVariable, a motion path stepped by the object's slide manager, the slide tween of a tweened
// entrance built from course data (with its offset and push), and the tweened effect of
// qxAnimation playing that slide tween.

#include "courseplayer/animation/NativeAnimationStates.h"
#include "courseplayer/model/DataReading.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/animation/Ids/qxCubicBezierSegment.h"
#include "generated/courseplayer/animation/Ids/qxLineSegment.h"
#include "generated/courseplayer/animation/Ids/qxMaskWipe.h"
#include "generated/courseplayer/animation/Ids/qxMotionPath.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Ids/qxRotationPoint.h"
#include "generated/courseplayer/animation/Ids/qxSegment.h"
#include "generated/courseplayer/animation/Ids/qxSlideTweenAnimation.h"
#include "generated/courseplayer/animation/Ids/qxStageObjectReader.h"
#include "generated/courseplayer/animation/Ids/qxTextAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTween.h"
#include "generated/courseplayer/animation/Ids/qxTweenAlpha.h"
#include "generated/courseplayer/animation/Ids/qxTweenAnimationProperties.h"
#include "generated/courseplayer/animation/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenColor.h"
#include "generated/courseplayer/animation/Ids/qxTweenEvent.h"
#include "generated/courseplayer/animation/Ids/qxTweenMask.h"
#include "generated/courseplayer/animation/Ids/qxTweenMatrix.h"
#include "generated/courseplayer/animation/Ids/qxTweenPosition.h"
#include "generated/courseplayer/animation/Ids/qxTweenRotation.h"
#include "generated/courseplayer/animation/Ids/qxTweenScale.h"
#include "generated/courseplayer/animation/Slots/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Slots/qxTweenBasedAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/model/Ids/qdPositionSegment.h"
#include "generated/courseplayer/model/Ids/qdSegment.h"
#include "generated/courseplayer/model/Ids/qdTweenAlpha.h"
#include "generated/courseplayer/model/Ids/qdTweenColor.h"
#include "generated/courseplayer/model/Ids/qdTweenMask.h"
#include "generated/courseplayer/model/Ids/qdTweenPosition.h"
#include "generated/courseplayer/model/Ids/qdTweenRotation.h"
#include "generated/courseplayer/model/Ids/qdTweenScale.h"
#include "generated/courseplayer/model/Ids/qdVarPoint.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "runtime/api/natives/PointClass.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"

#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"

#include <algorithm>
#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Each test scripts one player class through the fixture's fake target, clock and journal. Two
// conventions matter when adding tests: advance takes an absolute clock time rather than a step,
// so advance(1000) followed by advance(1500) means 500 ms passed, and drain returns the journal
// lines gathered so far and empties the journal, so each expected list covers just what happened
// since the previous drain.
class TweenBodiesTest : public AnimationTest {
protected:
    // An animated object whose properties answer GetProperty and whose variables answer GetVariable.
    Atom readable(const std::string& name)
    {
        // The two lookup tables are kept on the target as props and vars, so a test can fill them
        // after the object exists; the closures capture the same table objects and see values
        // added later.
        Atom t = slideTarget(name);
        Atom props = plainObject();
        Atom vars = plainObject();
        set(t, "props", props);
        set(t, "vars", vars);
        set(t, "GetProperty",
            function([this, props](const std::vector<Atom>& a) { return get(props, text(a.at(0)).c_str()); }));
        set(t, "GetVariable", function([this, vars](const std::vector<Atom>& a) {
            // A name that is not in the table reads as undefined and is turned into null here.
            // That null is what makes an expression such as #missing fail when the reader goes on
            // to take its Value.
            Atom v = get(vars, text(a.at(0)).c_str());
            if (v == mvmplus::undefinedAtom)
                return mvmplus::nullObjectAtom;
            // A found variable is handed back inside an object with a Value property, not as the
            // bare number, because the reader takes the number from there.
            Atom holder = plainObject();
            set(holder, "Value", v);
            return holder;
        }));
        return t;
    }
    // Evaluates one expression through the static GetValue of the stage object reader. The
    // fallback is what an empty expression answers; for a non-empty one it plays no part in the
    // results tested here.
    double value(Atom target, const char* expression, double fallback = 0)
    {
        Atom reader = classObject(N::qxStageObjectReader);
        return mvmplus::atomToNumber(call(reader, "GetValue", { target, stringAtom(expression), num(fallback) }));
    }
    // Gives the class itself as a value, which is how the tests reach static methods and static
    // tables such as CLASSES without making an instance.
    Atom classObject(uint32_t number) { return courseClass(number)->toAtom(); }
    Atom point(double x, double y) { return construct(mvmplus::api::ClassNumber::Point, { num(x), num(y) }); }
    // Builds a line segment from the attribute text of its two anchors. The last argument is the
    // graphics object for debug drawing; with the default null a segment is made without any
    // drawing target.
    Atom line(Atom target, const std::string& a, const std::string& b, Atom debug = mvmplus::nullObjectAtom)
    {
        Atom record = data(N::qdSegment, "<s type='line'><anchora " + a + "/><anchorb " + b + "/></s>");
        return makeCourse(N::qxLineSegment, { target, record, debug });
    }
};

// Pins the expression syntax: $name reads a property, #name reads a variable, a leading minus
// negates the value read, and plain text is taken as a number.
TEST_F(TweenBodiesTest, ExpressionsReadPropertiesAndVariablesOfTheObject)
{
    Atom t = readable("t");
    set(get(t, "props"), "x", num(12));
    set(get(t, "vars"), "score", num(7));
    EXPECT_EQ(value(t, "$x"), 12);
    EXPECT_EQ(value(t, "-$x"), -12);
    EXPECT_EQ(value(t, "-#score"), -7);
    // An empty expression yields the fallback of 3 rather than 0 or NaN.
    EXPECT_EQ(value(t, "", 3), 3);
    EXPECT_EQ(value(t, "2.5"), 2.5);
    // With no object to ask, a property expression answers NaN and does not throw, unlike a
    // missing variable on an object that exists.
    EXPECT_TRUE(std::isnan(value(mvmplus::nullObjectAtom, "$x")));
    // GetVariable answers null for this name, so reading Value from it raises the null reference
    // error, 1009, in the script's own error type.
    mvmplus::Exception* thrown = thrownBy([&] { value(t, "#missing"); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);

    // Each coordinate is its base plus one delta. For x the mdx attribute is empty, so dx counts:
    // 10 + 2 = 12. For y the base is the property x, 12, and mdy is filled in, so it takes the
    // place of dy: 12 + 3 = 15, not 13 or 16.
    Atom point = call(classObject(N::qxStageObjectReader), "GetPoint",
        { t, data(N::qdVarPoint, "<p x='10' y='$x' dx='2' dy='1' mdx='' mdy='3'/>") });
    EXPECT_EQ(number(point, "x"), 12);
    EXPECT_EQ(number(point, "y"), 15);
}

// Runs a path of two lines, 100 across and 50 down, through the slide manager from start to
// completion.
TEST_F(TweenBodiesTest, AMotionPathMovesTheObjectAndCompletesAtTheStoredEndAnchor)
{
    Atom t = target("t");
    Atom segments = array({ data(N::qdSegment, "<s type='line'><anchora x='0' y='0'/><anchorb x='100' y='0'/></s>"),
        data(N::qdSegment, "<s type='line'><anchora x='100' y='0'/><anchorb x='100' y='50'/></s>") });
    Atom path = makeCourse(N::qxMotionPath, { t, segments, mvmplus::nullObjectAtom });
    // The length of the path is the sum of its segments, 100 + 50, and progress is measured along
    // that sum, not per segment.
    EXPECT_EQ(mvmplus::atomToNumber(call(path, "GetLength")), 150);
    set(path, "Duration", num(1000));
    set(path, "Easing", stringAtom("linear"));
    listen(path, "qx_animate_complete", "path");
    // The clock is moved off zero before playing, so the test also shows that elapsed time is
    // counted from the moment of PlayAnimation.
    advance(1000);
    call(path, "PlayAnimation");
    // 500 of 1000 ms have passed, so the object is 75 units along the 150, which is still inside
    // the first line: 75,0.
    advance(1500);
    call(manager, "StepAnimations");
    advance(2000);
    call(manager, "StepAnimations");
    // The first line comes from PlayAnimation, which puts the object at the path's start before
    // any step. The complete event comes after the last position, so a listener finds the object
    // already at its end anchor.
    EXPECT_EQ(drain(),
        (Strings { "t:0,0,nan,nan,nan", "t:75,0,nan,nan,nan", "t:100,50,nan,nan,nan", "path:qx_animate_complete" }));
    // A finished path has to leave the manager by itself; otherwise it would go on being stepped.
    EXPECT_EQ(managed(), 0u);
}

// Setting Time on an effect that is not playing applies the state for that time at once, so no
// clock or manager is needed in this test.
TEST_F(TweenBodiesTest, TheTweenedEffectPlaysTheSlideTweenOfItsData)
{
    Atom t = readable("t");
    Atom a = animation(t, 1000, "custom");
    set(a, "AnimationData",
        data(N::qdAnimation,
            "<animation duration='1000'><tweens><tween time='0' duration='1000'>"
            "<alpha duration='1000' easing='linear' easingdir='easein'><path><s start='0' end='100'/></path></alpha>"
            "<position duration='1000' easing='linear' easingdir='easein'><path><s type='line'>"
            "<anchora x='0' y='0'/><anchorb x='200' y='10'/></s></path></position>"
            "</tween></tweens></animation>"));
    // The set is wrapped so that a script error stops the test with its message, not just a failed
    // comparison further down.
    mvmplus::Exception* failed = thrownBy([&] { set(a, "Time", num(500)); });
    ASSERT_FALSE(failed) << messageOf(failed);
    // Half of the way from 0,0 to 200,10 is 100,5. The entry has no mask tween, and the target is
    // told so on the same update.
    EXPECT_EQ(drain(), (Strings { "t:100,5,nan,nan,nan", "t:no mask" }));
    // Course data gives alpha in percent, while the object's alpha is a fraction, so halfway from
    // 0 to 100 becomes 0.5.
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 0.5);
    set(a, "Time", num(1000));
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 1);

    // An alpha above 101 percent is used, and reported with the target.
    Atom bright = animation(t, 1000, "tween");
    set(bright, "AnimationData",
        data(N::qdAnimation,
            "<animation duration='1000'><tweens><tween time='0' duration='1000'>"
            "<alpha duration='1000' easing='linear' easingdir='easein'><path><s start='0' end='150'/></path></alpha>"
            "</tween></tweens></animation>"));
    // Empties the trace log, so the single line expected below can come only from the update that
    // follows.
    traces();
    set(bright, "Time", num(1000));
    // The value is passed on unclamped: 150 percent becomes 1.5. The warning is a report and does
    // not change what is applied.
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 1.5);
    Strings lines = traces();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("greater than 100%"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Alpha: 150%"), std::string::npos) << lines[0];
}

// Covers the two additions of the slide tween over a plain animation: an offset added to the
// applied position, and a previous slide that is pushed along.
TEST_F(TweenBodiesTest, ASlideTweenPushesThePreviousSlideAndAddsTheOffset)
{
    Atom slide = readable("slide");
    set(slide, "x", num(200));
    set(slide, "width", num(1000));
    Atom old = plainObject();
    set(old, "x", num(5));
    set(old, "width", num(800));
    // No object is needed to read this point, since both coordinates are plain numbers and nothing
    // has to be looked up.
    Atom offset = call(classObject(N::qxStageObjectReader), "GetPoint",
        { mvmplus::nullObjectAtom, data(N::qdVarPoint, "<p x='10' y='20'/>") });
    Atom tween = makeCourse(N::qxSlideTweenAnimation, { slide, offset, old });
    // The push direction is "none" until animation data supplies one, so a slide tween made
    // without data pushes nothing.
    EXPECT_EQ(text(get(tween, "PushTransitionDirection")), "none");
    set(tween, "AnimationData", data(N::qdAnimation, "<animation pushdirection='left'/>"));
    call(tween, "UpdateTarget", { num(0), num(1000), mvmplus::falseAtom });
    // The animation has no position entry, so the slide's place is 0,0 plus the offset.
    EXPECT_EQ(drain(), (Strings { "slide:10,20,nan,nan,nan", "slide:no mask" }));
    // Pushing left at time 0 sets the old slide's right edge against the new slide's x: 200 - 800
    // = -600. The old slide's own width of 800 is used, not the new slide's 1000, and its earlier
    // x of 5 is replaced.
    EXPECT_EQ(number(old, "x"), -600);
    call(tween, "Destroy");
    // A destroyed tween cannot be used again: the next update fails with a type error, so callers
    // must stop updating it once Destroy has run.
    mvmplus::Exception* thrown = thrownBy([&] { call(tween, "UpdateTarget", { num(0), num(1000) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
}

// Convert turns a plain point into a rotation point that still passes wherever a Point is asked
// for, because its class extends Point.
TEST_F(TweenBodiesTest, ARotationPointIsAPointCarryingAHeading)
{
    Atom p = call(classObject(N::qxRotationPoint), "Convert", { point(3, 4) });
    EXPECT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Point)->isInstance(p));
    EXPECT_EQ(number(p, "x"), 3);
    EXPECT_EQ(number(p, "y"), 4);
    EXPECT_EQ(number(p, "rotation"), 0);
    set(p, "rotation", num(-90));
    // A negative heading is kept as it was set and is not brought into the range 0 to 360.
    EXPECT_EQ(number(p, "rotation"), -90);
    EXPECT_EQ(number(p, "length"), 5) << "the Point's own members";
    mvmplus::Exception* thrown
        = thrownBy([&] { call(classObject(N::qxRotationPoint), "Convert", { mvmplus::nullObjectAtom }); });
    // Convert does not treat null as an empty point; it fails with the null reference error.
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

// Line segments give their length, a constant angle, and the points needed when an object is
// dragged along them.
TEST_F(TweenBodiesTest, LineSegmentsAnswerLengthAngleAndTheSnappedDragProjection)
{
    Atom t = readable("t");
    set(t, "ParentGlobalRotation", num(0));
    // Angles are degrees from the first anchor to the second, with a negative y giving a negative
    // angle: 10,10 is 45 and 0,-10 is -90. Two equal anchors must give length 0 and angle 0 rather
    // than NaN.
    struct Case {
        const char *a, *b;
        double length, angle;
    } cases[] = {
        { "x='0' y='0'", "x='10' y='10'", std::sqrt(200.0), 45 },
        { "x='0' y='0'", "x='-10' y='0'", 10, 180 },
        { "x='5' y='5'", "x='5' y='5'", 0, 0 },
        { "x='0' y='0'", "x='0' y='-10'", 10, -90 },
    };
    for (const Case& c : cases) {
        Atom s = line(t, c.a, c.b);
        // The lengths are compared with a floating tolerance since sqrt(200) is not exact; the
        // angles below must match exactly, with 180 and not -180 for the line that runs to the
        // left.
        EXPECT_DOUBLE_EQ(mvmplus::atomToNumber(call(s, "GetLength")), c.length) << c.b;
        EXPECT_EQ(mvmplus::atomToNumber(call(s, "GetAngleAtPosition", { num(3) })), c.angle) << c.b;
    }
    // A line without length answers its first anchor, the same object every time.
    Atom still = line(t, "x='5' y='5'", "x='5' y='5'");
    // Projecting onto a line of length 0 would divide by zero, so this case has its own answer.
    // Because the same point object is returned for different pointers, a caller that changed it
    // would change later answers too.
    Atom first = call(still, "GetDragPoint", { point(40, 9) });
    EXPECT_EQ(number(first, "x"), 5);
    EXPECT_EQ(first, call(still, "GetDragPoint", { point(-3, 2) }));

    Atom track = line(t, "x='0' y='0'", "x='100' y='0'");
    // With a snap of 20 the projected distance goes to the nearest multiple: 31 / 20 = 1.55 rounds
    // to 2, giving 40, while 29 / 20 = 1.45 rounds to 1, giving 20. A pointer past the end, at
    // 130, stops at the line's end, 100.
    for (auto [from, to] : { std::pair { 31.0, 40.0 }, { 29, 20 }, { 100, 100 }, { 130, 100 } })
        EXPECT_EQ(number(call(track, "GetDragPoint", { point(from, 3), num(20) }), "x"), to) << from;
    // Without a snap distance the projection is used as it is, at 31; the pointer's own y of 3 has
    // no influence, as the track is horizontal.
    EXPECT_EQ(number(call(track, "GetDragPoint", { point(31, 3) }), "x"), 31) << "without a snap";
    // Dragging stops at the end of the line, but reading a position does not: 150 on a line of
    // length 100 is extended along the same direction. A caller that needs a point on the line has
    // to limit the position itself.
    EXPECT_EQ(number(call(track, "GetPointAtPosition", { num(150) }), "x"), 150) << "not clamped";
    // This is the straight distance from the first anchor to the point, sqrt(30² + 40²) = 50, not
    // the distance along the line, which would be 30.
    EXPECT_EQ(mvmplus::atomToNumber(call(track, "GetDistanceForPoint", { point(30, 40) })), 50);
    EXPECT_EQ(mvmplus::atomToNumber(call(track, "GetDistance", { point(0, 0), point(6, 8) })), 10);
    mvmplus::Exception* thrown = thrownBy([&] { call(track, "GetDragPoint", { mvmplus::nullObjectAtom }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);

    // The base answers nothing anywhere; a missing anchor fails.
    Atom base = makeCourse(N::qxSegment,
        { t,
            data(N::qdSegment,
                "<s type='line'><anchora x='1' y='2'/>"
                "<anchorb x='3' y='4'/></s>") });
    // The record here holds two different anchors, so the length 0 shows that the base ignores
    // them; measuring is left to the derived segments.
    EXPECT_EQ(mvmplus::atomToNumber(call(base, "GetLength")), 0);
    EXPECT_EQ(call(base, "GetPointAtPosition", { num(0) }), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(base, "GetDragPoint", { point(1, 1) }), mvmplus::nullObjectAtom);
    // The failure comes from the constructor, so a line with one anchor does not come into being
    // and cannot fail later in the middle of an animation.
    thrown = thrownBy([&] {
        makeCourse(N::qxLineSegment, { t, data(N::qdSegment, "<s type='line'><anchora x='0' y='0'/></s>") });
    });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
}

// Uses a recording graphics object to check the exact drawing calls and their order.
TEST_F(TweenBodiesTest, ALineSegmentDrawsItselfOnTheDebugGraphics)
{
    Atom graphics = plainObject();
    // The closure captures name by value, as each of the three functions needs its own copy of the
    // loop's pointer. Null and undefined arguments are both written as null, so the journal does
    // not tell them apart.
    for (const char* name : { "lineStyle", "moveTo", "lineTo" })
        set(graphics, name, function([this, name](const std::vector<Atom>& a) {
            std::string line = name;
            for (Atom v : a)
                line += " " + (mvmplus::atomIsNullOrUndefined(v) ? std::string("null") : text(v));
            journal.push_back(line);
            return mvmplus::undefinedAtom;
        }));
    // No draw method is called: constructing the segment with a graphics object is what draws it,
    // so the returned segment can be ignored.
    line(readable("t"), "x='1' y='2'", "x='30' y='40'", graphics);
    // The style arguments are thickness 1, colour 16711680, which is 0xFF0000, alpha 1, no pixel
    // hinting, normal scaling, caps and joints left null, and a miter limit of 3. The style has to
    // be set before the line is drawn.
    EXPECT_EQ(drain(), (Strings { "lineStyle 1 16711680 1 false normal null null 3", "moveTo 1 2", "lineTo 30 40" }));
}

// A cubic curve has no simple formula for the point at a given distance, so positions are looked
// up by distance in a table of sampled points.
TEST_F(TweenBodiesTest, ACurveSegmentAnswersFromItsDistanceTable)
{
    Atom t = readable("t");
    Atom curve = makeCourse(N::qxCubicBezierSegment,
        { t,
            data(N::qdSegment,
                "<s type='cubic'><anchora x='0' y='0'/><controla x='0' y='100'/><controlb x='100' y='100'/>"
                "<anchorb x='100' y='0'/></s>"),
            num(10) });
    double length = mvmplus::atomToNumber(call(curve, "GetLength"));
    // For these four control points the exact arc length is 200. A sum over samples comes close to
    // it without being equal, hence a range and not one value.
    EXPECT_GT(length, 199);
    EXPECT_LT(length, 201);
    Atom start = call(curve, "GetPointAtPosition", { num(0) });
    // Comparing the two answers as atoms checks identity, not equal coordinates. The caller
    // receives the object stored in the table, so changing it would alter the curve for later
    // readers.
    EXPECT_EQ(start, call(curve, "GetPointAtPosition", { num(0) })) << "the table's own point";
    EXPECT_EQ(number(start, "x"), 0);
    // The curve is symmetric, so half its length is at the parameter 0.5: x is 50, and y is (3 *
    // 100 + 3 * 100) / 8 = 75. The tolerance covers the spacing of the table.
    Atom middle = call(curve, "GetPointAtPosition", { num(length / 2) });
    EXPECT_NEAR(number(middle, "x"), 50, 0.5);
    EXPECT_NEAR(number(middle, "y"), 75, 0.5);
    // Past its end a curve answers null, where a line goes on in its direction. Code that handles
    // both kinds has to expect either.
    EXPECT_EQ(call(curve, "GetPointAtPosition", { num(length + 1) }), mvmplus::nullObjectAtom);
    // The answer is 0 even though this curve leaves its start along the y axis, so the value is
    // not a heading that an object could be turned by.
    EXPECT_EQ(mvmplus::atomToNumber(call(curve, "GetAngleAtPosition", { num(10) })), 0);
    EXPECT_EQ(call(curve, "GetDragPoint", { point(1, 1) }), mvmplus::nullObjectAtom);
}

// Shows where the path rounds and where it does not: the total length is an integer, but the
// segments keep their fractions.
TEST_F(TweenBodiesTest, AMotionPathTakesAddedSegmentsAndKeepsAnIntegerLength)
{
    Atom t = target("t");
    Atom path = makeCourse(N::qxMotionPath, { t });
    Atom r = readable("r");
    // Makes a horizontal line segment with decimal anchors, kept as text so that they pass through
    // the same parsing as course data.
    auto fractional = [&](const char* from, const char* to) {
        std::string record
            = std::string("<s type='line'><anchora x='") + from + "' y='0'/><anchorb x='" + to + "' y='0'/></s>";
        return makeCourse(N::qxLineSegment, { r, data(N::qdPositionSegment, record) });
    };
    call(path, "AddSegment", { fractional("0", "10.6") });
    EXPECT_EQ(mvmplus::atomToNumber(call(path, "GetLength")), 10);
    call(path, "AddSegment", { fractional("10.6", "21.2") });
    // The total is cut to an integer after each addition, not once at the end: 10.6 becomes 10,
    // then 10 + 10.6 = 20.6 becomes 20. Adding first and cutting later would give 21.
    EXPECT_EQ(mvmplus::atomToNumber(call(path, "GetLength")), 20);
    // The lookup subtracts the first segment's real length: 15 - 10.6 = 4.4, and 10.6 + 4.4 = 15.
    // Subtracting the cut length of 10 would give 15.6.
    EXPECT_NEAR(number(call(path, "GetPointAtPosition", { num(15) }), "x"), 15, 1e-9);
    // Adding null fails at the call itself, with the null reference error, and does not leave an
    // empty entry to trip over later.
    mvmplus::Exception* thrown = thrownBy([&] { call(path, "AddSegment", { mvmplus::nullObjectAtom }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

// Each kind of property tween is asked directly for its value, with times counted from the tween's
// own start.
TEST_F(TweenBodiesTest, PropertyTweensAnswerTheirValuesAtATime)
{
    Atom t = readable("t");
    auto at = [&](Atom tween, const char* getter, int time) {
        return mvmplus::atomToNumber(call(tween, getter, { num(time), mvmplus::falseAtom }));
    };
    const char* linear = "duration='1500' easing='linear' easingdir='easein'";
    Atom alpha = makeCourse(N::qxTweenAlpha,
        { t,
            data(N::qdTweenAlpha,
                std::string("<alpha ") + linear
                    + "><path><s start='0' end='100'/><s start='100' end='50'/></path></alpha>") });
    // Segments share the duration by how much they change, not equally: 0 to 100 and 100 to 50
    // make 150 units over 1500 ms, so the first takes 1000 ms and the second 500. At 1250 ms the
    // tween is 25 units into the second, at 75. Times before the start or after the end are held
    // at the first and last value.
    for (auto [time, value] :
        { std::pair { 500, 50.0 }, { 1000, 100 }, { 1250, 75 }, { 1500, 50 }, { -20, 0 }, { 9000, 50 } })
        EXPECT_EQ(at(alpha, "GetAlphaAtTime", time), value) << time;
    EXPECT_EQ(text(get(alpha, "SlideTarget")), "slideNew");

    Atom turn = makeCourse(N::qxTweenRotation,
        { t,
            data(N::qdTweenRotation,
                std::string("<rotation ") + linear + "><path><s start='90' end='-270'/></path></rotation>") });
    // The turn goes through the whole -360 degrees and is not shortened to the equal angle: half
    // of it is 90 - 180 = -90.
    EXPECT_EQ(at(turn, "GetRotationAtTime", 750), -90) << "turning backwards";

    Atom grow = makeCourse(N::qxTweenScale,
        { t,
            data(N::qdTweenScale,
                std::string("<scale textonly='true' ") + linear
                    + "><path><s startx='100' starty='100' endx='200' endy='100'/></path></scale>") });
    // Each axis runs on its own: x is halfway between 100 and 200, while y, with equal ends, stays
    // at 100.
    Atom half = call(grow, "GetScaleAtTime", { num(750), mvmplus::falseAtom });
    EXPECT_EQ(number(half, "x"), 150);
    EXPECT_EQ(number(half, "y"), 100);
    EXPECT_TRUE(flag(grow, "ApplyToTextOnly"));

    Atom move = makeCourse(N::qxTweenPosition,
        { t,
            data(N::qdTweenPosition,
                std::string("<position relativerotation='true' ") + linear
                    + "><path><s type='line'><anchora x='0' y='0'/><anchorb x='100' y='0'/></s>"
                      "<s type='line'><anchora x='100' y='0'/><anchorb x='100' y='100'/></s></path></position>") });
    // The path is 200 long, so half the time is exactly the corner at 100,0. The point is the same
    // for both segments, and the heading tells which was chosen: the first line would give 0, the
    // second gives 90.
    Atom p = call(move, "GetPointAtTime", { num(750), mvmplus::falseAtom });
    EXPECT_TRUE(courseClass(N::qxRotationPoint)->isInstance(p));
    EXPECT_EQ(number(p, "x"), 100) << "a boundary starts the next segment";
    EXPECT_NEAR(number(p, "rotation"), 90, 1e-3);
    // The flag comes from the relativerotation attribute of the record.
    EXPECT_TRUE(flag(move, "OrientToPath"));

    // A global-axes scale to 0 percent ends in the all-zero matrix.
    Atom vanish = makeCourse(N::qxTweenMatrix,
        { t,
            data(N::qdTweenScale,
                std::string("<scale useglobalaxes='true' ") + linear
                    + "><path><s startx='100' starty='100' endx='0' endy='100'/></path></scale>") });
    // Note that d is 0 as well, although y stays at 100 percent: when one axis reaches 0 percent,
    // the whole matrix is cleared and not just that axis.
    Atom end = call(vanish, "GetMatrixAtTime", { num(1500), mvmplus::falseAtom });
    ASSERT_TRUE(toplevel->apiClass(mvmplus::api::ClassNumber::Matrix)->isInstance(end));
    for (const char* c : { "a", "b", "c", "d", "tx", "ty" })
        EXPECT_EQ(number(end, c), 0) << c;

    // Both a null record and a record without a path fail while the tween is being constructed, so
    // an existing alpha tween has segments to read.
    mvmplus::Exception* thrown = thrownBy([&] { makeCourse(N::qxTweenAlpha, { t, mvmplus::nullObjectAtom }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
    thrown = thrownBy([&] { makeCourse(N::qxTweenAlpha, { t, data(N::qdTweenAlpha, "<alpha duration='10'/>") }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "a missing path";
    Atom classes = get(classObject(N::qxTween), "CLASSES");
    // Easings are found by these exact keys, so code and data must use the same spelling. The
    // inequality also proves that at least one of the keys exists, since two missing ones would
    // both be undefined and equal.
    EXPECT_NE(get(classes, "exponetial"), get(classes, "quadradic"));
    EXPECT_EQ(get(classes, "exponential"), mvmplus::undefinedAtom);
}

// Colour tweens answer several effects from one record, and mask tweens choose a drawing class by
// their type name.
TEST_F(TweenBodiesTest, ColourAndMaskTweensMakeTheirEffects)
{
    Atom t = readable("t");
    Atom colour = makeCourse(N::qxTweenColor,
        { t,
            data(N::qdTweenColor,
                "<color fill='true' resetafter='true' duration='1000' easing='linear' easingdir='easein'><path>"
                "<s tintcolor='#FF0000' starttintpercent='0' endtintpercent='50' startbrightness='150' "
                "endbrightness='150'/>"
                "<s tintcolor='0000FF' starttintpercent='50' endtintpercent='0'/></path></color>") });
    auto at = [&](const char* getter, int time) { return call(colour, getter, { num(time), mvmplus::falseAtom }); };
    // The two segments change by 50 each and so take 500 ms each; at 250 ms the first is halfway
    // to 50.
    EXPECT_EQ(mvmplus::atomToNumber(at("GetTintPercentAtTime", 250)), 25);
    EXPECT_EQ(mvmplus::atomToNumber(at("GetTintPercentAtTime", 500)), 50);
    // At 500 ms the tint is 50 for both segments, so the colour decides which one is used. This is
    // the reverse of a position path, where the shared point belongs to the next segment.
    EXPECT_EQ(mvmplus::atomToNumber(at("GetTintColorAtTime", 500)), 0xFF0000) << "the boundary stays with the first";
    // The second colour is written without a leading #, and both forms are read as the same kind
    // of hexadecimal number.
    EXPECT_EQ(mvmplus::atomToNumber(at("GetTintColorAtTime", 750)), 0x0000FF);
    EXPECT_TRUE(flag(colour, "ApplyToFill"));
    EXPECT_TRUE(flag(colour, "ResetAfter"));
    EXPECT_EQ(at("GetColorMatrixAtTime", 500), mvmplus::nullObjectAtom) << "no saturation, no colour matrix";
    // At time 0 the tint is 0 percent, so whatever the transform contains comes from the
    // brightness alone.
    Atom effect = at("GetColorTransformAtTime", 0);
    ASSERT_TRUE(courseClass(N::qxColorTransform)->isInstance(effect));
    // Brightness 150 acts as 100: the colour goes white before any tint.
    EXPECT_EQ(number(effect, "redMultiplier"), 0);
    // With multiplier 0 and offset 255 the channel is full whatever its source value was.
    EXPECT_EQ(number(effect, "redOffset"), 255);

    Atom wipe = makeCourse(N::qxTweenMask,
        { t, data(N::qdTweenMask, "<mask type='wipe' effecttype='entrance' duration='1000' easing='linear'/>") });
    EXPECT_EQ(text(call(wipe, "toString")), "qxTweenMask:: Type: wipe");
    EXPECT_EQ(text(get(wipe, "Type")), "wipe");
    // The table maps a type name to the class that draws it; a type that is not in the table gets
    // no mask object, as the zigzag case below shows.
    EXPECT_EQ(get(get(classObject(N::qxTweenMask), "CLASSES"), "wipe"), classObject(N::qxMaskWipe));
    set(wipe, "StartTime", num(300));
    EXPECT_EQ(number(wipe, "StartTime"), 300);
    // The time given here is already counted from the tween's start. With StartTime 300 and
    // duration 1000, subtracting again would leave 700 and the wipe would still be drawing;
    // instead it is over.
    call(wipe, "DrawMaskAtTime", { num(1000), mvmplus::falseAtom });
    EXPECT_EQ(drain(), (Strings { "t:no mask" })) << "an entrance that is over shows the object whole";
    Atom odd = makeCourse(N::qxTweenMask,
        { t, data(N::qdTweenMask, "<mask type='zigzag' effecttype='entrance' duration='1000' easing='linear'/>") });
    // Half the duration is used on purpose, since a known type would still be drawing at this
    // time; the unmasked object is therefore due to the type.
    call(odd, "DrawMaskAtTime", { num(500), mvmplus::falseAtom });
    EXPECT_EQ(drain(), (Strings { "t:no mask" })) << "a kind without a mask shows the object whole";
}

// An entry groups the property tweens that run together and answers for each kind, including the
// kinds it lacks.
TEST_F(TweenBodiesTest, ATweenEntryAnswersForItsPropertyTweens)
{
    Atom t = readable("t");
    set(t, "RotateXPos", num(0));
    set(t, "RotateYPos", num(0));
    set(t, "width", num(100));
    set(t, "height", num(50));
    set(t, "GetBoundingRect", function([](const std::vector<Atom>&) { return mvmplus::nullObjectAtom; }));
    Atom entry = makeCourse(N::qxTweenEvent,
        { t,
            data(N::qdAnimationTween,
                "<tween time='200' duration='1000'>"
                "<alpha duration='1000' easing='linear' easingdir='easein'><path><s start='0' "
                "end='100'/></path></alpha>"
                "<scale useglobalaxes='true' duration='1000' easing='linear' easingdir='easein'><path>"
                "<s startx='100' starty='100' endx='200' endy='200'/></path></scale>"
                "<skew useglobalaxes='true' duration='1000' easing='linear'><path><s startx='0' endx='10' "
                "endstretchx='100' endstretchy='100'/></path></skew>"
                "<colors><color text='true' duration='1000' easing='linear'><path>"
                "<s tintcolor='FF0000' starttintpercent='0' endtintpercent='100'/></path></color></colors>"
                "<mask type='full' effecttype='exit' duration='1000'/>"
                "</tween>"),
            num(0) });
    EXPECT_EQ(number(entry, "StartTime"), 200);
    // The end is the entry's start plus its duration: 200 + 1000.
    EXPECT_EQ(number(entry, "EndTime"), 1200);
    // Times passed to an entry's getters count from the entry's start: 500 of 1000 ms gives 50.
    // Counted from the animation's start it would be 300 ms and 30.
    EXPECT_EQ(mvmplus::atomToNumber(call(entry, "GetAlphaAtTime", { num(500), mvmplus::falseAtom })), 50);
    // A missing tween answers NaN when the value is a number and null when it is an object, so a
    // caller can tell "not animated" from a real 0.
    EXPECT_TRUE(std::isnan(mvmplus::atomToNumber(call(entry, "GetRotationAtTime", { num(500), mvmplus::falseAtom }))));
    EXPECT_EQ(call(entry, "GetScaleAtTime", { num(500), mvmplus::falseAtom }), mvmplus::nullObjectAtom)
        << "global-axes scale and skew go into one matrix";
    // Asking for the separate scale or skew must answer null while a matrix holds them, or the
    // same change would be applied twice.
    EXPECT_EQ(call(entry, "GetSkewAtTime", { num(500) }), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(entry, "ScaleTextOnly"));
    Atom m = call(entry, "GetMatrixAtTime", { num(1000), mvmplus::falseAtom });
    // Scaling alone leaves c at 0, so a value other than 0 proves that the skew went into this
    // matrix too.
    EXPECT_NE(number(m, "c"), 0) << "the skew folded after the scale";
    EXPECT_EQ(call(entry, "GetPointAtTime", { num(0), mvmplus::falseAtom }), mvmplus::nullObjectAtom);
    Atom colours = call(entry, "GetColorTransformsAtTime", { num(500), mvmplus::falseAtom });
    // The result is a typed Vector and not an Array, so its length and elements are read through
    // the native object.
    auto* list = static_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(colours));
    ASSERT_EQ(list->length(), 1u);
    EXPECT_EQ(number(list->getUintProperty(0), "TintPercent"), 50);
    EXPECT_EQ(call(entry, "GetColorMatrixesAtTime", { num(500), mvmplus::falseAtom }), mvmplus::nullObjectAtom)
        << "no matrix from any colour tween: null, not an empty list";
    // The mask tween is handed out as an object and not as a value at a time, since drawing it is
    // left to whoever holds it.
    Atom mask = get(entry, "MaskTween");
    ASSERT_TRUE(courseClass(N::qxTweenMask)->isInstance(mask));
    EXPECT_EQ(text(get(mask, "Type")), "full");
}

// The entry list is a property that scripts can read and replace, and playing must follow the list
// that is there now.
TEST_F(TweenBodiesTest, AnObjectAnimationPlaysTheEntriesOfItsEntryList)
{
    Atom t = readable("t");
    set(t, "InitRotation", num(0));
    set(t, "Rotation", num(0));
    // Builds an entry that moves from 0 to the given x in 1000 ms, so the applied x shows which
    // entry was played.
    auto entry = [&](int to) {
        return "<tween time='0' duration='1000'><position duration='1000' easing='linear' easingdir='easein'><path>"
               "<s type='line'><anchora x='0' y='0'/><anchorb x='"
            + std::to_string(to) + "' y='0'/></s></path></position></tween>";
    };
    Atom a = makeCourse(N::qxObjectAnimation,
        { t, data(N::qdAnimation, "<animation duration='1000'><tweens>" + entry(1000) + "</tweens></animation>") });
    Atom entries = get(a, "arrTweens");
    ASSERT_EQ(number(entries, "length"), 1);
    Atom first = get(entries, "0");
    ASSERT_TRUE(courseClass(N::qxTweenEvent)->isInstance(first));
    EXPECT_EQ(number(first, "EndTime"), 1000);
    // Halfway through the entry made from the data, x is 500 of 1000.
    call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(drain(), (Strings { "t:500,0,nan,nan,nan", "t:no mask" }));

    Atom other = makeCourse(N::qxTweenEvent, { t, data(N::qdAnimationTween, entry(200)) });
    set(a, "arrTweens", array({ other }));
    // After the swap the same time gives 100, half of 200: nothing of the first entry was kept
    // from the earlier update.
    call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(drain(), (Strings { "t:100,0,nan,nan,nan", "t:no mask" }));

    // An element of the wrong type is refused when the list is set, with the failed conversion
    // error, 1034, so it does not come up first during playback.
    mvmplus::Exception* thrown = thrownBy([&] { set(a, "arrTweens", array({ num(3) })); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1034);
    set(a, "arrTweens", mvmplus::nullObjectAtom);
    // Null itself is accepted by the setter, and the failure comes with the next update, which
    // needs a list to go through.
    thrown = thrownBy([&] { call(a, "UpdateTarget", { num(500), num(1000) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "no entry list";
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

// Gives the target what a wipe needs, a mask object with graphics, bounds, and the two methods
// that attach and place the mask, and records the calls.
TEST_F(TweenBodiesTest, AnAnimationDrawsAnEntrysMaskThroughTheEntrysMaskTween)
{
    Atom t = readable("t");
    set(t, "InitRotation", num(0));
    set(t, "Rotation", num(0));
    Atom graphics = plainObject();
    for (const char* name : { "clear", "beginFill", "drawRect", "endFill" })
        set(graphics, name, function([this, name](const std::vector<Atom>&) {
            journal.push_back(name);
            return mvmplus::undefinedAtom;
        }));
    Atom mask = plainObject();
    set(mask, "graphics", graphics);
    set(t, "AnimationMask", mask);
    for (const char* name : { "ApplyAnimationMask", "RepositionAnimationMask" })
        set(t, name, function([this, name](const std::vector<Atom>&) {
            journal.push_back(name);
            return mvmplus::undefinedAtom;
        }));
    set(t, "GetGlobalRotatedBounds", function([this](const std::vector<Atom>&) {
        return construct(mvmplus::api::ClassNumber::Rectangle, { num(0), num(0), num(100), num(40) });
    }));
    Atom a = makeCourse(N::qxObjectAnimation,
        { t,
            data(N::qdAnimation,
                "<animation duration='1000'><tweens><tween time='0' duration='1000'>"
                "<mask type='wipe' effecttype='entrance' duration='1000' easing='linear' easingdir='easein'/>"
                "</tween></tweens></animation>") });
    // Drops whatever the constructor may have logged, so the next list starts with the update.
    drain();
    call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    Strings drawn = drain();
    ASSERT_FALSE(drawn.empty());
    // The position is applied before the mask is drawn. There is no position tween, so the object
    // is placed at 0,0.
    EXPECT_EQ(drawn.front(), "t:0,0,nan,nan,nan");
    // The mask calls are searched for and not compared as a whole list, so the test does not
    // depend on their number or exact order.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "ApplyAnimationMask"), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "drawRect"), drawn.end());
    // The entry's mask tween is the one the animation draws with.
    Atom tween = get(get(get(a, "arrTweens"), "0"), "MaskTween");
    EXPECT_EQ(number(tween, "StartTime"), 0);
    // Calling the tween found in the entry list draws on the same graphics, without going through
    // the animation.
    call(tween, "DrawMaskAtTime", { num(500), mvmplus::falseAtom });
    Strings again = drain();
    EXPECT_NE(std::find(again.begin(), again.end(), "drawRect"), again.end());
    // At its full duration the entrance draws nothing more and reports no mask, so the object is
    // not left clipped by a finished wipe.
    call(a, "UpdateTarget", { num(1000), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(drain(), (Strings { "t:0,0,nan,nan,nan", "t:no mask" })) << "an entrance that is over";
}

// A mask tween that none of the animation's entries holds, handed in with a properties record,
// draws its own mask object at the record's time less its own start.
TEST_F(TweenBodiesTest, AMaskTweenOfNoEntryHandedInARecordDrawsItsOwnMask)
{
    Atom t = readable("t");
    set(t, "InitRotation", num(0));
    set(t, "Rotation", num(0));
    Atom graphics = plainObject();
    for (const char* name : { "clear", "beginFill", "endFill" })
        set(graphics, name, function([](const std::vector<Atom>&) { return mvmplus::undefinedAtom; }));
    set(graphics, "drawRect", function([this](const std::vector<Atom>& a) {
        journal.push_back("drawRect " + numberText(mvmplus::atomToNumber(a.at(2))));
        return mvmplus::undefinedAtom;
    }));
    Atom shown = plainObject();
    set(shown, "graphics", graphics);
    set(t, "AnimationMask", shown);
    for (const char* name : { "ApplyAnimationMask", "RepositionAnimationMask" })
        set(t, name, function([](const std::vector<Atom>&) { return mvmplus::undefinedAtom; }));
    set(t, "GetGlobalRotatedBounds", function([this](const std::vector<Atom>&) {
        return construct(mvmplus::api::ClassNumber::Rectangle, { num(0), num(0), num(100), num(40) });
    }));
    // This animation has just an alpha entry, so a mask that appears below cannot have come from
    // its own list.
    Atom a = makeCourse(N::qxObjectAnimation,
        { t,
            data(N::qdAnimation,
                "<animation duration='1000'><tweens><tween time='0' duration='1000'>"
                "<alpha duration='1000' easing='linear' easingdir='easein'><path><s start='0' end='100'/></path>"
                "</alpha></tween></tweens></animation>") });
    Atom wipe = makeCourse(N::qxTweenMask,
        { t,
            data(N::qdTweenMask,
                "<mask type='wipe' effecttype='entrance' duration='1000' easing='linear' easingdir='easein'/>") });
    // Applies a fresh properties record at the given time and returns the mask lines alone. The
    // journal is emptied after the record is built, and position lines are filtered out.
    auto applied = [&](int time) {
        Atom props = makeCourse(N::qxTweenAnimationProperties);
        set(props, "Position", point(0, 0));
        set(props, "MaskTween", wipe);
        drain();
        call(a, "UpdateTargetFromProperties", { props, num(time), mvmplus::falseAtom });
        Strings drawn;
        for (const std::string& line : drain())
            if (line.rfind("drawRect", 0) == 0 || line == "t:no mask")
                drawn.push_back(line);
        return drawn;
    };
    Strings half = applied(500);
    ASSERT_FALSE(half.empty()) << "the mask object drew";
    // The wipe runs over 110 units, the 100 of the bounds plus 10 of margin, so half the time
    // gives 55.
    EXPECT_EQ(half.back(), "drawRect 55") << "half of the wipe over the object and its margin";
    EXPECT_EQ(applied(1000), Strings { "t:no mask" }) << "an entrance that is over";
    set(wipe, "StartTime", num(500));
    // With StartTime now 500, time 1000 is 500 ms into the wipe and gives the same 55; before the
    // change the same time meant the wipe was over.
    Strings later = applied(1000);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.back(), "drawRect 55") << "timed from the tween's own start";
    // Kept while the record is gone: a collection does not take the mask tween from under the draw.
    core->gc()->collect();
    // 750 - 500 = 250 ms is a quarter of the duration, and a quarter of 110 is 27.5.
    EXPECT_EQ(applied(750).back(), "drawRect 27.5");
}

// The script field m_ptStartPos follows every position the animation applies (a new Point each
// time), and a Point the script puts there is where the object stands while no entry sets one.
TEST_F(TweenBodiesTest, TheStartPositionFieldFollowsEveryAppliedPosition)
{
    Atom t = readable("t");
    set(t, "InitRotation", num(0));
    set(t, "Rotation", num(0));
    Atom a = makeCourse(N::qxObjectAnimation,
        { t,
            data(N::qdAnimation,
                "<animation duration='1000'><tweens><tween time='500' duration='500'>"
                "<position duration='500' easing='linear' easingdir='easein'><path><s type='line'>"
                "<anchora x='0' y='0'/><anchorb x='100' y='0'/></s></path></position></tween></tweens>"
                "</animation>") });
    // Reads the slot straight from the instance and not through the StartPos getter, so the test
    // sees what is really stored; a null slot is returned as a script null.
    auto field = [&] {
        mvmplus::BaseObject* p
            = fieldsOf<mvmplus::courseplayer::qxTweenBasedAnimationInstanceSlots>(a, N::qxTweenBasedAnimation)
                  ->m_ptStartPos;
        return p ? hold(p->toAtom()) : mvmplus::nullObjectAtom;
    };
    // The entry starts at 500, so time 750 is 250 of its 500 ms and x is 50.
    call(a, "UpdateTarget", { num(750), num(1000), mvmplus::falseAtom });
    Atom first = field();
    ASSERT_NE(first, mvmplus::nullObjectAtom);
    EXPECT_EQ(number(first, "x"), 50);
    EXPECT_EQ(number(first, "y"), 0);
    call(a, "UpdateTarget", { num(1000), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(number(field(), "x"), 100);
    // The point fetched earlier must stay at 50 after the object moved on to 100. If one point
    // were reused, every holder of an old start position would see it change.
    EXPECT_EQ(number(first, "x"), 50) << "a copy each time";
    // The getter returns the stored object itself, as the comparison is by identity.
    EXPECT_EQ(get(a, "StartPos"), field());

    Atom placed = point(7, 9);
    // Writes the slot the way a script assignment to the field would. The store goes through a
    // helper that is given the owning object too, not through a bare pointer assignment.
    tapestry::model::storeObject(mvmplus::atomObject(a),
        &fieldsOf<mvmplus::courseplayer::qxTweenBasedAnimationInstanceSlots>(a, N::qxTweenBasedAnimation)->m_ptStartPos,
        mvmplus::atomObject(placed));
    drain();
    // Time 0 is before the entry's start at 500, so no entry supplies a position and the point 7,9
    // is applied.
    call(a, "UpdateTarget", { num(0), num(1000), mvmplus::falseAtom });
    EXPECT_EQ(drain(), (Strings { "t:7,9,nan,nan,nan", "t:no mask" }));
    EXPECT_EQ(number(get(a, "StartPos"), "x"), 7);
}

// An unset number is NaN and an unset object is null, and the text form skips both, so an empty
// record prints just its class name.
TEST_F(TweenBodiesTest, ThePropertiesRecordListsOnlyWhatIsSet)
{
    Atom props = makeCourse(N::qxTweenAnimationProperties);
    EXPECT_TRUE(std::isnan(number(props, "Rotation")));
    EXPECT_TRUE(std::isnan(number(props, "Alpha")));
    EXPECT_EQ(get(props, "Position"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(props, "ScaleTextOnly"));
    EXPECT_EQ(text(call(props, "toString")), "qxTweenAnimationProperties:: ");

    set(props, "Position", point(10.4, 20.6));
    set(props, "Alpha", num(33.33333));
    set(props, "ScaleTextOnly", mvmplus::trueAtom); // not part of the text
    set(props, "MaskTween",
        makeCourse(N::qxTweenMask, { readable("t"), data(N::qdTweenMask, "<mask type='box' duration='10'/>") }));
    set(props, "MatrixTransform",
        construct(mvmplus::api::ClassNumber::Matrix, { num(2), num(0), num(0), num(3), num(5), num(-7) }));
    // The text is rounded for reading, not for reuse: positions go to whole numbers, 10.4 to 10
    // and 20.6 to 21, and alpha to three decimals. The matrix is taken apart into rotation, scale,
    // skew and position.
    EXPECT_EQ(text(call(props, "toString")),
        "qxTweenAnimationProperties:: Position: (x=10, y=21), Alpha: 33.333, MaskTween: qxTweenMask:: Type: box, "
        "MatrixTransform: rot=0, scale: (x=2, y=3), skew: (x=0, y=0), pos: (x=5, y=-7)");
}

TEST_F(TweenBodiesTest, AMotionPathKeepsItsEasingForANameOutsideTheTableAndDrawsItsLines)
{
    Atom t = target("t");
    Atom graphics = plainObject();
    for (const char* name : { "lineStyle", "moveTo", "lineTo" })
        set(graphics, name, function([this, name](const std::vector<Atom>&) {
            journal.push_back(name);
            return mvmplus::undefinedAtom;
        }));
    Atom segments = array({ data(N::qdSegment, "<s type='line'><anchora x='0' y='0'/><anchorb x='100' y='0'/></s>") });
    Atom path = makeCourse(N::qxMotionPath, { t, segments, graphics });
    // The path draws its segments while it is constructed, by passing the graphics on to them.
    EXPECT_EQ(drain(), (Strings { "lineStyle", "moveTo", "lineTo" }));
    set(path, "Duration", num(1000));
    set(path, "Easing", stringAtom("linear"));
    set(path, "Easing", stringAtom("quadratic")); // the segment kind's word: not an easing name
    // The property returns the name that was set, even though no easing was found for it, so
    // reading Easing does not tell which curve is in use.
    EXPECT_EQ(text(get(path, "Easing")), "quadratic");
    call(path, "PlayAnimation");
    advance(250);
    call(manager, "StepAnimations");
    // A quarter of the duration gives a quarter of the way, 25 of 100, which is the linear result;
    // a quadratic start would give 6.25.
    EXPECT_EQ(drain(), (Strings { "t:0,0,nan,nan,nan", "t:25,0,nan,nan,nan" })) << "still linear";
}

// The entries of a shape are played on one piece of its text, with the shape as owner supplying
// its first alpha, here 0.5.
TEST_F(TweenBodiesTest, ATextAnimationReplaysItsEntriesOnALetterOrWordOfTheShape)
{
    Atom word = shapeWord();
    Atom owner = textPieceOwner(0.5);
    Atom entry = makeCourse(N::qxTweenEvent,
        { word,
            data(N::qdAnimationTween,
                "<tween time='0' duration='1000'>"
                "<alpha duration='1000' easing='linear' easingdir='easein'><path><s start='0' "
                "end='100'/></path></alpha>"
                "<position duration='1000' easing='linear' easingdir='easein'><path><s type='line'>"
                "<anchora x='0' y='0'/><anchorb x='100' y='0'/></s></path></position></tween>") });
    // The arguments are the piece, its owner, the entries to replay and whether the text stays
    // with the shape.
    Atom a = makeCourse(N::qxTextAnimation, { word, owner, array({ entry }), mvmplus::trueAtom });
    EXPECT_EQ(get(a, "TextObject"), word);
    EXPECT_TRUE(flag(word, "AnimateWithShape")) << "the text stays with its shape";
    EXPECT_TRUE(flag(a, "KeepTextWithShape"));
    EXPECT_FALSE(flag(a, "FullMask"));

    // Before its turn the piece shows its start state with the shape's first alpha.
    call(a, "HideTarget");
    EXPECT_FALSE(flag(word, "visible"));
    call(a, "PositionTarget", { num(0), num(1000), mvmplus::falseAtom });
    EXPECT_TRUE(flag(word, "visible"));
    // The entry's own alpha at time 0 is 0, so 0.5 can only be the owner's first alpha:
    // PositionTarget shows the waiting piece as the shape shows itself.
    EXPECT_DOUBLE_EQ(number(word, "alpha"), 0.5);
    // The word already has a place in the text layout, so its x is remembered and the movement is
    // checked as a difference.
    double start = number(word, "x");
    call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
    EXPECT_DOUBLE_EQ(number(word, "alpha"), 0.5);
    call(a, "UpdateTarget", { num(1000), num(1000), mvmplus::falseAtom });
    // While the entries play, the owner's 0.5 is not multiplied in: the alpha reaches a full 1 and
    // not 0.5.
    EXPECT_DOUBLE_EQ(number(word, "alpha"), 1);
    EXPECT_DOUBLE_EQ(number(word, "x") - start, 100) << "the piece follows the path inside the unturned shape";

    call(a, "Destroy");
    // As with the slide tween, an update after Destroy is an error and not a silent no-op.
    mvmplus::Exception* thrown = thrownBy([&] { call(a, "UpdateTarget", { num(0), num(1000) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    // A target that is not a text child is refused in the constructor, with the null reference
    // error.
    thrown = thrownBy([&] { makeCourse(N::qxTextAnimation, { readable("t"), owner, array({}) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "a piece that is no text child";
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(TweenBodiesTest, ATextPieceOfAShapeInsideAGroupFollowsTheGroupsTransform)
{
    // The same word moved by the same entry twice: once for a shape on the slide, once for a shape
    // whose parent is a group moved by (30, 7) and doubled.
    Atom slide = slideBase("<slide id='s1' width='720' height='540'/>");
    Atom group = makeCourse(N::qxObjectGroup,
        { handler, slide,
            data(N::qdObjGroup, "<objgroup id='g' width='300' height='200' xscale='100' yscale='100' alpha='100'/>"),
            slide });
    set(get(group, "transform"), "matrix",
        construct(mvmplus::api::ClassNumber::Matrix, { num(2), num(0), num(0), num(2), num(30), num(7) }));
    // Checks that the group really took the matrix; otherwise the comparisons below would fail for
    // a reason outside the text animation.
    ASSERT_EQ(number(get(get(group, "transform"), "matrix"), "tx"), 30);
    // Makes a new word, owner and entry for each parent, so the two runs share no state and differ
    // in nothing but the parent.
    auto moved = [&](Atom parent) {
        Atom word = call(get(makeCourse(N::qxShapeText), "VectorChars"), "AddWord");
        Atom owner = textPieceOwner();
        set(owner, "ObjectParent", parent);
        Atom entry = lineTweenEntry(word);
        Atom a = makeCourse(N::qxTextAnimation, { word, owner, array({ entry }), mvmplus::trueAtom });
        call(a, "UpdateTarget", { num(500), num(1000), mvmplus::falseAtom });
        Atom m = get(get(word, "transform"), "matrix");
        return std::vector<double> { number(m, "a"), number(m, "d"), number(m, "tx"), number(m, "ty") };
    };
    std::vector<double> plain = moved(slide);
    std::vector<double> grouped = moved(group);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_DOUBLE_EQ(grouped[0], 2 * plain[0]);
    EXPECT_DOUBLE_EQ(grouped[1], 2 * plain[1]);
    // The word's matrix is applied first and the group's after it, so the word's own offset is
    // doubled and then moved by 30. The other order would leave that offset undoubled.
    EXPECT_DOUBLE_EQ(grouped[2], 2 * plain[2] + 30);
    EXPECT_DOUBLE_EQ(grouped[3], 2 * plain[3] + 7);
}

// Steps the animation by hand, without the manager, to see what StepAnimation returns.
TEST_F(TweenBodiesTest, AnObjectAnimationByWordStartsEachWordAShareOfTheDurationAfterTheOneBefore)
{
    auto [shape, words] = wordShape();
    ASSERT_TRUE(flag(shape, "Drawn"));
    // Text only: the words start at once, 250 ms apart, and each runs the whole duration.
    Atom a = makeCourse(N::qxObjectAnimation,
        { shape,
            data(N::qdAnimation,
                "<animation id='w' duration='1000' animateby='word' percentdelay='25'><tweens>"
                "<tween time='0' duration='1000'><alpha duration='1000' easing='linear' easingdir='easein'>"
                "<path><s start='0' end='100'/></path></alpha></tween></tweens></animation>") });
    listen(a, "qx_animate_complete", "a");
    traces();
    call(a, "PlayAnimation");
    EXPECT_EQ(traces(), Strings {}) << "the shape has its words";
    EXPECT_EQ(text(get(a, "AnimateBy")), "word");
    advance(500);
    // StepAnimation returns false while there is more to play and true when it has finished.
    EXPECT_FALSE(mvmplus::atomToBoolean(call(a, "StepAnimation", { mvmplus::nullObjectAtom })));
    EXPECT_DOUBLE_EQ(number(words[0], "alpha"), 0.5);
    // The delay is 25 percent of 1000 ms, so at 500 the second word has run for 250 ms and stands
    // at 0.25.
    EXPECT_DOUBLE_EQ(number(words[1], "alpha"), 0.25);
    EXPECT_TRUE(flag(words[1], "visible"));
    // The whole run is longer than the stated duration: the last word starts at 250 and needs 1000
    // ms, which makes 1250. Completion is reported once, for the animation and not per word.
    advance(1250);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(a, "StepAnimation", { mvmplus::nullObjectAtom })));
    EXPECT_EQ(drain(), (Strings { "a:qx_animate_complete" }));
    EXPECT_DOUBLE_EQ(number(words[1], "alpha"), 1);
    EXPECT_TRUE(flag(words[0], "visible"));

    // Each word was moved by a script text animation of its own, kept by the object animation and
    // destroyed with it.
    auto texts = [&] {
        // The list is read from the instance slot at each call, so the same lambda shows it both
        // before and after Destroy.
        return fieldsOf<mvmplus::courseplayer::qxObjectAnimationInstanceSlots>(a, N::qxObjectAnimation)
            ->m_vecTextAnimations;
    };
    ASSERT_NE(texts(), nullptr);
    auto* list = static_cast<mvmplus::TypedVectorObject*>(texts());
    ASSERT_EQ(list->length(), 2u);
    // The pieces are held before Destroy, which empties the slot; they are still needed afterwards
    // to check that they were destroyed too.
    Atom pieces[] = { hold(list->getAt(0)), hold(list->getAt(1)) };
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(courseClass(N::qxTextAnimation)->isInstance(pieces[i]));
        EXPECT_EQ(get(pieces[i], "TextObject"), words[i]);
    }
    call(a, "Destroy");
    EXPECT_EQ(texts(), nullptr);
    for (Atom piece : pieces)
        EXPECT_EQ(get(piece, "TextObject"), mvmplus::nullObjectAtom) << "destroyed, its target dropped";
}

// A listener of the complete event that destroys the animation: the step that sent it ends safely.
TEST_F(TweenBodiesTest, AnObjectAnimationDestroyedByItsCompleteListenerEndsItsStep)
{
    Atom t = readable("t");
    set(t, "InitRotation", num(0));
    set(t, "Rotation", num(0));
    Atom a = makeCourse(N::qxObjectAnimation,
        { t,
            data(N::qdAnimation,
                "<animation duration='100'><tweens><tween time='0' duration='100'>"
                "<alpha duration='100' easing='linear'><path><s start='0' end='100'/></path></alpha>"
                "</tween></tweens></animation>") });
    // The listener runs inside the dispatch made by StepAnimation, so Destroy happens while that
    // step is still on the stack.
    call(a, "addEventListener", { stringAtom("qx_animate_complete"), function([this, a](const std::vector<Atom>&) {
                                     call(a, "Destroy");
                                     return mvmplus::undefinedAtom;
                                 }) });
    call(a, "PlayAnimation");
    advance(200);
    // The step still answers true after its own state was dropped, so its caller learns in the
    // usual way that the animation is finished.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(a, "StepAnimation", { mvmplus::nullObjectAtom })));
    EXPECT_FALSE(flag(a, "Animating"));
}

// Motion paths made and dropped without Destroy: their native state goes when the collector takes
// them (a few may stay, held by words on the stack that look like their addresses).
TEST_F(TweenBodiesTest, NativeStateGoesWithAnAnimationCollectedWithoutDestroy)
{
    // The count covers the whole process, so the test compares with the number found at its start
    // and does not expect 0.
    const size_t before = animation::liveNativeAnimationStates();
    constexpr size_t kMade = 40;
    // The loop sits in a function that must not be inlined, so its stack frame is gone before the
    // collections and leaves fewer words there that could keep a path alive.
    [&]() __attribute__((noinline))
    {
        mvmplus::ClassClosure* paths = courseClass(N::qxMotionPath);
        for (size_t i = 0; i < kMade; ++i) {
            // The paths are constructed directly and not through makeCourse, whose results stay
            // held, as the second half of the test relies on.
            StackArguments stacked(paths->toAtom(), { mvmplus::nullObjectAtom });
            paths->construct(stacked.argc(), stacked.argv());
        }
    }
    ();
    // One state each; under load the collector may already have run while they were made (nothing
    // holds them), and then some are gone before the collections below.
    EXPECT_LE(animation::liveNativeAnimationStates(), before + kMade);
    core->gc()->collect();
    core->gc()->collect();
    // Fewer than 10 of the 40 may remain. The margin allows for chance finds on the stack, yet a
    // state that leaked with each path would still fail.
    EXPECT_LT(animation::liveNativeAnimationStates(), before + kMade / 4);

    // A held path keeps its state through a collection: its Destroy still finds it. (A straggler of
    // the paths above may go in this collection too, so the count is taken after it.)
    Atom kept = makeCourse(N::qxMotionPath, { mvmplus::nullObjectAtom });
    core->gc()->collect();
    const size_t held = animation::liveNativeAnimationStates();
    // Guards the subtraction below, as the count is unsigned and 0 - 1 would wrap round to a huge
    // number.
    ASSERT_GE(held, 1u);
    call(kept, "Destroy");
    EXPECT_EQ(animation::liveNativeAnimationStates(), held - 1) << "a held path keeps its state";
}

TEST_F(TweenBodiesTest, AnObjectAnimationPlaysItsEntriesThroughTheManagerAndReportsItsCompletion)
{
    Atom t = readable("t");
    set(t, "InitRotation", num(0));
    set(t, "Rotation", num(0));
    // The local variable hides the fixture's data method, so the method has to be called through
    // this here and further down.
    Atom data = this->data(N::qdAnimation,
        "<animation id='a7' duration='1000'><tweens><tween time='0' duration='1000'>"
        "<position duration='1000' easing='linear' easingdir='easein'><path><s type='line'>"
        "<anchora x='0' y='0'/><anchorb x='1000' y='0'/></s></path></position>"
        "</tween></tweens></animation>");
    Atom a = makeCourse(N::qxObjectAnimation, { t, data, mvmplus::falseAtom, stringAtom("show") });
    EXPECT_EQ(text(get(a, "Id")), "a7");
    EXPECT_EQ(number(a, "Duration"), 1000);
    listen(a, "qx_animate_complete", "a");
    advance(100);
    call(a, "PlayAnimation");
    // PlayAnimation registers the animation with the manager, which steps it from now on.
    EXPECT_EQ(managed(), 1u);
    advance(400);
    call(manager, "StepAnimations");
    // Reversed at elapsed 300: it goes on from elapsed 700 the other way, where it is.
    call(a, "ReverseAnimation", { num(400) });
    EXPECT_TRUE(flag(a, "Reverse"));
    advance(500);
    call(manager, "StepAnimations");
    // The reversed run needed 300 ms more from time 400 and so ended at 700; at 1200 it is well
    // past its end and is held at 0.
    advance(1200);
    call(manager, "StepAnimations");
    // Play applies 0, the step at 400 applies 300, and the reversal applies 300 again without a
    // jump. At 500 the elapsed time is 700 + 100 = 800, which run backwards is 200. The last step
    // applies the end position 0 twice before the complete event.
    EXPECT_EQ(drain(),
        (Strings { "t:0,0,nan,nan,nan", "t:no mask", "t:300,0,nan,nan,nan", "t:no mask", "t:300,0,nan,nan,nan",
            "t:no mask", "t:200,0,nan,nan,nan", "t:no mask", "t:0,0,nan,nan,nan", "t:no mask", "t:0,0,nan,nan,nan",
            "t:no mask", "a:qx_animate_complete" }));
    EXPECT_EQ(managed(), 0u);
    call(a, "RevertAnimation"); // a "show" animation: nothing to restore

    Atom empty = this->data(N::qdAnimation, "<animation duration='1000'/>");
    // A record without a tweens element fails in the constructor with error 1010, an undefined
    // term, and not with 1009 for null.
    mvmplus::Exception* thrown = thrownBy([&] { makeCourse(N::qxObjectAnimation, { t, empty }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1010);
}

} // namespace
} // namespace tapestry::test
