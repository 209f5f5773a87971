// The engine's rounding, geometry checks and pixel collision tests.

#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <tuple>

namespace tapestry {
namespace {

using mvmplus::Atom;

// Checks the engine's static helpers for rounding, bitmap limits, sizes, matrices and collisions
// by calling them through the script runtime. The number tests hand over plain values, while the
// collision tests build sprites or bitmaps, put them in one container and pass it along with the
// two objects. The fixture sets up a security context before a display object is made and clears
// it at the end.
class Geometry : public test::TriggerTest {
protected:
    // Display objects belong to the current security context.
    // Drawn shapes are measured and rendered as the stage renderer sets the display up.
    Geometry() { makeRemoteContext(); }
    ~Geometry() override { test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr); }

    // An opaque square of the side at (x, y) in the container.
    Atom square(Atom container, double x, double y, double side)
    {
        Atom made = hold(construct(mvmplus::api::ClassNumber::Sprite));
        Atom graphics = get(made, "graphics");
        call(graphics, "beginFill", { num(0x336699), num(1) });
        // Drawn from the shape's own origin and then moved by x and y, so in the container it
        // spans x to x + side: a side of 100 at x 50 covers 50 to 150.
        call(graphics, "drawRect", { num(0), num(0), num(side), num(side) });
        call(graphics, "endFill");
        set(made, "x", num(x));
        set(made, "y", num(y));
        call(container, "addChild", { made });
        return made;
    }
    int collision(Atom container, Atom a, Atom b, bool precise)
    {
        return mvmplus::atomToInt32(utils("CollisionTest", { container, a, b, mvmplus::booleanAtom(precise) }));
    }
};

TEST_F(Geometry, RoundingTakesHalvesUpAndCapsItsDigits)
{
    // -2.5 goes to -2, so halves move towards the larger number, not away from zero. Negative
    // digits count as 0, as 1.6 gives 2, and twelve digits are cut to nine.
    for (auto [value, digits, expected] : { std::tuple { 2.5, 0, 3.0 }, { -2.5, 0, -2.0 }, { 1.23456, 3, 1.235 },
             { 1.23456, 0, 1.0 }, { 1.6, -2, 2.0 }, { 0.1234567891234, 12, 0.123456789 } })
        EXPECT_DOUBLE_EQ(mvmplus::atomToNumber(utils("Round", { num(value), num(digits) })), expected)
            << value << " to " << digits;
    EXPECT_DOUBLE_EQ(mvmplus::atomToNumber(utils("Round", { num(1.23456) })), 1.235) << "three digits by default";
}

TEST_F(Geometry, SizesAndBitmapLimitsAreCheckedStrictly)
{
    // A side of 8191 is refused and 8190 accepted. The area has a limit of its own: 4096 x 4096 =
    // 16777216 is refused, 4095 x 4096 = 16773120 passes.
    for (auto [width, height, valid] : { std::tuple { 8190.0, 2048.0, true }, { 8191.0, 1.0, false },
             { 4096.0, 4096.0, false }, { 0.0, 10.0, false }, { 4095.0, 4096.0, true } })
        EXPECT_EQ(utils("isValidBitmapSize", { num(width), num(height) }), mvmplus::booleanAtom(valid))
            << width << " x " << height;

    Atom record = plainObject();
    set(record, "width", num(10.4));
    set(record, "height", num(3.6));
    // The rounded width comes back as x and the rounded height as y.
    Atom size = utils("RoundSize", { record });
    EXPECT_EQ(number(size, "x"), 10);
    EXPECT_EQ(number(size, "y"), 4);
    Atom flat = plainObject();
    set(flat, "width", num(1));
    EXPECT_TRUE(mvmplus::atomIsNull(utils("RoundSize", { flat }))) << "no own height";
    EXPECT_TRUE(mvmplus::atomIsNull(utils("RoundSize", { mvmplus::nullObjectAtom })));

    Atom identity = hold(construct(mvmplus::api::ClassNumber::Matrix));
    Atom moved = hold(construct(mvmplus::api::ClassNumber::Matrix));
    // Two separate objects are equal by their values. The comparison has no tolerance: a tx of
    // 1e-12 is enough to make them differ.
    EXPECT_EQ(utils("MatrixCompare", { identity, moved }), mvmplus::trueAtom);
    set(moved, "tx", num(1e-12));
    EXPECT_EQ(utils("MatrixCompare", { identity, moved }), mvmplus::falseAtom);
}

TEST_F(Geometry, SquaresCollideOnlyWhenTheyOverlapAndThePreciseMeasureGrowsWithTheOverlap)
{
    Atom container = hold(construct(mvmplus::api::ClassNumber::Sprite));
    Atom a = square(container, 0, 0, 100);
    Atom touching = square(container, 100, 0, 100);
    EXPECT_EQ(collision(container, a, touching, false), 0) << "an edge in common is no overlap";
    Atom half = square(container, 50, 0, 100);
    Atom quarter = square(container, 75, 0, 100);
    EXPECT_EQ(collision(container, a, half, false), 1);
    // The overlaps are 50 x 100 and 25 x 100. Only the order of the two measures is checked, not
    // an exact pixel count.
    int halfArea = collision(container, a, half, true);
    int quarterArea = collision(container, a, quarter, true);
    EXPECT_GT(quarterArea, 0);
    EXPECT_GT(halfArea, quarterArea);

    // A picture past the bitmap limits cannot be drawn: the overlapping bounds answer.
    Atom huge = square(container, 50, 50, 9000);
    EXPECT_EQ(collision(container, a, huge, false), 1);
    // The square covers 0 to 100 and the huge one starts at 50 on both axes, so the shared bounds
    // are 50 by 50.
    EXPECT_EQ(collision(container, a, huge, true), 50 * 50);
}

TEST_F(Geometry, OnlyTheOpaquePixelsOfBitmapsCollide)
{
    Atom container = hold(construct(mvmplus::api::ClassNumber::Sprite));
    // 20 x 20 pictures, each barely opaque (alpha 1) over ten columns: the left half of the first,
    // the right half of the second, placed so that their boxes overlap by 15 columns.
    auto picture = [&](double x, double opaqueFrom) {
        // Transparent with a fill of 0, so columns outside the rectangle filled below keep alpha 0
        // and cannot collide.
        Atom data
            = hold(construct(mvmplus::api::ClassNumber::BitmapData, { num(20), num(20), mvmplus::trueAtom, num(0) }));
        call(data, "fillRect",
            { construct(mvmplus::api::ClassNumber::Rectangle, { num(opaqueFrom), num(0), num(10), num(20) }),
                num(0x01000000) });
        Atom bitmap = hold(construct(mvmplus::api::ClassNumber::Bitmap, { data }));
        set(bitmap, "x", num(x));
        call(container, "addChild", { bitmap });
        return bitmap;
    };
    Atom left = picture(0, 0);
    // Opaque columns lie at 0 to 10 for the first picture and at 5 + 10 = 15 to 25 for this one,
    // so none meet although the boxes share 5 to 20.
    Atom apart = picture(5, 10);
    EXPECT_EQ(collision(container, left, apart, true), 0) << "only transparent pixels over each other";
    // Even the measure that is not precise looks at the pixels of bitmaps; their boxes alone would
    // have given 1.
    EXPECT_EQ(collision(container, left, apart, false), 0);
    // Moved to -5, the opaque columns lie at 5 to 15 and meet the first picture's at 5 to 10, with
    // the boxes still sharing 15 columns.
    Atom meeting = picture(-5, 10);
    EXPECT_GT(collision(container, left, meeting, true), 0);
}

} // namespace
} // namespace tapestry
