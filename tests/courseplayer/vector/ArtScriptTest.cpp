// The course fill and the art routines as scripts call them: the fill's constructor forms, its
// reading from a course-data fill record, and what the routines hand to a sprite's Graphics (no
// outline, the solid or gradient fill over its box, positions in twips); the cubic segment class
// and the factory's curve drawing.

#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/model/Ids/qdFill.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxCubicBezierPoints.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/SObject.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>
#include <numbers>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using List = DrawingCommandList;

// The tests call script classes by name and read the result back either as script properties or as
// the records a sprite's Graphics has collected. numbers() serves the first route. listOf(),
// records(), types() and firstOf() serve the second, so a new check on drawing should build on
// records().
class ArtScriptTest : public SlideTest {
protected:
    Atom fill(const std::vector<Atom>& arguments) { return makeCourse(N::qxFill, arguments); }
    // The routines are looked up on the class object itself, so the tests make no instance.
    Atom art() { return courseClass(N::qxArt)->toAtom(); }
    // Copies a script list into doubles, so that one comparison covers both its length and its
    // values.
    std::vector<double> numbers(Atom list)
    {
        std::vector<double> out;
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(list, "length")); ++i)
            out.push_back(mvmplus::atomToNumber(mvmplus::atomObject(list)->getUintProperty(i)));
        return out;
    }
    Atom graphicsOf(Atom sprite) { return get(sprite, "graphics"); }
    // The cast is unchecked: g must be the graphics atom of a sprite, never null or another
    // object.
    List* listOf(Atom g)
    {
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(g))->node();
        return DrawingCommandList::of(node);
    }
    // Returns pointers to the list's own records, in drawing order and not as copies. The tests
    // call this again after each drawing step instead of keeping a result.
    std::vector<const List::Header*> records(Atom g)
    {
        std::vector<const List::Header*> out;
        List* list = listOf(g);
        // A null list counts as no records, which lets a test ask about a sprite that nothing has
        // drawn into.
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            out.push_back(r);
        return out;
    }
    std::vector<int> types(Atom g)
    {
        std::vector<int> out;
        for (const List::Header* r : records(g))
            out.push_back(r->type);
        return out;
    }
    // Gives null when the list has no record of this type, so callers that dereference the result
    // must have drawn one first.
    const List::Header* firstOf(Atom g, int type)
    {
        for (const List::Header* r : records(g))
            if (r->type == type)
                return r;
        return nullptr;
    }
    Atom T = mvmplus::trueAtom;
    Atom F = mvmplus::falseAtom;
    Atom null = mvmplus::nullObjectAtom;
};

TEST_F(ArtScriptTest, AFillIsEmptyASolidColourOrTriplesOfColourAlphaAndStop)
{
    Atom empty = fill({});
    EXPECT_TRUE(courseClass(N::wgIFill)->isInstance(empty)) << "the frame's fill interface";
    EXPECT_EQ(text(get(empty, "Type")), "linear");
    EXPECT_EQ(number(empty, "Rotation"), 0);
    EXPECT_EQ(number(empty, "m_nRadians"), 0);
    EXPECT_TRUE(numbers(get(empty, "Colors")).empty());
    EXPECT_TRUE(numbers(get(empty, "Stops")).empty());
    EXPECT_EQ(number(empty, "Color"), 0);
    // With no entries the single colour reads 0 but the single alpha reads NaN, which equals
    // nothing and so needs isnan.
    EXPECT_TRUE(std::isnan(number(empty, "Alpha")));

    // One argument is a colour alone: the alpha becomes 1, the stop 0, and the rotation 90 where
    // the empty form has 0.
    Atom solid = fill({ num(0x336699) });
    EXPECT_EQ(numbers(get(solid, "Colors")), std::vector<double> { 0x336699 });
    EXPECT_EQ(numbers(get(solid, "Alphas")), std::vector<double> { 1 });
    EXPECT_EQ(numbers(get(solid, "Stops")), std::vector<double> { 0 });
    EXPECT_EQ(number(solid, "Rotation"), 90);
    EXPECT_DOUBLE_EQ(number(solid, "m_nRadians"), std::numbers::pi / 2);

    // Six arguments make two triples, (0xFF0000, 1, 0) and (0x0000FF, 0.5, 255), which are dealt
    // out into three parallel lists.
    Atom two = fill({ num(0xFF0000), num(1), num(0), num(0x0000FF), num(0.5), num(255) });
    EXPECT_EQ(numbers(get(two, "Colors")), (std::vector<double> { 0xFF0000, 0x0000FF }));
    EXPECT_EQ(numbers(get(two, "Alphas")), (std::vector<double> { 1, 0.5 }));
    EXPECT_EQ(numbers(get(two, "Stops")), (std::vector<double> { 0, 255 }));
    EXPECT_EQ(number(two, "Rotation"), 90);

    set(two, "Rotation", num(-90));
    // Setting the degrees must update the radians too: -90 * pi / 180 is -pi/2.
    EXPECT_DOUBLE_EQ(number(two, "m_nRadians"), -std::numbers::pi / 2);
    // The lists are held by reference.
    Atom list = array({ num(7) });
    set(two, "Colors", list);
    // Comparing atoms tests for the same list object; a copy with equal contents would fail here.
    EXPECT_EQ(get(two, "Colors"), list);
}

TEST_F(ArtScriptTest, TheGradientMatrixIsTheGradientBoxWithThePositionLast)
{
    Atom f = fill({});
    Atom m = call(f, "GetMatrix", { num(10), num(20), num(100), num(50) });
    Atom expected = construct(mvmplus::api::ClassNumber::Matrix);
    // GetMatrix takes x, y, width, height, while createGradientBox takes width, height, rotation,
    // x, y. The rotation is 0 because the empty fill's is. The box adds half its size to the
    // position, so tx is 10 + 50 = 60 and ty is 20 + 25 = 45.
    call(expected, "createGradientBox", { num(100), num(50), num(0), num(10), num(20) });
    for (const char* k : { "a", "b", "c", "d", "tx", "ty" })
        EXPECT_DOUBLE_EQ(number(m, k), number(expected, k)) << k;
}

TEST_F(ArtScriptTest, AFillRecordReplacesTheDescription)
{
    Atom f = fill({ num(1) });
    // The record gives alpha in percent, so 50 becomes 0.5, while stops are taken over unchanged.
    // Colours may be written in hexadecimal or decimal text.
    Atom record = data(N::qdFill,
        "<fill type='radial' rotation='180'><colors><color rgb='0xFF8800' alpha='50' stop='10'/>"
        "<color rgb='255' alpha='100' stop='255'/></colors></fill>");
    call(f, "SetFillData", { record });
    EXPECT_EQ(text(get(f, "Type")), "radial");
    EXPECT_DOUBLE_EQ(number(f, "m_nRadians"), std::numbers::pi);
    EXPECT_EQ(numbers(get(f, "Colors")), (std::vector<double> { 0xFF8800, 255 }));
    EXPECT_EQ(numbers(get(f, "Alphas")), (std::vector<double> { 0.5, 1 }));
    EXPECT_EQ(numbers(get(f, "Stops")), (std::vector<double> { 10, 255 }));

    Atom before = get(f, "Colors");
    // 1009 is the player's error for using a null reference.
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(f, "SetFillData", { null }); })), 1009);
    EXPECT_EQ(get(f, "Colors"), before) << "a null record leaves the fill unchanged";
    // A record without colour stops has no list: raised part-way, after the type, the rotation and
    // the new lists.
    Atom bare = data(N::qdFill, "<fill type='linear' rotation='45'><colors/></fill>");
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(f, "SetFillData", { bare }); })), 1009);
    EXPECT_EQ(text(get(f, "Type")), "linear");
    EXPECT_EQ(number(f, "Rotation"), 45);
    // The fill is not rolled back after the error: the old list is already gone and an empty one
    // stands in its place.
    EXPECT_NE(get(f, "Colors"), before);
    EXPECT_TRUE(numbers(get(f, "Colors")).empty());
}

TEST_F(ArtScriptTest, RoutinesPaintWithoutAnOutlineInTheirFill)
{
    // Half alpha makes the recorded alpha differ from the opaque default, so a routine that
    // ignored the fill's Alphas would be caught.
    Atom solid = fill({ num(0x336699) });
    set(solid, "Alphas", array({ num(0.5) }));
    Atom gradient = fill({ num(0x000000), num(1), num(0), num(0xFFFFFF), num(1), num(255) });
    struct Case {
        const char* routine;
        std::vector<Atom> shape;
        bool moveFirst;
    };
    const std::vector<Case> cases {
        { "DrawFillCircle", { num(20), num(20), num(10) }, false },
        { "DrawRoundFillRect", { num(0), num(0), num(80), num(30), num(6) }, true },
        { "DrawRoundBorderFill", { num(0), num(0), num(80), num(30), num(6), num(2) }, true },
        { "DrawRoundCornerFillRect", { num(0), num(0), num(80), num(30), T, F, T, F, num(6) }, true },
        { "DrawRoundCornerBorderFill", { num(0), num(0), num(80), num(30), T, T, F, F, num(6), num(2) }, true },
        { "DrawPillFill", { num(0), num(0), num(80), num(30) }, true },
        { "DrawPillBorderFill", { num(0), num(0), num(80), num(30), num(3) }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        for (Atom f : { solid, gradient }) {
            // Each fill gets a new sprite, because the checks below rely on fixed positions from
            // the start of the list.
            Atom g = graphicsOf(plainSprite());
            std::vector<Atom> arguments { g };
            // The arguments are always the Graphics first, then the shape, then the fill last.
            arguments.insert(arguments.end(), c.shape.begin(), c.shape.end());
            arguments.push_back(f);
            call(art(), c.routine, arguments);
            std::vector<int> recorded = types(g);
            // Stops the test before the indexes up to 2 below could run past the end.
            ASSERT_GE(recorded.size(), 3u);
            EXPECT_EQ(recorded[0], List::kLineStyle);
            EXPECT_NE(records(g)[0]->byte2, 0) << "no line";
            // The line style is record 0. A routine that moves first has its move at 1 and its
            // fill at 2; the circle has no move, so its fill is at 1.
            int fillAt = c.moveFirst ? 2 : 1;
            if (c.moveFirst) {
                EXPECT_EQ(recorded[1], List::kMove) << "the pen moves before the fill starts";
            }
            EXPECT_EQ(recorded[fillAt], f == solid ? List::kSolidFill : List::kGradientFill);
            EXPECT_EQ(recorded.back(), List::kEndFill);
            if (f == solid) {
                const auto& r = List::as<List::SolidFillRecord>(firstOf(g, List::kSolidFill));
                // The mask leaves only the 24 colour bits to compare.
                EXPECT_EQ(r.colour & 0xFFFFFF, 0x336699u);
                EXPECT_EQ(r.alpha, List::kOpaqueAlpha / 2);
            }
        }
    }
}

TEST_F(ArtScriptTest, NullFillsRaiseOrDrawTheBarePath)
{
    // A corner rectangle with a radius and no fill draws nothing, even into no Graphics.
    call(art(), "DrawRoundCornerFillRect", { null, num(10.7), num(0), num(30), num(20), T, T, T, T, num(6), null });
    Atom g = graphicsOf(plainSprite());
    call(art(), "DrawRoundCornerFillRect", { g, num(10.7), num(0), num(30), num(20), T, T, T, T, num(6), null });
    // The list must still be empty here, since the next call draws into the same Graphics and its
    // first move is then read back.
    EXPECT_TRUE(types(g).empty());
    // Radius 0 at x 10.7: drawn at x 10.
    call(art(), "DrawRoundCornerFillRect",
        { g, num(10.7), num(0), num(30), num(20), T, T, T, T, num(0), fill({ num(0xFF0000) }) });
    // The x of 10.7 is cut to 10 before the change to twips, giving 200 and not 214.
    EXPECT_EQ(List::as<List::PointRecord>(firstOf(g, List::kMove)).x, 10 * 20);

    for (const char* routine : { "DrawRoundFillRect", "DrawRoundBorderFill" }) {
        Atom h = graphicsOf(plainSprite());
        std::vector<Atom> arguments { h, num(0), num(0), num(30), num(20), num(4) };
        // The border form takes a border width between the radius and the fill.
        if (std::string(routine) == "DrawRoundBorderFill")
            arguments.push_back(num(2));
        arguments.push_back(null);
        EXPECT_EQ(errorIdOf(thrownBy([&] { call(art(), routine, arguments); })), 1009) << routine;
        // Raised at the fill: the outline is off and the pen has moved.
        EXPECT_EQ(types(h), (std::vector<int> { List::kLineStyle, List::kMove })) << routine;
    }
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        call(art(), "DrawRoundFillRect", { null, num(0), num(0), num(30), num(20), num(4), fill({ num(1) }) });
    })),
        1009);
    // The fill itself exists here, but one of its lists is null, which raises the same error as a
    // null fill does.
    Atom broken = fill({ num(1) });
    set(broken, "Alphas", null);
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        call(art(), "DrawFillCircle", { graphicsOf(plainSprite()), num(0), num(0), num(5), broken });
    })),
        1009);

    // A pill without a fill: its path, no fill.
    Atom p = graphicsOf(plainSprite());
    call(art(), "DrawPillFill", { p, num(0), num(0), num(40), num(20), null });
    std::vector<int> pill = types(p);
    EXPECT_EQ(std::count(pill.begin(), pill.end(), List::kSolidFill), 0);
    // Two round ends of eight curve steps each make 16.
    EXPECT_EQ(std::count(pill.begin(), pill.end(), List::kCurve), 16);
}

TEST_F(ArtScriptTest, TheOffsetCurveEndsOnTheArcFromThePen)
{
    Atom g = graphicsOf(plainSprite());
    // The routine is given only the centre, the angles and the radius. The curve starts wherever
    // the pen is, so the pen must already stand on the arc's start.
    call(g, "moveTo", { num(10), num(0) });
    call(art(), "DrawOffsetCurve", { g, num(0), num(0), num(0), num(std::numbers::pi / 2), num(10) });
    const auto& c = List::as<List::CurveRecord>(firstOf(g, List::kCurve));
    EXPECT_EQ(c.x, 0);
    // The end at angle pi/2 on radius 10 is (0, 10), which is 200 twips down.
    EXPECT_EQ(c.y, 200);
    // A quadratic at t = 0.5 is a quarter of the start, half the control point and a quarter of
    // the end. It should meet the arc's middle, 10 * cos(45°) = 7.07 pixels. The y check has no
    // start term because the pen's y is 0.
    EXPECT_NEAR(0.25 * 200 + 0.5 * c.cx + 0.25 * c.x, 7.07 * 20, 0.2);
    EXPECT_NEAR(0.5 * c.cy + 0.25 * c.y, 7.07 * 20, 0.2);
    // 0.3925 is 3.14 / 8, so eight such steps make a half turn with pi taken as 3.14.
    EXPECT_EQ(number(courseClass(N::qxArt)->toAtom(), "CIRCLE_PIE"), 0.3925);
    EXPECT_EQ(number(courseClass(N::qxArt)->toAtom(), "CIRCLE_PRECISION"), 8);
}

TEST_F(ArtScriptTest, TheCubicClassSplitsAndTheFactoryDrawsOneCurvePerPiece)
{
    // The arguments are the two anchors first, then the two control points; here all four lie on
    // one line.
    Atom straight
        = makeCourse(N::qxCubicBezierPoints, { num(0), num(0), num(30), num(0), num(10), num(0), num(20), num(0) });
    Atom whole = call(straight, "SplitCurve", { T });
    ASSERT_EQ(number(whole, "length"), 1);
    EXPECT_EQ(mvmplus::atomObject(whole)->getUintProperty(0), straight) << "not split: the segment itself";
    // With false the shape is not judged: two rounds of halving turn even a straight segment into
    // 2 * 2 = 4 pieces.
    EXPECT_EQ(number(call(straight, "SplitCurve", { F, num(2) }), "length"), 4);
    EXPECT_FALSE(mvmplus::atomToBoolean(call(straight, "DoSplit")));
    EXPECT_EQ(mvmplus::atomToNumber(call(straight, "GetSplitCount")), 0);

    Atom bent = makeCourse(
        N::qxCubicBezierPoints, { num(0), num(0), num(400), num(0), num(0), num(400), num(400), num(400) });
    Atom q = call(bent, "GetQuadControlPoint");
    // The control point is (3 * (both controls) - (both anchors)) / 4: x is (3 * 400 - 400) / 4 =
    // 200 and y is (3 * 800 - 0) / 4 = 600.
    EXPECT_EQ(number(q, "x"), 200);
    EXPECT_EQ(number(q, "y"), 600);
    // The first two points coincide and so define no line, which makes the distance NaN.
    EXPECT_TRUE(std::isnan(mvmplus::atomToNumber(call(courseClass(N::qxCubicBezierPoints)->toAtom(), "GetDistance",
        { num(1), num(1), num(1), num(1), num(5), num(5) }))));

    // A segment's own flatness limit judges it alone: its halves are new segments with the default
    // limit, by which this slight bend is flat after one halving.
    Atom slight
        = makeCourse(N::qxCubicBezierPoints, { num(0), num(0), num(30), num(0), num(10), num(2), num(20), num(0) });
    EXPECT_EQ(number(call(slight, "SplitCurve", { T }), "length"), 1);
    set(slight, "UPPER_LIMIT", num(0.001));
    Atom halves = call(slight, "SplitCurve", { T });
    ASSERT_EQ(number(halves, "length"), 2);
    // The 0.001 set on the parent is not handed down; if it were, the halves would be judged by it
    // as well.
    EXPECT_EQ(number(mvmplus::atomObject(halves)->getUintProperty(0), "UPPER_LIMIT"), 1);
    EXPECT_EQ(mvmplus::atomToNumber(call(slight, "GetSplitCount")), 1);

    Atom factory = makeCourse(N::qxVectorFactory, { handler, null });
    for (Atom curve : { straight, bent }) {
        Atom g = graphicsOf(plainSprite());
        // The path starts at the pen, so it must be placed on the first anchor.
        call(g, "moveTo", { num(0), num(0) });
        call(factory, "DrawCurvePath", { g, curve });
        std::vector<int> recorded = types(g);
        // The bent curve is halved three times, giving 2 * 2 * 2 = 8 pieces with one curve record
        // each.
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), List::kCurve), curve == straight ? 1 : 8);
        // The last record is itself a curve, ending on the second anchor in twips: 30 * 20 = 600
        // or 400 * 20 = 8000.
        EXPECT_EQ(List::as<List::CurveRecord>(records(g).back()).x, (curve == straight ? 30 : 400) * 20);
    }
}

} // namespace
} // namespace tapestry::test
